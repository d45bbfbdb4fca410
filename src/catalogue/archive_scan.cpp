#include "catalogue/archive_scan.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "formats/codepage.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

// Room is made up front for the usual archive; a huge directory grows as needed.
constexpr std::uint64_t kReserveCap = 1u << 16;
// Directory entries read ahead of the lists, with their missions' headers:
// 64 KiB of headers, which the allocator keeps for the next scan.
constexpr std::size_t kAhead = 512;

bool Fail(MissionWindow& window, ScanFailure failure) {
  window.SetWindowEnabled(true);
  window.ReportScanFailure(failure);
  return false;
}

// The last scan's entries, whose strings lend their room to this scan's: a
// rescan allocates nothing for a mission whose texts fit where the last ones were.
class SpareEntries {
public:
  explicit SpareEntries(MissionCatalogue& last)
      : enabled_(std::move(last.enabled)), disabled_(std::move(last.disabled)) {}
  MissionEntry Take() {
    std::vector<MissionEntry>& from = enabled_.empty() ? disabled_ : enabled_;
    if (from.empty()) return {};
    MissionEntry entry = std::move(from.back());
    from.pop_back();
    return entry;
  }

private:
  std::vector<MissionEntry> enabled_;
  std::vector<MissionEntry> disabled_;
};

void ClearLists(MissionWindow& window) {
  window.ClearList(MissionList::Enabled);
  window.ClearList(MissionList::Disabled);
}

}  // namespace

void ComposeDisplayLine(std::string_view name, std::string_view description, std::string& line) {
  const std::size_t length = Utf8Length(name);
  const std::size_t hyphens = length < pff::kNameLength ? pff::kNameLength - length : 0;
  // Sized once and filled in place: the buffer a caller reuses never grows again.
  line.resize(name.size() + 1 + hyphens + 1 + description.size());
  char* at = line.data();
  at = std::copy(name.begin(), name.end(), at);
  *at++ = ' ';
  at = std::fill_n(at, hyphens, '-');
  *at++ = ' ';
  std::copy(description.begin(), description.end(), at);
}

void ComposeDisplayLine(const MissionEntry& entry, std::string& line) {
  ComposeDisplayLine(entry.name, entry.description, line);
}

std::string DisplayLine(const MissionEntry& entry) {
  std::string line;
  ComposeDisplayLine(entry, line);
  return line;
}

bool OpenPffAndGetFileDescription(const std::filesystem::path& path, MissionWorkspace& workspace,
                                  MissionWindow& window) {
  if (path.empty()) return false;

  window.SetWindowEnabled(false);
  ClearLists(window);
  window.PumpEvents();

  bool catalogueTouched = false;
  try {
    std::optional<ArchiveFile> opened;
    opened.emplace(path, OpenMode::ReadOnly, workspace.opener);
    // A switch of this archive that was cut short is put back before anything is read.
    std::optional<RecoveryReport> recovered;
    FileOpener opener = workspace.opener;
    if (workspace.recovery == RecoveryMode::InMemory) {
      RecoveryPreview preview = PreviewRecovery(path, workspace.opener, workspace.journal);
      recovered = std::move(preview.report);
      opener = std::move(preview.opener);
    } else {
      recovered =
          RecoverInterruptedSwitch(path, opened->Identity(), workspace.opener, workspace.journal);
    }
    if (recovered) {
      opened->Close();
      opened.reset();
      window.SetWindowEnabled(true);
      window.ReportRecovery(*recovered);
      window.SetWindowEnabled(false);
      opened.emplace(path, OpenMode::ReadOnly, opener);
    }
    ArchiveFile& archive = *opened;
    if (archive.Length() < pff::kMinimumArchiveLength) {
      archive.Close();
      return Fail(window, {ScanProblem::TooShort, path, std::nullopt});
    }

    const std::optional<PffDirectory> directory = LocateDirectory(archive, window);
    window.PumpEvents();
    if (!directory) {
      // The directory does not fit the file: as useless as a file too short.
      archive.Close();
      return Fail(window, {ScanProblem::DirectoryOutsideFile, path, std::nullopt});
    }

    MissionCatalogue& catalogue = workspace.catalogue;
    catalogueTouched = true;
    SpareEntries spare(catalogue);
    catalogue = MissionCatalogue{};
    catalogue.file = archive.Identity();
    const auto room = static_cast<std::size_t>(std::min(directory->count, kReserveCap));
    catalogue.enabled.reserve(room);
    catalogue.disabled.reserve(room);

    std::string line;  // one buffer for every line: no allocation per mission
    // The directory is read a run of entries ahead, and the headers of the
    // run's missions in one go: one guarded copy for them all, where the file
    // is mapped. The fields are then taken in turn, each with its pump.
    struct Ahead {
      std::uint64_t index;
      std::uint32_t data;
      bool mission;
      std::array<std::uint8_t, pff::kNameLength> name;
    };
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(directory->count, kAhead));
    std::vector<Ahead> ahead;
    ahead.reserve(run);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(run);
    std::vector<MissionHeader> heads(run);
    DirectoryReader entries(archive, *directory);
    for (bool more = true; more;) {
      ahead.clear();
      offsets.clear();
      while (ahead.size() < kAhead && (more = entries.Next())) {
        Ahead& a = ahead.emplace_back();
        a.index = entries.Index();
        a.data = entries.DataOffset();
        const auto name = entries.NameField();
        std::copy(name.begin(), name.end(), a.name.begin());
        a.mission = IsMissionName(name);
        if (a.mission) offsets.push_back(a.data);
      }
      MissionHeader::ReadMany(archive, offsets, std::span(heads).first(offsets.size()));

      std::size_t next = 0;
      for (const Ahead& a : ahead) {
        window.PumpEvents();  // after the name's read
        if (!a.mission) continue;
        window.PumpEvents();  // after the data offset's read

        const MissionHeader& head = heads[next++];
        const MissionState state = head.State();
        if (state == MissionState::Neither) continue;
        const bool enabled = state == MissionState::Enabled;
        const std::uint16_t mask = head.TypeMask(state);
        window.PumpEvents();  // after the type mask's read
        TypeDigits digits = TypeMaskToDigits(mask);
        if (IsFilteredOut(digits, workspace.filter, window)) continue;
        MissionEntry entry = spare.Take();
        head.Description(entry.description);
        window.PumpEvents();  // after the description's read

        DecodeTextField(a.name, entry.name);
        entry.typeDigits = std::move(digits);
        entry.dataOffset = a.data;
        entry.directoryIndex = a.index;
        auto& list = enabled ? catalogue.enabled : catalogue.disabled;
        list.push_back(std::move(entry));
        ComposeDisplayLine(list.back(), line);
        window.AppendLine(enabled ? MissionList::Enabled : MissionList::Disabled, line);
      }
    }

    archive.Close();
  } catch (const FileError& error) {
    // Nothing half-read stays on show: empty lists and, once the scan had
    // started filling it, an empty catalogue, so that line n is still entry n.
    ClearLists(window);
    if (catalogueTouched) workspace.catalogue = MissionCatalogue{};
    return Fail(window, {ScanProblem::FileFailed, path, error.Failure()});
  }

  window.PumpEvents();
  window.SetWindowEnabled(true);
  return true;
}

}  // namespace dravik
