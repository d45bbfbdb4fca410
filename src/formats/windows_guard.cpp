// A fault in a mapped view of a file turned into a failed copy. MinGW has no
// __try, so a vectored handler resumes the thread at a context captured just
// before the copy, as the system resumes one after any handled exception.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "formats/windows_guard.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace dravik::detail {

namespace {

struct Guard {
  CONTEXT resume;
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  volatile bool faulted = false;
};

thread_local Guard* t_guard = nullptr;

LONG CALLBACK OnFault(EXCEPTION_POINTERS* info) {
  Guard* guard = t_guard;
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (!guard || record->NumberParameters < 2 ||
      (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
       record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION))
    return EXCEPTION_CONTINUE_SEARCH;
  const auto at = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  if (at < guard->begin || at >= guard->end) return EXCEPTION_CONTINUE_SEARCH;
  t_guard = nullptr;
  guard->faulted = true;
  *info->ContextRecord = guard->resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool Installed() {
  static const bool installed = AddVectoredExceptionHandler(1, OnFault) != nullptr;
  return installed;
}

}  // namespace

__attribute__((noinline)) bool GuardedStore(std::uint8_t* to, const std::uint8_t* from,
                                            std::size_t count, const std::uint8_t* begin,
                                            const std::uint8_t* end) {
  if (!Installed()) return false;
  alignas(16) Guard guard;
  guard.begin = reinterpret_cast<std::uintptr_t>(begin);
  guard.end = reinterpret_cast<std::uintptr_t>(end);
  RtlCaptureContext(&guard.resume);
  // A fault resumes here, with faulted set.
  if (guard.faulted) return false;
  // The fences keep the compiler from dropping or moving the guard's stores
  // around the copy, which it sees no reader of.
  t_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

}  // namespace dravik::detail
