/*
 * Makes the scratch folder and the byte-level file access that the tests share. A TempDir owns a
 * randomly named folder for its lifetime and writes files into it through WriteBytes; ReadBytes
 * fetches a file whole afterwards, and DifferingOffsets compares two such results.
 */
#include "support/pff_builder.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "formats/archive_file.h"

namespace dravik::test {

TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("dravik-test-" + std::to_string(device()));
    // create_directory returns false when the name is already taken, so another random name is
    // tried.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const Bytes& bytes) const {
  auto path = path_ / name;
  WriteBytes(path, bytes);
  return path;
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + PathText(path));
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + PathText(path));
}

std::vector<std::size_t> DifferingOffsets(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> out;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Past its end a string reads as -1, which no byte equals: {1, 2} against {1, 3, 4} gives
    // offsets 1 and 2.
    const int x = i < a.size() ? a[i] : -1;
    const int y = i < b.size() ? b[i] : -1;
    if (x != y) out.push_back(i);
  }
  return out;
}

}  // namespace dravik::test
