/*
 * Walks an archive's directory and hands each mission that passes the type filter to a sink, while
 * keeping a window informed and responsive. ListArchiveMissions opens the file itself and settles
 * an interrupted switch first; ListOpenArchiveMissions takes an archive already open and leaves it
 * open. Both disable the window, clear its lists and run WalkMissions, which reads entries and
 * headers in batches and delivers them in directory order. The begun flag carries back whether the
 * sink was started, so that a later FileError is told to the sink as well as to the window.
 */
#include "catalogue/mission_listing.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/pff_directory.h"

namespace dravik {

namespace {

// Directory entries read ahead of the sink, with their missions' headers:
// 64 KiB of headers, in one guarded copy where the file is mapped.
constexpr std::size_t kAhead = 512;

// The walks disable the window before they read, so it is enabled again here before the failure is
// reported. Returns false so that a caller can return the call itself.
bool Fail(MissionWindow& window, ScanFailure failure) {
  window.SetWindowEnabled(true);
  window.ReportScanFailure(failure);
  return false;
}

void ClearLists(MissionWindow& window) {
  window.ClearList(MissionList::Enabled);
  window.ClearList(MissionList::Disabled);
}

// The walk itself, over an archive already open: nothing when every mission
// went to the sink, else why the file is no archive; throws FileError.
std::optional<ScanProblem> WalkMissions(ArchiveFile& archive, const TypeFilter& filter,
                                        MissionWindow& window, ListingSink& sink, bool& begun) {
  // This problem and the next are returned before begun is set: the sink then hears neither Begin
  // nor Failed.
  if (archive.Length() < pff::kMinimumArchiveLength) return ScanProblem::TooShort;

  const std::optional<PffDirectory> directory = LocateDirectory(archive, window);
  window.PumpEvents();
  if (!directory) return ScanProblem::DirectoryOutsideFile;
  // Set before the call, so that a FileError from here on reaches the sink as Failed.
  begun = true;
  sink.Begin(archive.Identity(), directory->count);

  struct Ahead {
    std::uint64_t index;
    std::uint32_t data;
    bool mission;
    std::uint8_t nameLength;  // before the field's first NUL
    std::array<std::uint8_t, pff::kNameLength> name;
  };
  // No batch is larger than the directory, so a small archive takes little room. With 1300 entries
  // run is 512, and the batches hold 512, 512 and 276.
  const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(directory->count, kAhead));
  std::vector<Ahead> ahead;
  ahead.reserve(run);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(run);
  std::vector<MissionHeader> heads(run);
  TypeDigitsRoom room;
  DirectoryReader entries(archive, *directory);
  for (bool more = true; more;) {
    ahead.clear();
    offsets.clear();
    // The size is tested first: with a full batch Next is not called, so no entry is read and then
    // lost. When the directory ends exactly at a full batch, one more round runs with nothing in
    // it.
    while (ahead.size() < kAhead && (more = entries.Next())) {
      Ahead& a = ahead.emplace_back();
      a.index = entries.Index();
      a.data = entries.DataOffset();
      const auto field = entries.NameField();
      std::copy(field.begin(), field.end(), a.name.begin());
      const auto name = std::span(a.name).first(TextFieldLength(field));
      a.nameLength = static_cast<std::uint8_t>(name.size());
      a.mission = HasMissionEnding(name);
      // Only missions add an offset, so the headers read below are fewer than the entries where
      // other files lie between them.
      if (a.mission) offsets.push_back(a.data);
    }
    MissionHeader::ReadMany(archive, offsets, std::span(heads).first(offsets.size()));

    std::size_t next = 0;
    for (const Ahead& a : ahead) {
      window.PumpEvents();  // after the name's read
      if (!a.mission) continue;
      window.PumpEvents();  // after the data offset's read

      // The k-th header belongs to the k-th mission of the batch, not to the k-th entry. The index
      // must advance for each mission, also for one skipped below, or the later missions would get
      // the wrong headers.
      const MissionHeader& head = heads[next++];
      const MissionState state = head.State();
      if (state == MissionState::Neither) continue;
      window.PumpEvents();  // after the type mask's read
      const std::string_view digits = TypeMaskToDigits(head.TypeMask(state), room);
      // Of the missions filtered out, the sink is told just of those whose mask no list can show;
      // one that the user's filter hides passes without a word.
      if (IsFilteredOut(digits, filter, window)) {
        if (NeverListed(digits)) sink.NotListed(state == MissionState::Enabled);
        continue;
      }
      window.PumpEvents();  // after the description's read

      sink.Mission({std::span(a.name).first(a.nameLength), &head, state == MissionState::Enabled, digits, a.data, a.index});
    }
  }

  return std::nullopt;
}

}  // namespace

bool ListArchiveMissions(const std::filesystem::path& path, const MissionWorkspace& workspace,
                         MissionWindow& window, ListingSink& sink) {
  if (path.empty()) return false;

  window.SetWindowEnabled(false);
  ClearLists(window);
  window.PumpEvents();

  bool begun = false;
  try {
    // Opened before the recovery, which needs the file's identity; a file that cannot be opened
    // fails here, before any switch is put back.
    std::optional<ArchiveFile> opened;
    opened.emplace(path, OpenMode::ReadOnly, workspace.opener);
    // A switch of this archive that was cut short is put back before anything is read.
    std::optional<RecoveryReport> recovered;
    // Stays the workspace's opener unless the recovery is InMemory. Then the preview's opener
    // takes its place, through which the archive reads as if the switch had been put back.
    FileOpener opener = workspace.opener;
    if (workspace.recovery == RecoveryMode::InMemory) {
      RecoveryPreview preview =
          PreviewRecovery(path, workspace.opener, workspace.journal, workspace.lockPatience);
      recovered = std::move(preview.report);
      opener = std::move(preview.opener);
    } else {
      recovered = RecoverInterruptedSwitch(path, opened->Identity(), workspace.opener,
                                           workspace.journal, workspace.lockPatience,
                                           workspace.whileWaiting);
    }
    // With something recovered, the first opening is dropped and the walk reads through a new one.
    // The archive is closed while the window reports, and the window is enabled for just that
    // long.
    if (recovered) {
      opened->Close();
      opened.reset();
      window.SetWindowEnabled(true);
      window.ReportRecovery(*recovered);
      window.SetWindowEnabled(false);
      opened.emplace(path, OpenMode::ReadOnly, opener);
    }
    ArchiveFile& archive = *opened;
    const std::optional<ScanProblem> problem =
        WalkMissions(archive, workspace.filter, window, sink, begun);
    // Closed inside the try, so a failing close counts as a failed listing, and before a problem
    // is reported, so the file is not held open meanwhile.
    archive.Close();
    if (problem) return Fail(window, {*problem, path, std::nullopt});
  } catch (const FileError& error) {
    // Nothing half-read stays on show.
    ClearLists(window);
    // A failure while opening or recovering comes before Begin, and the sink is not told of it.
    if (begun) sink.Failed();
    return Fail(window, {ScanProblem::FileFailed, path, error.Failure()});
  }

  window.PumpEvents();
  window.SetWindowEnabled(true);
  return true;
}

// Neither looks for an interrupted switch nor closes the archive, on success or on failure: both
// are left to the caller that opened it.
bool ListOpenArchiveMissions(ArchiveFile& archive, const TypeFilter& filter,
                             MissionWindow& window, ListingSink& sink) {
  window.SetWindowEnabled(false);
  ClearLists(window);
  window.PumpEvents();

  bool begun = false;
  try {
    // The lists need no second clearing here, since a problem is found before any mission goes to
    // the sink.
    if (const std::optional<ScanProblem> problem =
            WalkMissions(archive, filter, window, sink, begun))
      return Fail(window, {*problem, archive.Path(), std::nullopt});
  } catch (const FileError& error) {
    ClearLists(window);
    if (begun) sink.Failed();
    return Fail(window, {ScanProblem::FileFailed, archive.Path(), error.Failure()});
  }

  window.PumpEvents();
  window.SetWindowEnabled(true);
  return true;
}

}  // namespace dravik
