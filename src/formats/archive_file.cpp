#include "formats/archive_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#endif

namespace dravik {

namespace {

// Large enough that a scan of a few thousand missions costs a few reads;
// reads at least this long skip the cache.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::uint64_t kBlockAlign = 4096;
// Archives up to this size are read through a mapping where the system has one.
[[maybe_unused]] constexpr std::uint64_t kMappedReadLimit = std::uint64_t{256} << 20;

const char* OperationText(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open: return "open";
    case FileOperation::OpenForWriting: return "open for writing";
    case FileOperation::ReadSize: return "read the size of";
    case FileOperation::Read: return "read";
    case FileOperation::Write: return "write to";
    case FileOperation::Save: return "save";
    case FileOperation::Close: return "close";
  }
  return "use";
}

std::string Summary(const FileFailure& f) {
  std::string text =
      std::string("cannot ") + OperationText(f.operation) + " \"" + PathText(f.path) + "\"";
  if (!f.systemReason.empty()) text += ": " + f.systemReason;
  return text;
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

FileErrorKind KindOf(DWORD code, FileOperation operation, const std::filesystem::path& path) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return FileErrorKind::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileErrorKind::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileErrorKind::NoSpace;
    case ERROR_WRITE_PROTECT: return FileErrorKind::ReadOnly;
    case ERROR_ACCESS_DENIED: {
      // Windows says "access denied" for folders and read-only files alike.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileErrorKind::IsFolder;
        if (operation == FileOperation::OpenForWriting && (attributes & FILE_ATTRIBUTE_READONLY))
          return FileErrorKind::ReadOnly;
      }
      return FileErrorKind::AccessDenied;
    }
    default: return FileErrorKind::Other;
  }
}

[[noreturn]] void ThrowSystem(FileOperation operation, const std::filesystem::path& path,
                              DWORD code) {
  throw FileError(operation, KindOf(code, operation, path), path, WindowsReason(code));
}

class SystemFile final : public FileHandle {
public:
  SystemFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
    const bool write = mode == OpenMode::ReadWrite;
    const FileOperation operation = write ? FileOperation::OpenForWriting : FileOperation::Open;
    // A scan lets others keep working with the archive; a switch keeps writers out.
    const DWORD share =
        write ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    handle_ = CreateFileW(path_.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ,
                          share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) ThrowSystem(operation, path_, GetLastError());
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      throw FileError(operation, FileErrorKind::NotRegularFile, path_, "not a regular file");
    }
  }
  ~SystemFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) ThrowSystem(FileOperation::ReadSize, path_, GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_, &info)) return {};
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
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
        ThrowSystem(FileOperation::Read, path_, code);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  // Positioned writes: a mapped view would need structured exception handling
  // to survive an in-page error, which MinGW does not offer.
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
        ThrowSystem(FileOperation::Write, path_, GetLastError());
      if (put == 0)
        throw FileError(FileOperation::Write, FileErrorKind::Other, path_, "nothing was written");
      done += put;
    }
  }

  void Flush() override {
    if (!FlushFileBuffers(handle_)) ThrowSystem(FileOperation::Save, path_, GetLastError());
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(h)) ThrowSystem(FileOperation::Close, path_, GetLastError());
  }

private:
  std::filesystem::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

#else  // POSIX

FileErrorKind KindOf(int code, FileOperation operation, const std::filesystem::path& path) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return FileErrorKind::NotFound;
    case EISDIR: return FileErrorKind::IsFolder;
    case EROFS: return FileErrorKind::ReadOnly;
    case EBUSY:
    case ETXTBSY: return FileErrorKind::InUse;
    case ENOSPC:
    case EDQUOT: return FileErrorKind::NoSpace;
    case EACCES:
    case EPERM: {
      if (operation != FileOperation::OpenForWriting) return FileErrorKind::AccessDenied;
      // An immutable file (EPERM), or one with no write permission at all, is read-only.
      struct stat info {};
      if (code == EPERM) return FileErrorKind::ReadOnly;
      if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return FileErrorKind::ReadOnly;
      return FileErrorKind::AccessDenied;
    }
    default: return FileErrorKind::Other;
  }
}

[[noreturn]] void ThrowSystem(FileOperation operation, const std::filesystem::path& path,
                              int code) {
  throw FileError(operation, KindOf(code, operation, path), path, std::strerror(code));
}

// Touching a shared mapping past the end of its file faults with SIGBUS,
// which another program can cause at any time by cutting the file short.
// Copies in and out of our mappings run under a guard that turns such a fault
// into a failed copy; any other SIGBUS goes to the handler that was there before.
struct CopyGuard {
  sigjmp_buf* jump = nullptr;
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
};
thread_local CopyGuard t_guard;
struct sigaction g_previousBusAction {};
int g_mappings = 0;  // the handler stays while any mapping lives

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
  if (t_guard.jump && at >= t_guard.begin && at < t_guard.end) siglongjmp(*t_guard.jump, 1);
  // Not ours: put the earlier handler back and let the fault happen again under it.
  static_cast<void>(context);
  sigaction(signal, &g_previousBusAction, nullptr);
}

// A shared mapping of [start, start + length) of an open file.
class Mapping {
public:
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { Unmap(); }

  // False when the system would not map it; the caller then uses positioned I/O.
  bool Map(int fd, std::uint64_t start, std::uint64_t length, bool writable) {
    Unmap();
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t from = start - start % page;
    const std::uint64_t size = length + (start - from);
    if (length == 0 || size > SIZE_MAX) return false;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(size),
                      writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                      static_cast<off_t>(from));
    if (at == MAP_FAILED) return false;
    if (g_mappings == 0) {
      struct sigaction action {};
      action.sa_sigaction = OnBusError;
      action.sa_flags =
          SA_SIGINFO | SA_NODEFER;  // SA_NODEFER: nothing stays blocked after the jump
      sigemptyset(&action.sa_mask);
      if (sigaction(SIGBUS, &action, &g_previousBusAction) != 0) {
        ::munmap(at, static_cast<std::size_t>(size));
        return false;
      }
    }
    ++g_mappings;
    bytes_ = static_cast<std::uint8_t*>(at);
    start_ = from;
    size_ = size;
    return true;
  }

  void Unmap() {
    if (!bytes_) return;
    ::munmap(bytes_, static_cast<std::size_t>(size_));
    if (--g_mappings == 0) sigaction(SIGBUS, &g_previousBusAction, nullptr);
    bytes_ = nullptr;
    start_ = size_ = 0;
  }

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
  // Writes what was stored out to the file; false with errno set on failure.
  bool Sync() { return ::msync(bytes_, static_cast<std::size_t>(size_), MS_SYNC) == 0; }
  bool Mapped() const { return bytes_ != nullptr; }

private:
  bool Guarded(void* to, const void* from, std::size_t count) const {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
      t_guard = {};
      return false;
    }
    t_guard = {&jump, bytes_, bytes_ + size_};
    // The handler reads t_guard: keep the compiler from moving these stores past the copy.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard.jump = nullptr;
    return true;
  }

  std::uint8_t* bytes_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
};

class SystemFile final : public FileHandle {
public:
  SystemFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
    const bool write = mode == OpenMode::ReadWrite;
    const FileOperation operation = write ? FileOperation::OpenForWriting : FileOperation::Open;
    // Non-blocking so that a FIFO at the path cannot hang us before the type check.
    do {
      fd_ = ::open(path_.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowSystem(operation, path_, errno);
    if (::fstat(fd_, &info_) != 0) Abandon(operation, errno);
    if (S_ISDIR(info_.st_mode)) Abandon(operation, EISDIR);
    if (!S_ISREG(info_.st_mode)) {
      CloseQuietly();
      throw FileError(operation, FileErrorKind::NotRegularFile, path_, "not a regular file");
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) Abandon(operation, errno);
    // The scan reads a few bytes here and there: from a mapping that costs
    // a copy, where each read of the file would cost a system call. Not for a
    // huge file, whose mapped pages would all count as our memory, nor for a
    // switch, which reads little.
    if (!write && static_cast<std::uint64_t>(info_.st_size) <= kMappedReadLimit)
      view_.Map(fd_, 0, static_cast<std::uint64_t>(info_.st_size), false);
  }
  ~SystemFile() override {
    patches_.Unmap();
    view_.Unmap();
    CloseQuietly();
  }

  bool CheapSmallReads() override { return view_.Mapped(); }

  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) ThrowSystem(FileOperation::ReadSize, path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  FileIdentity Identity() override {
    return {static_cast<std::uint64_t>(info_.st_dev), static_cast<std::uint64_t>(info_.st_ino),
            true};
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Past the mapping, or cut short under it: the file itself says how much is left.
    if (view_.Covers(offset, buffer.size()) && view_.CopyOut(offset, buffer)) return buffer.size();
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowSystem(FileOperation::Read, path_, errno);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  // Many tiny patches cost a system call each; stores into a shared mapping
  // of their range cost almost nothing, and Flush writes them out at once.
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    if (end > begin) patches_.Map(fd_, begin, end - begin, true);  // else positioned writes
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (patches_.Covers(offset, bytes.size())) {
      if (!patches_.CopyIn(offset, bytes))
        throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                        "the file was cut short while it was being written");
      return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowSystem(FileOperation::Write, path_, errno);
      }
      if (put == 0)
        throw FileError(FileOperation::Write, FileErrorKind::Other, path_, "nothing was written");
      done += static_cast<std::size_t>(put);
    }
  }

  void Flush() override {
    if (patches_.Mapped()) {
      const bool synced = patches_.Sync();
      const int code = errno;
      patches_.Unmap();
      if (!synced) ThrowSystem(FileOperation::Save, path_, code);
    }
    if (::fsync(fd_) != 0) ThrowSystem(FileOperation::Save, path_, errno);
  }

  bool TryLock() override {
    // An advisory lock of the open file: it goes with the descriptor, so it
    // also keeps out a second switch in this process.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      ThrowSystem(FileOperation::OpenForWriting, path_, errno);
    }
    return true;
  }

  void Close() override {
    patches_.Unmap();
    view_.Unmap();
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) ThrowSystem(FileOperation::Close, path_, errno);
  }

private:
  [[noreturn]] void Abandon(FileOperation operation, int code) {
    CloseQuietly();
    ThrowSystem(operation, path_, code);
  }

  void CloseQuietly() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  std::filesystem::path path_;
  int fd_ = -1;
  struct stat info_ {};
  Mapping view_;     // the whole file as it was opened, for reading
  Mapping patches_;  // the range PrepareWrites named, for writing
};

#endif

}  // namespace

FileError::FileError(FileFailure failure)
    : std::runtime_error(Summary(failure)), failure_(std::move(failure)) {}

FileError::FileError(FileOperation operation, FileErrorKind kind, std::filesystem::path path,
                     std::string systemReason)
    : FileError(FileFailure{operation, kind, std::move(path), std::move(systemReason)}) {}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<SystemFile>(path, mode);
}

ArchiveFile::ArchiveFile(const std::filesystem::path& path, OpenMode mode, const FileOpener& opener)
    : path_(path), handle_((opener ? opener : FileOpener(OpenSystemFile))(path, mode)) {
  if (!handle_)
    throw FileError(
        mode == OpenMode::ReadWrite ? FileOperation::OpenForWriting : FileOperation::Open,
        FileErrorKind::Other, path, "no file");
  length_ = handle_->Size();
  identity_ = handle_->Identity();
  direct_ = handle_->CheapSmallReads();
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

void ArchiveFile::Fail(FileOperation operation, const char* why) const {
  throw FileError(operation, FileErrorKind::Other, path_, why);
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

void ArchiveFile::ReadDirect(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  // Anything still cached from a write is already in the file, so the file is current.
  const std::size_t got = handle_->ReadAt(offset, buffer);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), std::uint8_t{0});
}

void ArchiveFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (!handle_) Fail(FileOperation::Read, "the file is closed");
  if (direct_) {
    const std::uint64_t inFile =
        offset < length_ ? std::min<std::uint64_t>(buffer.size(), length_ - offset) : 0;
    ReadDirect(offset, buffer.first(static_cast<std::size_t>(inFile)));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(inFile), buffer.end(), std::uint8_t{0});
    return;
  }
  // The usual case: a field inside a block already held.
  for (Block& block : blocks_) {
    if (block.valid && offset >= block.start && offset - block.start < block.size &&
        buffer.size() <= block.size - (offset - block.start)) {
      block.lastUse = ++useClock_;
      std::memcpy(buffer.data(), block.data.get() + (offset - block.start), buffer.size());
      return;
    }
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::uint64_t at = offset + done;
    if (at >= length_ || at < offset) {  // past the end, or past 2^64
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), std::uint8_t{0});
      return;
    }
    const std::size_t left = buffer.size() - done;
    if (left >= kBlockSize) {
      const std::size_t inFile =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, length_ - at));
      ReadDirect(at, buffer.subspan(done, inFile));
      done += inFile;
      continue;
    }
    const Block& block = Fetch(at);
    const std::size_t from = static_cast<std::size_t>(at - block.start);
    const std::size_t count = std::min(left, block.size - from);
    std::memcpy(buffer.data() + done, block.data.get() + from, count);
    done += count;
  }
}

void ArchiveFile::PrepareWrites(std::uint64_t begin, std::uint64_t end) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  handle_->PrepareWrites(begin, std::min(end, length_));
}

void ArchiveFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!handle_) Fail(FileOperation::Write, "the file is closed");
  if (bytes.empty()) return;
  if (offset > length_ || bytes.size() > length_ - offset)
    throw FileError(FileOperation::Write, FileErrorKind::WouldGrow, path_,
                    "the write would reach past the end of the file");
  // Marked before the call: a failed write may still have changed the file.
  written_ = true;
  try {
    handle_->WriteAt(offset, bytes);
  } catch (...) {
    for (Block& block : blocks_) block.valid = false;
    throw;
  }
  const std::uint64_t end = offset + bytes.size();
  for (Block& block : blocks_) {
    if (!block.valid) continue;
    const std::uint64_t lo = std::max(offset, block.start);
    const std::uint64_t hi = std::min(end, block.start + block.size);
    if (lo < hi)
      std::memcpy(block.data.get() + (lo - block.start), bytes.data() + (lo - offset),
                  static_cast<std::size_t>(hi - lo));
  }
}

void ArchiveFile::Flush() {
  if (!handle_) Fail(FileOperation::Save, "the file is closed");
  if (!written_) return;
  handle_->Flush();
  written_ = false;
}

bool ArchiveFile::TryLock() {
  if (!handle_) Fail(FileOperation::OpenForWriting, "the file is closed");
  return handle_->TryLock();
}

void ArchiveFile::Close() {
  if (!handle_) return;
  std::unique_ptr<FileHandle> handle = std::move(handle_);
  if (written_) handle->Flush();  // on failure the handle's destructor still closes it
  handle->Close();
}

}  // namespace dravik
