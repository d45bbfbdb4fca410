#pragma once

#include <string>

#include "catalogue/outcomes.h"
#include "catalogue/preset.h"

namespace dravik {

// Both windows' words for what the scan and the switches report, UTF-8.
std::string ScanFailureText(const ScanFailure& failure);
std::string FileFailureText(const FileFailure& failure);
// For a report that HasProblems(): the changed archive, or the refusals and
// then the failure, in one message.
std::string SwitchProblemsText(const SwitchReport& report);
// An interrupted switch that was put back, or could not be.
std::string RecoveryText(const RecoveryReport& report);

// Presets: why a file cannot be used as one (shown is its path), the names an
// archive lacks (a question follows), what was left out of a saved preset or
// held back from an applied one.
std::string PresetProblemText(const std::string& shown, PresetProblem problem, std::size_t line);
std::string MissingNamesText(std::span<const MissingName> missing);
std::string LeftOutText(std::span<const UnlistableName> leftOut);
std::string HeldText(std::span<const HeldMission> held);
// What the window says after applying a preset: the missions held back, and
// those switched that no list shows; "" when there is nothing to say.
std::string AppliedPresetText(std::span<const HeldMission> held,
                              std::span<const SwitchedMission> unlisted);

}  // namespace dravik
