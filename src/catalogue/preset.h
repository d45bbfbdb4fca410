#pragma once

// Presets: text files that name the missions a server should have enabled.
// Parsing one, the census of every mission of an archive, the list that
// export writes and the plan that apply carries out, shared by every front
// end so that each applies a preset by the same rules. Results are values;
// the front ends word them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/journal_store.h"
#include "catalogue/mission_switch.h"
#include "catalogue/outcomes.h"
#include "formats/archive_file.h"
#include "formats/mission_header.h"

namespace dravik {

// The text without the spaces, tabs and line ends around it.
std::string_view TrimSpaces(std::string_view text);
// The text with ASCII letters upper-cased: names and captions match in any
// letter case of those, as the game compares them.
std::string AsciiFolded(std::string_view text);

// A preset holds names, not data: anything longer is not one.
inline constexpr std::size_t kPresetMaxBytes = std::size_t{4} << 20;

enum class PresetProblem {
  TooLarge,        // more than kPresetMaxBytes
  Utf16,           // starts with a UTF-16 byte-order mark
  NulByte,         // binary, or UTF-16 without a byte-order mark
  InvalidUtf8,     // not UTF-8 text (a single-byte code page, say)
  NamesNoMission,  // nothing but blank lines and comments
};

// A mission name given by a preset line or on the command line.
struct GivenName {
  std::string name;      // trimmed of spaces
  std::size_t line = 0;  // the preset line it stands on, from 1; 0 when not from a preset
};

struct PresetText {
  std::vector<GivenName> names;  // in file order, repeats kept
  std::optional<PresetProblem> problem;
  std::size_t problemLine = 0;  // NulByte, InvalidUtf8: the first line that has it
};

// UTF-8 text, one mission name per line. Lines end in "\n" or "\r\n"; spaces
// around a name are dropped; blank lines and lines whose first non-space
// character is "#" are ignored; a UTF-8 byte-order mark at the start is
// skipped. A text that is too large, not UTF-8, or that names nothing, is
// refused as a whole, with no names.
PresetText ParsePreset(std::string_view bytes);

// Why a mission's name cannot be given back by a preset line as it is.
enum class PresetLineProblem {
  StartsWithHash,    // it would read as a comment
  SurroundingSpace,  // it would be trimmed
  ControlCharacter,  // a line feed would split it; the others are no text to write
};
std::optional<PresetLineProblem> PresetLineProblemOf(std::string_view name);

// Names in any letter case of the ASCII letters, as the game compares them.
// An index stands for whatever the caller added it for; a name may be added
// under several indexes, since a directory may hold it more than once.
class NameLookup {
public:
  void Reserve(std::size_t names);
  void Add(std::string_view name, std::size_t index);
  // The indexes added under the name, in the order added.
  std::span<const std::size_t> Find(std::string_view name) const;
  // For a name without the ".BMS" ending: the spelling first added of the
  // name with it, if there is one.
  std::optional<std::string> Suggestion(std::string_view name) const;

private:
  // Every name folded once into one buffer, found by an open table of its
  // hash: a lookup of every mission of an archive makes no allocation a name.
  struct Name {
    std::uint32_t at;  // in folded_ and spelled_
    std::uint32_t length;
    std::size_t index;   // the first added
    std::uint32_t more;  // 1 + its place in more_ when added more than once, else 0
  };
  static std::uint64_t Hash(std::string_view folded);
  std::string_view Folded(const Name& n) const {
    return std::string_view(folded_).substr(n.at, n.length);
  }
  // The name's place in names_, or where it would go in the table.
  std::size_t Slot(std::string_view folded, std::uint64_t hash) const;
  void Grow();

  std::vector<Name> names_;
  std::vector<std::uint32_t> table_;            // 1 + a place in names_, 0 for none
  std::string folded_, spelled_;                // the names folded, and as first added
  std::vector<std::vector<std::size_t>> more_;  // every index of a name added more than once
};

struct MissingName {
  GivenName given;
  std::optional<std::string> suggestion;  // see NameLookup::Suggestion
};

struct NameResolution {
  std::vector<std::size_t> found;    // every index named, ascending, each once
  std::vector<MissingName> missing;  // in the order given
};

// Looks up every name; what no name matches is left out of found.
NameResolution ResolveNames(const NameLookup& lookup, std::span<const GivenName> names);

// Every mission of an archive, whatever its types: also the ones whose type
// mask cannot be decoded, which the lists never show but the game loads.
struct CensusMission {
  MissionEntry entry;
  bool enabled = false;
  // Set when patching the header would write bytes that are not its own:
  // the switch would refuse it for the same reason.
  std::optional<RefusalReason> refusal;
};

struct ArchiveCensus {
  FileIdentity file;                    // the file the missions were read from
  std::vector<CensusMission> missions;  // in directory order
};

struct CensusResult {
  ArchiveCensus census;
  std::optional<ScanFailure> failure;  // for the same reasons the scan fails
  // An interrupted switch of the archive, put back before anything was read.
  std::optional<RecoveryReport> recovery;
};

// Reads the archive's directory and every mission header, for reading only,
// once any interrupted switch of it has been put back, as the scan does.
// With RecoveryMode::InMemory it writes nothing, and counts the missions as
// putting back an interrupted switch would leave them.
CensusResult TakeCensus(const std::filesystem::path& path,
                        const FileOpener& opener = OpenSystemFile,
                        const std::shared_ptr<JournalStore>& journal = nullptr,
                        RecoveryMode mode = RecoveryMode::PutBack);
// The same, waiting for the lock (to put back an interrupted switch) as
// options say; options.journal is where switches are written down.
CensusResult TakeCensus(const std::filesystem::path& path, const FileOpener& opener,
                        const SwitchOptions& options, RecoveryMode mode = RecoveryMode::PutBack);
// The archive as it is, without putting back an interrupted switch first:
// reads only, and takes no lock.
CensusResult ReadCensus(const std::filesystem::path& path,
                        const FileOpener& opener = OpenSystemFile);
// The same of an archive already open, such as a batch's under its lock.
CensusResult ReadCensus(ArchiveFile& archive);

// The missions among switched that no list shows, as their type mask cannot
// be decoded (see NeverListed), in the order given: a front end names them,
// since the user never sees them change. switched are of the census's archive.
std::vector<SwitchedMission> UnlistedAmong(const ArchiveCensus& census,
                                           std::span<const SwitchedMission> switched);

struct UnlistableName {
  const MissionEntry* entry = nullptr;
  PresetLineProblem problem = PresetLineProblem::ControlCharacter;
};

// What export writes: a preset that names every enabled mission.
struct ExportList {
  std::vector<std::string> names;       // directory order, each name once in any letter case
  std::vector<UnlistableName> leftOut;  // enabled, but no preset line can name them
};

ExportList ListForExport(const ArchiveCensus& census);

// Why a mission that a preset asks to switch is left as it is.
enum class HoldReason {
  HeaderRefused,     // see refusal
  NameNotOnALine,    // enabled, and none of its names can stand on a preset line (see lineProblem)
  NameInBothStates,  // disabled, and each of its names in the preset is also that of an
                     // enabled mission: the preset cannot tell them apart
};

struct HeldMission {
  const MissionEntry* entry = nullptr;
  SwitchDirection wanted = SwitchDirection::Disable;  // what the preset asked for
  HoldReason reason = HoldReason::HeaderRefused;
  RefusalReason refusal = RefusalReason::PastEndOfArchive;              // HeaderRefused
  PresetLineProblem lineProblem = PresetLineProblem::ControlCharacter;  // NameNotOnALine
};

// Exactly the preset's missions enabled, every other disabled. A header that
// several directory entries name is one mission: enabled when any of its
// names is in the preset, and switched once.
struct PresetPlan {
  std::vector<SwitchTarget> targets;  // directory order, one per header; into the census
  std::vector<MissingName> missing;   // names of no mission of the archive
  std::vector<HeldMission> held;      // directory order
  bool namesAMission = false;         // some name is that of a mission of the archive
};

// The targets point into the census, which must outlive the plan.
PresetPlan PlanPreset(const ArchiveCensus& census, std::span<const GivenName> names);

// A preset's plan for the workspace's archive, with the census it points into.
struct PresetPreparation {
  CensusResult taken;
  PresetPlan plan;
};

// Takes the census of the workspace's archive (putting back an interrupted
// switch first) and plans the preset's names for it. Not movable: the plan
// points into the census.
// options: the lock's wait, as for a switch; the journal is the workspace's.
std::unique_ptr<const PresetPreparation> PreparePreset(const MissionWorkspace& workspace,
                                                       std::span<const GivenName> names,
                                                       SwitchOptions options = {});

// Applies a prepared plan as one batch, as the window's commands run theirs
// (see RunBatch), and returns its report; the names missing from the archive
// are skipped. Nothing at all happens when the archive already matches (an
// empty report).
SwitchReport ApplyPreparedPreset(MissionWorkspace& workspace, MissionWindow& window,
                                 const PresetPreparation& prepared, SwitchOptions options = {});

}  // namespace dravik
