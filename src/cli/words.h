#pragma once

#include <span>
#include <string>
#include <vector>

#include "catalogue/mission_switch.h"
#include "catalogue/outcomes.h"
#include "formats/archive_file.h"

// How the command line tells a user what the core reported: short lines for
// standard error, each naming the archive and the reason.
namespace dravik::cli {

// "cannot open PATH: No such file or directory", "PATH is read-only", ...
std::string FileFailureText(const FileFailure& failure);

// "PATH is not a PFF archive: ...", or the file failure.
std::string ScanFailureText(const ScanFailure& failure);

// The lines that tell what went wrong in a batch of switches, and what was
// and was not written; empty when the report has no problems. targets are
// the batch as it was asked for, to name what was never reached.
std::vector<std::string> SwitchProblemLines(const std::filesystem::path& path,
                                            const SwitchReport& report,
                                            std::span<const SwitchTarget> targets);

// An interrupted switch put back (or not) before the command went on.
std::vector<std::string> RecoveryLines(const std::filesystem::path& path,
                                       const RecoveryReport& report);

// "disabled NAME" or "enabled NAME".
std::string SwitchedLine(const SwitchedMission& mission);

}  // namespace dravik::cli
