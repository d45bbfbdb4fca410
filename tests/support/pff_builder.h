#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/pff_builder.h"

namespace dravik::test {

using dravik::Bytes;
using dravik::MissionData;
using dravik::PffBuilder;
using dravik::PutLong;

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const Bytes& bytes) const;

private:
  std::filesystem::path path_;
};

Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// The offsets at which two byte strings of equal length differ.
std::vector<std::size_t> DifferingOffsets(const Bytes& a, const Bytes& b);

}  // namespace dravik::test
