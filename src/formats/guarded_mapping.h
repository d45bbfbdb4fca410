#pragma once

// POSIX only. Touching a shared mapping past the end of its file faults with
// SIGBUS, which another program can cause at any time by cutting the file
// short. Copies in and out of these mappings run under a guard that turns
// such a fault into a failed copy; every other SIGBUS goes on to whatever
// handled it before.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/archive_file.h"

namespace dravik::detail {

// How many mappings may live at once in the process; the guard's fault
// handler looks them up without locks, in a table of this size.
inline constexpr std::size_t kMaxGuardedMappings = 64;

// A shared mapping of [start, start + length) of an open file.
class GuardedMapping {
public:
  GuardedMapping() = default;
  GuardedMapping(const GuardedMapping&) = delete;
  GuardedMapping& operator=(const GuardedMapping&) = delete;
  ~GuardedMapping() { Unmap(); }

  // False when the system would not map it or the guard has no room for it;
  // the caller then uses positioned I/O.
  bool Map(int fd, std::uint64_t start, std::uint64_t length, bool writable);
  void Unmap();

  bool Mapped() const { return bytes_ != nullptr; }
  bool Covers(std::uint64_t offset, std::size_t count) const {
    return bytes_ && offset >= start_ && count <= size_ && offset - start_ <= size_ - count;
  }
  // Both false when the file was cut short under the mapping.
  bool CopyOut(std::uint64_t offset, std::span<std::uint8_t> into) const {
    return Guarded(into.data(), bytes_ + (offset - start_), into.size());
  }
  bool CopyIn(std::uint64_t offset, std::span<const std::uint8_t> from) {
    return Guarded(bytes_ + (offset - start_), from.data(), from.size());
  }
  // Every run under one guard, in their order: false when a run lies
  // outside the mapping (it and those after it not copied), or when the
  // file was cut short under the mapping.
  bool CopyOut(std::span<const ReadRun> runs) const;
  // The same for stores into the mapping, which the caller has measured
  // first: false when the file was cut short under it, with done counting
  // the runs copied whole.
  bool CopyIn(std::span<const WriteRun> runs, std::size_t& done);
  // Calls visit(context, at), at pointing at the file's byte offset, under
  // the guard: false when the file was cut short under it meanwhile. The
  // caller has measured the range it visits first.
  bool Visit(std::uint64_t offset, void (*visit)(void*, std::uint8_t*), void* context);
  bool Visit(std::uint64_t offset, void (*visit)(void*, const std::uint8_t*), void* context) const;
  // Writes what was stored out to the file; false with errno set on failure.
  bool Sync();
  // The same for [offset, offset + count) of the file only.
  bool Sync(std::uint64_t offset, std::uint64_t count);

private:
  bool Guarded(void* to, const void* from, std::size_t count) const;
  template <typename Copies>
  bool GuardedRuns(Copies&& copies) const;

  std::uint8_t* bytes_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
  std::size_t slot_ = 0;  // where the fault handler finds this mapping
};

}  // namespace dravik::detail
