// The file operations on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "formats/archive_file.h"
#include "formats/windows_guard.h"

namespace dravik {

// Gives the system's message for a code as UTF-8, or "error 1234" when the system has no text for
// that number. FormatMessageW allocates the text itself, so it is copied and then released with
// LocalFree.
std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  // The first call only measures. Because the length is passed explicitly, no terminating NUL is
  // counted, and the string gets exactly the bytes of the text.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return utf8;
}

namespace {

// Each ReadFile and WriteFile is a system call (and, under Wine, a trip to its
// server): runs this close share one read of the bytes between them, up to
// this much at a time.
constexpr std::uint64_t kReadGap = 16 * 1024;
constexpr std::uint64_t kReadSpan = 1024 * 1024;

// Sorts a system error into the kinds the callers tell apart. Only "access denied" needs the path
// and the operation: the same read-only file is ReadOnly when opened for writing but AccessDenied
// otherwise.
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

// The code is passed by value because KindOf may call GetFileAttributesW, which can replace the
// thread's last error before the message is made.
[[noreturn]] void ThrowSystem(FileOperation operation, const std::filesystem::path& path,
                              DWORD code) {
  throw FileError(operation, KindOf(code, operation, path), path, WindowsErrorText(code));
}

// Whether another program has the file open for writing now, as a switch
// holds it: an open that lets nobody else write fails only then. One that
// succeeds means the holder only reads, with writes denied: the game.
bool WriterHolds(const std::filesystem::path& path) {
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

class WindowsFile final : public FileHandle {
public:
  WindowsFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
    const bool write = mode == OpenMode::ReadWrite;
    writable_ = write;
    const FileOperation operation = write ? FileOperation::OpenForWriting : FileOperation::Open;
    // A scan lets others keep working with the archive; a switch keeps writers out.
    const DWORD share =
        write ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    // Refused by a holder that writes nothing (the game) a few times running,
    // and not by one that just closed, or by another switch's own look at
    // the share modes: only then is it held open, not a switch to wait for.
    for (int tries = 0;; ++tries) {
      handle_ = CreateFileW(path_.c_str(), write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ,
                            share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) break;
      const DWORD code = GetLastError();
      if (!write || code != ERROR_SHARING_VIOLATION || WriterHolds(path_))
        ThrowSystem(operation, path_, code);
      if (tries == 4)
        throw FileError(operation, FileErrorKind::HeldOpen, path_, WindowsErrorText(code));
      Sleep(10);
    }
    if (GetFileType(handle_) != FILE_TYPE_DISK) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
      throw FileError(operation, FileErrorKind::NotRegularFile, path_, "not a regular file");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
      const DWORD code = GetLastError();
      CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
      ThrowSystem(FileOperation::ReadSize, path_, code);
    }
    opened_ = static_cast<std::uint64_t>(size.QuadPart);
  }
  ~WindowsFile() override {
    Unmap();
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  // Asks the system each time, so the result can differ from opened_ once another program has
  // changed the file.
  std::uint64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) ThrowSystem(FileOperation::ReadSize, path_, GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  // A switch holds the archive open for writing; a reader's open tells that
  // from the share modes alone, taking nothing.
  bool HeldByAnother() override { return WriterHolds(path_); }

  // The two halves of the file index join into one 64-bit number: high 1 and low 2 give
  // 0x100000002. If the query fails, a default FileIdentity is returned instead of an exception.
  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_, &info)) return {};
    // No birth: the volume's serial number is written on the volume itself
    // and survives mounting it again, while a creation time does not tell a
    // copy (file tunneling gives a new file the old one's; Wine takes it from
    // the time of the last change).
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
  }

  // The path's time comes in whole seconds here; the handle's in 100 ns,
  // so that a write in the same second as a window's look still shows.
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    FILETIME written{};
    if (!GetFileTime(handle_, nullptr, nullptr, &written)) return std::nullopt;
    // 100 ns since 1601, counted from 1970 so that nanoseconds fit.
    constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
    const auto ticks = static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) |
                                                 written.dwLowDateTime);
    return std::filesystem::file_time_type(
        std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
            std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(ticks -
                                                                          kFrom1601To1970)));
  }

  // Reads until the buffer is full or the file ends, and returns the bytes obtained; a short count
  // means the end was reached, while other failures throw.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED at{};
      const std::uint64_t where = offset + done;
      // The 64-bit position is split into two 32-bit halves: 0x100000010 becomes OffsetHigh 1 and
      // Offset 0x10.
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      DWORD got = 0;
      // ReadFile takes a 32-bit count, so larger buffers are read in pieces of at most 1 GiB.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
      if (!ReadFile(handle_, buffer.data() + done, want, &got, &at)) {
        const DWORD code = GetLastError();
        // A positioned read that starts at or past the end may fail with this code instead of
        // returning zero bytes; both mean the end.
        if (code == ERROR_HANDLE_EOF) break;
        ThrowSystem(FileOperation::Read, path_, code);
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  // Runs in ascending order close together are read as one span: the
  // fields of a header, and the headers of missions side by side.
  void ReadRuns(std::span<const ReadRun> runs) override {
    ReadJoinedRuns(runs, kReadGap, kReadSpan, span_);
  }

  // Many tiny patches cost a system call each (and, under Wine, a trip to
  // its server); stores into a view of their range cost almost nothing, and
  // Flush writes them out at once. The share mode a batch opens with lets no
  // other program write the file or cut it short while the view is there.
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    Unmap();
    if (!writable_ || end <= begin || end > opened_) return;  // positioned writes, then
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::uint64_t start = begin - begin % system.dwAllocationGranularity;
    mapping_ = CreateFileMappingW(handle_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start & 0xFFFFFFFFu),
                               static_cast<SIZE_T>(end - start));
    if (!view) {
      Unmap();
      return;
    }
    view_ = static_cast<std::uint8_t*>(view);
    viewStart_ = start;
    viewEnd_ = end;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (InView(offset, bytes.size())) {
      Store(offset, bytes);
      return;
    }
    // A write past the end would lengthen the file, so it is measured against
    // the length the file has now, not the one it was opened with.
    CheckFits(offset, bytes.size());
    Write(offset, bytes);
  }

  // Each run its own store or write, of its bytes alone; outside the view the
  // length is asked once, since the share mode keeps other writers out.
  void WriteRuns(std::span<const WriteRun> runs, std::size_t& done) override {
    bool first = true;
    for (const WriteRun& run : runs) {
      if (InView(run.offset, run.bytes.size())) {
        Store(run.offset, run.bytes);
      } else if (first) {
        CheckFits(run.offset, run.bytes.size());
        first = false;
        Write(run.offset, run.bytes);
      } else if (run.offset > opened_ || run.bytes.size() > opened_ - run.offset) {
        throw FileError(FileOperation::Write, FileErrorKind::WouldGrow, path_,
                        "the write would reach past the end of the file");
      } else {
        Write(run.offset, run.bytes);
      }
      ++done;
    }
  }

  void Flush() override {
    // The view's pages, then the file's own buffers and its times.
    if (view_ && !FlushViewOfFile(view_, 0)) ThrowSystem(FileOperation::Save, path_, GetLastError());
    if (!FlushFileBuffers(handle_)) ThrowSystem(FileOperation::Save, path_, GetLastError());
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    Unmap();
    HANDLE h = std::exchange(handle_, INVALID_HANDLE_VALUE);
    if (!CloseHandle(h)) ThrowSystem(FileOperation::Close, path_, GetLastError());
  }

private:
  bool InView(std::uint64_t offset, std::size_t count) const {
    return view_ && offset >= viewStart_ && offset <= viewEnd_ && count <= viewEnd_ - offset;
  }

  void Store(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::uint8_t* to = view_ + (offset - viewStart_);
    if (!detail::GuardedStore(to, bytes.data(), bytes.size(), view_,
                              view_ + (viewEnd_ - viewStart_)))
      throw FileError(FileOperation::Write, FileErrorKind::Other, path_,
                      "the system could not bring in the part of the file to be written");
  }

  void Unmap() {
    if (view_) UnmapViewOfFile(std::exchange(view_, nullptr));
    if (mapping_) CloseHandle(std::exchange(mapping_, nullptr));
  }

  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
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

  // Past the length at open the write would make the file longer; past the
  // length now, but not that one, the file has been cut short.
  void CheckFits(std::uint64_t offset, std::size_t count) {
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(handle_, &now)) ThrowSystem(FileOperation::Write, path_, GetLastError());
    const auto length = static_cast<std::uint64_t>(now.QuadPart);
    // Subtracting after the offset test avoids the overflow that offset + count could have. With
    // 100 bytes at open, 8 bytes at 96 exceed the 4 left and give WouldGrow.
    if (offset > opened_ || count > opened_ - offset)
      throw FileError(FileOperation::Write, FileErrorKind::WouldGrow, path_,
                      "the write would reach past the end of the file");
    // If that file now has 90 bytes, 8 bytes at 88 pass the first test but exceed the 2 left here,
    // which gives CutShort.
    if (offset > length || count > length - offset)
      throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                      "the file was cut short before it was written");
  }

  std::filesystem::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t opened_ = 0;  // the length at open
  std::vector<std::uint8_t> span_;  // ReadRuns' bytes, kept for the next call
  bool writable_ = false;
  HANDLE mapping_ = nullptr;  // the range PrepareWrites named, for writing
  std::uint8_t* view_ = nullptr;
  std::uint64_t viewStart_ = 0;  // the file's offset at view_
  std::uint64_t viewEnd_ = 0;
};

}  // namespace

// Access 0 is enough to query attributes, and Windows opens a folder this way only with
// FILE_FLAG_BACKUP_SEMANTICS. Ordinary files open too, hence the attribute test below.
std::optional<std::uint64_t> VolumeOf(const std::filesystem::path& folder) {
  HANDLE h = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return info.dwVolumeSerialNumber;
}

// The constructor opens the file, so a FileError from it passes straight to the caller.
std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<WindowsFile>(path, mode);
}

}  // namespace dravik
