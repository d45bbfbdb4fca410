#pragma once

#include <filesystem>

namespace dravik::bench {

// Prints, once, what a reader needs to judge the figures that follow: the
// processors there are, the load on them, and how far one flush's latency
// swings on the folder's disk just now (most figures wait on flushes).
void PrintMachineNoise(const std::filesystem::path& folder);

}  // namespace dravik::bench
