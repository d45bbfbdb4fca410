#include "cli/commands.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "cli/collecting_window.h"
#include "cli/words.h"
#include "formats/mission_header.h"

namespace dravik::cli {

namespace {

constexpr std::string_view kSpaces = " \t\r\n\f\v";

void Say(std::ostream& err, const std::string& line) { err << "dravik-cli: " << line << '\n'; }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpaces);
  return text.substr(first, last - first + 1);
}

// Names and captions match ignoring the letter case of ASCII letters only,
// as the game itself compares them.
std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(c)));
  return out;
}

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
// of thousands of small writes to a stream would cost more than the scan. A
// block goes out only when full, so a scan that fails early prints nothing;
// one that fails late leaves the lines before the failure on the output, and
// the exit status says it failed.
class LinePrinter final : public LineSink {
public:
  LinePrinter(std::ostream& out, StateChoice states) : out_(out), states_(states) {
    block_.reserve(kBlock + 512);
  }
  void Clear() override { block_.clear(); }
  void Line(MissionList list, const std::string& line) override {
    const bool enabled = list == MissionList::Enabled;
    if (states_ != StateChoice::Both && enabled != (states_ == StateChoice::Enabled)) return;
    block_ += enabled ? "enabled  " : "disabled ";
    block_ += line;
    block_ += '\n';
    if (block_.size() >= kBlock) Flush();
  }
  void Flush() {
    out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
    block_.clear();
  }

private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::ostream& out_;
  StateChoice states_;
  std::string block_;
};

// One scan under the command's filter, as the window would run it.
class Scan {
public:
  Scan(const std::filesystem::path& path, const TypeFilter& filter, std::array<int, 9> ticks,
       LineSink* sink = nullptr)
      : window_(ticks, sink), path_(path) {
    workspace_.archivePath = path;
    workspace_.filter = filter;
    ok_ = OpenPffAndGetFileDescription(path, workspace_, window_);
    if (ok_) listed_ = InDirectoryOrder(workspace_.catalogue);
  }

  // False after telling why on err. An interrupted switch that the scan put
  // back is told first, whatever else follows.
  bool Succeeded(std::ostream& err) const {
    for (const RecoveryReport& r : window_.Recoveries())
      for (const std::string& line : RecoveryLines(path_, r)) Say(err, line);
    if (ok_) return true;
    if (window_.ScanFailed())
      Say(err, ScanFailureText(*window_.ScanFailed()));
    else
      Say(err, "no archive given");
    return false;
  }

  const std::vector<cli::Listed>& Missions() const { return listed_; }
  const MissionCatalogue& Catalogue() const { return workspace_.catalogue; }

private:
  MissionWorkspace workspace_;
  CollectingWindow window_;
  std::filesystem::path path_;
  bool ok_ = false;
  std::vector<cli::Listed> listed_;
};

// The listed missions by name, for looking up many names at once; a name may
// stand in the directory more than once.
class NameIndex {
public:
  explicit NameIndex(const std::vector<cli::Listed>& listed) {
    byName_.reserve(listed.size());
    for (const cli::Listed& l : listed) byName_[Folded(l.entry->name)].push_back(&l);
  }
  const std::vector<const cli::Listed*>& Matching(std::string_view name) const {
    static const std::vector<const cli::Listed*> kNone;
    const auto found = byName_.find(Folded(name));
    return found == byName_.end() ? kNone : found->second;
  }

private:
  std::unordered_map<std::string, std::vector<const cli::Listed*>> byName_;
};

// One rescan after the batch: the archive as it is now must show every mission
// the batch switched in its new state.
int ConfirmSwitched(const Command& command, const SwitchReport& report, std::ostream& err) {
  if (command.dryRun || report.switched.empty()) return kDone;
  const Scan after(command.archive, TypeFilter{}, {});
  if (!after.Succeeded(err)) return kWriteFailed;
  std::unordered_map<std::uint64_t, bool> enabledNow;  // by directory index
  for (const Listed& l : after.Missions()) enabledNow[l.entry->directoryIndex] = l.enabled;
  int status = kDone;
  for (const SwitchedMission& m : report.switched) {
    const auto now = enabledNow.find(m.directoryIndex);
    if (now != enabledNow.end() && now->second == (m.direction == SwitchDirection::Enable))
      continue;
    Say(err, PathText(command.archive) + ": " + m.name +
                 " does not read as switched after writing; another program may be changing the "
                 "archive");
    status = kWriteFailed;
  }
  return status;
}

// Switches the targets in one batch, prints what was switched and words any problem.
int SwitchAndReport(const Command& command, const std::vector<SwitchTarget>& targets,
                    const MissionCatalogue& catalogue, std::ostream& out, std::ostream& err) {
  // Nothing to change: the archive is not even opened again.
  if (targets.empty()) return kDone;
  SwitchOptions options;
  options.dryRun = command.dryRun;
  const SwitchReport report =
      SwitchMissions(command.archive, catalogue.file, targets, OpenSystemFile, options);
  if (report.recovery)
    for (const std::string& line : RecoveryLines(command.archive, *report.recovery)) Say(err, line);
  for (const SwitchedMission& m : report.switched) out << SwitchedLine(m) << '\n';
  out.flush();
  for (const std::string& line : SwitchProblemLines(command.archive, report, targets))
    Say(err, line);
  if (!report.HasProblems()) return ConfirmSwitched(command, report, err);
  if (report.failure && report.switched.empty() && !report.interrupted) {
    const FileOperation op = report.failure->operation;
    // The archive could not be read, which is not a failure to write.
    if (op == FileOperation::Open || op == FileOperation::ReadSize || op == FileOperation::Read)
      return kUnreadable;
  }
  return kWriteFailed;
}

std::optional<std::array<int, 9>> TicksOf(const Command& command, std::ostream& err) {
  if (command.filterMode == FilterMode::None) return std::array<int, 9>{};
  std::string unknown;
  auto ticks = ParseTypes(command.filterTypes, unknown);
  if (!ticks) Say(err, "no game type \"" + unknown + "\"");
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

int List(const Command& command, std::ostream& out, std::ostream& err) {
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
  out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return kDone;
}

int Switch(const Command& command, std::ostream& out, std::ostream& err) {
  const auto ticks = TicksOf(command, err);
  if (!ticks) return kNotFound;
  const Scan scan(command.archive, FilterOf(command), *ticks);
  if (!scan.Succeeded(err)) return kUnreadable;

  const auto direction =
      command.verb == Verb::Disable ? SwitchDirection::Disable : SwitchDirection::Enable;
  // Only missions in the other state need it.
  const bool fromEnabled = direction == SwitchDirection::Disable;
  std::vector<SwitchTarget> targets;
  if (command.all) {
    for (const Listed& l : scan.Missions())
      if (l.enabled == fromEnabled) targets.push_back({l.entry, direction});
  } else {
    // Every name is resolved before anything is written.
    std::unordered_set<std::uint64_t> chosen;  // directory indexes
    bool missing = false;
    const NameIndex index(scan.Missions());
    for (const std::string& name : command.names) {
      const auto& matches = index.Matching(name);
      if (matches.empty()) {
        Say(err, PathText(command.archive) + " lists no mission " + name +
                     (command.filterMode == FilterMode::None ? "" : " under the filter given"));
        missing = true;
      }
      for (const Listed* l : matches)
        if (l->enabled == fromEnabled) chosen.insert(l->entry->directoryIndex);
    }
    if (missing) {
      Say(err, PathText(command.archive) + ": nothing was written");
      return kNotFound;
    }
    for (const Listed& l : scan.Missions())
      if (chosen.count(l.entry->directoryIndex)) targets.push_back({l.entry, direction});
  }
  return SwitchAndReport(command, targets, scan.Catalogue(), out, err);
}

// The preset's names, or nothing after saying why it cannot be read.
std::optional<std::vector<std::pair<std::size_t, std::string>>> ReadPreset(const Command& command,
                                                                           std::istream& in,
                                                                           std::ostream& err) {
  std::ifstream file;
  std::istream* source = &in;
  if (command.preset != "-") {
    file.open(command.preset, std::ios::binary);
    if (!file) {
      Say(err, "cannot read the preset " + PathText(command.preset));
      return std::nullopt;
    }
    source = &file;
  }
  std::vector<std::pair<std::size_t, std::string>> names;
  std::string line;
  for (std::size_t number = 1; std::getline(*source, line); ++number) {
    std::string_view text = line;
    if (number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a BOM
    text = Trim(text);
    if (text.empty() || text.front() == '#') continue;
    names.emplace_back(number, std::string(text));
  }
  if (source->bad()) {
    Say(err, "cannot read the preset " + PathText(command.preset));
    return std::nullopt;
  }
  return names;
}

int Apply(const Command& command, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto preset = ReadPreset(command, in, err);
  if (!preset) return kUsage;
  const Scan scan(command.archive, TypeFilter{}, {});
  if (!scan.Succeeded(err)) return kUnreadable;

  std::unordered_set<std::uint64_t> wanted;  // directory indexes
  bool missing = false;
  const NameIndex index(scan.Missions());
  for (const auto& [number, name] : *preset) {
    const auto& matches = index.Matching(name);
    if (matches.empty()) {
      Say(err, PathText(command.preset) + ":" + std::to_string(number) + ": " +
                   PathText(command.archive) + " has no mission " + name);
      missing = true;
    }
    for (const Listed* l : matches) wanted.insert(l->entry->directoryIndex);
  }
  if (missing) {
    Say(err, PathText(command.archive) + ": nothing was written");
    return kNotFound;
  }

  // One batch both ways, in directory order.
  std::vector<SwitchTarget> targets;
  for (const Listed& l : scan.Missions()) {
    const bool enable = wanted.count(l.entry->directoryIndex) > 0;
    if (enable != l.enabled)
      targets.push_back({l.entry, enable ? SwitchDirection::Enable : SwitchDirection::Disable});
  }
  return SwitchAndReport(command, targets, scan.Catalogue(), out, err);
}

// A name that a preset line gives back unchanged.
bool FitsAPresetLine(std::string_view name) {
  return !name.empty() && Trim(name) == name && name.front() != '#' &&
         name.find_first_of("\r\n") == std::string_view::npos;
}

int Export(const Command& command, std::ostream& out, std::ostream& err) {
  const Scan scan(command.archive, TypeFilter{}, {});
  if (!scan.Succeeded(err)) return kUnreadable;
  std::unordered_set<std::string> printed;
  for (const MissionEntry& e : scan.Catalogue().enabled) {
    if (!FitsAPresetLine(e.name)) {
      // Quoted and escaped, so that the message stays one line.
      Say(err, PathText(command.archive) + ": the mission " +
                   nlohmann::json(e.name).dump(-1, ' ', false,
                                               nlohmann::json::error_handler_t::replace) +
                   " cannot stand on a preset line; left out");
      continue;
    }
    if (printed.insert(Folded(e.name)).second) out << e.name << '\n';
  }
  return kDone;
}

}  // namespace

std::optional<std::array<int, 9>> ParseTypes(std::string_view text, std::string& unknown) {
  std::array<int, 9> ticks{};
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (!item.empty()) {
      const std::string folded = Folded(item);
      bool found = false;
      for (std::size_t i = 0; i < kGameTypes.size(); ++i) {
        const GameType& type = kGameTypes[i];
        if (folded == Folded(type.caption) || (item.size() == 1 && item[0] == type.digit)) {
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

int Run(const Command& command, std::istream& in, std::ostream& out, std::ostream& err) {
  switch (command.verb) {
    case Verb::List: return List(command, out, err);
    case Verb::Disable:
    case Verb::Enable: return Switch(command, out, err);
    case Verb::Apply: return Apply(command, in, out, err);
    case Verb::Export: return Export(command, out, err);
  }
  return kUsage;
}

}  // namespace dravik::cli
