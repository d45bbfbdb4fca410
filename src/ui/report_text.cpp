/*
 * Turns the structured outcomes of scans, switches, recoveries and presets into the English
 * messages the windows show. The helpers word one enum value or one failure as a sentence
 * fragment, and the public functions join the fragments into whole messages, with blank lines
 * between the parts. The longer reports pass their file failures through FileFailureText. No state
 * is kept here; a text follows from the report it is given.
 */
#include "ui/report_text.h"

namespace dravik {

namespace {

// A verb phrase that the caller follows with the quoted path. There is no default label, so a
// compiler can warn when an operation is added without its words; the return after the switch
// serves values outside the cases.
const char* ActionText(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "Cannot open";
    case FileOperation::OpenForWriting: return "Cannot open for writing";
    case FileOperation::ReadSize: return "Cannot read the size of";
    case FileOperation::Read: return "Cannot read";
    case FileOperation::Write: return "Cannot write to";
    case FileOperation::Save: return "Cannot save";
    case FileOperation::Close: return "Cannot close";
  }
  return "Cannot use";
}

// Three kinds get words of their own, whatever systemReason holds. The rest show the system's
// reason, or "unknown error" when that is empty, so the text after the colon is never blank.
std::string ReasonText(const FileFailure& failure) {
  switch (failure.kind) {
    case FileErrorKind::WouldGrow: return "the write would make the archive longer";
    case FileErrorKind::HeldOpen:
      return "it is open in another program, perhaps the game, which lets no other program "
             "write it";
    case FileErrorKind::CutShort:
      return "another program cut the archive short while it was being written";
    default: break;
  }
  return failure.systemReason.empty() ? "unknown error" : failure.systemReason;
}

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
  return "";
}

// Each name brings its line break in front, so the result goes straight after a colon: a break,
// A.BMS, a break, B.BMS. No names give an empty string.
std::string NameLines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n" + name;
  return text;
}

// The caller's words in `what` open the sentence and the switch picks the reason. A reason must be
// a fragment without a full stop, because the sentence goes on after it.
std::string UnusableText(const std::string& what, const UnusableRecord& u) {
  std::string reason;
  switch (u.problem) {
    case RecordProblem::NotAFile:
      reason =
          u.failure && u.failure->kind == FileErrorKind::IsFolder
              ? "a folder stands in its place"
              : "something that is not a file (a link, a pipe or a device) stands in its place";
      break;
    case RecordProblem::TooLarge:
      reason = "it is larger than any switch of this archive can need";
      break;
    case RecordProblem::Unreadable:
      reason = "it cannot be read (" +
               (u.failure ? ReasonText(*u.failure) : std::string("unknown error")) + ")";
      break;
    case RecordProblem::Damaged: reason = "it is damaged: cut short, or a byte changed"; break;
    case RecordProblem::LengthChanged:
      // With a recorded length of 5000 and a present one of 4000 this reads "the archive has been
      // cut short since, from 5000 to 4000 bytes".
      reason = std::string("the archive has been ") +
               (u.length < u.recordedLength ? "cut short" : "made longer") + " since, from " +
               std::to_string(u.recordedLength) + " to " + std::to_string(u.length) + " bytes";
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
               (u.failure ? " (" + u.failure->systemReason + ")" : std::string());
      break;
  }
  std::string text = what + " \"" + PathText(u.record) + "\" cannot be used: " + reason +
                     ". Nothing was written for it.";
  // keptAs wins over moveFailure, so one outcome of the move is told; with neither set, the
  // message says nothing of it.
  if (!u.keptAs.empty())
    text += "\nIt was set aside as \"" + PathText(u.keptAs) + "\".";
  else if (u.moveFailure)
    text += "\nIt could not be set aside: " + FileFailureText(*u.moveFailure);
  return text;
}

}  // namespace

// A read that failed without a system reason gives: Cannot read "m.pff": unknown error. It is also
// used by UnusableText above, through its declaration in the header.
std::string FileFailureText(const FileFailure& failure) {
  std::string text = std::string(ActionText(failure.operation)) + " \"" + PathText(failure.path) +
                     "\": " + ReasonText(failure);
  // Held by the game, or by another switch that outlasted the wait: only the user can end that.
  if (failure.kind == FileErrorKind::InUse || failure.kind == FileErrorKind::HeldOpen)
    text += "\nClose the game or the other program that has the archive open, then try again.";
  return text;
}

std::string ScanFailureText(const ScanFailure& failure) {
  if (failure.problem == ScanProblem::FileFailed && failure.file)
    return FileFailureText(*failure.file);
  return "Invalid File!";
}

// A switch in progress and a failed recovery each return a message of their own. The other parts
// add up: an unusable record, missions restored or left alone, and a record that stays can share
// one message.
std::string RecoveryText(const RecoveryReport& report) {
  if (report.inProgress)
    return "Another program is switching missions in this archive just now. The lists show the "
           "archive as it stands, part way through that switch; open it again once it is done.";
  if (report.failure)
    return "A switch of this archive was interrupted, and it could not be undone.\n" +
           FileFailureText(*report.failure) +
           "\nIt will be tried again the next time the archive is opened.";
  std::string text;
  if (report.unusable) text = UnusableText("The record of an interrupted switch", *report.unusable);
  if (!report.restored.empty() || !report.leftAlone.empty()) {
    if (!text.empty()) text += "\n\n";
    text +=
        "A switch of this archive was interrupted and has been undone. The lists show the "
        "archive as it was before it.";
  }
  // Text is not empty here: names in leftAlone made the block above write its paragraph first.
  if (!report.leftAlone.empty())
    text += "\n\nThese missions were changed by another program since, and were left as they are:" +
            NameLines(report.leftAlone);
  if (report.recordStays)
    text += "\n\nIts record could not be removed: " + FileFailureText(*report.recordStays) +
            "\nIt is left in place and does nothing more.";
  return text;
}

std::string SwitchProblemsText(const SwitchReport& report) {
  // A changed length that comes with a failure is told in the failure's paragraph below, where the
  // record is called that of this switch. Other unusable records are told first, as the undo
  // record.
  const bool cutShort = report.unusableRecord && report.failure &&
                        report.unusableRecord->problem == RecordProblem::LengthChanged;
  if (report.unusableRecord && !cutShort) {
    std::string text = UnusableText("The undo record", *report.unusableRecord);
    // The rest is worded by a call on a copy without the record. With unusableRecord reset, the
    // copy cannot enter this branch again, so the recursion goes one level deep.
    SwitchReport rest = report;
    rest.unusableRecord.reset();
    if (rest.HasProblems()) text += "\n\n" + SwitchProblemsText(rest);
    return text;
  }
  if (report.archiveChanged)
    return "The archive has changed since it was read. The lists now show it as it is.";
  // A failure keeps this branch out, so that it is told below. Without names in leftAlone there
  // was no switch to take back, and redo picks the wording.
  if (report.nothingToUndo && !report.failure) {
    if (report.leftAlone.empty())
      return report.redo ? "There is no undone switch of this archive to redo."
                         : "There is no switch of this archive to undo.";
    return "Nothing was undone: every mission of the last switch has been changed by another "
           "program since." +
           NameLines(report.leftAlone);
  }
  std::string text;
  if (!report.leftAlone.empty())
    text =
        "These missions were changed by another program since the last switch, and were left "
        "as they are:" +
        NameLines(report.leftAlone);
  // From here on the parts add up. Each puts a blank line in front of itself when an earlier part
  // wrote text, so the message never begins with one.
  if (!report.refused.empty()) {
    if (!text.empty()) text += "\n\n";
    text +=
        "These missions were left as they were, because patching them could damage other "
        "data in the archive:";
    for (const Refusal& r : report.refused) text += "\n" + r.name + ": " + RefusalText(r.reason);
  }
  if (!report.notAsWritten.empty()) {
    if (!text.empty()) text += "\n\n";
    text +=
        "These missions do not read as switched after writing; another program may be "
        "changing the archive:" +
        NameLines(report.notAsWritten);
  }
  if (report.failure) {
    if (!text.empty()) text += "\n\n";
    text += FileFailureText(*report.failure);
    // The first outcome that holds is told, in this order: no journal, rolled back, archive cut
    // short, roll-back pending. With none of them set, the failure is followed just by the closing
    // line about the lists.
    if (report.journalFailed)
      text +=
          "\nThe switch could not be written down first, so nothing was written to the archive.";
    else if (report.rolledBack)
      text += "\nNothing was switched: every mission is as it was.";
    else if (cutShort)
      text += "\nThe missions still inside the archive were put back.\n" +
              UnusableText("The record of this switch", *report.unusableRecord);
    else if (report.rollBackPending)
      text += "\n" + report.interrupted.value_or("A mission") +
              " may be only partly switched; the switch will be undone the next time the archive "
              "is opened.";
    text += "\nThe lists show the archive as it is now.";
  }
  return text;
}

namespace {

const char* LineProblemText(PresetLineProblem problem) {
  switch (problem) {
    case PresetLineProblem::StartsWithHash: return "it begins with #";
    case PresetLineProblem::SurroundingSpace: return "it begins or ends with a space";
    case PresetLineProblem::ControlCharacter: return "it holds a control character";
  }
  return "it cannot stand on a line";
}

}  // namespace

// The line number is shown for a NUL byte and for invalid UTF-8; the other problems concern the
// file as a whole and ignore it. NamesNoMission has a sentence of its own, without the common
// opening.
std::string PresetProblemText(const std::string& shown, PresetProblem problem, std::size_t line) {
  const std::string cannot = "\"" + shown + "\" cannot be used as a preset: ";
  const std::string atLine = "line " + std::to_string(line);
  switch (problem) {
    case PresetProblem::TooLarge: return cannot + "it is larger than 4 MiB.";
    case PresetProblem::Utf16: return cannot + "it is UTF-16 text; save it as UTF-8.";
    case PresetProblem::NulByte: return cannot + atLine + " holds a NUL byte, so it is no text.";
    case PresetProblem::InvalidUtf8:
      return cannot + atLine + " is not UTF-8 text; save it as UTF-8.";
    case PresetProblem::NamesNoMission:
      return "\"" + shown + "\" names no mission. Nothing was changed.";
  }
  return cannot + "it cannot be read.";
}

// A name with a suggestion reads MISION.BMS (did you mean MISSION.BMS?). The text ends in a
// question, so the caller has to take an answer.
std::string MissingNamesText(std::span<const MissingName> missing) {
  std::string text = "The preset names missions that this archive does not have:";
  for (const MissingName& m : missing) {
    text += "\n" + m.given.name;
    if (m.suggestion) text += " (did you mean " + *m.suggestion + "?)";
  }
  return text + "\n\nApply the rest of the preset?";
}

std::string LeftOutText(std::span<const UnlistableName> leftOut) {
  std::string text =
      "These enabled missions were left out of the preset, because no preset line can name them:";
  for (const UnlistableName& u : leftOut)
    text += "\n" + u.entry->name + ": " + LineProblemText(u.problem);
  return text;
}

std::string HeldText(std::span<const HeldMission> held) {
  std::string text = "These missions were left as they are:";
  for (const HeldMission& h : held) {
    text += "\n" + h.entry->name + ": ";
    switch (h.reason) {
      case HoldReason::HeaderRefused: text += RefusalText(h.refusal); break;
      case HoldReason::NameNotOnALine:
        text += std::string("no preset line can name it, as ") + LineProblemText(h.lineProblem);
        break;
      case HoldReason::NameInBothStates:
        text += "an enabled mission has the same name, and a preset cannot tell them apart";
        break;
    }
  }
  return text;
}

// Joins two independent parts, and gives an empty string when both spans are empty. Held missions
// come first, one to a line; the unlisted ones follow in a single sentence.
std::string AppliedPresetText(std::span<const HeldMission> held,
                              std::span<const SwitchedMission> unlisted) {
  std::string text = held.empty() ? std::string() : HeldText(held);
  if (unlisted.empty()) return text;
  if (!text.empty()) text += "\n\n";
  bool enables = false, disables = false;
  // The conditional picks which flag to set, so one pass learns which directions occur. Two
  // enabled missions give "enabled"; one enabled and one disabled give "switched".
  for (const SwitchedMission& m : unlisted)
    (m.direction == SwitchDirection::Enable ? enables : disables) = true;
  const char* verb = enables && disables ? "switched" : enables ? "enabled" : "disabled";
  const bool one = unlisted.size() == 1;
  text += std::string("The preset also ") + verb +
          (one ? " a mission that no list shows, as its game types cannot be decoded: "
               : " missions that no list shows, as their game types cannot be decoded: ");
  // The comma goes before each name but the first. The list is not empty here, so the closing full
  // stop follows a name.
  for (std::size_t i = 0; i < unlisted.size(); ++i) {
    if (i) text += ", ";
    text += unlisted[i].name;
  }
  return text + ".";
}

}  // namespace dravik
