#pragma once

#include <cstdint>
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
  // The failing write still puts its bytes in the file, as a torn write can.
  bool tearFailedWrite = false;

  int calls[6] = {};
  std::vector<std::string> log;  // "open rw", "write 1234+3", ...

  // The writes that reached the file, in order, so a test can replay them.
  struct Write {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  int liveHandles = 0;  // opened and not yet destroyed: a leak keeps the file open

  int Count(Op op) const { return calls[static_cast<int>(op)]; }
  // True when the next call of op is the one to fail.
  bool FailsNext(Op op) const { return op == failOp && Count(op) == failAt; }
  // Counts the call; throws FileError when it is the one to fail.
  void Step(Op op, const std::filesystem::path& path, const std::string& entry);

  FileOpener Opener();
};

}  // namespace dravik::test
