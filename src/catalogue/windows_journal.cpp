// The journal folder on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/account_name.h"
#include "catalogue/journal_store.h"
#include "catalogue/system_journal.h"

namespace dravik {

namespace {

namespace fs = std::filesystem;

using detail::ThrowJournalFailure;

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
      ThrowJournalFailure(FileOperation::Open, path,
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
      ThrowJournalFailure(FileOperation::ReadSize, path, code);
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
        ThrowJournalFailure(FileOperation::Read, path, code);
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
    // A record beside an archive is hidden, as its dot hides it elsewhere;
    // CREATE_ALWAYS over a hidden file must ask for hidden again.
    const DWORD made = !name.empty() && name[0] == '.' ? FILE_ATTRIBUTE_HIDDEN
                                                       : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, made, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError(FileOperation::OpenForWriting, FileErrorKind::IsFolder, path, "");
      ThrowJournalFailure(FileOperation::OpenForWriting, path,
                          std::error_code(static_cast<int>(code), std::system_category()));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(h, bytes.data() + done, want, &put, nullptr) || put == 0) {
        const std::error_code code = LastError();
        CloseHandle(h);
        ThrowJournalFailure(FileOperation::Write, path, code);
      }
      done += put;
    }
    if (!FlushFileBuffers(h)) {
      const std::error_code code = LastError();
      CloseHandle(h);
      ThrowJournalFailure(FileOperation::Save, path, code);
    }
    if (!CloseHandle(h)) ThrowJournalFailure(FileOperation::Close, path, LastError());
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
      ThrowJournalFailure(FileOperation::Save, target, LastError());
    HANDLE h = CreateFileW(
        target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowJournalFailure(FileOperation::Save, target, LastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder =
        GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // A folder moved aside has no data of its own to flush.
    if (!FlushFileBuffers(h) && !folder) {
      const std::error_code code = LastError();
      CloseHandle(h);
      ThrowJournalFailure(FileOperation::Save, target, code);
    }
    CloseHandle(h);
    FlushFolder();
  }

  void Remove(const std::string& name) override {
    if (!DeleteFileW(PathOf(name).c_str())) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return;
      ThrowJournalFailure(FileOperation::Save, PathOf(name),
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
    if (error) ThrowJournalFailure(FileOperation::OpenForWriting, folder_, error);
  }

  fs::path folder_;
};

}  // namespace

fs::path DefaultJournalFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  return fs::path(local) / L"Dravik" / L"Switches";
}

// Windows keeps who may write a file in its access lists, which a record
// beside the archive inherits from the archive's folder: serves is not needed.
std::shared_ptr<JournalStore> OpenJournalFolder(fs::path folder, fs::path /*serves*/) {
  return std::make_shared<SystemJournal>(std::move(folder));
}

std::string CurrentAccount() {
  wchar_t name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size <= 1) return {};
  const int wide = static_cast<int>(size - 1);  // without its terminating zero
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace dravik
