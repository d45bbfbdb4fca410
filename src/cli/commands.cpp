#include "cli/commands.h"

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/preset.h"
#include "cli/collecting_window.h"
#include "cli/words.h"
#include "formats/mission_header.h"

namespace dravik::cli {

namespace {

struct Listed {
  const MissionEntry* entry;
  bool enabled;
};

// Both lists merged back into directory order.
std::vector<Listed> InDirectoryOrder(const MissionCatalogue& catalogue) {
  std::vector<Listed> out;
  out.reserve(catalogue.enabled.size() + catalogue.disabled.size());
  std::size_t e = 0, d = 0;
  while (e < catalogue.enabled.size() || d < catalogue.disabled.size()) {
    const bool takeEnabled =
        d == catalogue.disabled.size() ||
        (e < catalogue.enabled.size() &&
         catalogue.enabled[e].directoryIndex < catalogue.disabled[d].directoryIndex);
    if (takeEnabled) {
      out.push_back({&catalogue.enabled[e], true});
      ++e;
    } else {
      out.push_back({&catalogue.disabled[d], false});
      ++d;
    }
  }
  return out;
}

// Prints `list` lines as the scan finds them, gathered in large blocks: tens
// of thousands of small writes would cost more than the scan. A block goes
// out only when full, so a scan that fails early prints nothing; one that
// fails late leaves the lines before the failure on the output, and the exit
// status says it failed. Once nobody reads the output it stops composing.
class LinePrinter final : public LineSink {
public:
  LinePrinter(StdStream& out, StateChoice states) : out_(out), states_(states) {
    block_.reserve(kBlock + 512);
  }
  void Clear() override { block_.clear(); }
  void Line(MissionList list, const std::string& line) override {
    const bool enabled = list == MissionList::Enabled;
    if (states_ != StateChoice::Both && enabled != (states_ == StateChoice::Enabled)) return;
    if (out_.Now() != StdStream::State::Open) return;
    block_ += enabled ? "enabled  " : "disabled ";
    AppendShown(block_, line);  // one mission, one line, whatever its bytes
    block_ += '\n';
    if (block_.size() >= kBlock) Flush();
  }
  void Flush() {
    out_.Put(block_);
    out_.Flush();
    block_.clear();
  }

private:
  static constexpr std::size_t kBlock = 1 << 16;
  StdStream& out_;
  StateChoice states_;
  std::string block_;
};

// One scan under the command's filter, as the window would run it.
class Scan {
public:
  // A command that writes nothing scans with RecoveryMode::InMemory.
  Scan(const std::filesystem::path& path, const TypeFilter& filter, std::array<int, 9> ticks,
       LineSink* sink = nullptr, RecoveryMode mode = RecoveryMode::PutBack)
      : window_(ticks, sink), path_(path) {
    workspace_.archivePath = path;
    workspace_.filter = filter;
    workspace_.recovery = mode;
    ok_ = OpenPffAndGetFileDescription(path, workspace_, window_);
    if (ok_) listed_ = InDirectoryOrder(workspace_.catalogue);
  }

  // False after telling why on err. An interrupted switch that the scan put
  // back is told first, whatever else follows.
  bool Succeeded(StdStream& err) const {
    for (const RecoveryReport& r : window_.Recoveries())
      for (const std::string& line : RecoveryLines(path_, r)) Say(err, line);
    if (ok_) return true;
    Say(err, window_.ScanFailed() ? ScanFailureText(*window_.ScanFailed()) : "no archive given");
    return false;
  }

  const std::vector<Listed>& Missions() const { return listed_; }
  const MissionCatalogue& Catalogue() const { return workspace_.catalogue; }

private:
  MissionWorkspace workspace_;
  CollectingWindow window_;
  std::filesystem::path path_;
  bool ok_ = false;
  std::vector<Listed> listed_;
};

// The census of every mission, after telling of an interrupted switch it put back.
CensusResult Census(const std::filesystem::path& archive, StdStream& err,
                    RecoveryMode mode = RecoveryMode::PutBack) {
  CensusResult taken = TakeCensus(archive, OpenSystemFile, nullptr, mode);
  if (taken.recovery)
    for (const std::string& line : RecoveryLines(archive, *taken.recovery)) Say(err, line);
  return taken;
}

// One census after the batch: the archive as it is now must show every
// mission the batch switched in its new state, the unlisted ones included.
int ConfirmSwitched(const Command& command, const SwitchReport& report, StdStream& err) {
  if (command.dryRun || report.switched.empty()) return kDone;
  const CensusResult after = Census(command.archive, err);
  if (after.failure) {
    Say(err, ScanFailureText(*after.failure));
    return kWriteFailed;
  }
  std::unordered_map<std::uint64_t, bool> enabledNow;  // by directory index
  for (const CensusMission& m : after.census.missions)
    enabledNow[m.entry.directoryIndex] = m.enabled;
  int status = kDone;
  for (const SwitchedMission& m : report.switched) {
    const auto now = enabledNow.find(m.directoryIndex);
    if (now != enabledNow.end() && now->second == (m.direction == SwitchDirection::Enable))
      continue;
    Say(err, PathShown(command.archive) + ": " + Shown(m.name) +
                 " does not read as switched after writing; another program may be changing the "
                 "archive");
    status = kWriteFailed;
  }
  return status;
}

// What a batch put back first, and what it switched, one line a mission.
void PrintSwitched(const Command& command, const SwitchReport& report, StdStream& out,
                   StdStream& err) {
  if (report.recovery)
    for (const std::string& line : RecoveryLines(command.archive, *report.recovery)) Say(err, line);
  for (const SwitchedMission& m : report.switched) {
    out.Put(SwitchedLine(m, command.dryRun));
    out.Put("\n");
  }
  out.Flush();
}

// The exit status of a batch that had problems.
int ProblemStatus(const SwitchReport& report) {
  if (report.failure && report.switched.empty() && !report.interrupted) {
    const FileOperation op = report.failure->operation;
    // The archive could not be read, which is not a failure to write.
    if (op == FileOperation::Open || op == FileOperation::ReadSize || op == FileOperation::Read)
      return kUnreadable;
  }
  return kWriteFailed;
}

// Switches the targets in one batch, prints what was switched and words any problem.
int SwitchAndReport(const Command& command, const std::vector<SwitchTarget>& targets,
                    const FileIdentity& scannedFile, StdStream& out, StdStream& err) {
  // Nothing to change: the archive is not even opened again.
  if (targets.empty()) return kDone;
  SwitchOptions options;
  options.dryRun = command.dryRun;
  const SwitchReport report =
      SwitchMissions(command.archive, scannedFile, targets, OpenSystemFile, options);
  PrintSwitched(command, report, out, err);
  for (const std::string& line : SwitchProblemLines(command.archive, report, targets))
    Say(err, line);
  if (!report.HasProblems()) return ConfirmSwitched(command, report, err);
  return ProblemStatus(report);
}

// Takes back the archive's last switch and prints what it restored, as a switch does.
int Undo(const Command& command, StdStream& out, StdStream& err) {
  SwitchOptions options;
  options.dryRun = command.dryRun;
  const SwitchReport report = UndoLastSwitch(command.archive, OpenSystemFile, options);
  PrintSwitched(command, report, out, err);
  for (const std::string& line : SwitchProblemLines(command.archive, report, {})) Say(err, line);
  if (report.failure) {
    // No scan comes first here: an archive that is not there is unreadable, not unwritable.
    const FileErrorKind kind = report.failure->kind;
    if (report.switched.empty() &&
        (kind == FileErrorKind::NotFound || kind == FileErrorKind::IsFolder ||
         kind == FileErrorKind::NotRegularFile))
      return kUnreadable;
    return ProblemStatus(report);
  }
  return report.nothingToUndo ? kNotFound : kDone;
}

std::optional<std::array<int, 9>> TicksOf(const Command& command, StdStream& err) {
  if (command.filterMode == FilterMode::None) return std::array<int, 9>{};
  std::string unknown;
  auto ticks = ParseTypes(command.filterTypes, unknown);
  if (!ticks) Say(err, "no game type \"" + Shown(unknown) + "\"");
  return ticks;
}

TypeFilter FilterOf(const Command& command) {
  return {command.filterMode != FilterMode::None, command.filterMode};
}

nlohmann::ordered_json TypesOf(const TypeDigits& digits) {
  auto types = nlohmann::ordered_json::array();
  for (const GameType& type : kGameTypes)
    if (digits.find(type.digit) != TypeDigits::npos) types.push_back(std::string(type.caption));
  return types;
}

int List(const Command& command, StdStream& out, StdStream& err) {
  const auto ticks = TicksOf(command, err);
  if (!ticks) return kNotFound;
  if (!command.json) {
    LinePrinter printer(out, command.states);
    const Scan scan(command.archive, FilterOf(command), *ticks, &printer);
    if (!scan.Succeeded(err)) return kUnreadable;
    printer.Flush();
    return kDone;
  }

  const Scan scan(command.archive, FilterOf(command), *ticks);
  if (!scan.Succeeded(err)) return kUnreadable;
  nlohmann::ordered_json missions = nlohmann::ordered_json::array();
  for (const Listed& l : scan.Missions()) {
    if (command.states != StateChoice::Both &&
        l.enabled != (command.states == StateChoice::Enabled))
      continue;
    missions.push_back({{"name", l.entry->name},
                        {"state", l.enabled ? "enabled" : "disabled"},
                        {"types", TypesOf(l.entry->typeDigits)},
                        {"description", l.entry->description},
                        {"offset", l.entry->dataOffset}});
  }
  const nlohmann::ordered_json doc = {{"archive", PathText(command.archive)},
                                      {"missions", std::move(missions)}};
  // Names and descriptions are decoded text, but a path may hold any bytes.
  out.Put(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  out.Put("\n");
  return kDone;
}

int Switch(const Command& command, StdStream& out, StdStream& err) {
  const auto ticks = TicksOf(command, err);
  if (!ticks) return kNotFound;
  // A dry run writes nothing, not even to put back an interrupted switch.
  const Scan scan(command.archive, FilterOf(command), *ticks, nullptr,
                  command.dryRun ? RecoveryMode::InMemory : RecoveryMode::PutBack);
  if (!scan.Succeeded(err)) return kUnreadable;
  const std::vector<Listed>& listed = scan.Missions();

  const auto direction =
      command.verb == Verb::Disable ? SwitchDirection::Disable : SwitchDirection::Enable;
  // Only missions in the other state need it.
  const bool fromEnabled = direction == SwitchDirection::Disable;
  std::vector<const Listed*> chosen;  // directory order
  if (command.all) {
    for (const Listed& l : listed)
      if (l.enabled == fromEnabled) chosen.push_back(&l);
  } else {
    // Every name is resolved before anything is written.
    NameLookup lookup;
    lookup.Reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) lookup.Add(listed[i].entry->name, i);
    std::vector<GivenName> given;
    for (const std::string& name : command.names) given.push_back({name});
    const NameResolution resolution = ResolveNames(lookup, given);
    if (!resolution.missing.empty()) {
      const std::string archive = PathShown(command.archive);
      const char* filtered =
          command.filterMode == FilterMode::None ? "" : " under the filter given";
      for (const MissingName& m : resolution.missing)
        Say(err,
            archive + " lists no mission " + Shown(m.given.name) + filtered + SuggestionText(m));
      Say(err, archive + ": nothing was written");
      return kNotFound;
    }
    for (const std::size_t i : resolution.found)
      if (listed[i].enabled == fromEnabled) chosen.push_back(&listed[i]);
  }
  // Entries that share a header are one mission, switched once.
  std::vector<SwitchTarget> targets;
  std::unordered_set<std::uint32_t> headers;
  for (const Listed* l : chosen)
    if (headers.insert(l->entry->dataOffset).second) targets.push_back({l->entry, direction});
  return SwitchAndReport(command, targets, scan.Catalogue().file, out, err);
}

// The preset's names, or nothing after saying why it cannot be used.
std::optional<std::vector<GivenName>> LoadPreset(const Command& command, StdStream& err) {
  const std::string where = PresetShown(command.preset);
  // One byte more than a preset may hold, to tell a preset at the limit from one beyond.
  ReadOutcome read = ReadAtMost(command.preset, kPresetMaxBytes + 1);
  if (read.failure) {
    Say(err, "cannot read the preset " + where + ": " + *read.failure);
    return std::nullopt;
  }
  PresetText text = ParsePreset(read.bytes);
  if (text.problem) {
    Say(err, PresetProblemText(where, *text.problem, text.problemLine));
    return std::nullopt;
  }
  return std::move(text.names);
}

// apply, and check, which says what apply would change and changes nothing.
int ApplyOrCheck(const Command& command, StdStream& out, StdStream& err) {
  const bool check = command.verb == Verb::Check;
  const auto names = LoadPreset(command, err);
  if (!names) return kUsage;
  const CensusResult taken =
      Census(command.archive, err,
             check || command.dryRun ? RecoveryMode::InMemory : RecoveryMode::PutBack);
  if (taken.failure) {
    Say(err, ScanFailureText(*taken.failure));
    return kUnreadable;
  }
  const PresetPlan plan = PlanPreset(taken.census, *names);

  const std::string archive = PathShown(command.archive);
  const std::string where = PresetShown(command.preset);
  for (const MissingName& m : plan.missing)
    Say(err, where + ":" + std::to_string(m.given.line) + ": " + archive + " has no mission " +
                 Shown(m.given.name) + SuggestionText(m) +
                 (command.allowMissing ? "; skipped" : ""));
  if (!plan.missing.empty() && !command.allowMissing) {
    Say(err, check ? where + " names missions that " + archive +
                         " lacks; give --allow-missing to compare the rest"
                   : archive + ": nothing was written; give --allow-missing to apply the rest");
    return kNotFound;
  }
  // Every name missing: most likely the wrong archive, and never a reason to disable them all.
  if (!plan.namesAMission) {
    Say(err, where + " names no mission of " + archive +
                 "; nothing was written (to disable every mission use disable --all)");
    return kNotFound;
  }
  for (const HeldMission& h : plan.held) Say(err, HeldText(command.archive, h));

  if (check) {
    for (const SwitchTarget& t : plan.targets) {
      out.Put(SwitchedLine({t.entry->name, t.direction, t.entry->directoryIndex}, true));
      out.Put("\n");
    }
    out.Flush();
    return plan.targets.empty() && plan.held.empty() ? kDone : kDiffers;
  }
  const int status = SwitchAndReport(command, plan.targets, taken.census.file, out, err);
  if (status != kDone || command.dryRun || plan.targets.empty())
    return status == kDone && !plan.held.empty() ? kWriteFailed : status;
  // The plan was made before the lock was taken: another switch in between
  // would leave the archive off the preset, which a host must hear of.
  const CensusResult after = TakeCensus(command.archive);
  if (after.failure || !PlanPreset(after.census, *names).targets.empty()) {
    Say(err, archive + " does not match " + where +
                 " after the switch; another program changed it meanwhile");
    return kWriteFailed;
  }
  return plan.held.empty() ? kDone : kWriteFailed;
}

int Export(const Command& command, StdStream& out, StdStream& err) {
  const CensusResult taken = Census(command.archive, err);
  if (taken.failure) {
    Say(err, ScanFailureText(*taken.failure));
    return kUnreadable;
  }
  const ExportList list = ListForExport(taken.census);
  const std::string archive = PathShown(command.archive);
  for (const UnlistableName& u : list.leftOut)
    Say(err, archive + ": the mission \"" + Shown(u.entry->name) +
                 "\" cannot stand on a preset line, as " + LineProblemText(u.problem) +
                 "; left out");
  if (list.names.empty())
    Say(err, archive +
                 " has no enabled mission that a preset can name; apply will refuse the "
                 "empty preset");

  // The names as they are, for apply to read back: none holds a control
  // character (those cannot stand on a line), and a backslash is just a letter.
  std::string text;
  for (const std::string& name : list.names) {
    text += name;
    text += '\n';
  }
  out.Put(text);
  out.Flush();
  if (out.Now() != StdStream::State::Open) {
    Say(err,
        "cannot write the preset to standard output: " +
            (out.Now() == StdStream::State::Closed ? std::string("it was closed") : out.Reason()));
    return kWriteFailed;
  }
  return kDone;
}

}  // namespace

std::optional<std::array<int, 9>> ParseTypes(std::string_view text, std::string& unknown) {
  std::array<int, 9> ticks{};
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = TrimSpaces(text.substr(0, comma));
    if (!item.empty()) {
      const std::string folded = AsciiFolded(item);
      bool found = false;
      for (std::size_t i = 0; i < kGameTypes.size(); ++i) {
        const GameType& type = kGameTypes[i];
        if (folded == AsciiFolded(type.caption) || (item.size() == 1 && item[0] == type.digit)) {
          ticks[i] = 1;
          found = true;
        }
      }
      if (!found) {
        unknown = std::string(item);
        return std::nullopt;
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ticks;
}

void Say(StdStream& err, std::string_view line) {
  std::string text = "dravik-cli: ";
  text += ControlsShown(line);
  text += '\n';
  err.Put(text);
  err.Flush();
}

int Run(const Command& command, StdStream& out, StdStream& err) {
  int status = kUsage;
  switch (command.verb) {
    case Verb::List: status = List(command, out, err); break;
    case Verb::Disable:
    case Verb::Enable: status = Switch(command, out, err); break;
    case Verb::Apply:
    case Verb::Check: status = ApplyOrCheck(command, out, err); break;
    case Verb::Export: return Export(command, out, err);  // its output is the result
    case Verb::Undo: status = Undo(command, out, err); break;
  }
  out.Flush();
  // A reader that went away wanted no more; any other failure loses what was printed.
  if (out.Now() == StdStream::State::Failed) {
    Say(err, "cannot write to standard output: " + out.Reason());
    if (status == kDone) status = kWriteFailed;
  }
  return status;
}

}  // namespace dravik::cli
