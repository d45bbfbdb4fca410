#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_window.h"
#include "formats/codepage.h"
#include "formats/mission_header.h"
#include "formats/pff_directory.h"

namespace dravik {

// One mission a listing shows. Its texts are decoded by the sink, into
// buffers of its own choosing; what it is given holds only until the next mission.
struct ListedMission {
  // The directory's name field as stored, cut before its first NUL.
  std::span<const std::uint8_t> nameBytes;
  const MissionHeader* header = nullptr;
  bool enabled = false;
  std::string_view typeDigits;
  std::uint32_t dataOffset = 0;
  std::uint64_t directoryIndex = 0;

  // The name as the directory stores it, and the description, in UTF-8.
  void Name(std::string& into) const { SingleByteToUtf8(nameBytes, into); }
  void Description(std::string& into) const { header->Description(into); }
  // The same as views, of the stored bytes where they are plain ASCII, else
  // of room; they hold until the next mission, or room's next use.
  std::string_view NameText(std::string& room) const { return SingleByteAsUtf8(nameBytes, room); }
  std::string_view DescriptionText(std::string& room) const {
    return SingleByteAsUtf8(header->DescriptionBytes(), room);
  }
  // The name's length in characters: one a stored byte.
  std::size_t NameLength() const { return nameBytes.size(); }
};

// Takes the missions a listing finds, in directory order across both states.
class ListingSink {
public:
  // The file reads as an archive of this many directory entries: its missions follow.
  virtual void Begin(const FileIdentity& /*file*/, std::uint64_t /*entries*/) {}
  virtual void Mission(const ListedMission& mission) = 0;
  // A mission whose type mask cannot be decoded: no list shows it (see NeverListed).
  virtual void NotListed(bool /*enabled*/) {}
  // The file failed after Begin, before the failure is reported to the window.
  virtual void Failed() {}

protected:
  ~ListingSink() = default;
};

// The walk of an archive's missions under the workspace's filter, with any
// interrupted switch put back (or, InMemory, worked out) first: the reads,
// guards, pumps and reports to the window that the scan makes (the window's
// lists are cleared, and cleared again on a failure), each listed mission
// going to the sink. OpenPffAndGetFileDescription is this walk with a sink
// that builds the catalogue and the list lines; a reader that only prints
// gives its own. False when the path is empty, or when the file is not a
// readable archive, after reporting why to the window.
bool ListArchiveMissions(const std::filesystem::path& path, const MissionWorkspace& workspace,
                         MissionWindow& window, ListingSink& sink);

// The same walk over an archive already open, whose interrupted switch its
// opener has dealt with: for a switch that walks and writes in one opening.
// The archive stays open.
bool ListOpenArchiveMissions(ArchiveFile& archive, const TypeFilter& filter,
                             MissionWindow& window, ListingSink& sink);

}  // namespace dravik
