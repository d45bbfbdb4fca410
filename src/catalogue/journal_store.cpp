#include "catalogue/journal_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dravik {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Throw(FileOperation operation, const fs::path& path,
                        const std::error_code& code) {
  FileErrorKind kind = FileErrorKind::Other;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
    kind = FileErrorKind::AccessDenied;
  else if (code == std::errc::read_only_file_system)
    kind = FileErrorKind::ReadOnly;
  else if (code == std::errc::no_space_on_device)
    kind = FileErrorKind::NoSpace;
  else if (code == std::errc::no_such_file_or_directory)
    kind = FileErrorKind::NotFound;
  throw FileError(operation, kind, path, code.message());
}

#ifdef _WIN32

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

class SystemJournal final : public JournalStore {
public:
  explicit SystemJournal(fs::path folder) : folder_(std::move(folder)) {}

  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    const fs::path path = PathOf(name);
    // Opened as it is, a folder or a link included, to tell what it is from
    // the handle itself rather than fail with "access denied".
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
      Throw(FileOperation::Open, path,
            std::error_code(static_cast<int>(code), std::system_category()));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    if (!known || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      const bool folder = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      CloseHandle(h);
      throw FileError(FileOperation::Open,
                      folder ? FileErrorKind::IsFolder : FileErrorKind::NotRegularFile, path, "");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) {
      const std::error_code code = LastError();
      CloseHandle(h);
      Throw(FileOperation::ReadSize, path, code);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size.QuadPart), limit)));
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!ReadFile(h, bytes.data() + done, want, &got, nullptr)) {
        const std::error_code code = LastError();
        CloseHandle(h);
        Throw(FileOperation::Read, path, code);
      }
      if (got == 0) break;
      done += got;
    }
    CloseHandle(h);
    bytes.resize(done);
    return bytes;
  }

  bool Exists(const std::string& name) override {
    return GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    MakeFolder();
    const fs::path path = PathOf(name);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError(FileOperation::OpenForWriting, FileErrorKind::IsFolder, path, "");
      Throw(FileOperation::OpenForWriting, path,
            std::error_code(static_cast<int>(code), std::system_category()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(h, bytes.data() + done, want, &put, nullptr) || put == 0) {
        const std::error_code code = LastError();
        CloseHandle(h);
        Throw(FileOperation::Write, path, code);
      }
      done += put;
    }
    if (!FlushFileBuffers(h)) {
      const std::error_code code = LastError();
      CloseHandle(h);
      Throw(FileOperation::Save, path, code);
    }
    if (!CloseHandle(h)) Throw(FileOperation::Close, path, LastError());
  }

  // MOVEFILE_WRITE_THROUGH only waits for the copy of a move between
  // volumes; on one volume the new name may still be in the cache when the
  // call returns, and a power loss could bring the old one back. NTFS keeps
  // the rename in its log with the file's own metadata, and FlushFileBuffers
  // on the file commits that log up to the file's last change, its new name
  // included: so the renamed file is opened and flushed. Where names live in
  // the folder itself (Wine over a POSIX file system, FAT), the folder is
  // flushed too, through a handle opened with FILE_FLAG_BACKUP_SEMANTICS; a
  // system that refuses to flush a folder has made the name durable with the file.
  void Rename(const std::string& from, const std::string& to) override {
    const fs::path target = PathOf(to);
    if (!MoveFileExW(PathOf(from).c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      Throw(FileOperation::Save, target, LastError());
    HANDLE h = CreateFileW(
        target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) Throw(FileOperation::Save, target, LastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder =
        GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // A folder moved aside has no data of its own to flush.
    if (!FlushFileBuffers(h) && !folder) {
      const std::error_code code = LastError();
      CloseHandle(h);
      Throw(FileOperation::Save, target, code);
    }
    CloseHandle(h);
    FlushFolder();
  }

  void Remove(const std::string& name) override {
    if (!DeleteFileW(PathOf(name).c_str())) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
      Throw(FileOperation::Save, PathOf(name),
            std::error_code(static_cast<int>(code), std::system_category()));
    }
  }

  std::vector<Listed> List() override {
    std::vector<Listed> out;
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW((folder_ / L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        continue;
      const std::int64_t age =
          (static_cast<std::int64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
          found.ftLastWriteTime.dwLowDateTime;
      out.push_back({PathText(fs::path(found.cFileName)), age});
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return out;
  }

  fs::path PathOf(const std::string& name) const override {
    return folder_ / fs::path(std::u8string(name.begin(), name.end()));
  }

private:
  void FlushFolder() {
    HANDLE h = CreateFileW(folder_.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(h);
    CloseHandle(h);
  }

  void MakeFolder() {
    if (folder_.empty())
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotFound, folder_,
                      "the user has no local application data folder");
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) Throw(FileOperation::OpenForWriting, folder_, error);
  }

  fs::path folder_;
};

#else  // POSIX

std::error_code Errno(int code) { return std::error_code(code, std::generic_category()); }

// Makes a change to the folder's entries (a new, renamed or removed file) durable.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Throw(FileOperation::Save, folder, Errno(errno));
  const bool synced = ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  if (!synced) Throw(FileOperation::Save, folder, Errno(code));
}

class SystemJournal final : public JournalStore {
public:
  explicit SystemJournal(fs::path folder) : folder_(std::move(folder)) {}

  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    const fs::path path = PathOf(name);
    // Without following a link (a record is never anywhere else) and without
    // waiting: a FIFO at the name would hold the open, and the archive's lock, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      if (errno == ELOOP || errno == ENXIO)
        throw FileError(FileOperation::Open, FileErrorKind::NotRegularFile, path, "");
      Throw(FileOperation::Open, path, Errno(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      Throw(FileOperation::Open, path, Errno(code));
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      throw FileError(
          FileOperation::Open,
          S_ISDIR(info.st_mode) ? FileErrorKind::IsFolder : FileErrorKind::NotRegularFile, path,
          "");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit)));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(fd);
        Throw(FileOperation::Read, path, Errno(code));
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
  }

  bool Exists(const std::string& name) override {
    struct stat info {};
    return ::lstat(PathOf(name).c_str(), &info) == 0;
  }

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    MakeFolder();
    const fs::path path = PathOf(name);
    const bool existed = Exists(name);
    // Never through a link, which could put the journal anywhere, nor into a FIFO.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO)
        throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotRegularFile, path, "");
      Throw(FileOperation::OpenForWriting, path, Errno(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotRegularFile, path, "");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        if (put < 0 && errno == EINTR) continue;
        const int code = put < 0 ? errno : EIO;
        ::close(fd);
        Throw(FileOperation::Write, path, Errno(code));
      }
      done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) {
      const int code = errno;
      ::close(fd);
      Throw(FileOperation::Save, path, Errno(code));
    }
    if (::close(fd) != 0 && errno != EINTR) Throw(FileOperation::Close, path, Errno(errno));
    // A new file's name must reach the disk too, or a power loss could lose it.
    if (!existed) SyncFolder(folder_);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(PathOf(from).c_str(), PathOf(to).c_str()) != 0)
      Throw(FileOperation::Save, PathOf(to), Errno(errno));
    SyncFolder(folder_);
  }

  void Remove(const std::string& name) override {
    if (::unlink(PathOf(name).c_str()) != 0) {
      if (errno == ENOENT) return;
      Throw(FileOperation::Save, PathOf(name), Errno(errno));
    }
    SyncFolder(folder_);
  }

  std::vector<Listed> List() override {
    std::vector<Listed> out;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::lstat(PathOf(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      out.push_back({name, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                               info.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return out;
  }

  std::vector<std::string> Names(std::string_view ending) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return names;
    // Most names end otherwise: only those that match cost a look at the file.
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.size() < ending.size() || name.substr(name.size() - ending.size()) != ending)
        continue;
      struct stat info {};
      if (::lstat(PathOf(std::string(name)).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
  }

  fs::path PathOf(const std::string& name) const override { return folder_ / name; }

private:
  void MakeFolder() {
    if (folder_.empty())
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotFound, folder_,
                      "neither XDG_STATE_HOME nor HOME names a folder");
    std::error_code error;
    if (fs::is_directory(folder_, error)) return;
    // Each folder made must reach the disk in its parent, or a power loss
    // could lose the way to the first journal.
    std::vector<fs::path> made;
    for (fs::path p = folder_; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
      made.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder_, error);
    if (error) Throw(FileOperation::OpenForWriting, folder_, error);
    for (const fs::path& p : made) SyncFolder(p.parent_path());
  }

  fs::path folder_;
};

#endif

}  // namespace

fs::path DefaultJournalFolder() {
#ifdef _WIN32
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  return fs::path(local) / L"Dravik" / L"Switches";
#else
  const char* state = std::getenv("XDG_STATE_HOME");
  // The XDG rules ignore a relative path.
  if (state && *state == '/') return fs::path(state) / "dravik" / "switches";
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return {};
  return fs::path(home) / ".local" / "state" / "dravik" / "switches";
#endif
}

std::shared_ptr<JournalStore> OpenJournalFolder(fs::path folder) {
  return std::make_shared<SystemJournal>(std::move(folder));
}

std::shared_ptr<JournalStore> UserJournal() {
  static const std::shared_ptr<JournalStore> store = OpenJournalFolder(DefaultJournalFolder());
  return store;
}

}  // namespace dravik
