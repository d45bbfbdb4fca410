#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/archive_file.h"

namespace dravik::test {

// Wraps the real file operations so a test can count them and make one fail.
struct FaultPlan {
  enum class Op { Open, Size, Read, Write, Flush, Close };
  static constexpr int kNever = -1;

  Op failOp = Op::Open;
  int failAt = kNever;  // fail the failAt-th call (from 0) of failOp
  std::string reason = "Input/output error";

  int calls[6] = {};
  std::vector<std::string> log;  // "open rw", "write 1234+3", ...

  int Count(Op op) const { return calls[static_cast<int>(op)]; }
  // Counts the call; throws FileError when it is the one to fail.
  void Step(Op op, const std::filesystem::path& path, const std::string& entry);

  FileOpener Opener();
};

}  // namespace dravik::test
