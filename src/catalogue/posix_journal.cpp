// The journal folder on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/account_name.h"
#include "catalogue/journal_store.h"
#include "catalogue/system_journal.h"

namespace dravik {

namespace {

namespace fs = std::filesystem;

using detail::ThrowJournalFailure;

// Uses the generic category because errno holds POSIX codes, so callers can compare the result
// with std::errc values.
std::error_code Errno(int code) { return std::error_code(code, std::generic_category()); }

// Makes a change to the folder's entries (a new, renamed or removed file) durable.
void SyncFolder(const fs::path& folder) {
  // fsync works on a descriptor, so the folder itself is opened; O_DIRECTORY makes the open fail
  // if something else stands at the path.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowJournalFailure(FileOperation::Save, folder, Errno(errno));
  const bool synced = ::fsync(fd) == 0;
  // Saved before close, which may set errno itself and hide why the sync failed.
  const int code = errno;
  ::close(fd);
  if (!synced) ThrowJournalFailure(FileOperation::Save, folder, Errno(code));
}

// Whether the account uid can write a file of this owner, group and mode.
bool CanWrite(uid_t uid, const struct stat& file) {
  if (uid == 0 || (file.st_mode & S_IWOTH)) return true;
  if (uid == file.st_uid) return (file.st_mode & S_IWUSR) != 0;
  if (!(file.st_mode & S_IWGRP)) return false;
  // A member of the file's group, as its first group or among the others.
  std::vector<char> buffer(16384);
  struct passwd account {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  if (account.pw_gid == file.st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) < 0)
    groups.resize(static_cast<std::size_t>(count *= 2));
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
}

class SystemJournal final : public JournalStore {
public:
  SystemJournal(fs::path folder, fs::path serves)
      : folder_(std::move(folder)), serves_(std::move(serves)) {}

  std::optional<std::string> Distrust(const std::string& name) override {
    if (serves_.empty()) return std::nullopt;
    struct stat record {};
    struct stat archive {};
    if (::lstat(PathOf(name).c_str(), &record) != 0 || ::stat(serves_.c_str(), &archive) != 0)
      return std::nullopt;  // gone, or no archive to compare with: the reading says so
    if (!CanWrite(record.st_uid, archive))
      return "its owner, account " + std::to_string(record.st_uid) + ", cannot write the archive";
    // Every account its permissions let write it must be able to write the archive too.
    if ((record.st_mode & S_IWOTH) && !(archive.st_mode & S_IWOTH))
      return "every account can write it, but not the archive";
    if ((record.st_mode & S_IWGRP) && !(archive.st_mode & S_IWOTH) &&
        (record.st_gid != archive.st_gid || !(archive.st_mode & S_IWGRP)))
      return "its group, " + std::to_string(record.st_gid) + ", can write it, but not the archive";
    return std::nullopt;
  }

  // Returns nullopt only when nothing is at the name; other failures throw. At most limit bytes
  // come back: with a limit of 100, a 250-byte file yields its first 100.
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    const fs::path path = PathOf(name);
    // Without following a link (a record is never anywhere else) and without
    // waiting: a FIFO at the name would hold the open, and the archive's lock, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      // ENOTDIR means part of the path is not a folder, so no record can be there either.
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      // O_NOFOLLOW turns a link at the name into ELOOP; opening a socket gives ENXIO.
      if (errno == ELOOP || errno == ENXIO)
        throw FileError(FileOperation::Open, FileErrorKind::NotRegularFile, path, "");
      ThrowJournalFailure(FileOperation::Open, path, Errno(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      ThrowJournalFailure(FileOperation::Open, path, Errno(code));
    }
    // Asked of the open descriptor, not the path, so the file checked is the file read, even if
    // the name is replaced meanwhile.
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
        ThrowJournalFailure(FileOperation::Read, path, Errno(code));
      }
      // The file became shorter after fstat; the resize below drops the unread tail of zeros.
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
  }

  // lstat looks at the name itself, so a link counts even when its target is gone.
  bool Exists(const std::string& name) override {
    struct stat info {};
    return ::lstat(PathOf(name).c_str(), &info) == 0;
  }

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    Changed();
    WriteFile(name, bytes, true);
  }

  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override {
    Changed();
    WriteWholeBy(name,
                 [&](int fd, const fs::path& path) { PutAll(fd, path, bytes, std::nullopt); });
  }

  void WriteWholeInPieces(const std::string& name, const FilePieces& pieces) override {
    Changed();
    WriteWholeBy(name, [&](int fd, const fs::path& path) {
      pieces.Pieces([&](std::uint64_t offset, std::span<const std::uint8_t> piece) {
        PutAll(fd, path, piece, offset);
      });
    });
  }

  void Rename(const std::string& from, const std::string& to) override {
    Changed();
    if (::rename(PathOf(from).c_str(), PathOf(to).c_str()) != 0)
      ThrowJournalFailure(FileOperation::Save, PathOf(to), Errno(errno));
    SyncFolder(folder_);
  }

  void Remove(const std::string& name) override {
    Changed();
    if (::unlink(PathOf(name).c_str()) != 0) {
      if (errno == ENOENT) return;
      ThrowJournalFailure(FileOperation::Save, PathOf(name), Errno(errno));
    }
    SyncFolder(folder_);
  }

  void RemoveWithoutFlush(const std::string& name) override {
    Changed();
    if (::unlink(PathOf(name).c_str()) != 0 && errno != ENOENT)
      ThrowJournalFailure(FileOperation::Save, PathOf(name), Errno(errno));
  }

  // A folder that cannot be opened, such as one not yet made, gives an empty list.
  std::vector<Listed> List() override {
    std::vector<Listed> out;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info {};
      if (::lstat(PathOf(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // Modification time in nanoseconds: 2 s and 5 ns become 2000000005. The cast comes first so
      // that the product is worked out in 64 bits.
      out.push_back({name, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                               info.st_mtim.tv_nsec});
    }
    ::closedir(dir);
    return out;
  }

  std::vector<std::string> Names(std::string_view ending) override {
    return Filtered([&](std::string_view name) {
      return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
    });
  }

  std::vector<std::string> Starting(std::string_view start) override {
    return Filtered([&](std::string_view name) { return name.substr(0, start.size()) == start; });
  }

  bool HoldListings() override {
    const std::lock_guard lock(listing_);
    if (holds_ > 0 && holder_ != std::this_thread::get_id()) return false;
    holder_ = std::this_thread::get_id();
    ++holds_;
    return true;
  }

  void ReleaseListings() override {
    const std::lock_guard lock(listing_);
    if (--holds_ == 0) held_.reset();
  }

  fs::path PathOf(const std::string& name) const override { return folder_ / name; }

private:
  // The folder's names as one listing gave them, one after the other in one
  // text (a folder of records holds hundreds), each with what the listing
  // said of its kind.
  struct FolderNames {
    std::string names;
    struct Entry {
      std::size_t at, size;
      unsigned char type;
    };
    std::vector<Entry> entries;
    std::string_view Name(const Entry& e) const {
      return std::string_view(names).substr(e.at, e.size);
    }
  };

  static unsigned char TypeOf([[maybe_unused]] const dirent& entry) {
#ifdef _DIRENT_HAVE_D_TYPE
    return entry.d_type;
#else
    return DT_UNKNOWN;
#endif
  }

  // Whether a listed name is a file of its own, not a link, folder or pipe:
  // from the listing where the file system says (a batch lists the history's
  // hundred steps), from a look at the file where it does not.
  bool IsRegularFile(std::string_view name, unsigned char type) const {
    if (type == DT_REG) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::lstat(PathOf(std::string(name)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  // The regular files whose names are wanted: from the held listing, taken
  // once, for the thread that holds it; else from a listing of their own.
  // Most names are not wanted: only those that are cost a look at the file.
  template <typename Wanted>
  std::vector<std::string> Filtered(const Wanted& wanted) {
    std::vector<std::string> names;
    {
      const std::lock_guard lock(listing_);
      if (holds_ > 0 && holder_ == std::this_thread::get_id()) {
        if (!held_) held_ = Listing();
        for (const FolderNames::Entry& entry : held_->entries) {
          const std::string_view name = held_->Name(entry);
          if (wanted(name) && IsRegularFile(name, entry.type)) names.emplace_back(name);
        }
        return names;
      }
    }
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !wanted(name)) continue;
      if (IsRegularFile(name, TypeOf(*entry))) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
  }

  FolderNames Listing() const {
    FolderNames listed;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return listed;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      listed.entries.push_back({listed.names.size(), name.size(), TypeOf(*entry)});
      listed.names += name;
    }
    ::closedir(dir);
    return listed;
  }

  // Every change to the folder through this store: a held listing is taken again.
  void Changed() {
    const std::lock_guard lock(listing_);
    held_.reset();
  }

  using Fill = std::function<void(int fd, const fs::path& path)>;

  // The file under its name only once all of it is durable: where the
  // system can, written without a name and then given it, one change to the
  // folder; else under its part name and renamed over it, three. Either
  // way the folder is made durable once, after the name.
  void WriteWholeBy(const std::string& name, const Fill& fill) {
    if (WriteUnnamedThenLink(name, fill)) return;
    const std::string part = name + std::string(kPartEnding);
    // The part's own name need not outlive a power loss: the rename, made
    // durable with one sync of the folder, is what must.
    WriteFile(part, false, fill);
    Rename(part, name);
  }

  // The file's bytes from fill, made durable; the file closed when that fails.
  static void FillAndSync(int fd, const fs::path& path, const Fill& fill) {
    try {
      fill(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::fsync(fd) != 0) {
      const int code = errno;
      ::close(fd);
      ThrowJournalFailure(FileOperation::Save, path, Errno(code));
    }
  }

  // False, with nothing left behind, where the folder cannot hold a file
  // without a name, the system gives no path to the open file, or the name
  // is taken (which the rename replaces); the bytes' own failures throw.
  bool WriteUnnamedThenLink(const std::string& name, const Fill& fill) {
#if defined(O_TMPFILE)
    if (!linkWorks_) return false;
    MakeFolder();
    const int fd = ::open(folder_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const fs::path path = PathOf(name);
    LikeTheArchive(fd);
    FillAndSync(fd, path, fill);
    // Unlike a rename, a link never replaces: a file or a link already at
    // the name stays as it is, and the part and rename deal with it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // No way to the open file (no /proc, say) fails every time: the bytes
    // are not written twice again.
    if (!linked && errno != EEXIST) linkWorks_ = false;
    ::close(fd);
    if (!linked) return false;
    SyncFolder(folder_);
    return true;
#else
    (void)name;
    (void)fill;
    return false;
#endif
  }

  // Writes the file and makes its bytes durable; its name too when durableName.
  void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes, bool durableName) {
    WriteFile(name, durableName,
              [&](int fd, const fs::path& path) { PutAll(fd, path, bytes, std::nullopt); });
  }

  // All of bytes at offset, or where the file's position is; throws
  // FileError when the system fails.
  static void PutAll(int fd, const fs::path& path, std::span<const std::uint8_t> bytes,
                     std::optional<std::uint64_t> offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          offset ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(*offset + done))
                 : ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        if (put < 0 && errno == EINTR) continue;
        ThrowJournalFailure(FileOperation::Write, path, Errno(put < 0 ? errno : EIO));
      }
      done += static_cast<std::size_t>(put);
    }
  }

  // Creates or replaces the file, fill writing its bytes, and makes it durable.
  void WriteFile(const std::string& name, bool durableName, const Fill& fill) {
    MakeFolder();
    const fs::path path = PathOf(name);
    const bool existed = Exists(name);
    // Never through a link, which could put the journal anywhere, nor into a FIFO.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO)
        throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotRegularFile, path, "");
      ThrowJournalFailure(FileOperation::OpenForWriting, path, Errno(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotRegularFile, path, "");
    }
    if (!existed) LikeTheArchive(fd);
    FillAndSync(fd, path, fill);
    if (::close(fd) != 0 && errno != EINTR)
      ThrowJournalFailure(FileOperation::Close, path, Errno(errno));
    // A new file's name must reach the disk too, or a power loss could lose it.
    if (!existed && durableName) SyncFolder(folder_);
  }

  // A new record beside an archive: the archive's group, so that the other
  // accounts that switch it can read it, and write permissions no wider than
  // the archive's (group write only where that group is the archive's).
  void LikeTheArchive(int fd) const {
    struct stat archive {};
    if (serves_.empty() || ::stat(serves_.c_str(), &archive) != 0) return;
    const bool ourGroup = ::fchown(fd, static_cast<uid_t>(-1), archive.st_gid) == 0;
    mode_t mode = S_IRUSR | S_IWUSR | (archive.st_mode & (S_IRGRP | S_IROTH | S_IWOTH));
    if (ourGroup) mode |= archive.st_mode & S_IWGRP;
    ::fchmod(fd, mode);
  }

  // Called only from Write, so looking for records never creates the folder.
  void MakeFolder() {
    if (folder_.empty())
      throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotFound, folder_,
                      "neither XDG_STATE_HOME nor HOME names a folder");
    std::error_code error;
    if (fs::is_directory(folder_, error)) return;
    // Each folder made must reach the disk in its parent, or a power loss
    // could lose the way to the first journal.
    std::vector<fs::path> made;
    // Collects the missing folders, deepest first. If only /a exists of /a/b/c, made holds /a/b/c
    // and /a/b, and the syncs below go to /a/b and /a.
    for (fs::path p = folder_; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
      made.push_back(p);
      // The root is its own parent, so the walk would never end without this.
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder_, error);
    if (error) ThrowJournalFailure(FileOperation::OpenForWriting, folder_, error);
    for (const fs::path& p : made) SyncFolder(p.parent_path());
  }

  fs::path folder_;
  fs::path serves_;
  std::atomic<bool> linkWorks_{true};  // false once a link of an unnamed file failed
  std::mutex listing_;                 // over the three below
  int holds_ = 0;
  std::thread::id holder_;
  std::optional<FolderNames> held_;
};

}  // namespace

fs::path DefaultJournalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The XDG rules ignore a relative path.
  if (state && *state == '/') return fs::path(state) / "dravik" / "switches";
  const char* home = std::getenv("HOME");
  // The empty path returned here is what MakeFolder reports as NotFound on the first Write.
  if (!home || *home != '/') return {};
  return fs::path(home) / ".local" / "state" / "dravik" / "switches";
}

std::shared_ptr<JournalStore> OpenJournalFolder(fs::path folder, fs::path serves) {
  return std::make_shared<SystemJournal>(std::move(folder), std::move(serves));
}

std::string CurrentAccount() {
  const uid_t uid = ::geteuid();
  // Looked up once for each account the process runs as: a window switches
  // again and again, and each lookup reads the system's lists of accounts.
  static std::mutex mutex;
  static std::optional<std::pair<uid_t, std::string>> known;
  const std::lock_guard lock(mutex);
  if (known && known->first == uid) return known->second;
  std::vector<char> buffer(16384);
  struct passwd account {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_name)
    return std::to_string(uid);  // asked again next time: the lists may answer then
  known.emplace(uid, found->pw_name);
  return known->second;
}

}  // namespace dravik
