// The file operations on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "formats/archive_file.h"
#include "formats/guarded_mapping.h"

namespace dravik {

namespace {

// Archives up to this size are read through a mapping.
constexpr std::uint64_t kMappedReadLimit = std::uint64_t{256} << 20;
// Unmapped runs of a ReadRuns this close, within this span, are one read.
constexpr std::uint64_t kJoinedGap = 4096;
constexpr std::uint64_t kJoinedSpan = 64 * 1024;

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

class PosixFile final : public FileHandle {
public:
  PosixFile(std::filesystem::path path, OpenMode mode) : path_(std::move(path)) {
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
    // The scan, and a switch checking its missions, read a few bytes here and
    // there: from a mapping that costs a copy, where each read of the file
    // would cost a system call. The mapping shares the system's pages, so it
    // shows every write as soon as it is made, ours and others'. Not for a
    // huge file, whose mapped pages would all count as our memory. Made at
    // the first read, so that an opening that only asks which file this is,
    // or takes its lock, maps nothing.
    mappable_ = info_.st_size > 0 && static_cast<std::uint64_t>(info_.st_size) <= kMappedReadLimit;
    writable_ = write;
  }
  ~PosixFile() override {
    patches_.Unmap();
    view_.Unmap();
    CloseQuietly();
  }

  bool CheapSmallReads() override { return View().Mapped(); }

  std::uint64_t Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) ThrowSystem(FileOperation::ReadSize, path_, errno);
    return static_cast<std::uint64_t>(info.st_size);
  }

  FileIdentity Identity() override {
    FileIdentity identity{static_cast<std::uint64_t>(info_.st_dev),
                          static_cast<std::uint64_t>(info_.st_ino), true};
#ifdef STATX_BTIME
    if (!bornAsked_) {
      bornAsked_ = true;
      struct statx extra {};
      if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BTIME, &extra) == 0 &&
          (extra.stx_mask & STATX_BTIME))
        born_ = static_cast<std::uint64_t>(extra.stx_btime.tv_sec) * 1000000000u +
                extra.stx_btime.tv_nsec;
    }
#endif
    identity.born = born_;
    return identity;
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Past the mapping, or cut short under it: the file itself says how much is left.
    if (View().Covers(offset, buffer.size()) && view_.CopyOut(offset, buffer)) return buffer.size();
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

  void ReadRuns(std::span<const ReadRun> runs) override {
    if (View().Mapped() && view_.CopyOut(runs)) return;
    // Unmapped, a run outside the mapping, or cut short under it: the runs
    // close together (the fields of one header) in one read, each header of a
    // sparse archive alone.
    ReadJoinedRuns(runs, kJoinedGap, kJoinedSpan, joined_);
  }

  // Many tiny patches cost a system call each; stores into a shared mapping
  // of their range cost almost nothing, and Flush writes them out at once.
  // The view of a file opened for writing takes the stores itself: its pages
  // are already in our table from the batch's reads, and a second mapping of
  // the same range would only fault them in and unmap them again.
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    // Positioned writes for a range as long as a file never mapped for
    // reading: each page a store touched would count as our memory, one
    // page for each header of a sparse archive.
    if (end <= begin || end - begin > kMappedReadLimit) return;
    View();
    if (writable_ && view_.Covers(begin, static_cast<std::size_t>(end - begin))) {
      prepared_ = {begin, end};
      return;
    }
    patches_.Map(fd_, begin, end - begin, true);
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (Prepared(offset, bytes.size())) {
      // A store past the end faults, and the guard makes that a failure.
      if (!Patches().CopyIn(offset, bytes))
        throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                        "the file was cut short while it was being written");
      return;
    }
    // A positioned write past the end would lengthen the file, so it is
    // measured against the length the file has now, not the one it was opened with.
    CheckFits(offset, bytes.size());
    PutAt(offset, bytes);
  }

  void PutAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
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

  void WriteRuns(std::span<const WriteRun> runs, std::size_t& done) override {
    // The range the runs span lies in the prepared one exactly when each run does.
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (const WriteRun& run : runs) {
      low = std::min(low, run.offset);
      high = std::max(high, run.offset + run.bytes.size());
    }
    const bool prepared = runs.empty() || Prepared(low, static_cast<std::size_t>(high - low));
    if (!prepared) {
      // Positioned writes, the runs of one header measured against the
      // file's length now once, not once each; where any would not fit,
      // each on its own, so that the refusal comes where WriteAt makes it.
      for (std::size_t i = 0; i < runs.size();) {
        std::size_t last = i;
        std::uint64_t end = runs[i].offset + runs[i].bytes.size();
        while (last + 1 < runs.size() && runs[last + 1].offset >= runs[i].offset &&
               runs[last + 1].offset <= runs[i].offset + kJoinedGap) {
          ++last;
          end = std::max(end, runs[last].offset + runs[last].bytes.size());
        }
        const bool fit = last > i && Fits(runs[i].offset, end - runs[i].offset);
        for (; i <= last; ++i) {
          if (fit)
            PutAt(runs[i].offset, runs[i].bytes);
          else
            WriteAt(runs[i].offset, runs[i].bytes);
          ++done;
        }
      }
      return;
    }
    if (!Patches().CopyIn(runs, done))
      throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                      "the file was cut short while it was being written");
  }

  bool StoreInPlace(std::uint64_t begin, std::uint64_t end, StoreVisit visit,
                    void* context) override {
    if (end <= begin || !Prepared(begin, static_cast<std::size_t>(end - begin))) return false;
    if (!Patches().Visit(begin, visit, context))
      throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                      "the file was cut short while it was being written");
    return true;
  }

  bool LoadInPlace(std::uint64_t begin, std::uint64_t end, LoadVisit visit,
                   void* context) override {
    return end > begin && View().Covers(begin, static_cast<std::size_t>(end - begin)) &&
           view_.Visit(begin, visit, context);
  }

  void Flush() override {
    if (prepared_) {
      // Only the range written: the rest of the view holds nothing of ours to write out.
      const auto [begin, end] = *std::exchange(prepared_, std::nullopt);
      if (!view_.Sync(begin, end - begin)) ThrowSystem(FileOperation::Save, path_, errno);
    }
    if (patches_.Mapped()) {
      const bool synced = patches_.Sync();
      const int code = errno;
      patches_.Unmap();
      if (!synced) ThrowSystem(FileOperation::Save, path_, code);
    }
    if (::fsync(fd_) != 0) ThrowSystem(FileOperation::Save, path_, errno);
  }

  bool TryLock() override {
#ifdef F_OFD_SETLK
    // A write lock of the open file description over the whole file: only a
    // descriptor opened for writing can take it, so an account that can
    // merely read the archive cannot keep its switches out; and it goes with
    // the open, so it also keeps out a second switch in this process.
    struct flock lock = WholeFile(F_WRLCK);
    while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES) return false;
      ThrowSystem(FileOperation::OpenForWriting, path_, errno);
    }
#else
    // An advisory lock of the open file: it goes with the descriptor, so it
    // also keeps out a second switch in this process.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      ThrowSystem(FileOperation::OpenForWriting, path_, errno);
    }
#endif
    return true;
  }

  bool HeldByAnother() override {
#ifdef F_OFD_GETLK
    // Asking needs no write access: a reader tells a running switch from an
    // interrupted one without taking anything.
    struct flock lock = WholeFile(F_WRLCK);
    while (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    return lock.l_type != F_UNLCK;
#else
    return false;
#endif
  }

  void Close() override {
    patches_.Unmap();
    view_.Unmap();
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) ThrowSystem(FileOperation::Close, path_, errno);
  }

private:
  detail::GuardedMapping& View() {
    if (mappable_ && !viewTried_) {
      viewTried_ = true;
      const auto size = static_cast<std::uint64_t>(info_.st_size);
      // Where a writable mapping is refused, reads still go through one.
      if (!view_.Map(fd_, 0, size, writable_) && writable_) {
        writable_ = false;
        view_.Map(fd_, 0, size, false);
      }
    }
    return view_;
  }
  // Where the stores of the writes PrepareWrites named go: the view, or a mapping of their own.
  detail::GuardedMapping& Patches() { return prepared_ ? view_ : patches_; }
  // Whether a write lies in the range PrepareWrites named, to be stored
  // there; any other goes to the file by a positioned write, which is
  // measured against the file's length now.
  bool Prepared(std::uint64_t offset, std::size_t count) const {
    if (!prepared_) return patches_.Covers(offset, count);
    const auto [begin, end] = *prepared_;
    return offset >= begin && count <= end - begin && offset - begin <= end - begin - count;
  }

  std::vector<std::uint8_t> joined_;  // ReadRuns' room for runs read together, kept
  bool mappable_ = false;
  bool writable_ = false;
  bool viewTried_ = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> prepared_;  // [begin, end) in the view
  bool bornAsked_ = false;
  std::uint64_t born_ = 0;

#ifdef F_OFD_SETLK
  static struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long the file grows
    return lock;
  }
#endif

  // Past the length at open the write would make the file longer; past the
  // length now, but not that one, another program has cut the file short.
  void CheckFits(std::uint64_t offset, std::size_t count) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) ThrowSystem(FileOperation::Write, path_, errno);
    const auto opened = static_cast<std::uint64_t>(info_.st_size);
    const auto length = static_cast<std::uint64_t>(now.st_size);
    if (offset > opened || count > opened - offset)
      throw FileError(FileOperation::Write, FileErrorKind::WouldGrow, path_,
                      "the write would reach past the end of the file");
    if (offset > length || count > length - offset)
      throw FileError(FileOperation::Write, FileErrorKind::CutShort, path_,
                      "the file was cut short before it was written");
  }

  // Whether [offset, offset + count) lies inside the file as opened and as it is now.
  bool Fits(std::uint64_t offset, std::uint64_t count) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return false;
    const auto opened = static_cast<std::uint64_t>(info_.st_size);
    const auto length = std::min(opened, static_cast<std::uint64_t>(now.st_size));
    return offset <= length && count <= length - offset;
  }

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
  detail::GuardedMapping view_;     // the whole file as it was opened, for reading
  detail::GuardedMapping patches_;  // the range PrepareWrites named, for writing
};

}  // namespace

std::optional<std::uint64_t> VolumeOf(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_dev);
}

std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode) {
  return std::make_unique<PosixFile>(path, mode);
}

}  // namespace dravik
