#pragma once

#include <cstdint>
#include <filesystem>

namespace dravik::bench {

// Writes an archive of `missions` enabled missions of 512 bytes each, every
// one of which passes the type filter when it is off.
void WriteMissionArchive(const std::filesystem::path& path, std::uint32_t missions);

// Writes the same missions with their headers `spacing` bytes apart and
// nothing but holes between them, as a sparse file: with 32767 missions
// 128 KiB apart, the largest archive the format allows, about 4 GiB.
void WriteSparseArchive(const std::filesystem::path& path, std::uint32_t missions,
                        std::uint64_t spacing);

}  // namespace dravik::bench
