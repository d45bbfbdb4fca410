#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::test {

// Makes a file refuse writes for real, even for root, while it lives: an
// immutable file on Linux; on Windows a read-only file that "another
// program" holds open for reading only (Wine, run as root, may ignore the
// first but not the second).
class WriteRefusal {
public:
  explicit WriteRefusal(std::filesystem::path path);
  ~WriteRefusal();
  WriteRefusal(const WriteRefusal&) = delete;
  WriteRefusal& operator=(const WriteRefusal&) = delete;

  // Why the file does not refuse writes; nothing when it does.
  const std::optional<std::string>& WhyNot() const { return why_; }

private:
  bool Set(bool on);

  std::filesystem::path path_;
  void* lock_ = nullptr;  // Windows: the handle that holds the file
  bool on_ = false;
  std::optional<std::string> why_;
};

}  // namespace dravik::test
