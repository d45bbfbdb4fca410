#include "catalogue/archive_scan.h"

#include <algorithm>

#include "formats/codepage.h"
#include "formats/pff_directory.h"

namespace dravik {

namespace {

// Room is made up front for the usual archive; a huge directory grows as needed.
constexpr std::uint64_t kReserveCap = 1u << 16;

bool Fail(MissionWindow& window, const std::string& message) {
  window.SetWindowEnabled(true);
  window.ShowMessage(message);
  return false;
}

void ClearLists(MissionWindow& window) {
  window.ClearList(MissionList::Enabled);
  window.ClearList(MissionList::Disabled);
}

}  // namespace

std::string DisplayLine(const MissionEntry& entry) {
  const std::size_t length = Utf8Length(entry.name);
  const std::size_t hyphens = length < pff::kNameLength ? pff::kNameLength - length : 0;
  std::string line;
  line.reserve(entry.name.size() + hyphens + 2 + entry.description.size());
  line += entry.name;
  line += ' ';
  line.append(hyphens, '-');
  line += ' ';
  line += entry.description;
  return line;
}

bool IsMissionName(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - 3);
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  return upper(tail[0]) == 'B' && upper(tail[1]) == 'M' && upper(tail[2]) == 'S';
}

bool OpenPffAndGetFileDescription(const std::filesystem::path& path, MissionWorkspace& workspace,
                                  MissionWindow& window) {
  if (path.empty()) return false;

  window.SetWindowEnabled(false);
  ClearLists(window);
  window.PumpEvents();

  bool catalogueTouched = false;
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly, workspace.opener);
    if (archive.Length() < pff::kMinimumArchiveLength) {
      archive.Close();
      return Fail(window, kInvalidFileMessage);
    }

    const std::uint32_t directory = ReadPffLong(archive, pff::kDirectoryOffsetField, window);
    const std::optional<std::uint64_t> count = EntryCount(archive.Length(), directory);
    window.PumpEvents();
    if (!count) {
      // The directory does not fit the file: as useless as a file too short.
      archive.Close();
      return Fail(window, kInvalidFileMessage);
    }

    MissionCatalogue& catalogue = workspace.catalogue;
    catalogueTouched = true;
    catalogue = MissionCatalogue{};
    const auto room = static_cast<std::size_t>(std::min(*count, kReserveCap));
    catalogue.enabled.reserve(room);
    catalogue.disabled.reserve(room);

    for (std::uint64_t k = 0; k < *count; ++k) {
      const std::uint64_t entry = directory + pff::kEntrySize * k;
      std::string name = ReadPffName(archive, entry + pff::kEntryName, window);
      if (!IsMissionName(name)) continue;
      const std::uint32_t data = ReadPffLong(archive, entry + pff::kEntryDataOffset, window);

      const MissionState state = ReadMissionState(archive, data);
      if (state == MissionState::Neither) continue;
      const bool enabled = state == MissionState::Enabled;
      const std::uint16_t mask =
          ReadTypeMask(archive, data + (enabled ? header::kEnabledMask : header::kDisabledMask),
                       window);
      TypeDigits digits = TypeMaskToDigits(mask);
      if (IsFilteredOut(digits, workspace.filter, window)) continue;

      MissionEntry stored{std::move(name), std::move(digits), data,
                          ReadMissionDescription(archive, data, window)};
      const MissionList list = enabled ? MissionList::Enabled : MissionList::Disabled;
      auto& entries = enabled ? catalogue.enabled : catalogue.disabled;
      entries.push_back(std::move(stored));
      window.AppendLine(list, DisplayLine(entries.back()));
    }

    archive.Close();
  } catch (const FileError& error) {
    // Nothing half-read stays on show: empty lists and, once the scan had
    // started filling it, an empty catalogue, so that line n is still entry n.
    ClearLists(window);
    if (catalogueTouched) workspace.catalogue = MissionCatalogue{};
    return Fail(window, error.what());
  }

  window.PumpEvents();
  window.SetWindowEnabled(true);
  return true;
}

}  // namespace dravik
