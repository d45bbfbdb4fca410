#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "catalogue/archive_scan.h"
#include "catalogue/archive_status.h"
#include "catalogue/mission_listing.h"
#include "catalogue/mission_switch.h"
#include "catalogue/preset.h"
#include "catalogue/switch_undo.h"
#include "cli/collecting_window.h"
#include "cli/json_list_printer.h"
#include "cli/json_report.h"
#include "cli/words.h"
#include "formats/mission_header.h"

namespace dravik::cli {

namespace {

// Prints `list` lines as the listing finds them, gathered in large blocks:
// tens of thousands of small writes would cost more than the scan. A block
// goes out only when full, so a listing that fails early prints nothing; one
// that fails late leaves the lines before the failure on the output, and the
// exit status says it failed. Once nobody reads the output it stops composing.
class LinePrinter final : public ListingSink {
public:
  LinePrinter(StdStream& out, StateChoice states, bool types)
      : out_(out), states_(states), types_(types) {
    block_.reserve(kBlock + 512);
  }
  void Mission(const ListedMission& mission) override {
    if (states_ != StateChoice::Both && mission.enabled != (states_ == StateChoice::Enabled))
      return;
    if (out_.Now() != StdStream::State::Open) return;
    // Plain ASCII, as texts nearly always are, is shown from the header itself.
    const std::string_view name = mission.NameText(name_);
    // Its mask in the other state's place and zeros in its own: named after the list.
    const MissionState state = mission.enabled ? MissionState::Enabled : MissionState::Disabled;
    const MissionState other = mission.enabled ? MissionState::Disabled : MissionState::Enabled;
    if (mission.header->TypeMask(state) == 0 && mission.header->TypeMask(other) != 0)
      halfSwitched_.emplace_back(name);
    block_ += mission.enabled ? std::string_view("enabled  ") : std::string_view("disabled ");
    if (types_) AppendTypeNames(block_, mission.typeDigits);
    // The list's line, its texts shown straight into the block: one mission,
    // one line, whatever its bytes. Each text is whole UTF-8, so shown apart
    // they read as the line shown whole would.
    AppendShown(block_, name);
    block_ += ' ';
    block_.append(DisplayLineHyphens(mission.NameLength()), '-');
    block_ += ' ';
    AppendShown(block_, mission.DescriptionText(description_));
    block_ += '\n';
    if (block_.size() >= kBlock) Flush();
  }
  void Flush() {
    out_.Put(block_);
    out_.Flush();
    block_.clear();
  }
  const std::vector<std::string>& HalfSwitched() const { return halfSwitched_; }

private:
  std::vector<std::string> halfSwitched_;
  static constexpr std::size_t kBlock = 1 << 16;
  StdStream& out_;
  StateChoice states_;
  bool types_;
  std::string name_, description_;  // one buffer a text, for every line
  std::string block_;
};

// What a switch needs of each mission, in directory order: its name, where
// its header is and its state. No description, display line or game types,
// which only a listing shows, and one list already in the order of the walk.
// Bytes kept for as long as the walk's targets view them, in blocks that
// never move: a target views its name and patch bytes from the moment it is
// listed, with no second pass to point it at them.
class KeptBytes {
public:
  // a, then b right after it.
  const std::uint8_t* Keep(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = a.size() + b.size();
    if (blocks_.empty() || kBlock - used_ < n) {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(std::max(kBlock, n)));
      used_ = 0;
    }
    std::uint8_t* at = blocks_.back().get() + used_;
    if (!a.empty()) std::memcpy(at, a.data(), a.size());
    if (!b.empty()) std::memcpy(at + a.size(), b.data(), b.size());
    used_ += n;
    return at;
  }
  void Clear() {
    blocks_.clear();
    used_ = 0;
  }

private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t used_ = 0;
};

// The missions a switch chooses from, in the walk's order, each already the
// target of a switch to its other state: no catalogue entry, descriptions or
// game types. A switch of every mission keeps tens of thousands of these.
class TargetEntries final : public ListingSink {
public:
  void Begin(const FileIdentity& file, std::uint64_t entries) override {
    file_ = file;
    // As the catalogue does: room for the usual archive, a huge directory grows.
    listed_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, 1u << 16)));
  }
  void Mission(const ListedMission& mission) override {
    const PatchBytes patch = PatchBytesOf(*mission.header);
    // A name in plain ASCII, as nearly all are, is its own UTF-8: kept as it
    // is stored, without decoding it into a string first.
    std::span<const std::uint8_t> text = mission.nameBytes;
    if (!IsAscii(text)) {
      mission.Name(name_);
      text = std::span(reinterpret_cast<const std::uint8_t*>(name_.data()), name_.size());
    }
    // The patch bytes, then the name, side by side in the kept blocks.
    const std::uint8_t* kept = kept_.Keep(patch, text);
    listed_.emplace_back(
        std::string_view(reinterpret_cast<const char*>(kept) + patch.size(), text.size()),
        mission.dataOffset, mission.directoryIndex,
        mission.enabled ? SwitchDirection::Disable : SwitchDirection::Enable,
        reinterpret_cast<const PatchBytes*>(kept));
  }
  void Failed() override {
    listed_.clear();
    kept_.Clear();
  }
  // Whether a stored name is plain ASCII, in two words for the usual name of
  // eight to sixteen bytes.
  static bool IsAscii(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    if (bytes.size() >= 8 && bytes.size() <= 16) {
      std::uint64_t first, last;
      std::memcpy(&first, bytes.data(), sizeof first);
      std::memcpy(&last, bytes.data() + bytes.size() - sizeof last, sizeof last);
      return ((first | last) & kHigh) == 0;
    }
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
  }

  // Once the walk is over: each listed mission, its direction the way out
  // of its state, its patch bytes as the walk read them.
  std::vector<SwitchTarget>& Listed() { return listed_; }
  const FileIdentity& File() const { return file_; }

private:
  FileIdentity file_;
  std::vector<SwitchTarget> listed_;
  KeptBytes kept_;    // the names and patch bytes the targets view
  std::string name_;  // the one being decoded
};

const char* VerbName(Verb verb) {
  switch (verb) {
    case Verb::List: return "list";
    case Verb::Disable: return "disable";
    case Verb::Enable: return "enable";
    case Verb::Apply: return "apply";
    case Verb::Check: return "check";
    case Verb::Export: return "export";
    case Verb::Undo: return "undo";
    case Verb::Redo: return "redo";
    case Verb::History: return "history";
    case Verb::Status: return "status";
  }
  return "";
}

// Whether a failure came after the archive was opened at all: from then on
// --json gives its report with the error, so that a script reads one stream.
bool Opened(const FileFailure& failure) { return failure.operation != FileOperation::Open; }
bool Opened(const ScanFailure& failure) {
  return failure.problem != ScanProblem::FileFailed || !failure.file || Opened(*failure.file);
}

// One command's telling: its messages on standard error as they come, and
// with --json its report, which Finish writes in one piece at the end.
class Session {
public:
  Session(const Command& c, StdStream& o, StdStream& e, const FileOpener& f)
      : command(c), out(o), err(e), opener(f), doc(ReportHead(VerbName(c.verb), c.archive)) {}

  bool WantsJson() const { return command.json; }
  // The archive was opened: a failure from now on gives the report too.
  void ArchiveOpened() { opened_ = true; }

  // A message that tells why the command fails; with --json it is also the
  // report's "error", in exact text.
  template <class Compose>
  void Fail(Compose&& compose) {
    Tell(compose, true);
  }
  // A message that is not a failure of the command's own.
  template <class Compose>
  void Note(Compose&& compose) {
    Tell(compose, false);
  }

  // An interrupted switch put back (or not) on the way: told, and kept in the report.
  void Recovered(const std::optional<RecoveryReport>& recovery, bool failing = false) {
    if (!recovery) return;
    Tell([&] { return RecoveryLines(command.archive, *recovery); }, failing);
    if (!WantsJson()) return;
    Json& kept = doc["recovery"];
    if (kept.is_null()) {
      kept = RecoveryJson(command.archive, recovery);
      return;
    }
    const Json more =
        RecoveryJson(command.archive, recovery);  // a second one, which is rare: one record of both
    for (const char* list : {"restored", "leftAlone"})
      for (const auto& name : more[list]) kept[list].push_back(name);
    for (const char* field : {"error", "setAside"})
      if (more.contains(field)) kept[field] = more[field];
  }

  // The lock's wait as the command asks, told once when it passes a second.
  SwitchOptions Options() {
    SwitchOptions options;
    options.dryRun = command.dryRun;
    options.lockPatience = std::chrono::milliseconds(std::llround(command.waitSeconds * 1000));
    options.origin.frontEnd = FrontEnd::Tool;
    if (command.verb == Verb::Apply) options.origin.preset = PathText(command.preset.filename());
    // --quiet says how many a disable or an enable switched, not which.
    options.listSwitched =
        !(command.quiet && !WantsJson() &&
          (command.verb == Verb::Disable || command.verb == Verb::Enable));
    options.whileWaiting = [this](std::chrono::milliseconds waited) {
      if (waited < std::chrono::seconds(1) || toldWaiting_) return;
      toldWaiting_ = true;
      Note([&] { return WaitingLine(command.archive, command.waitSeconds); });
    };
    return options;
  }

  // list's report, which goes out as the walk finds the missions; Finish ends it.
  JsonListPrinter& StreamList() {
    streamed_.emplace(out, command.states, doc);
    return *streamed_;
  }

  // Writes the report, if one is asked for and the archive was opened, with
  // the failure's messages when the status is one; returns the status.
  int Finish(int status) {
    if (!WantsJson() || !opened_) return status;
    if (status != kDone && status != kDiffers) {
      std::string error;
      for (const std::string& line : errors_) error += (error.empty() ? "" : "\n") + line;
      doc["error"] = error.empty() ? "failed with exit status " + std::to_string(status) : error;
    }
    if (streamed_)
      streamed_->End(doc);
    else
      out.Put(Dumped(doc));
    out.Flush();
    return status;
  }

  const Command& command;
  StdStream& out;
  StdStream& err;
  const FileOpener& opener;  // every opening of the archive
  Json doc;

private:
  static void Add(std::vector<std::string>& to, std::string line) { to.push_back(std::move(line)); }
  static void Add(std::vector<std::string>& to, std::vector<std::string> lines) {
    for (std::string& line : lines) to.push_back(std::move(line));
  }
  static void SayAll(StdStream& to, const std::string& line) { Say(to, line); }
  static void SayAll(StdStream& to, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Say(to, line);
  }
  template <class Compose>
  void Tell(const Compose& compose, bool failing) {
    SayAll(err, compose());
    if (!WantsJson() || !failing) return;
    const ExactText exact;
    Add(errors_, compose());
  }

  std::vector<std::string> errors_;
  bool opened_ = false;
  bool toldWaiting_ = false;
  std::optional<JsonListPrinter> streamed_;
};

// Puts back an interrupted switch before a scan, waiting as the command says.
// False when another program held the archive all that while: the scan would
// only wait again, for as long as a window waits.
bool RecoverFirst(Session& s) {
  const std::optional<RecoveryReport> recovery =
      RecoverInterruptedSwitch(s.command.archive, s.opener, s.Options());
  if (!recovery) return true;
  // A switch running in another program: said, and the archive read as it stands.
  if (recovery->inProgress) {
    s.Recovered(recovery);
    return true;
  }
  if (recovery->failure && (recovery->failure->kind == FileErrorKind::InUse ||
                            recovery->failure->kind == FileErrorKind::HeldOpen)) {
    s.ArchiveOpened();
    s.Recovered(recovery, true);
    return false;
  }
  // Any other failure the scan meets again at once, and tells.
  if (!recovery->failure) s.Recovered(recovery);
  return true;
}

// Why a walk of the archive failed, as the window reported it.
void TellScanFailure(Session& s, const CollectingWindow& window) {
  if (const auto& failure = window.ScanFailed()) {
    if (Opened(*failure)) s.ArchiveOpened();
    s.Fail([&] { return ScanFailureText(*failure); });
  } else {
    s.Fail([] { return std::string("no archive given"); });
  }
}

// One scan under the command's filter, as the window would run it. An
// interrupted switch that it puts back is told first, as it happens, whatever
// else follows.
class Scan {
public:
  // A command that writes nothing scans with RecoveryMode::InMemory.
  // patience: how long it waits for a switch running in another program;
  // none after RecoverFirst, which has waited as the command says.
  // A scan for a switch (no sink) keeps only what its targets need.
  Scan(Session& s, const TypeFilter& filter, std::array<int, 9> ticks, ListingSink* sink = nullptr,
       RecoveryMode mode = RecoveryMode::PutBack,
       std::chrono::milliseconds patience = std::chrono::milliseconds(0))
      : window_(ticks, [&s](const RecoveryReport& r) { s.Recovered(r); }) {
    const std::filesystem::path& path = s.command.archive;
    workspace_.archivePath = path;
    workspace_.opener = s.opener;
    workspace_.lockPatience = patience;
    workspace_.filter = filter;
    workspace_.recovery = mode;
    // A listing that only prints goes to the sink and builds no catalogue.
    if (sink) {
      ok_ = ListArchiveMissions(path, workspace_, window_, *sink);
      return;
    }
    ok_ = ListArchiveMissions(path, workspace_, window_, targets_);
  }

  // False after telling why.
  bool Succeeded(Session& s) const {
    if (ok_) {
      s.ArchiveOpened();
      return true;
    }
    TellScanFailure(s, window_);
    return false;
  }

  TargetEntries& Missions() { return targets_; }
  const FileIdentity& File() const { return targets_.File(); }

private:
  MissionWorkspace workspace_;
  CollectingWindow window_;
  TargetEntries targets_;
  bool ok_ = false;
};

// The census of every mission, after telling of an interrupted switch it put
// back (or, InMemory, would put back); false after telling why it failed.
bool Census(Session& s, CensusResult& taken, RecoveryMode mode = RecoveryMode::PutBack) {
  taken = TakeCensus(s.command.archive, s.opener, s.Options(), mode);
  s.Recovered(taken.recovery);
  if (!taken.failure) {
    s.ArchiveOpened();
    return true;
  }
  if (Opened(*taken.failure)) s.ArchiveOpened();
  s.Fail([&] { return ScanFailureText(*taken.failure); });
  return false;
}

// What a batch put back first, and what it switched: one line a mission, one
// summary line with --quiet, or the report's lists with --json. held are the
// missions a preset asked for that the batch never got.
void PrintSwitched(Session& s, const SwitchReport& report, std::span<const HeldMission> held = {}) {
  s.Recovered(report.recovery);
  if (s.WantsJson()) {
    s.doc["switched"] = SwitchedJson(report.Kept());
    s.doc["leftAlone"] = LeftAloneJson(report, held);
    s.doc["refused"] = RefusedJson(report.refused, held);
    return;
  }
  if (s.command.quiet) {
    const SwitchCounts kept = report.KeptCounts();
    const std::size_t leftAlone =
        report.unchanged.size() + report.leftAlone.size() + report.refused.size() + held.size();
    // Found switched already, most likely by a second host's run of the same command.
    const char* as = s.command.verb == Verb::Apply     ? "as the preset wants"
                     : s.command.verb == Verb::Disable ? "disabled"
                     : s.command.verb == Verb::Enable  ? "enabled"
                                                       : "";
    s.out.Put(
        SummaryLine(kept.enabled, kept.disabled, leftAlone, s.command.dryRun,
                    report.unchanged.size(), as) +
        "\n");
  } else {
    for (const SwitchedMission& m : report.switched) {
      s.out.Put(SwitchedLine(m, s.command.dryRun));
      s.out.Put("\n");
    }
  }
  s.out.Flush();
}

// The exit status of a batch that had problems.
int ProblemStatus(const SwitchReport& report) {
  if (report.failure && report.counts.Total() == 0 && !report.interrupted) {
    const FileOperation op = report.failure->operation;
    // The archive could not be read, which is not a failure to write.
    if (op == FileOperation::Open || op == FileOperation::ReadSize || op == FileOperation::Read)
      return kUnreadable;
  }
  return kWriteFailed;
}

// Prints what a batch switched and words any problem; returns the exit
// status. For a preset, census is what the plan was made from, to name the
// missions that no list shows; held are what it could not ask for.
int ReportSwitch(Session& s, const SwitchReport& report, const std::vector<SwitchTarget>& targets,
                 std::span<const HeldMission> held = {}, const ArchiveCensus* census = nullptr) {
  PrintSwitched(s, report, held);
  if (census) {
    const std::vector<SwitchedMission> unlisted = UnlistedAmong(*census, report.Kept());
    if (!unlisted.empty())
      s.Note([&] { return UnlistedLine(s.command.archive, unlisted, s.command.dryRun); });
    if (s.WantsJson()) s.doc["unlisted"] = NamesJson(unlisted);
  }
  s.Fail([&] { return SwitchProblemLines(s.command.archive, report, targets); });
  if (!report.HasProblems()) return kDone;
  return ProblemStatus(report);
}

// Switches the targets in one batch, prints what was switched and words any
// problem. For a preset, census is what the plan was made from, to name the
// missions that no list shows; held are what it could not ask for.
int SwitchAndReport(Session& s, const std::vector<SwitchTarget>& targets,
                    const FileIdentity& scannedFile, std::span<const HeldMission> held = {},
                    const ArchiveCensus* census = nullptr,
                    std::function<void(ArchiveFile&)> beforeRelease = {}) {
  // Nothing to change: the archive is not even opened again.
  SwitchReport report;
  report.dryRun = s.command.dryRun;
  if (!targets.empty()) {
    SwitchOptions options = s.Options();
    options.beforeRelease = std::move(beforeRelease);
    report = SwitchMissions(s.command.archive, scannedFile, targets, s.opener, options);
  }
  return ReportSwitch(s, report, targets, held, census);
}

// The fields every switching verb reports, in this order, before they are known.
void StartSwitchReport(Session& s, bool missing, bool unlisted) {
  if (s.command.verb == Verb::Apply) s.doc["preset"] = PathText(s.command.preset);
  s.doc["dryRun"] = s.command.dryRun;
  s.doc["recovery"] = nullptr;
  s.doc["switched"] = Json::array();
  s.doc["leftAlone"] = Json::array();
  s.doc["refused"] = Json::array();
  if (missing) s.doc["missing"] = Json::array();
  if (unlisted) s.doc["unlisted"] = Json::array();
}

// Takes back the archive's last switches (or makes again those undone last)
// and prints what it restored, as a switch does.
int UndoOrRedo(Session& s) {
  StartSwitchReport(s, false, false);
  const StepChoice choice{s.command.steps, s.command.toStep};
  const SwitchReport report = s.command.verb == Verb::Redo
                                  ? RedoSwitches(s.command.archive, choice, s.opener, s.Options())
                                  : UndoSwitches(s.command.archive, choice, s.opener, s.Options());
  // Opened for writing at once: only a file that is not there, or no file, was never opened.
  const bool none = report.failure && (report.failure->kind == FileErrorKind::NotFound ||
                                       report.failure->kind == FileErrorKind::IsFolder ||
                                       report.failure->kind == FileErrorKind::NotRegularFile);
  if (!none) s.ArchiveOpened();
  PrintSwitched(s, report);
  if (s.WantsJson()) s.doc["steps"] = report.steps;
  s.Fail([&] { return SwitchProblemLines(s.command.archive, report, {}); });
  if (report.failure) {
    // No scan comes first here: an archive that is not there is unreadable, not unwritable.
    const FileErrorKind kind = report.failure->kind;
    if (report.counts.Total() == 0 &&
        (kind == FileErrorKind::NotFound || kind == FileErrorKind::IsFolder ||
         kind == FileErrorKind::NotRegularFile))
      return kUnreadable;
    return ProblemStatus(report);
  }
  return report.nothingToUndo ? kNotFound : kDone;
}

// Prints the archive's history, newest first; reads only.
int History(Session& s) {
  s.doc["steps"] = Json::array();
  try {
    ArchiveFile archive(s.command.archive, OpenMode::ReadOnly, s.opener);
    archive.Close();
  } catch (const FileError& error) {
    s.Fail([&] { return FileFailureText(error.Failure()); });
    return kUnreadable;
  }
  s.ArchiveOpened();
  const std::vector<HistoryEntry> history = ArchiveHistory(s.command.archive, s.opener);
  if (s.WantsJson()) {
    s.doc["steps"] = HistoryJson(history);
    return kDone;
  }
  for (const HistoryEntry& entry : history) s.out.Put(HistoryLine(entry) + "\n");
  s.out.Flush();
  return kDone;
}

std::optional<std::array<int, 9>> TicksOf(Session& s) {
  if (s.command.filterMode == FilterMode::None) return std::array<int, 9>{};
  std::string unknown;
  auto ticks = ParseTypes(s.command.filterTypes, unknown);
  if (!ticks) s.Fail([&] { return "no game type \"" + Shown(unknown) + "\""; });
  return ticks;
}

TypeFilter FilterOf(const Command& command) {
  return {command.filterMode != FilterMode::None, command.filterMode};
}

int List(Session& s) {
  const Command& command = s.command;
  s.doc["recovery"] = nullptr;
  const auto ticks = TicksOf(s);
  if (!ticks) return kNotFound;
  if (!RecoverFirst(s)) return kWriteFailed;
  if (!command.json) {
    LinePrinter printer(s.out, command.states, command.types);
    const Scan scan(s, FilterOf(command), *ticks, &printer);
    if (!scan.Succeeded(s)) return kUnreadable;
    printer.Flush();
    for (const std::string& name : printer.HalfSwitched())
      s.Note([&] { return HalfSwitchedLine(command.archive, name); });
    return kDone;
  }
  // Written as the walk finds the missions; Finish writes the end.
  const Scan scan(s, FilterOf(command), *ticks, &s.StreamList());
  return scan.Succeeded(s) ? kDone : kUnreadable;
}

// The missions of a switch among those listed, in directory order, one per
// header; nothing after telling which names the archive lacks. underLock: the
// walk was the batch's own, and the batch may take each mission's patch
// bytes as it read them. Takes the listed missions.
std::optional<std::vector<SwitchTarget>> ChooseTargets(Session& s, TargetEntries& entries,
                                                       bool underLock) {
  const Command& command = s.command;
  const auto direction =
      command.verb == Verb::Disable ? SwitchDirection::Disable : SwitchDirection::Enable;
  std::vector<SwitchTarget>& listed = entries.Listed();
  std::vector<SwitchTarget> targets;
  if (command.all) {
    // Only missions in the other state need it: those whose way out is this one.
    targets = std::move(listed);
    std::erase_if(targets, [&](const SwitchTarget& t) { return t.direction != direction; });
  } else {
    // Every name is resolved before anything is written.
    NameLookup lookup;
    lookup.Reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) lookup.Add(listed[i].name, i);
    std::vector<GivenName> given;
    for (const std::string& name : command.names) given.push_back({name});
    const NameResolution resolution = ResolveNames(lookup, given);
    if (!resolution.missing.empty()) {
      const char* filtered =
          command.filterMode == FilterMode::None ? "" : " under the filter given";
      for (const MissingName& m : resolution.missing)
        s.Fail([&] {
          return PathShown(command.archive) + " lists no mission " + Shown(m.given.name) +
                 filtered + SuggestionText(m);
        });
      s.Fail([&] { return PathShown(command.archive) + ": nothing was written"; });
      if (s.WantsJson()) s.doc["missing"] = MissingJson(resolution.missing);
      return std::nullopt;
    }
    for (const std::size_t i : resolution.found)
      if (listed[i].direction == direction) targets.push_back(listed[i]);
  }
  if (!underLock)
    for (SwitchTarget& t : targets) t.seen = nullptr;
  // Entries that share a header are one mission, switched once. Headers in
  // rising order, as directories usually keep them, cannot be shared.
  const bool rising = std::adjacent_find(targets.begin(), targets.end(),
                                         [](const SwitchTarget& a, const SwitchTarget& b) {
                                           return a.dataOffset >= b.dataOffset;
                                         }) == targets.end();
  if (rising) return targets;
  std::unordered_set<std::uint32_t> headers;
  std::erase_if(targets,
                [&](const SwitchTarget& t) { return !headers.insert(t.dataOffset).second; });
  return targets;
}

// One opening of the archive for a whole command, for writing under its
// lock, taken at once or not at all (see SwitchInOneOpening).
OneOpeningSwitch InOneOpening(Session& s, const TargetChooser& choose) {
  SwitchOptions options = s.Options();
  options.lockPatience = std::chrono::milliseconds(0);
  return SwitchInOneOpening(s.command.archive, s.opener, options, choose);
}

// The usual switch: one opening of the archive, for writing under its lock,
// for the walk and the batch alike. Nothing when it could not be opened so at
// once, or an interrupted switch of it could not be put back: the recovery,
// the scan and the batch then go their own ways, each opening the archive,
// meet the failure again and tell it as they always have. A switch running
// in another program is waited for only after the scan, as ever, so that
// what it switches meanwhile is told as found switched already.
std::optional<int> SwitchInOneGo(Session& s, std::array<int, 9> ticks) {
  const Command& command = s.command;
  CollectingWindow window(ticks);
  TargetEntries entries;
  std::vector<SwitchTarget> targets;
  std::optional<int> stopped;
  const OneOpeningSwitch done = InOneOpening(
      s,
      [&](ArchiveFile& archive, const std::optional<RecoveryReport>& recovery)
          -> std::optional<std::span<const SwitchTarget>> {
        // Told first, before any mission, as a scan tells it.
        s.Recovered(recovery);
        if (!ListOpenArchiveMissions(archive, FilterOf(command), window, entries)) {
          TellScanFailure(s, window);
          stopped = kUnreadable;
          return std::nullopt;
        }
        s.ArchiveOpened();
        std::optional<std::vector<SwitchTarget>> chosen = ChooseTargets(s, entries, true);
        if (!chosen) {
          stopped = kNotFound;
          return std::nullopt;
        }
        targets = std::move(*chosen);
        return targets;
      });
  if (!done.opened) return std::nullopt;
  if (stopped) return stopped;
  return ReportSwitch(s, done.report, targets);
}

int Switch(Session& s) {
  const Command& command = s.command;
  StartSwitchReport(s, true, false);
  const auto ticks = TicksOf(s);
  if (!ticks) return kNotFound;
  if (!command.dryRun)
    if (const std::optional<int> status = SwitchInOneGo(s, *ticks)) return *status;
  // A dry run writes nothing, not even to put back an interrupted switch.
  if (!command.dryRun && !RecoverFirst(s)) return kWriteFailed;
  Scan scan(s, FilterOf(command), *ticks, nullptr,
            command.dryRun ? RecoveryMode::InMemory : RecoveryMode::PutBack,
            command.dryRun ? s.Options().lockPatience : std::chrono::milliseconds(0));
  if (!scan.Succeeded(s)) return kUnreadable;
  const std::optional<std::vector<SwitchTarget>> targets = ChooseTargets(s, scan.Missions(), false);
  if (!targets) return kNotFound;
  return SwitchAndReport(s, *targets, scan.File());
}

// The preset's names, or nothing after saying why it cannot be used.
std::optional<std::vector<GivenName>> LoadPreset(Session& s) {
  const std::string where = PresetShown(s.command.preset);
  // One byte more than a preset may hold, to tell a preset at the limit from one beyond.
  ReadOutcome read = ReadAtMost(s.command.preset, kPresetMaxBytes + 1);
  if (read.failure) {
    s.Fail([&] { return "cannot read the preset " + where + ": " + *read.failure; });
    return std::nullopt;
  }
  PresetText text = ParsePreset(read.bytes);
  if (text.problem) {
    s.Fail([&] { return PresetProblemText(where, *text.problem, text.problemLine); });
    return std::nullopt;
  }
  return std::move(text.names);
}

// A preset's planned switches, as the lines of a dry run name them.
std::vector<SwitchedMission> Planned(const PresetPlan& plan) {
  std::vector<SwitchedMission> planned;
  planned.reserve(plan.targets.size());
  for (const SwitchTarget& t : plan.targets)
    planned.push_back({std::string(t.name), t.direction, t.directoryIndex});
  return planned;
}

// check: what apply would change, changing nothing.
int Check(Session& s, const PresetPlan& plan, const ArchiveCensus& census) {
  const std::vector<SwitchedMission> planned = Planned(plan);
  const std::vector<SwitchedMission> unlisted = UnlistedAmong(census, planned);
  if (!unlisted.empty()) s.Note([&] { return UnlistedLine(s.command.archive, unlisted, true); });
  const bool matches = plan.targets.empty() && plan.held.empty();
  if (s.WantsJson()) {
    s.doc["matches"] = matches;
    s.doc["differences"] = SwitchedJson(planned);
    s.doc["leftAlone"] = LeftAloneJson({}, plan.held);
    s.doc["refused"] = RefusedJson({}, plan.held);
    s.doc["unlisted"] = NamesJson(unlisted);
  } else if (s.command.quiet) {
    std::size_t enables = 0, disables = 0;
    for (const SwitchedMission& m : planned)
      ++(m.direction == SwitchDirection::Enable ? enables : disables);
    s.out.Put(SummaryLine(enables, disables, plan.held.size(), true) + "\n");
    s.out.Flush();
  } else {
    for (const SwitchedMission& m : planned) {
      s.out.Put(SwitchedLine(m, true));
      s.out.Put("\n");
    }
    s.out.Flush();
  }
  return matches ? kDone : kDiffers;
}

// Tells what a preset's plan lacks or holds back, as apply and check tell it
// before anything is switched; the exit status when the command stops there.
std::optional<int> TellPlan(Session& s, const PresetPlan& plan, bool check) {
  const Command& command = s.command;
  if (s.WantsJson()) s.doc["missing"] = MissingJson(plan.missing);
  const bool refuse = !plan.missing.empty() && !command.allowMissing;
  for (const MissingName& m : plan.missing) {
    auto line = [&] {
      return PresetShown(command.preset) + ":" + std::to_string(m.given.line) + ": " +
             PathShown(command.archive) + " has no mission " + Shown(m.given.name) +
             SuggestionText(m) + (command.allowMissing ? "; skipped" : "");
    };
    if (refuse)
      s.Fail(line);
    else
      s.Note(line);
  }
  if (refuse) {
    s.Fail([&] {
      return check ? PresetShown(command.preset) + " names missions that " +
                         PathShown(command.archive) +
                         " lacks; give --allow-missing to compare the rest"
                   : PathShown(command.archive) +
                         ": nothing was written; give --allow-missing to apply the rest";
    });
    return kNotFound;
  }
  // Every name missing: most likely the wrong archive, and never a reason to disable them all.
  if (!plan.namesAMission) {
    s.Fail([&] {
      return PresetShown(command.preset) + " names no mission of " + PathShown(command.archive) +
             "; nothing was written (to disable every mission use disable --all)";
    });
    return kNotFound;
  }
  // Held missions are a difference for check, a failure for apply.
  for (const HeldMission& h : plan.held) {
    auto line = [&] { return HeldText(command.archive, h); };
    if (check)
      s.Note(line);
    else
      s.Fail(line);
  }
  return std::nullopt;
}

// apply's exit status once its batch is reported: held missions fail it.
int AppliedStatus(int status, const PresetPlan& plan, bool dryRun) {
  if (status != kDone || dryRun || plan.targets.empty())
    return status == kDone && !plan.held.empty() ? kWriteFailed : status;
  return plan.held.empty() ? kDone : kWriteFailed;
}

// The usual apply: one opening of the archive, for writing under its lock,
// for the census, the plan and the batch alike, so that no other switch can
// come between the plan and its batch. Nothing when it could not be opened
// so at once, or an interrupted switch of it could not be put back: apply
// then goes its own way (the census, then the batch), meets the failure
// again and tells it as it always has.
std::optional<int> ApplyInOneGo(Session& s, const std::vector<GivenName>& names) {
  CensusResult taken;
  std::optional<PresetPlan> plan;
  std::optional<int> stopped;
  const OneOpeningSwitch done =
      InOneOpening(s,
                   [&](ArchiveFile& archive, const std::optional<RecoveryReport>& recovery)
                       -> std::optional<std::span<const SwitchTarget>> {
                     s.Recovered(recovery);
                     taken = ReadCensus(archive);
                     if (taken.failure) {
                       if (Opened(*taken.failure)) s.ArchiveOpened();
                       s.Fail([&] { return ScanFailureText(*taken.failure); });
                       stopped = kUnreadable;
                       return std::nullopt;
                     }
                     s.ArchiveOpened();
                     plan = PlanPreset(taken.census, names);
                     stopped = TellPlan(s, *plan, false);
                     if (stopped) return std::nullopt;
                     return std::span<const SwitchTarget>(plan->targets);
                   });
  if (!done.opened) return std::nullopt;
  if (stopped) return stopped;
  const int status = ReportSwitch(s, done.report, plan->targets, plan->held, &taken.census);
  return AppliedStatus(status, *plan, false);
}

// apply, and check, which says what apply would change and changes nothing.
int ApplyOrCheck(Session& s) {
  const Command& command = s.command;
  const bool check = command.verb == Verb::Check;
  if (check) {
    s.doc["preset"] = PathText(command.preset);
    for (const char* field : {"matches", "recovery"}) s.doc[field] = nullptr;
    for (const char* field : {"differences", "leftAlone", "refused", "missing", "unlisted"})
      s.doc[field] = Json::array();
  } else {
    StartSwitchReport(s, true, true);
  }
  const auto names = LoadPreset(s);
  if (!names) return kUsage;
  if (!check && !command.dryRun)
    if (const std::optional<int> status = ApplyInOneGo(s, *names)) return *status;
  CensusResult taken;
  // check and a dry run write nothing, not even to put back an interrupted switch.
  if (!Census(s, taken, check || command.dryRun ? RecoveryMode::InMemory : RecoveryMode::PutBack))
    return kUnreadable;
  const PresetPlan plan = PlanPreset(taken.census, *names);
  if (const std::optional<int> status = TellPlan(s, plan, check)) return *status;

  if (check) return Check(s, plan, taken.census);
  // The plan was made before the lock was taken: another switch in between
  // would leave the archive off the preset, which a host must hear of. It is
  // looked for under the batch's lock, so a switch after it cannot be mistaken for one.
  bool offPreset = false;
  const int status = SwitchAndReport(
      s, plan.targets, taken.census.file, plan.held, &taken.census, [&](ArchiveFile& archive) {
        const CensusResult after = ReadCensus(archive);
        offPreset = after.failure || !PlanPreset(after.census, *names).targets.empty();
      });
  if (status != kDone || command.dryRun || plan.targets.empty())
    return AppliedStatus(status, plan, command.dryRun);
  if (offPreset) {
    s.Fail([&] {
      return PathShown(command.archive) + " does not match " + PresetShown(command.preset) +
             " after the switch; another program changed it meanwhile";
    });
    return kWriteFailed;
  }
  return AppliedStatus(status, plan, command.dryRun);
}

int Export(Session& s) {
  s.doc["recovery"] = nullptr;
  s.doc["names"] = Json::array();
  s.doc["leftOut"] = Json::array();
  CensusResult taken;
  if (!Census(s, taken)) return kUnreadable;
  const ExportList list = ListForExport(taken.census);
  for (const UnlistableName& u : list.leftOut)
    s.Note([&] {
      return PathShown(s.command.archive) + ": the mission \"" + Shown(u.entry->name) +
             "\" cannot stand on a preset line, as " + LineProblemText(u.problem) + "; left out";
    });
  if (list.names.empty())
    s.Note([&] {
      return PathShown(s.command.archive) +
             " has no enabled mission that a preset can name; apply will refuse the empty preset";
    });
  if (s.WantsJson()) {
    s.doc["names"] = list.names;
    s.doc["leftOut"] = LeftOutJson(list.leftOut);
    return kDone;
  }

  // The names as they are, for apply to read back: none holds a control
  // character (those cannot stand on a line), and a backslash is just a letter.
  std::string text;
  for (const std::string& name : list.names) {
    text += name;
    text += '\n';
  }
  s.out.Put(text);
  s.out.Flush();
  return kDone;
}

// status: the archive at a glance, read only, with no lock taken.
int Status(Session& s) {
  const StatusResult result = ReadArchiveStatus(s.command.archive);
  if (result.failure) {
    if (Opened(*result.failure)) s.ArchiveOpened();
    s.Fail([&] { return ScanFailureText(*result.failure); });
    return kUnreadable;
  }
  s.ArchiveOpened();
  const ArchiveStatus& status = result.status;
  if (s.WantsJson()) {
    AddStatus(s.doc, status);
    return kDone;
  }
  s.out.Put(StatusText(status));
  s.out.Flush();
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

int Run(const Command& command, StdStream& out, StdStream& err, const FileOpener& opener) {
  Session session(command, out, err, opener);
  int status = kUsage;
  switch (command.verb) {
    case Verb::List: status = List(session); break;
    case Verb::Disable:
    case Verb::Enable: status = Switch(session); break;
    case Verb::Apply:
    case Verb::Check: status = ApplyOrCheck(session); break;
    case Verb::Export: status = Export(session); break;
    case Verb::Undo:
    case Verb::Redo: status = UndoOrRedo(session); break;
    case Verb::History: status = History(session); break;
    case Verb::Status: status = Status(session); break;
  }
  status = session.Finish(status);
  out.Flush();
  if (command.verb == Verb::Export && status == kDone && out.Now() != StdStream::State::Open) {
    // Its output is the result: a preset cut short is a failure, whoever went away.
    Say(err,
        "cannot write the preset to standard output: " +
            (out.Now() == StdStream::State::Closed ? std::string("it was closed") : out.Reason()));
    return kWriteFailed;
  }
  // A reader that went away wanted no more; any other failure loses what was printed.
  if (out.Now() == StdStream::State::Failed) {
    Say(err, "cannot write to standard output: " + out.Reason());
    if (status == kDone) status = kWriteFailed;
  }
  return status;
}

}  // namespace dravik::cli
