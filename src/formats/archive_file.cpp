#include "formats/archive_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dravik {

namespace {

constexpr std::size_t kBlockSize = 4096;
constexpr std::uint64_t kBlockAlign = 512;

std::string ComposeMessage(const std::string& action, const std::filesystem::path& path,
                           const std::string& reason) {
  return action + " \"" + PathText(path) + "\": " + reason;
}

#ifdef _WIN32

std::string WindowsReason(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

class SystemFile final : public FileHandle {
public:
  SystemFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
    const bool write = mode == OpenMode::ReadWrite;
    // A scan lets others keep working with the archive; a switch keeps writers out.
    const DWORD share = write ? FILE_SHARE_READ
                              : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    handle_ = CreateFileW(path_.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ,
                          share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
      throw FileError(write ? "Cannot open for writing" : "Cannot open", path_,
                      WindowsReason(GetLastError()));
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      throw FileError("Cannot open", path_, "not a regular file");
    }
  }
  ~SystemFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size))
      throw FileError("Cannot read the size of", path_, WindowsReason(GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED at{};
      const std::uint64_t where = offset + done;
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
      if (!ReadFile(handle_, buffer.data() + done, want, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        throw FileError("Cannot read", path_, WindowsReason(code));
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      OVERLAPPED at{};
      const std::uint64_t where = offset + done;
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(handle_, bytes.data() + done, want, &put, &at))
        throw FileError("Cannot write to", path_, WindowsReason(GetLastError()));
      if (put == 0) throw FileError("Cannot write to", path_, "nothing was written");
      done += put;
    }
  }

  void Flush() override {
    if (!FlushFileBuffers(handle_))
      throw FileError("Cannot save", path_, WindowsReason(GetLastError()));
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(h)) throw FileError("Cannot close", path_, WindowsReason(GetLastError()));
  }

private:
  std::filesystem::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#else  // POSIX

std::string PosixReason(int code) { return std::strerror(code); }

class SystemFile final : public FileHandle {
public:
  SystemFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
    const bool write = mode == OpenMode::ReadWrite;
    const char* action = write ? "Cannot open for writing" : "Cannot open";
    // Non-blocking so that a FIFO at the path cannot hang us before the type check.
    do {
      fd_ = ::open(path_.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw FileError(action, path_, PosixReason(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int code = errno;
      CloseQuietly();
      throw FileError(action, path_, PosixReason(code));
    }
    if (S_ISDIR(info.st_mode)) {
      CloseQuietly();
      throw FileError(action, path_, PosixReason(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
      CloseQuietly();
      throw FileError(action, path_, "not a regular file");
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int code = errno;
      CloseQuietly();
      throw FileError(action, path_, PosixReason(code));
    }
  }
  ~SystemFile() override { CloseQuietly(); }

  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
      throw FileError("Cannot read the size of", path_, PosixReason(errno));
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw FileError("Cannot read", path_, PosixReason(errno));
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw FileError("Cannot write to", path_, PosixReason(errno));
      }
      if (put == 0) throw FileError("Cannot write to", path_, "nothing was written");
      done += static_cast<std::size_t>(put);
    }
  }

  void Flush() override {
    if (::fsync(fd_) != 0) throw FileError("Cannot save", path_, PosixReason(errno));
  }

  void Close() override {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
      throw FileError("Cannot close", path_, PosixReason(errno));
  }

private:
  void CloseQuietly() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  std::filesystem::path path_;
  int fd_ = -1;
};

#endif

}  // namespace

FileError::FileError(std::string action, std::filesystem::path path, std::string reason)
    : std::runtime_error(ComposeMessage(action, path, reason)),
      action_(std::move(action)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<SystemFile>(path, mode);
}

ArchiveFile::ArchiveFile(const std::filesystem::path& path, OpenMode mode, const FileOpener& opener)
    : path_(path), handle_((opener ? opener : FileOpener(OpenSystemFile))(path, mode)) {
  if (!handle_) throw FileError("Cannot open", path, "no file");
  length_ = handle_->Size();
  for (Block& block : blocks_) block.data = std::make_unique<std::uint8_t[]>(kBlockSize);
}

ArchiveFile::~ArchiveFile() {
  if (!handle_) return;
  try {
    handle_->Close();
  } catch (const FileError&) {
    // Only reached when an earlier failure is already being reported.
  }
}

ArchiveFile::Block& ArchiveFile::Fetch(std::uint64_t offset) {
  for (Block& block : blocks_) {
    if (block.valid && offset >= block.start && offset - block.start < block.size) {
      block.lastUse = ++useClock_;
      return block;
    }
  }
  Block& victim = blocks_[0].lastUse <= blocks_[1].lastUse ? blocks_[0] : blocks_[1];
  victim.valid = false;
  victim.start = offset - offset % kBlockAlign;
  const std::uint64_t available = length_ - victim.start;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, available));
  const std::size_t got = handle_->ReadAt(victim.start, std::span(victim.data.get(), want));
  // A file that shrank under us reads as zeros past its new end, like any end of file.
  std::fill(victim.data.get() + got, victim.data.get() + want, std::uint8_t{0});
  victim.size = want;
  victim.valid = true;
  victim.lastUse = ++useClock_;
  return victim;
}

void ArchiveFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (!handle_) throw FileError("Cannot read", path_, "the file is closed");
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::uint64_t at = offset + done;
    if (at >= length_ || at < offset) {  // past the end, or past 2^64
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
      return;
    }
    const Block& block = Fetch(at);
    const std::size_t from = static_cast<std::size_t>(at - block.start);
    const std::size_t count = std::min(buffer.size() - done, block.size - from);
    std::memcpy(buffer.data() + done, block.data.get() + from, count);
    done += count;
  }
}

void ArchiveFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!handle_) throw FileError("Cannot write to", path_, "the file is closed");
  if (bytes.empty()) return;
  // Marked before the call: a failed write may still have changed the file.
  written_ = true;
  try {
    handle_->WriteAt(offset, bytes);
  } catch (...) {
    for (Block& block : blocks_) block.valid = false;
    throw;
  }
  const std::uint64_t end = offset + bytes.size();
  if (end > length_) {
    length_ = end;
    for (Block& block : blocks_) block.valid = false;
    return;
  }
  for (Block& block : blocks_) {
    if (!block.valid) continue;
    const std::uint64_t lo = std::max(offset, block.start);
    const std::uint64_t hi = std::min(end, block.start + block.size);
    if (lo < hi)
      std::memcpy(block.data.get() + (lo - block.start), bytes.data() + (lo - offset),
                  static_cast<std::size_t>(hi - lo));
  }
}

void ArchiveFile::Close() {
  if (!handle_) return;
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  if (written_) handle->Flush();  // on failure the handle's destructor still closes it
  handle->Close();
}

}  // namespace dravik
