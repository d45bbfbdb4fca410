#pragma once

#include <string>

#include "catalogue/outcomes.h"

namespace dravik {

// The main window's words for what the scan and the switches report, UTF-8.
std::string ScanFailureText(const ScanFailure& failure);
std::string FileFailureText(const FileFailure& failure);
// For a report that HasProblems(): the changed archive, or the refusals and
// then the failure, in one message.
std::string SwitchProblemsText(const SwitchReport& report);
// An interrupted switch that was put back, or could not be.
std::string RecoveryText(const RecoveryReport& report);

}  // namespace dravik
