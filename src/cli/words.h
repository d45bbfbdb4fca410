#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_status.h"
#include "catalogue/mission_switch.h"
#include "catalogue/outcomes.h"
#include "catalogue/preset.h"
#include "catalogue/switch_history.h"
#include "formats/archive_file.h"

// How the command line tells a user what the core reported: short lines for
// standard error, each naming the archive and the reason. Every text that
// comes from an archive, a preset or the command line goes through Shown, so
// that no byte of it can steer the terminal or forge a line.
namespace dravik::cli {

// The text as a terminal shows it on one line: a control character (U+0000 to
// U+001F, U+007F, U+0080 to U+009F) as \n, \t, \r, \e or \xHH, a backslash as
// \\, and a byte that is not part of UTF-8 text as \xHH.
std::string Shown(std::string_view text);
// The same, appended to out.
void AppendShown(std::string& out, std::string_view text);

// While one lives, on this thread, Shown, AppendShown, ControlsShown and
// PathShown give their text as it is: the same messages, for a JSON report,
// whose own escapes keep any text whole on one line.
class ExactText {
public:
  ExactText();
  ~ExactText();
  ExactText(const ExactText&) = delete;
  ExactText& operator=(const ExactText&) = delete;

private:
  bool was_;
};

// Control characters and stray bytes as Shown has them, backslashes left
// alone: the last guard on a whole message, whose parts are Shown already.
std::string ControlsShown(std::string_view text);

// A path for a message: Shown on POSIX, where a file name may hold any byte;
// on Windows, where none holds a control character, its backslashes are the
// folder separators and stay as they are.
std::string PathShown(const std::filesystem::path& path);

// "cannot open PATH: No such file or directory", "PATH is read-only", ...
std::string FileFailureText(const FileFailure& failure);

// "PATH is not a PFF archive: ...", or the file failure.
std::string ScanFailureText(const ScanFailure& failure);

// The lines that tell what went wrong in a batch of switches, and what was
// and was not written; empty when the report has no problems. targets are
// the batch as it was asked for, to name what was never reached.
// A step's time as UTC, "2027-01-01T20:05:11Z".
std::string StepTime(std::int64_t secondsSince1970);
// The front end that made a step, as a stable word: "classicWindow",
// "missionBrowser", "tool", "unknown".
const char* FrontEndWord(FrontEnd frontEnd);
// One line of `history`: "7  2027-01-01T20:05:11Z  tool (rotation.txt)  by
// alice  enabled 1, disabled 3", with "  undone" after a step taken back.
std::string HistoryLine(const HistoryEntry& entry);

std::vector<std::string> SwitchProblemLines(const std::filesystem::path& path,
                                            const SwitchReport& report,
                                            std::span<const SwitchTarget> targets);

// "ARCHIVE: what RECORD cannot be used: why; nothing was written for it; it
// was set aside as KEPT".
std::string UnusableRecordLine(const std::filesystem::path& archive, const std::string& what,
                               const UnusableRecord& unusable, bool planned);

// An interrupted switch put back (or not) before the command went on; on a
// dry run, what the next command that writes will do.
std::vector<std::string> RecoveryLines(const std::filesystem::path& path,
                                       const RecoveryReport& report);

// "disabled NAME" or "enabled NAME"; on a dry run "would disable NAME" or
// "would enable NAME".
std::string SwitchedLine(const SwitchedMission& mission, bool dryRun = false);

// --quiet's one line for a batch: "disabled 16451 missions, left 2 alone",
// "enabled 2 missions, disabled 1 mission"; on a dry run "would disable ...,
// would leave 2 alone"; "nothing changed" or "nothing would change". Of the
// missions left alone, already were found as the batch wanted them (another
// program switched them first), which as words: "left 130 alone (already as
// the preset wants)", "left 3 alone (1 already disabled)".
std::string SummaryLine(std::size_t enabled, std::size_t disabled, std::size_t leftAlone,
                        bool dryRun, std::size_t already = 0, std::string_view as = {});

// "[Cooperative, Deathmatch] " for list --types: the game types of these
// digits in the order of the check boxes, "[] " for none.
void AppendTypeNames(std::string& out, std::string_view digits);

// The missions a preset switched that no list shows, in one line: "ARCHIVE:
// disabled 1 mission that no list shows, as its game types cannot be decoded:
// NAME"; "would ..." on a dry run and for check.
std::string UnlistedLine(const std::filesystem::path& archive,
                         std::span<const SwitchedMission> unlisted, bool dryRun);

// status's lines: "missions: 7", "enabled: 4", ..., "interrupted switch:
// none", "undo: 2 missions".
std::string StatusText(const ArchiveStatus& status);

// Said once when a command has waited a second for another program's switch.
// A mission a list shows whose header is half switched, which every switch refuses.
std::string HalfSwitchedLine(const std::filesystem::path& archive, const std::string& name);
std::string WaitingLine(const std::filesystem::path& archive, double patienceSeconds);

// Why a preset is refused: "PRESET is not a preset: it is larger than 4 MiB", ...
// where is the preset as the user named it (see PresetShown).
std::string PresetProblemText(const std::string& where, PresetProblem problem, std::size_t line);

// The preset's path for a message; "standard input" for "-".
std::string PresetShown(const std::filesystem::path& preset);

// "it begins with #", ...
std::string LineProblemText(PresetLineProblem problem);

// "ARCHIVE: NAME cannot be disabled: its header would overlap the archive's directory", ...
std::string HeldText(const std::filesystem::path& archive, const HeldMission& held);

// "; did you mean DESERT.BMS?" for a missing name with a suggestion, else "".
std::string SuggestionText(const MissingName& missing);

}  // namespace dravik::cli
