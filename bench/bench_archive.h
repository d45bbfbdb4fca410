#pragma once

#include <cstdint>
#include <filesystem>

namespace dravik::bench {

// Writes an archive of `missions` enabled missions of 512 bytes each, every
// one of which passes the type filter when it is off.
void WriteMissionArchive(const std::filesystem::path& path, std::uint32_t missions);

}  // namespace dravik::bench
