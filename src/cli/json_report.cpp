/*
 * Turns the results of commands into JSON values, and a finished report into text. A report starts
 * from ReportHead and gains fields from the other builders; Json keeps fields in insertion order,
 * so the order of the statements here is the order a script sees. Lists with a reason go through
 * one helper and take their words from the enum mappings. Those words are output that scripts
 * compare, so changing one breaks callers.
 */
#include "cli/json_report.h"

#include "cli/words.h"

namespace dravik::cli {

namespace {

const char* StateWord(bool enabled) { return enabled ? "enabled" : "disabled"; }

const char* RefusalWord(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::PastEndOfArchive: return "pastEndOfArchive";
    case RefusalReason::OverlapsArchiveHeader: return "overlapsArchiveHeader";
    case RefusalReason::OverlapsDirectory: return "overlapsDirectory";
    case RefusalReason::OverlapsOtherFile: return "overlapsOtherFile";
    case RefusalReason::HalfSwitched: return "halfSwitched";
  }
  // Reached by every reason without a case above, so a new enumerator is reported as
  // headerMisplaced until it gets its own.
  return "headerMisplaced";
}

// Shared by LeftAloneJson and LeftOutJson, so the same problem with a name has the same word in
// both lists.
const char* LineProblemWord(PresetLineProblem problem) {
  switch (problem) {
    case PresetLineProblem::StartsWithHash: return "nameStartsWithHash";
    case PresetLineProblem::SurroundingSpace: return "nameHasSurroundingSpace";
    case PresetLineProblem::ControlCharacter: return "nameHasControlCharacter";
  }
  return "nameCannotStandOnALine";
}

Json NameAndReason(const std::string& name, const char* reason) {
  return {{"name", name}, {"reason", reason}};
}

}  // namespace

Json ReportHead(const char* command, const std::filesystem::path& archive) {
  return {{"version", 1}, {"command", command}, {"archive", PathText(archive)}};
}

Json SwitchedJson(std::span<const SwitchedMission> switched) {
  Json list = Json::array();
  for (const SwitchedMission& m : switched) {
    // Both states come from the direction alone: Enable gives before "disabled" and after
    // "enabled", Disable the reverse.
    const bool enable = m.direction == SwitchDirection::Enable;
    list.push_back(
        {{"name", m.name}, {"before", StateWord(!enable)}, {"after", StateWord(enable)}});
  }
  return list;
}

Json NamesJson(std::span<const SwitchedMission> missions) {
  Json list = Json::array();
  for (const SwitchedMission& m : missions) list.push_back(m.name);
  return list;
}

// Takes only the held missions whose header was refused, and puts them ahead of the batch's own
// refusals. LeftAloneJson picks two other hold reasons from the same span, so a mission lands in
// one list at most.
Json RefusedJson(std::span<const Refusal> refused, std::span<const HeldMission> held) {
  Json list = Json::array();
  for (const HeldMission& h : held)
    if (h.reason == HoldReason::HeaderRefused)
      list.push_back(NameAndReason(h.entry->name, RefusalWord(h.refusal)));
  for (const Refusal& r : refused) list.push_back(NameAndReason(r.name, RefusalWord(r.reason)));
  return list;
}

// Held missions come first, then unchanged, then leftAlone. Names are not compared, so one present
// in two sources is listed twice.
Json LeftAloneJson(const SwitchReport& report, std::span<const HeldMission> held) {
  Json list = Json::array();
  for (const HeldMission& h : held) {
    if (h.reason == HoldReason::NameNotOnALine)
      list.push_back(NameAndReason(h.entry->name, LineProblemWord(h.lineProblem)));
    else if (h.reason == HoldReason::NameInBothStates)
      list.push_back(NameAndReason(h.entry->name, "nameInBothStates"));
  }
  for (const std::string& name : report.unchanged)
    list.push_back(NameAndReason(name, "changedSinceRead"));
  for (const std::string& name : report.leftAlone)
    list.push_back(NameAndReason(name, "changedByAnotherProgram"));
  return list;
}

Json MissingJson(std::span<const MissingName> missing) {
  Json list = Json::array();
  for (const MissingName& m : missing) {
    Json item = {{"name", m.given.name}};
    if (m.given.line) item["line"] = m.given.line;
    // Unlike line, this key is present in every item, null when there is no suggestion.
    item["suggestion"] = m.suggestion ? Json(*m.suggestion) : Json(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

Json RecoveryJson(const std::filesystem::path& archive,
                  const std::optional<RecoveryReport>& recovery) {
  if (!recovery) return nullptr;
  Json doc = {{"restored", recovery->restored},
              {"leftAlone", recovery->leftAlone},
              {"planned", recovery->planned}};
  // This and the fields below are added only when they apply, so a script tests for the key.
  if (recovery->inProgress) doc["inProgress"] = true;
  // Never read by name: it is in scope for the texts built below, up to the return, so keep it
  // ahead of those calls.
  const ExactText exact;
  if (recovery->failure) doc["error"] = FileFailureText(*recovery->failure);
  if (recovery->recordStays) doc["recordStays"] = FileFailureText(*recovery->recordStays);
  if (const auto& unusable = recovery->unusable)
    doc["setAside"] = {
        {"record", PathText(unusable->record)},
        {"keptAs", unusable->keptAs.empty() ? Json(nullptr) : Json(PathText(unusable->keptAs))},
        {"message", UnusableRecordLine(archive, "the record of an interrupted switch", *unusable,
                                       recovery->planned)}};
  return doc;
}

Json LeftOutJson(std::span<const UnlistableName> leftOut) {
  Json list = Json::array();
  for (const UnlistableName& u : leftOut)
    list.push_back(NameAndReason(u.entry->name, LineProblemWord(u.problem)));
  return list;
}

void AddStatus(Json& doc, const ArchiveStatus& status) {
  doc["missions"] = status.missions;
  doc["enabled"] = status.enabled;
  doc["disabled"] = status.disabled;
  doc["notListed"] = status.notListed;
  // Tells apart the two ways interruptedMissions can be 0: no interrupted switch gives false and
  // 0, one with a count of 0 gives true and 0.
  doc["interruptedSwitch"] = status.interrupted.has_value();
  doc["interruptedMissions"] = status.interrupted.value_or(0);
  doc["switchInProgress"] = status.switchInProgress;
  doc["halfSwitched"] = status.halfSwitched;
  doc["undoMissions"] = status.undoable;
}

// JsonListPrinter cuts this text by position: three characters, "\n}\n", off the end of the head,
// and two, "{\n", off the start of the later fields. Changing the indentation or the ending breaks
// it. An empty object gives "{}\n", which has neither piece.
std::string Dumped(const Json& doc) {
  // Names and descriptions are decoded text, but a path may hold any bytes.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Keeps the order of the span, so newest first depends on the caller. An empty preset becomes
// null, while an empty account stays an empty string.
Json HistoryJson(std::span<const HistoryEntry> history) {
  Json steps = Json::array();
  for (const HistoryEntry& entry : history)
    steps.push_back(
        {{"id", entry.id},
         {"time", StepTime(entry.origin.time)},
         {"frontEnd", FrontEndWord(entry.origin.frontEnd)},
         {"preset", entry.origin.preset.empty() ? Json(nullptr) : Json(entry.origin.preset)},
         {"account", entry.origin.account},
         {"enabled", entry.enabled},
         {"disabled", entry.disabled},
         {"undone", entry.undone}});
  return steps;
}

}  // namespace dravik::cli
