#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_lock.h"
#include "catalogue/journal_store.h"
#include "catalogue/mission_entry.h"
#include "catalogue/mission_window.h"
#include "catalogue/switch_recovery.h"
#include "catalogue/type_filter.h"
#include "formats/archive_file.h"
#include "formats/mission_header.h"

namespace dravik {

// The result of the last scan: line n of a list box is entry n of its list.
struct MissionCatalogue {
  std::vector<MissionEntry> enabled;
  std::vector<MissionEntry> disabled;
  FileIdentity file;  // the file the entries were read from
  // Missions of the file in neither list: their type mask cannot be decoded.
  std::size_t notListedEnabled = 0;
  std::size_t notListedDisabled = 0;

  std::size_t EnabledCount() const { return enabled.size(); }
  std::size_t DisabledCount() const { return disabled.size(); }
};

// The state the main window holds for the scan and the switches.
struct MissionWorkspace {
  std::filesystem::path archivePath;  // ArchivePath; empty until an archive is opened
  TypeFilter filter;
  MissionCatalogue catalogue;
  FileOpener opener = OpenSystemFile;
  // Where switches are written down; the user's own folder when empty.
  std::shared_ptr<JournalStore> journal;
  // Told while a switch or an undo waits for another program's lock of the archive.
  LockWaitObserver whileWaiting;
  // How long an opening waits for a switch running in another program to end
  // before it reads the archive as it stands and says that one is running.
  std::chrono::milliseconds lockPatience = kLockPatience;
  // InMemory for a command that writes nothing: an interrupted switch is
  // reported as planned, and the lists show the archive as putting it back
  // would leave it, though the file keeps its bytes.
  RecoveryMode recovery = RecoveryMode::PutBack;
};

// "NAME.BMS -------- description": the description always starts at column 18.
std::string DisplayLine(const MissionEntry& entry);
// The same, into a buffer that a caller reuses line after line.
void ComposeDisplayLine(const MissionEntry& entry, std::string& line);
void ComposeDisplayLine(std::string_view name, std::string_view description, std::string& line);
// The same for a name of nameLength characters, where the caller knows it.
void ComposeDisplayLine(std::string_view name, std::size_t nameLength,
                        std::string_view description, std::string& line);
// The hyphens between a name of nameLength characters and its description
// on such a line, each after a space: they fill the name's 16 columns.
inline std::size_t DisplayLineHyphens(std::size_t nameLength) {
  return nameLength < pff::kNameLength ? pff::kNameLength - nameLength : 0;
}

// Rebuilds the catalogue and both list boxes from the archive at path under
// the workspace's filter. False when the path is empty, or when the file is
// not a readable archive, after reporting why to the window.
bool OpenPffAndGetFileDescription(const std::filesystem::path& path, MissionWorkspace& workspace,
                                  MissionWindow& window);

}  // namespace dravik
