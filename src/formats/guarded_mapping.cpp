#include "formats/guarded_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace dravik::detail {

namespace {

// The live mappings, for the fault handler, which may take no lock. A slot
// is free while its begin is 0 and taken but not yet usable while it is
// kTaken; end is written before begin is published.
constexpr std::uintptr_t kTaken = 1;
struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free,
              "the fault handler reads the table without locks");
Slot g_slots[kMaxGuardedMappings];

constexpr std::size_t kNoSlot = kMaxGuardedMappings;

std::size_t TakeSlot() {
  for (std::size_t i = 0; i < kMaxGuardedMappings; ++i) {
    std::uintptr_t expected = 0;
    if (g_slots[i].begin.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel))
      return i;
  }
  return kNoSlot;
}

void Publish(std::size_t slot, std::uintptr_t begin, std::uintptr_t end) {
  g_slots[slot].end.store(end, std::memory_order_relaxed);
  g_slots[slot].begin.store(begin, std::memory_order_release);
}

void FreeSlot(std::size_t slot) { g_slots[slot].begin.store(0, std::memory_order_release); }

bool InSlot(std::size_t slot, std::uintptr_t at) {
  if (slot >= kMaxGuardedMappings) return false;
  const std::uintptr_t begin = g_slots[slot].begin.load(std::memory_order_acquire);
  return begin > kTaken && at >= begin && at < g_slots[slot].end.load(std::memory_order_relaxed);
}

// The copy this thread is making, if any: where to jump when it faults and
// which mapping it touches. Initial-exec, so that the handler reaches it
// without a call that might allocate.
struct CopyGuard {
  sigjmp_buf* jump = nullptr;
  std::size_t slot = kNoSlot;
};
[[gnu::tls_model("initial-exec")]] thread_local CopyGuard t_guard;

// What handled SIGBUS before us; written once, before our handler goes in.
struct sigaction g_previous {};

void EndByDefault(int signal, bool fault) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // A fault repeats when the handler returns, now under the default; a
  // signal that was sent has to be sent again. (SA_NODEFER: it is not blocked here.)
  if (!fault) raise(signal);
}

void PassOn(int signal, siginfo_t* info, void* context) {
  const bool fault = info != nullptr && info->si_code > 0;
  // As the system reads a disposition: SIG_DFL and SIG_IGN whatever the flags say.
  const auto handler = g_previous.sa_handler;
  if (handler == SIG_IGN && !fault) {
    // Ignored, as before. A fault cannot be ignored: returning would only repeat it.
  } else if (handler == SIG_DFL || handler == SIG_IGN) {
    EndByDefault(signal, fault);
  } else if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    g_previous.sa_sigaction(signal, info, context);
  } else {
    handler(signal);
  }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // A SIGBUS sent by kill or raise (si_code <= 0) carries no fault address;
  // only a fault inside the mapping this thread is copying is ours.
  if (info != nullptr && info->si_code > 0 && t_guard.jump != nullptr &&
      InSlot(t_guard.slot, reinterpret_cast<std::uintptr_t>(info->si_addr)))
    siglongjmp(*t_guard.jump, 1);
  PassOn(signal, info, context);
  errno = savedErrno;
}

// Once for the process, and never taken out again: a handler that comes and
// goes with the mappings races with other threads' mappings and with any
// handler installed after it.
bool InstallGuard() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    if (sigaction(SIGBUS, nullptr, &g_previous) != 0) return;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER: nothing stays blocked after the jump out of the handler.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, nullptr) == 0;
  });
  return installed;
}

}  // namespace

bool GuardedMapping::Map(int fd, std::uint64_t start, std::uint64_t length, bool writable) {
  Unmap();
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = start - start % page;
  if (length == 0 || length > SIZE_MAX - (start - from) || !InstallGuard()) return false;
  const std::uint64_t size = length + (start - from);
  const std::size_t slot = TakeSlot();
  if (slot == kNoSlot) return false;
  void* at =
      ::mmap(nullptr, static_cast<std::size_t>(size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
             MAP_SHARED, fd, static_cast<off_t>(from));
  if (at == MAP_FAILED) {
    FreeSlot(slot);
    return false;
  }
  bytes_ = static_cast<std::uint8_t*>(at);
  start_ = from;
  size_ = size;
  slot_ = slot;
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  Publish(slot, begin, begin + static_cast<std::uintptr_t>(size));
  return true;
}

void GuardedMapping::Unmap() {
  if (!bytes_) return;
  // Out of the table first: once unmapped, the addresses may belong to someone else.
  FreeSlot(slot_);
  ::munmap(bytes_, static_cast<std::size_t>(size_));
  bytes_ = nullptr;
  start_ = size_ = 0;
}

bool GuardedMapping::Sync() {
  return ::msync(bytes_, static_cast<std::size_t>(size_), MS_SYNC) == 0;
}

bool GuardedMapping::Sync(std::uint64_t offset, std::uint64_t count) {
  // msync takes a page-aligned start.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = (offset - start_) - (offset - start_) % page;
  const std::uint64_t to = std::min(offset - start_ + count, size_);
  return ::msync(bytes_ + from, static_cast<std::size_t>(to - from), MS_SYNC) == 0;
}

namespace {

// The runs of a batch are a few bytes each, a scan's a mission header of 128:
// copies of a size known here are a few moves, where a call of memcpy would
// cost more than the copy.
// Always inline: as a call of its own it would cost what it saves.
[[gnu::always_inline]] inline void CopyRun(std::uint8_t* to, const std::uint8_t* from,
                                           std::size_t count) {
  switch (count) {
    case 2: std::memcpy(to, from, 2); break;
    case 3: std::memcpy(to, from, 3); break;
    case 6: std::memcpy(to, from, 6); break;
    case 128: std::memcpy(to, from, 128); break;
    default: std::memcpy(to, from, count);
  }
}

}  // namespace

// One jump buffer for many copies: setting it costs as much as a small copy.
// copies() holds nothing that a jump out of it would have to destroy.
template <typename Copies>
bool GuardedMapping::GuardedRuns(Copies&& copies) const {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    t_guard = {};
    return false;
  }
  t_guard = {&jump, slot_};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bool whole = true;
  try {
    if constexpr (std::is_same_v<decltype(copies()), bool>)
      whole = copies();
    else
      copies();
  } catch (...) {
    // A visit that throws (out of memory, say) must not leave this frame's
    // jump in place for a later fault.
    t_guard = {};
    throw;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard.jump = nullptr;
  return whole;
}

bool GuardedMapping::CopyOut(std::span<const ReadRun> runs) const {
  // Each run is measured as it comes, not in a pass of its own first: a
  // caller that is told false reads every run again its other way.
  return GuardedRuns([&] {
    // A scan's runs are headers far apart, each a miss of the cache: the
    // bytes of a run some way ahead are asked for while this one is copied,
    // so that the misses overlap instead of following one another. A
    // prefetch never faults, even where the file was cut short.
    constexpr std::size_t kAhead = 8;
    // A batch's runs are a few bytes of headers it has just read or written,
    // in the cache already: nothing to ask for ahead.
    const bool headers = !runs.empty() && runs.front().into.size() >= 64;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (headers && i + kAhead < runs.size()) {
        const ReadRun& later = runs[i + kAhead];
        if (Covers(later.offset, later.into.size())) {
          const std::uint8_t* from = bytes_ + (later.offset - start_);
          __builtin_prefetch(from);
          if (later.into.size() > 64) __builtin_prefetch(from + later.into.size() - 1);
        }
      }
      const ReadRun& run = runs[i];
      if (!Covers(run.offset, run.into.size())) return false;
      CopyRun(run.into.data(), bytes_ + (run.offset - start_), run.into.size());
    }
    return true;
  });
}

bool GuardedMapping::CopyIn(std::span<const WriteRun> runs, std::size_t& done) {
  // Counted in memory, which the jump out of a fault leaves as it was.
  volatile std::size_t copied = 0;
  const bool whole = GuardedRuns([&] {
    for (const WriteRun& run : runs) {
      CopyRun(bytes_ + (run.offset - start_), run.bytes.data(), run.bytes.size());
      std::atomic_signal_fence(std::memory_order_seq_cst);  // counted only once made
      copied = copied + 1;
    }
  });
  done += copied;
  return whole;
}

bool GuardedMapping::Visit(std::uint64_t offset, void (*visit)(void*, std::uint8_t*),
                           void* context) {
  return GuardedRuns([&] { visit(context, bytes_ + (offset - start_)); });
}

bool GuardedMapping::Visit(std::uint64_t offset, void (*visit)(void*, const std::uint8_t*),
                           void* context) const {
  return GuardedRuns([&] { visit(context, bytes_ + (offset - start_)); });
}

bool GuardedMapping::Guarded(void* to, const void* from, std::size_t count) const {
  return GuardedRuns([&] { std::memcpy(to, from, count); });
}

}  // namespace dravik::detail
