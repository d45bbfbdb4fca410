#include "cli/text_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

#include "formats/archive_file.h"

namespace dravik::cli {

namespace {

// Lines gathered before they go out: a list of thousands of missions costs
// a few writes, not one per line.
constexpr std::size_t kBlock = 1 << 16;

std::string ErrnoReason(int error) { return std::strerror(error); }

}  // namespace

void KeepRunningOnClosedPipes() {
#ifndef _WIN32
  // With the signal ignored, write fails with EPIPE instead, which Write turns into Closed. The
  // setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void KeepRunningPastFileSizeLimit() {
#ifndef _WIN32
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG and is
  // said as "cannot write", instead of the tool dying halfway through a journal.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

StdStream::StdStream(Which which) : which_(which) {}

void StdStream::Put(std::string_view text) {
  if (state_ != State::Open) return;
  queued_ += text;
  // Checked after the append, so text is not cut at the block size: 65,000 queued bytes plus 1,000
  // more go out as 66,000 together.
  if (queued_.size() >= kBlock) Flush();
}

void StdStream::Flush() {
  if (state_ == State::Open && !queued_.empty()) Write(queued_);
  // Cleared on failure too: part of the text may already be out, and a second try would print it
  // twice.
  queued_.clear();
}

void StdStream::Write(std::string_view text) {
#ifdef _WIN32
  const HANDLE handle =
      GetStdHandle(which_ == Which::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    state_ = State::Closed;  // started without the stream: nobody reads it
    return;
  }
  while (!text.empty()) {
    // Small enough for any console.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 15));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) {
      const DWORD code = GetLastError();
      // A reader that went away: an anonymous pipe says "no data" or "broken";
      // a named one, and a POSIX pipe under Wine, says "not connected".
      if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
        state_ = State::Closed;
      } else {
        state_ = State::Failed;
        reason_ = WindowsErrorText(code);
      }
      return;
    }
    text.remove_prefix(written);
  }
#else
  const int fd = which_ == Which::Output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // Interrupted before any byte was taken, so the same text is tried again.
      if (errno == EINTR) continue;
      // EBADF means the program was started without this stream, the counterpart of the missing
      // handle on Windows.
      if (errno == EPIPE || errno == EBADF) {
        state_ = State::Closed;
      } else {
        state_ = State::Failed;
        reason_ = ErrnoReason(errno);
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
#endif
}

ReadOutcome ReadAtMost(const std::filesystem::path& path, std::size_t limit) {
  ReadOutcome outcome;
  const bool standardInput = path == "-";
#ifdef _WIN32
  const int fd = standardInput ? 0 : _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  // Text mode would turn CR LF into LF and stop at a Ctrl+Z byte, so the bytes would differ from
  // those of a file opened by path.
  if (standardInput) _setmode(0, _O_BINARY);
#else
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) {
    outcome.failure = ErrnoReason(errno);
    return outcome;
  }
  constexpr std::size_t kChunk = 1 << 16;
  while (outcome.bytes.size() < limit) {
    const std::size_t have = outcome.bytes.size();
    // Never asks past limit: with a limit of 100,000, a full first read of 65,536 leaves 34,464 to
    // ask for.
    const std::size_t want = std::min(kChunk, limit - have);
    outcome.bytes.resize(have + want);
#ifdef _WIN32
    const int got = _read(fd, outcome.bytes.data() + have, static_cast<unsigned>(want));
#else
    const ssize_t got = ::read(fd, outcome.bytes.data() + have, want);
#endif
    if (got < 0) {
      // Saved first, since later calls may change errno.
      const int error = errno;
      outcome.bytes.resize(have);
#ifndef _WIN32
      if (error == EINTR) continue;
#endif
      outcome.failure = ErrnoReason(error);
      break;
    }
    outcome.bytes.resize(have + static_cast<std::size_t>(got));
    // A short read is no end, as pipes give what they have; only zero bytes end the input.
    if (got == 0) break;
  }
  if (!standardInput) {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
  }
  // A failure midway discards what was read, so a caller never gets part of a file as if it were
  // whole.
  if (outcome.failure) outcome.bytes.clear();
  return outcome;
}

}  // namespace dravik::cli
