/*
 * Sends real file operations through a plan that counts each call by kind, logs it and makes one
 * chosen call throw. The opener wraps a system file in a handle whose size, read, write, flush and
 * close calls take a step in the plan before they reach the inner handle. Identity, time of
 * writing and write preparation go straight through. Handles hold the plan by reference and lower
 * its live count when destroyed, so the plan must outlive them.
 */
#include "support/faulty_file.h"

namespace dravik::test {

namespace {

class FaultyFile final : public FileHandle {
public:
  FaultyFile(std::unique_ptr<FileHandle> inner, FaultPlan& plan, std::filesystem::path path)
      : inner_(std::move(inner)), plan_(plan), path_(std::move(path)) {
    ++plan_.liveHandles;
  }
  ~FaultyFile() override { --plan_.liveHandles; }

  std::uint64_t Size() override {
    plan_.Step(FaultPlan::Op::Size, path_, "size");
    return inner_->Size();
  }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    return inner_->WrittenAt();
  }
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    inner_->PrepareWrites(begin, end);
  }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    plan_.Step(FaultPlan::Op::Read, path_,
               "read " + std::to_string(offset) + "+" + std::to_string(buffer.size()));
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // Asked before Step, which raises the count: afterwards the failing call would no longer be
    // the next one. Step then throws, so the torn bytes are written once and the line below is not
    // reached.
    if (plan_.tearFailedWrite && plan_.FailsNext(FaultPlan::Op::Write)) Write(offset, bytes);
    plan_.Step(FaultPlan::Op::Write, path_,
               "write " + std::to_string(offset) + "+" + std::to_string(bytes.size()));
    Write(offset, bytes);
  }
  void Flush() override {
    plan_.Step(FaultPlan::Op::Flush, path_, "flush");
    inner_->Flush();
  }
  void Close() override {
    plan_.Step(FaultPlan::Op::Close, path_, "close");
    inner_->Close();
  }

private:
  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    inner_->WriteAt(offset, bytes);
    // Recorded only after the inner write returned, so a write that threw there is not replayed.
    plan_.writes.push_back({offset, {bytes.begin(), bytes.end()}});
  }

  std::unique_ptr<FileHandle> inner_;
  FaultPlan& plan_;
  std::filesystem::path path_;
};

FileOperation FileOperationOf(FaultPlan::Op op) {
  switch (op) {
    case FaultPlan::Op::Open: return FileOperation::Open;
    case FaultPlan::Op::Size: return FileOperation::ReadSize;
    case FaultPlan::Op::Read: return FileOperation::Read;
    case FaultPlan::Op::Write: return FileOperation::Write;
    case FaultPlan::Op::Flush: return FileOperation::Save;
    case FaultPlan::Op::Close: return FileOperation::Close;
  }
  return FileOperation::Open;
}

}  // namespace

void FaultPlan::Step(Op op, const std::filesystem::path& path, const std::string& entry) {
  // The failing call is counted too: with failAt 0 the first call throws and a retry, numbered 1,
  // passes.
  const int n = calls[static_cast<int>(op)]++;
  if (op == failOp && n == failAt) {
    log.push_back(entry + " FAILED");
    throw FileError(FileOperationOf(op), FileErrorKind::Other, path, reason);
  }
  log.push_back(entry);
}

FileOpener FaultPlan::Opener() {
  return [this](const std::filesystem::path& path, OpenMode mode) -> std::unique_ptr<FileHandle> {
    Step(Op::Open, path, mode == OpenMode::ReadWrite ? "open rw" : "open ro");
    return std::make_unique<FaultyFile>(OpenSystemFile(path, mode), *this, path);
  };
}

}  // namespace dravik::test
