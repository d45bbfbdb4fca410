/*
 * Turns results of switching, scanning, presets, history and recovery into the English text shown
 * to the user. The functions build and return strings, or append to one, and write to no stream
 * themselves. Mission names pass through Shown or AppendShown and paths through PathShown, which
 * escape bytes that could disturb a terminal or break a line. That step hangs on one piece of
 * shared state, a per-thread flag that a live ExactText object sets to let text through unchanged.
 * Larger messages are composed from smaller ones, so a file failure reads the same alone or inside
 * a report about a record.
 */
#include "cli/words.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/codepage.h"
#include "formats/mission_header.h"

namespace dravik::cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// One flag per thread, so asking for exact text on one thread leaves the messages built on another
// escaped.
thread_local bool exactText = false;

// Writes two digits even for small values, so byte 7 gives \x07 and a digit that follows in the
// text cannot be taken for part of the escape.
void AppendHex(std::string& out, unsigned byte) {
  out += "\\x";
  out += kHex[(byte >> 4) & 0xF];
  out += kHex[byte & 0xF];
}

// Appends text with control bytes and invalid UTF-8 made visible, in two stages: the longest plain
// ASCII prefix is copied whole, then the rest goes byte by byte or sequence by sequence. With
// backslashes true, a backslash is doubled, which keeps a real newline (\n) apart from a name that
// holds a backslash and an n (\\n).
void AppendEscaped(std::string& out, std::string_view text, bool backslashes) {
  // Most names and descriptions are plain ASCII: one pass, one append, the
  // pass eight bytes at a time while none of them needs an escape.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::size_t plain = 0;
  for (; plain + 8 <= text.size(); plain += 8) {
    std::uint64_t w;
    // Copying through memcpy avoids an unaligned or wrongly typed read; the tests below give the
    // same answer in either byte order, as they only ask whether some byte matches.
    std::memcpy(&w, text.data() + plain, 8);
    // Subtracting 0x20 from each byte sets the top bit of those below it: 0x1F becomes 0xFF, 0x20
    // becomes 0. Masking with ~w drops bytes that had the top bit already. A borrow can falsely
    // mark the next byte, but only after a true match, so testing the whole word against zero
    // stays right.
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;  // a byte below 0x20
    // Adding one lifts 0x7F to 0x80, and or-ing w keeps the bytes that were already 0x80 or more.
    // A carry comes only from 0xFF, which counts as a match itself.
    const std::uint64_t high = ((w + kOnes) | w) & kHigh;           // one from 0x7F up
    // The xor turns each backslash into a zero byte, and the next line finds zero bytes: 0 - 1 is
    // 0xFF, with its top bit set, while the top bit of x itself is clear.
    const std::uint64_t x = w ^ (kOnes * '\\');
    const std::uint64_t backslash = backslashes ? (x - kOnes) & ~x & kHigh : 0;
    // Leaves plain at the start of the block of eight that holds the match; the byte loop below
    // finds the exact place.
    if ((control | high | backslash) != 0) break;
  }
  // Also covers the last bytes, fewer than eight, that the word loop does not read. Its test must
  // accept the same bytes as the word tests.
  while (plain < text.size()) {
    const auto c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c >= 0x7F || (backslashes && c == '\\')) break;
    ++plain;
  }
  out.append(text.substr(0, plain));
  for (std::size_t i = plain; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 means that no usable sequence starts here. Only one byte is then escaped, so
      // decoding can pick up again at the very next byte.
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        AppendHex(out, c);
        ++i;
      } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        // For these code points the second byte equals the code point: C2 85 is U+0085 and comes
        // out as \x85. They are control characters although their UTF-8 is valid. Reading text[i +
        // 1] relies on a nonzero length meaning that the whole sequence lies inside text.
        AppendHex(out, static_cast<unsigned char>(text[i + 1]));  // U+0080 to U+009F
        i += 2;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // ESC starts terminal control sequences, so a raw one in a mission name could recolour or
      // clear the user's screen.
      case 0x1B: out += "\\e"; break;
      case '\\': out += backslashes ? "\\\\" : "\\"; break;
      default:
        // Bytes from 0x80 up were dealt with above, so what is left here is a control byte, DEL or
        // printable ASCII.
        if (c < 0x20 || c == 0x7F)
          AppendHex(out, c);
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
}

// Gives the first half of a failure sentence; FileFailureText adds a colon and the reason. The
// path is inserted as it comes, so it must already have been through PathShown.
std::string ActionText(FileOperation operation, const std::string& path) {
  switch (operation) {
    case FileOperation::Open: return "cannot open " + path;
    case FileOperation::OpenForWriting: return "cannot open " + path + " for writing";
    case FileOperation::ReadSize: return "cannot read the size of " + path;
    case FileOperation::Read: return "cannot read " + path;
    case FileOperation::Write: return "cannot write to " + path;
    case FileOperation::Save: return "cannot save " + path;
    case FileOperation::Close: return "cannot close " + path;
  }
  // Reached only by a value outside the cases above. As the switch has no default, a compiler can
  // warn when a new operation is left out.
  return "cannot use " + path;
}

// Prefers this program's own wording for kinds it can explain better, and otherwise falls back on
// the system's words.
std::string ReasonText(const FileFailure& failure) {
  switch (failure.kind) {
    case FileErrorKind::WouldGrow: return "the write would make the archive longer";
    case FileErrorKind::HeldOpen:
      return "it is open in another program, perhaps the game, which lets no other program "
             "write it";
    case FileErrorKind::CutShort: return "another program cut it short while it was being written";
    case FileErrorKind::IsFolder:
      // With a system reason present, the break leads to the last return, which gives the system's
      // words instead of this sentence.
      if (failure.systemReason.empty()) return "it is a folder";
      break;
    case FileErrorKind::NotRegularFile:
      if (failure.systemReason.empty()) return "it is not a regular file";
      break;
    default: break;
  }
  return failure.systemReason.empty() ? "unknown error" : failure.systemReason;
}

// Returns string literals, so the pointer stays valid for the whole run. Each phrase has to read
// well after a colon, as SwitchProblemLines and HeldText place it there.
const char* RefusalText(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::PastEndOfArchive: return "its header would run past the end of the archive";
    case RefusalReason::OverlapsArchiveHeader:
      return "its header would overlap the archive's header";
    case RefusalReason::OverlapsDirectory:
      return "its header would overlap the archive's directory";
    case RefusalReason::OverlapsOtherFile:
      return "its header would overlap the data of another packed file";
    case RefusalReason::HalfSwitched:
      return "its header is half switched: its game types stand in the other state's place";
  }
  return "its header is not where a header can be";
}

std::string Missions(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " mission" : " missions");
}

}  // namespace

// Remembers the former value instead of assuming false, so that scopes can nest: an inner object
// restores true, and the outer one then restores false. Objects must end on the thread that made
// them, in the reverse order of their making.
ExactText::ExactText() : was_(exactText) { exactText = true; }

ExactText::~ExactText() { exactText = was_; }

std::string Shown(std::string_view text) {
  std::string out;
  AppendShown(out, text);
  return out;
}

// Appends in place, which spares a temporary string where names are joined into a list.
void AppendShown(std::string& out, std::string_view text) {
  if (exactText)
    out.append(text);
  else
    AppendEscaped(out, text, true);
}

// Like Shown, but a backslash stays single, for text in which backslashes are ordinary and
// doubling them would only make it harder to read.
std::string ControlsShown(std::string_view text) {
  if (exactText) return std::string(text);
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

std::string PathShown(const std::filesystem::path& path) {
  if (exactText) return PathText(path);
#ifdef _WIN32
  // Backslashes separate folders here, so C:\Games stays as it is rather than becoming C:\\Games.
  return ControlsShown(PathText(path));
#else
  // A backslash is an ordinary character in a POSIX file name, so it is doubled to tell it from an
  // escape.
  return Shown(PathText(path));
#endif
}

// Joins operation, path and reason, as in "cannot open X: it is a folder". A read-only file skips
// both the operation and the reason.
std::string FileFailureText(const FileFailure& failure) {
  const std::string path = PathShown(failure.path);
  // A write refused by the file's own attribute or its volume: the plain fact is enough.
  if (failure.kind == FileErrorKind::ReadOnly) return path + " is read-only";
  std::string text = ActionText(failure.operation, path) + ": " + ReasonText(failure);
  // Held by the game, or by another switch that outlasted the wait: only the user can end that.
  if (failure.kind == FileErrorKind::InUse || failure.kind == FileErrorKind::HeldOpen)
    text += "; close the game or the other program that has the archive open, then try again";
  return text;
}

std::string ScanFailureText(const ScanFailure& failure) {
  const std::string path = PathShown(failure.path);
  switch (failure.problem) {
    case ScanProblem::TooShort: return path + " is not a PFF archive: it is too short";
    case ScanProblem::DirectoryOutsideFile:
      return path + " is not a PFF archive: its directory lies outside the file";
    case ScanProblem::FileFailed:
      // Without a recorded file failure the break leads to the plain "cannot read" sentence, so
      // the optional is never read while empty.
      if (failure.file) return FileFailureText(*failure.file);
      break;
  }
  return "cannot read " + path;
}

// Formats seconds since 1970-01-01 as a UTC time such as 1970-01-01T00:00:00Z, by arithmetic
// alone: no time zone, locale or shared buffer of the C library comes into it.
std::string StepTime(std::int64_t seconds) {
  // The civil date of a day count, as the proleptic Gregorian calendar has it.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  // Lies between 0 and 86399 even before 1970, because days is rounded down. For -1, days is -1
  // and inDay is 86399, which gives 1969-12-31T23:59:59Z; plain division would give day 0 and a
  // negative time.
  const std::int64_t inDay = seconds - days * 86400;
  // Moves day 0 to 1 March of year 0. With years that begin in March the leap day comes last and
  // does not shift the months before it.
  const std::int64_t z = days + 719468;
  // The calendar repeats every 400 years, or 146097 days. Subtracting 146096 first rounds a
  // negative z down, which keeps doe between 0 and 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. For second 0, doe is 135080, and (135080 - 92
  // + 3 - 0) / 365 gives 369.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March, using the 153 days that five months in a row from March make up. In
  // the same example doy is 306, mp is 10 and day is 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Maps 0 to 9 to March to December, and 10 and 11 to January and February.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added one: 369 + 4 * 400
  // + 1 is 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Room for the longest output: six numbers of up to 20 characters, six separators and the
  // closing zero make 127.
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
  return text;
}

// Gives fixed one-word names; a value outside the enumeration also reads as "unknown".
const char* FrontEndWord(FrontEnd frontEnd) {
  switch (frontEnd) {
    case FrontEnd::ClassicWindow: return "classicWindow";
    case FrontEnd::MissionBrowser: return "missionBrowser";
    case FrontEnd::Tool: return "tool";
    case FrontEnd::Unknown: break;
  }
  return "unknown";
}

std::string HistoryLine(const HistoryEntry& entry) {
  std::string line = std::to_string(entry.id) + "  " + StepTime(entry.origin.time) + "  " +
                     FrontEndWord(entry.origin.frontEnd);
  // Preset and account are left out when empty, so the number of fields in a line varies.
  if (!entry.origin.preset.empty()) line += " (" + Shown(entry.origin.preset) + ")";
  if (!entry.origin.account.empty()) line += "  by " + Shown(entry.origin.account);
  line +=
      "  enabled " + std::to_string(entry.enabled) + ", disabled " + std::to_string(entry.disabled);
  if (entry.undone) line += "  undone";
  return line;
}

// Returns the lines in the order to print them: record trouble, refusals, missions left alone or
// not read back as written, then the failure and the state it left. An empty result means there is
// nothing to report.
std::vector<std::string> SwitchProblemLines(const std::filesystem::path& path,
                                            const SwitchReport& report,
                                            std::span<const SwitchTarget> targets) {
  const std::string where = PathShown(path);
  std::vector<std::string> lines;
  // After a failure it is the batch's own journal, which the archive cut short cannot use.
  const bool cutShort = report.unusableRecord && report.failure &&
                        report.unusableRecord->problem == RecordProblem::LengthChanged;
  // In the cut-short case this line is held back until after the failure, where it explains why
  // some missions could not be put back.
  if (report.unusableRecord && !cutShort)
    lines.push_back(
        UnusableRecordLine(path, "the undo record", *report.unusableRecord, report.dryRun));
  if (report.archiveChanged) {
    lines.push_back(where + " has changed since it was read; nothing was written");
    // Stops here because nothing was written, so the lines about single missions would have no
    // outcome to describe.
    return lines;
  }
  for (const Refusal& r : report.refused)
    lines.push_back(where + ": " + Shown(r.name) + " was left as it was: " + RefusalText(r.reason));
  for (const std::string& name : report.leftAlone)
    lines.push_back(where + ": " + Shown(name) +
                    (cutShort
                         ? " lay past the end of the archive cut short, and could not be put back"
                         : " was changed by another program since the last switch; left as "
                           "it is"));
  if (report.nothingToUndo && !report.failure)
    lines.push_back(where + (report.redo ? ": nothing to redo" : ": nothing to undo"));
  for (const std::string& name : report.notAsWritten)
    lines.push_back(where + ": " + Shown(name) +
                    " does not read as switched after writing; another program may be changing "
                    "the archive");
  if (!report.failure) return lines;

  lines.push_back(FileFailureText(*report.failure));
  // A batch is all or nothing: after a failure its missions are put back.
  if (report.journalFailed) {
    lines.push_back(where + ": the switch could not be written down first; nothing was written");
  } else if (report.rolledBack) {
    lines.push_back(where + ": every mission written was put back; nothing was switched");
  } else if (cutShort) {
    lines.push_back(where + ": the missions still inside it were put back");
    lines.push_back(
        UnusableRecordLine(path, "the record of this switch", *report.unusableRecord, false));
  } else if (report.rollBackPending) {
    // The name of the interrupted mission is optional; without it the sentence says "a mission".
    lines.push_back(where + ": " + Shown(report.interrupted.value_or("a mission")) +
                    " may be only partly switched; the next command on this archive puts the "
                    "whole batch back");
  } else if (report.counts.Total() != 0) {
    lines.push_back(where + ": the " + Missions(report.counts.Total()) +
                    " printed were switched and saved before the failure");
  } else {
    lines.push_back(where + ": nothing was written");
  }
  static_cast<void>(targets);
  return lines;
}

std::string SwitchedLine(const SwitchedMission& mission, bool dryRun) {
  const bool disable = mission.direction == SwitchDirection::Disable;
  const char* verb = dryRun ? (disable ? "would disable " : "would enable ")
                            : (disable ? "disabled " : "enabled ");
  return verb + Shown(mission.name);
}

// Joins the nonzero counts with commas. With 2 enabled, 1 disabled, 3 left alone, 2 already and as
// "enabled", it gives "enabled 2 missions, disabled 1 mission, left 3 alone (2 already enabled)".
std::string SummaryLine(std::size_t enabled, std::size_t disabled, std::size_t leftAlone,
                        bool dryRun, std::size_t already, std::string_view as) {
  std::string line;
  auto part = [&](const char* done, const char* would, const std::string& what) {
    if (!line.empty()) line += ", ";
    line += dryRun ? would : done;
    line += what;
  };
  if (enabled) part("enabled ", "would enable ", Missions(enabled));
  if (disabled) part("disabled ", "would disable ", Missions(disabled));
  if (leftAlone) {
    std::string what = std::to_string(leftAlone) + " alone";
    // already is a part of leftAlone. When the two are equal its number would repeat, so 3 of 3
    // reads "left 3 alone (already enabled)".
    if (already && !as.empty())
      what += " (" + (already < leftAlone ? std::to_string(already) + " " : std::string()) +
              "already " + std::string(as) + ")";
    part("left ", "would leave ", what);
  }
  if (line.empty()) return dryRun ? "nothing would change" : "nothing changed";
  return line;
}

// Walks the table rather than digits, so captions come in table order, a repeated digit gives its
// caption once, and a digit the table lacks is passed over. No match at all gives "[] ".
void AppendTypeNames(std::string& out, std::string_view digits) {
  out += '[';
  bool first = true;
  for (const GameType& type : kGameTypes) {
    if (digits.find(type.digit) == std::string_view::npos) continue;
    if (!first) out += ", ";
    out += type.caption;
    first = false;
  }
  out += "] ";
}

std::string UnlistedLine(const std::filesystem::path& archive,
                         std::span<const SwitchedMission> unlisted, bool dryRun) {
  bool enables = false, disables = false;
  for (const SwitchedMission& m : unlisted)
    (m.direction == SwitchDirection::Enable ? enables : disables) = true;
  const char* verb = enables && disables ? (dryRun ? "would switch " : "switched ")
                     : enables           ? (dryRun ? "would enable " : "enabled ")
                                         : (dryRun ? "would disable " : "disabled ");
  const bool one = unlisted.size() == 1;
  std::string line = PathShown(archive) + ": " + verb + Missions(unlisted.size()) +
                     (one ? " that no list shows, as its game types cannot be decoded: "
                          : " that no list shows, as their game types cannot be decoded: ");
  for (std::size_t i = 0; i < unlisted.size(); ++i) {
    if (i) line += ", ";
    AppendShown(line, unlisted[i].name);
  }
  return line;
}

// Unlike the single-line functions, this returns a block in which every line, the last one
// included, ends with a newline.
std::string StatusText(const ArchiveStatus& status) {
  std::string text = "missions: " + std::to_string(status.missions) + "\n";
  text += "enabled: " + std::to_string(status.enabled) + "\n";
  text += "disabled: " + std::to_string(status.disabled) + "\n";
  text += "not listed: " + std::to_string(status.notListed) + "\n";
  text += "interrupted switch: " +
          (status.switchInProgress
               ? std::string("none; a switch is in progress in another program")
           : status.interrupted
               ? Missions(*status.interrupted) + ", put back by the next command on this archive"
               : std::string("none")) +
          "\n";
  if (!status.halfSwitched.empty()) {
    text += "half switched, refused by every switch until set right: ";
    for (std::size_t i = 0; i < status.halfSwitched.size(); ++i) {
      if (i) text += ", ";
      AppendShown(text, status.halfSwitched[i]);
    }
    text += "\n";
  }
  text += "undo: " +
          (status.undoable ? Missions(status.undoable) + " to restore"
                           : std::string("nothing to undo")) +
          "\n";
  return text;
}

std::string HalfSwitchedLine(const std::filesystem::path& archive, const std::string& name) {
  return PathShown(archive) + ": " + Shown(name) +
         " is half switched: its game types stand in the other state's place; every switch "
         "refuses it until it is set right";
}

std::string WaitingLine(const std::filesystem::path& archive, double patienceSeconds) {
  char seconds[32];
  // %g drops trailing zeros, so 2.0 prints as "2" and 0.5 as "0.5".
  std::snprintf(seconds, sizeof seconds, "%g", patienceSeconds);
  return PathShown(archive) + " is in use by another program; waiting for it, up to " + seconds +
         " s";
}

std::string PresetShown(const std::filesystem::path& preset) {
  return preset == "-" ? "standard input" : PathShown(preset);
}

// where is inserted as it stands, so it must be ready for display, as PresetShown returns it. line
// matters only for the NUL byte and the invalid UTF-8.
std::string PresetProblemText(const std::string& where, PresetProblem problem, std::size_t line) {
  const std::string notAPreset = where + " is not a preset: ";
  const std::string atLine = "line " + std::to_string(line);
  switch (problem) {
    // The size is fixed in the wording, so a change to the limit has to be made here as well.
    case PresetProblem::TooLarge: return notAPreset + "it is larger than 4 MiB";
    case PresetProblem::Utf16: return notAPreset + "it is UTF-16 text; save it as UTF-8";
    case PresetProblem::NulByte: return notAPreset + atLine + " holds a NUL byte, so it is no text";
    case PresetProblem::InvalidUtf8:
      return notAPreset + atLine + " is not UTF-8 text; save it as UTF-8";
    case PresetProblem::NamesNoMission:
      return where +
             " names no mission; nothing was written (to disable every mission use disable --all)";
  }
  return notAPreset + "it cannot be read";
}

// Each phrase must fit after "as", since HeldText ends a sentence with it.
std::string LineProblemText(PresetLineProblem problem) {
  switch (problem) {
    case PresetLineProblem::StartsWithHash: return "it begins with #";
    case PresetLineProblem::SurroundingSpace: return "it begins or ends with a space";
    case PresetLineProblem::ControlCharacter: return "it holds a control character";
  }
  return "it cannot stand on a line";
}

// held.entry is read without a check, so it must refer to an existing entry. The reason decides
// which other field counts: refusal for a refused header, lineProblem for a name that no line can
// hold.
std::string HeldText(const std::filesystem::path& archive, const HeldMission& held) {
  std::string text =
      PathShown(archive) + ": " + Shown(held.entry->name) +
      (held.wanted == SwitchDirection::Disable ? " cannot be disabled: " : " cannot be enabled: ");
  switch (held.reason) {
    case HoldReason::HeaderRefused: return text + RefusalText(held.refusal);
    case HoldReason::NameNotOnALine:
      return text + "no preset line can name it, as " + LineProblemText(held.lineProblem);
    case HoldReason::NameInBothStates:
      return text + "an enabled mission has the same name, and a preset cannot tell them apart";
  }
  return text + "it is not where a mission can be";
}

// Starts with a semicolon so that it can be added to a finished message, and is empty when there
// is no suggestion.
std::string SuggestionText(const MissingName& missing) {
  return missing.suggestion ? "; did you mean " + Shown(*missing.suggestion) + "?" : "";
}

// Says which record, why it cannot be used, and what became of it. what names its role in the
// sentence, such as "the undo record"; planned puts the setting aside in the future tense.
std::string UnusableRecordLine(const std::filesystem::path& archive, const std::string& what,
                               const UnusableRecord& unusable, bool planned) {
  std::string reason;
  switch (unusable.problem) {
    case RecordProblem::NotAFile:
      reason =
          unusable.failure && unusable.failure->kind == FileErrorKind::IsFolder
              ? "a folder stands in its place"
              : "something that is not a file (a link, a pipe or a device) stands in its place";
      break;
    case RecordProblem::TooLarge:
      reason = "it is larger than any switch of this archive can need";
      break;
    case RecordProblem::Unreadable:
      reason = "it cannot be read (" +
               (unusable.failure ? ReasonText(*unusable.failure) : std::string("unknown error")) +
               ")";
      break;
    case RecordProblem::Damaged: reason = "it is damaged: cut short, or a byte changed"; break;
    case RecordProblem::LengthChanged:
      // Anything not shorter counts as longer, so this expects two different lengths. With 5000
      // recorded and 4096 now, it reads "cut short since, from 5000 to 4096 bytes".
      reason = std::string("the archive has been ") +
               (unusable.length < unusable.recordedLength ? "cut short" : "made longer") +
               " since, from " + std::to_string(unusable.recordedLength) + " to " +
               std::to_string(unusable.length) + " bytes";
      break;
    case RecordProblem::NotAnArchive: reason = "the file is no longer a PFF archive"; break;
    case RecordProblem::NotItsHeaders:
      reason = "it names places that are not mission headers of this archive";
      break;
    case RecordProblem::NotAMission:
      reason = "it names a packed file that is not a mission";
      break;
    case RecordProblem::NotTwoStates:
      reason = "its bytes are not a mission header's enabled and disabled states";
      break;
    case RecordProblem::ArchiveReplaced:
      reason = "the archive was replaced since the interrupted switch (a copy or another file "
               "now stands at its name), and the record is kept for the file it belongs to";
      break;
    case RecordProblem::NotTrusted:
      reason = "it was written by an account that cannot write the archive" +
               (unusable.failure ? " (" + unusable.failure->systemReason + ")" : std::string());
      break;
  }
  std::string line = PathShown(archive) + ": " + what + " " + PathShown(unusable.record) +
                     " cannot be used: " + reason + "; nothing was written for it";
  // A new name wins over a move failure; with neither, the line says nothing about where the
  // record went.
  if (!unusable.keptAs.empty())
    line += (planned ? "; it will be set aside as " : "; it was set aside as ") +
            PathShown(unusable.keptAs);
  else if (unusable.moveFailure)
    line += "; it could not be set aside (" + FileFailureText(*unusable.moveFailure) + ")";
  return line;
}

std::vector<std::string> RecoveryLines(const std::filesystem::path& path,
                                       const RecoveryReport& report) {
  const std::string where = PathShown(path);
  // A switch in progress or a failed recovery is the whole message, so both return a single line
  // before the details are gathered.
  if (report.inProgress)
    return {where + ": another program is switching missions in this archive just now; this "
                    "shows the archive as it stands, part way through that switch"};
  if (report.failure)
    return {where + ": a switch of this archive was interrupted and could not be undone (" +
            FileFailureText(*report.failure) + "); it will be tried again next time"};
  // From here several lines can apply together, and the list stays empty when there was nothing to
  // recover.
  std::vector<std::string> lines;
  if (report.unusable)
    lines.push_back(UnusableRecordLine(path, "the record of an interrupted switch",
                                       *report.unusable, report.planned));
  if (!report.restored.empty())
    lines.push_back(where +
                    (report.planned
                         ? ": a switch of this archive was interrupted; a command that writes will "
                           "undo it first, and this shows the archive as it will be then"
                         : ": a switch of this archive was interrupted and has been undone; the "
                           "archive is as it was before it"));
  if (report.recordStays)
    lines.push_back(where + ": its record could not be removed (" +
                    FileFailureText(*report.recordStays) +
                    "); it is left in place and does nothing more");
  for (const std::string& name : report.leftAlone)
    lines.push_back(where + ": " + Shown(name) + " was changed by another program since; " +
                    (report.planned ? "it will be left as it is" : "left as it is"));
  return lines;
}

}  // namespace dravik::cli
