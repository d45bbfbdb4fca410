#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/file_pieces.h"
#include "catalogue/outcomes.h"
#include "formats/archive_file.h"
#include "formats/mission_header.h"

namespace dravik {

// The seven header bytes a switch changes, in this order: the magic (0-2),
// the enabled mask place (122-123) and the disabled mask place (126-127).
using PatchBytes = std::array<std::uint8_t, 7>;

// The bytes of a mission after switching it from `before`, in its direction.
// Made here, as it is asked of every mission of a batch.
inline PatchBytes SwitchedBytes(const PatchBytes& before, SwitchDirection direction) {
  if (direction == SwitchDirection::Disable)
    return {kDisabledMagic[0], kDisabledMagic[1], kDisabledMagic[2], 0, 0, before[3], before[4]};
  return {kEnabledMagic[0], kEnabledMagic[1], kEnabledMagic[2], before[5], before[6], 0, 0};
}
// Disable when `after` carries the disabled magic, else enable.
SwitchDirection DirectionOf(const PatchBytes& before, const PatchBytes& after);

struct RecordedMission {
  std::uint64_t dataOffset = 0;
  std::uint64_t directoryIndex = 0;
  // UTF-8, as the directory stores it. A view, so that a batch of every
  // mission copies no name into its record: its text is the record's own
  // (SwitchRecord::KeepName) or, for a batch's record, its targets', kept by
  // whoever made the record for as long as the record is used.
  std::string_view name;
  PatchBytes before{};
  PatchBytes after{};
};

// Text kept for a record's views, in blocks that never move.
class RecordNames {
public:
  std::string_view Keep(std::string_view text);

private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0, room_ = 0;
};

// A switch, or a batch that takes back (Undo) or makes again (Redo) switches
// of the archive's history; the latter two name in step the oldest step they
// take back or the newest they make again.
enum class RecordKind : std::uint8_t { Switch = 0, Undo = 1, Redo = 2 };

// Which front end made a switch.
enum class FrontEnd : std::uint8_t { Unknown = 0, ClassicWindow = 1, MissionBrowser = 2, Tool = 3 };

// Who made a switch, from where and when: kept with it in the history.
struct SwitchOrigin {
  std::int64_t time = 0;  // seconds since 1970, UTC
  FrontEnd frontEnd = FrontEnd::Unknown;
  std::string preset;   // the preset's file name, for a switch that applied one
  std::string account;  // the account that made it
};

// One batch, written down before its first byte reaches the archive: enough
// to put every mission back, and to know which file it belongs to.
struct SwitchRecord {
  RecordKind kind = RecordKind::Switch;
  std::string archivePath;  // the archive's full path, UTF-8, as ArchiveKey made it
  FileIdentity identity;
  std::uint64_t length = 0;
  std::uint64_t step = 0;  // Undo and Redo: see RecordKind
  SwitchOrigin origin;
  // How many missions the batch enables and disables; kept in the head, so
  // that a history can be listed without reading every mission.
  std::uint32_t enabled = 0;
  std::uint32_t disabled = 0;
  std::vector<RecordedMission> missions;  // in the order of the batch, one per header
  // The text of the names the record keeps itself (one read from a file
  // keeps all of them): shared, so that a copy of the record views the same.
  std::shared_ptr<RecordNames> names;

  // A copy of name that lives as long as the record or any copy of it.
  std::string_view KeepName(std::string_view name) {
    if (!names) names = std::make_shared<RecordNames>();
    return names->Keep(name);
  }
};

// Sets the record's counts of missions enabled and disabled from its missions.
void CountMissions(SwitchRecord& record);

std::vector<std::uint8_t> EncodeRecord(const SwitchRecord& record);
// The same bytes a piece at a time, for a journal that writes them where
// they go: a batch of every mission never holds its whole record in memory.
// The record must outlive it.
class RecordPieces final : public FilePieces {
public:
  explicit RecordPieces(const SwitchRecord& record);
  std::uint64_t Size() const override { return size_; }
  void Pieces(const Put& put) const override;

private:
  const SwitchRecord& record_;
  std::uint64_t size_ = 0;
};
// Nothing for bytes that are not one whole record: torn, cut short, or not ours.
std::optional<SwitchRecord> DecodeRecord(std::span<const std::uint8_t> bytes);
// The path, identity and length alone, from the first bytes of a record; for
// deciding whether a record still belongs to a file without reading it all.
std::optional<SwitchRecord> DecodeRecordHead(std::span<const std::uint8_t> bytes);
// How many bytes DecodeRecordHead needs at most.
inline constexpr std::size_t kRecordHeadBytes = 8192;

// The most bytes a record of a real batch of an archive this long can take:
// one mission per header, each header apart from the next, none past 4 GiB.
std::size_t RecordLimit(std::uint64_t archiveLength);

// The endings of the journal folder's names: an unfinished journal, an undo
// record, and a record that could not be used, set aside under its own name
// with this added.
inline constexpr std::string_view kPendingEnding = ".pending";
inline constexpr std::string_view kUndoEnding = ".undo";
inline constexpr std::string_view kKeptEnding = ".kept";

// The seven patch bytes of the mission whose data begins at d.
PatchBytes ReadPatchBytes(ArchiveFile& archive, std::uint64_t d);
// The same from a header already read. Inline: a walk asks it of every mission.
inline PatchBytes PatchBytesOf(const MissionHeader& head) {
  const auto b = head.Bytes();
  return {b[header::kMagic],           b[header::kMagic + 1],       b[header::kMagic + 2],
          b[header::kEnabledMask],     b[header::kEnabledMask + 1], b[header::kDisabledMask],
          b[header::kDisabledMask + 1]};
}
// Writes `to` over a mission as a switch into that state writes, in the order
// the game's tools expect: the magic, then zeros over the place the mask
// leaves, then the mask at its new place; three writes, each a run of
// adjacent bytes. Every byte holds its old or its new value at any moment.
void WritePatchBytes(ArchiveFile& archive, std::uint64_t d, const PatchBytes& to);
// The three writes of WritePatchBytes, in its order, over the bytes of `to`.
std::array<WriteRun, 3> PatchRuns(std::uint64_t d, const PatchBytes& to);
// ReadPatchBytes of each offset, in one call to the file.
std::vector<PatchBytes> ReadPatchBytes(ArchiveFile& archive,
                                       std::span<const std::uint64_t> offsets);
// WritePatchBytes of each mission's `after` bytes, one mission after the
// other, in one call to the file; when it throws, reached is the index of the
// mission it was writing.
void WritePatches(ArchiveFile& archive, std::span<const RecordedMission> missions,
                  std::size_t& reached);
// The missions (their indices) whose patch bytes, read from the file itself
// and not from what is cached of our writes, are not their `after` bytes.
std::vector<std::size_t> NotAsWritten(ArchiveFile& archive,
                                      std::span<const RecordedMission> missions);
// True when after is what switching before writes, or before what switching
// after back writes (an undo's record): one header's two whole states, one
// enabled and one disabled, the mask in the place each keeps it.
bool OneSwitchApart(const PatchBytes& before, const PatchBytes& after);
// True for a header whose own mask place is zero while the other state's
// place holds a mask, as a switch cut short between its writes leaves it.
bool HalfSwitched(const PatchBytes& now);
// The same for a header already known to be in state, which a batch has
// just found from its magic: asked of every mission, it is made here.
inline bool HalfSwitched(const PatchBytes& now, MissionState state) {
  const bool enabledPlace = now[3] != 0 || now[4] != 0;
  const bool disabledPlace = now[5] != 0 || now[6] != 0;
  switch (state) {
    case MissionState::Enabled: return !enabledPlace && disabledPlace;
    case MissionState::Disabled: return !disabledPlace && enabledPlace;
    case MissionState::Neither: break;
  }
  return false;
}
// True when every byte holds either its value in a or its value in b.
bool EachByteOneOf(const PatchBytes& now, const PatchBytes& a, const PatchBytes& b);

// The names of an archive's unfinished journal and of its undo record in the
// journal folder, made from its identity so that every front end of this user
// finds the same ones.
std::string PendingRecordName(const FileIdentity& identity);
std::string UndoRecordName(const FileIdentity& identity);
// The name of the history's step id of the archive (see switch_history.h).
std::string StepRecordName(const FileIdentity& identity, std::uint64_t id, bool undone);
// The start every step name of the archive shares.
std::string StepRecordStart(const FileIdentity& identity);

// The form of an archive's path that records keep and compare: absolute,
// with links resolved where the file exists.
std::string ArchiveKey(const std::filesystem::path& path);

}  // namespace dravik
