#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/archive_status.h"
#include "catalogue/outcomes.h"
#include "catalogue/preset.h"
#include "catalogue/switch_history.h"

// The pieces of the tool's --json reports, made from the core's values.
// Names and descriptions are the exact text; reasons are stable words that a
// script can compare (the README lists them).
namespace dravik::cli {

using Json = nlohmann::ordered_json;

// Every report starts with these: {"version": 1, "command": ..., "archive": ...}.
Json ReportHead(const char* command, const std::filesystem::path& archive);

// [{"name", "before", "after"}], states "enabled" or "disabled".
Json SwitchedJson(std::span<const SwitchedMission> switched);
// history's steps, newest first: [{"id", "time", "frontEnd", "preset",
// "account", "enabled", "disabled", "undone"}].
Json HistoryJson(std::span<const HistoryEntry> history);
// Names only, for the missions no list shows.
Json NamesJson(std::span<const SwitchedMission> missions);
// [{"name", "reason"}]: refusals of the batch's own, and a preset's held headers.
Json RefusedJson(std::span<const Refusal> refused, std::span<const HeldMission> held = {});
// [{"name", "reason"}]: missions found changed since they were read or since
// the last switch, and those a preset could not tell apart or name.
Json LeftAloneJson(const SwitchReport& report, std::span<const HeldMission> held = {});
// [{"name", "line", "suggestion"}]; line is absent for names from the command line.
Json MissingJson(std::span<const MissingName> missing);
// null, or {"restored": [...], "leftAlone": [...]} with "error" when it failed.
// A recovery made first (planned: only worked out, for a command that writes
// nothing), with a record set aside, if any.
Json RecoveryJson(const std::filesystem::path& archive,
                  const std::optional<RecoveryReport>& recovery);
// [{"name", "reason"}] for export's names left out.
Json LeftOutJson(std::span<const UnlistableName> leftOut);
// The counts and the journal's state, for status.
void AddStatus(Json& doc, const ArchiveStatus& status);

// The whole report, indented, ending in a line feed; a path that is not
// UTF-8 gets replacement characters rather than failing.
std::string Dumped(const Json& doc);

}  // namespace dravik::cli
