#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/mission_entry.h"
#include "catalogue/outcomes.h"
#include "catalogue/switch_record.h"
#include "formats/archive_file.h"
#include "formats/pff_directory.h"

// Which headers a switch may write: only those the directory still lists
// where the scan found them, and only bytes that are their own.
namespace dravik {

// One mission of the last scan to move to the other list.
// It names its mission as the scan read it, not by a catalogue's entry, so
// that a front end that keeps no catalogue (the tool) keeps no entries either.
// The name's text belongs to the caller until the batch is over.
struct SwitchTarget {
  SwitchTarget() = default;
  SwitchTarget(std::string_view nameRead, std::uint32_t offset, std::uint64_t index,
               SwitchDirection to, const PatchBytes* bytesSeen = nullptr)
      : name(nameRead), directoryIndex(index), seen(bytesSeen), dataOffset(offset), direction(to) {}
  // One of a catalogue's missions; the entry outlives the batch.
  SwitchTarget(const MissionEntry* entry, SwitchDirection to, const PatchBytes* bytesSeen = nullptr)
      : SwitchTarget(entry->name, entry->dataOffset, entry->directoryIndex, to, bytesSeen) {}

  // In this order, a batch of every mission keeps one in 40 bytes.
  std::string_view name;  // as stored in the directory, UTF-8
  std::uint64_t directoryIndex = 0;
  // Its patch bytes as a walk in the batch's own opening read them, under
  // the batch's lock, when it made one: the batch then reads them no more.
  const PatchBytes* seen = nullptr;
  std::uint32_t dataOffset = 0;
  SwitchDirection direction = SwitchDirection::Disable;
};

// What the archive as it is now says about the targets, from one walk of its
// directory. Its memory grows with the number of targets only.
struct GuardVerdict {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  bool archiveChanged = false;
  bool notAnArchive = false;                           // the directory does not fit the file
  std::vector<std::optional<RefusalReason>> refusals;  // by target
  std::uint64_t writeBegin = kNone;                    // the range the patches may touch
  std::uint64_t writeEnd = 0;
  // The targets' data offsets in their order, as the check read them: kept
  // for the batch's own reads of their headers.
  std::vector<std::uint64_t> offsets;
};

// Every target's directory entry must still hold its name and data offset,
// or the archive has changed; which of them HeaderRefusals refuses. Targets
// that all carry what a walk of this same opening read under its lock are
// taken as they are: only their refusals are found.
GuardVerdict CheckTargets(ArchiveFile& archive, std::span<const SwitchTarget> targets);

// Where a switch refuses to patch the headers at these data offsets, for
// writing bytes that are not their own: past the end, into the archive's
// header, into the directory, or into another packed file. One value per
// offset, in the order given, from one walk of the directory, which calls
// eachEntry (if given) on every entry and stops with nothing when it says so.
std::optional<std::vector<std::optional<RefusalReason>>> HeaderRefusals(
    ArchiveFile& archive, const PffDirectory& directory, std::span<const std::uint64_t> offsets,
    const std::function<bool(const DirectoryReader&)>& eachEntry = nullptr);

// The one proof of a record before any byte is written from it, for recovery
// and undo alike: the file reads as an archive, its directory still lists
// each mission at its index with its name and data offset, HeaderRefusals
// refuses none, each name is a mission's, and each mission's bytes before and
// after are the two whole states of its header.
enum class RecordFit { Fits, NotAnArchive, NotItsHeaders, NotAMission, NotTwoStates };
RecordFit CheckRecordedHeaders(ArchiveFile& archive, std::span<const RecordedMission> missions);

}  // namespace dravik
