#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravik {

enum class OpenMode { ReadOnly, ReadWrite };

// What was being done to the file when it failed.
enum class FileOperation { Open, OpenForWriting, ReadSize, Read, Write, Save, Close };

// Why it failed, as far as a front end needs to tell the user.
enum class FileErrorKind {
  NotFound,
  AccessDenied,
  ReadOnly,  // the file or its volume does not take writes
  IsFolder,
  NotRegularFile,  // a device, a pipe, ...
  InUse,           // another program holds it against us
  // Windows: another program (the game, most likely) has it open and lets
  // nobody write it, though it writes nothing itself: no switch, and not
  // about to end.
  HeldOpen,
  NoSpace,
  WouldGrow,  // a write past the end: patches never make an archive longer
  CutShort,   // another program truncated the file while we wrote to it
  Other,
};

struct FileFailure {
  FileOperation operation = FileOperation::Open;
  FileErrorKind kind = FileErrorKind::Other;
  std::filesystem::path path;
  std::string systemReason;  // the operating system's own words, UTF-8; may be empty
};

// A failure of the operating system on an archive. what() is a plain English
// summary for logs; front ends word the failure themselves.
class FileError : public std::runtime_error {
public:
  explicit FileError(FileFailure failure);
  FileError(FileOperation operation, FileErrorKind kind, std::filesystem::path path,
            std::string systemReason);

  const FileFailure& Failure() const { return failure_; }

private:
  FileFailure failure_;
};

// Which file a handle is open on: device and inode on POSIX, volume serial
// number and file index on Windows. Two paths name the same file exactly when
// their identities are equal and known.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;
  // When the file was made, in nanoseconds, where the system keeps it; 0
  // when not. With the index it tells the same file on a volume mounted
  // again (under another volume number) from a copy or another file put in
  // its place, which the system gives a new birth even under a reused index.
  std::uint64_t born = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether a file with identity now is the one a record took as recorded: the
// same index and birth where both are known, whatever volume number it is
// mounted under; else the same volume and index.
bool SameFile(const FileIdentity& recorded, const FileIdentity& now);

// A run of adjacent bytes at an offset of the file, for the reads and writes
// that a scan or a batch makes many at a time.
struct ReadRun {
  std::uint64_t offset = 0;
  std::span<std::uint8_t> into;
};
struct WriteRun {
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> bytes;
};

// The runs close together from runs[first] on, which one read can serve:
// each begins no earlier than the first and at most gap bytes past the ones
// before it, and all lie within longest bytes. past is the index after the
// last of them; [begin, end) the bytes they cover.
struct JoinedRuns {
  std::size_t past = 0;
  std::uint64_t begin = 0, end = 0;
};
JoinedRuns JoinRuns(std::span<const ReadRun> runs, std::size_t first, std::uint64_t gap,
                    std::uint64_t longest);

// The raw file operations, one object per open file. The operating system's
// implementation comes from OpenSystemFile; tests put their own behind the
// same seam to inject failures. Every method throws FileError on failure.
class FileHandle {
public:
  virtual ~FileHandle() = default;
  virtual std::uint64_t Size() = 0;
  virtual FileIdentity Identity() = 0;
  // Reads up to buffer.size() bytes at offset; returns fewer only at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  // True when a read of a few bytes costs no more than a copy, so that a
  // cache in front of this handle would only copy twice.
  virtual bool CheapSmallReads() { return false; }
  // Says that the writes up to the next Flush lie in [begin, end), so that the
  // handle may prepare for many small ones. A hint: writes work without it.
  virtual void PrepareWrites(std::uint64_t begin, std::uint64_t end) {
    static_cast<void>(begin);
    static_cast<void>(end);
  }
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // ReadAt of each run in turn, each run's bytes past the end of the file
  // zero. A handle that can make them all at once, cheaper, does.
  virtual void ReadRuns(std::span<const ReadRun> runs);
  // WriteAt of each run in turn, in their order; done counts the runs
  // written whole, also when it throws. A handle that can make them all at
  // once, cheaper, does; every other handle sees each write on its own.
  virtual void WriteRuns(std::span<const WriteRun> runs, std::size_t& done);
  // Where the handle holds [begin, end) of the file in memory that a store
  // or a load reaches (a mapping, for writes the range PrepareWrites named),
  // calls visit(context, at) once, at pointing at the file's byte begin, and
  // returns true; false, calling nothing, where it does not. A store reaches
  // the file as WriteRuns would make it. A file cut short under a store
  // throws FileError (CutShort), under a load returns false after it; visit
  // then stops where it was, so it holds nothing that would need destroying.
  // For a batch of many tiny runs, the cost of the runs themselves.
  using StoreVisit = void (*)(void* context, std::uint8_t* at);
  using LoadVisit = void (*)(void* context, const std::uint8_t* at);
  virtual bool StoreInPlace(std::uint64_t begin, std::uint64_t end, StoreVisit visit,
                            void* context) {
    static_cast<void>(begin), static_cast<void>(end), static_cast<void>(visit);
    static_cast<void>(context);
    return false;
  }
  virtual bool LoadInPlace(std::uint64_t begin, std::uint64_t end, LoadVisit visit,
                           void* context) {
    static_cast<void>(begin), static_cast<void>(end), static_cast<void>(visit);
    static_cast<void>(context);
    return false;
  }
  virtual void Flush() = 0;
  // Takes, without waiting, the lock that keeps a second switch out of the
  // file until this handle is closed; false when another holder has it. Where
  // the system's share modes already keep other writers out, there is nothing
  // more to take.
  virtual bool TryLock() { return true; }
  // True when another open of the file holds that lock now: a switch is
  // running. Takes nothing and never waits, on a handle opened for reading too.
  virtual bool HeldByAnother() { return false; }
  // The time of the file's last write as finely as the system keeps it, where
  // the path's time is coarser (whole seconds on Windows); nothing otherwise.
  virtual std::optional<std::filesystem::file_time_type> WrittenAt() { return std::nullopt; }
  virtual void Close() = 0;

protected:
  // ReadRuns for a handle whose every read is a system call: the runs that
  // JoinRuns puts together in one ReadAt into room (kept by the handle for
  // the next call), a run alone straight into its own bytes.
  void ReadJoinedRuns(std::span<const ReadRun> runs, std::uint64_t gap, std::uint64_t longest,
                      std::vector<std::uint8_t>& room);
};

using FileOpener =
    std::function<std::unique_ptr<FileHandle>(const std::filesystem::path&, OpenMode)>;

// Opens an existing file; never creates one. Throws FileError.
std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode);

// An open archive with positioned reads and writes. Bytes at or past the end
// read as zero. Small reads are served from a block cache, which writes keep
// coherent, because the scan makes many tiny reads close together. Writes
// never change the file's length.
class ArchiveFile {
public:
  ArchiveFile(const std::filesystem::path& path, OpenMode mode,
              const FileOpener& opener = OpenSystemFile);
  ~ArchiveFile();  // closes without reporting; call Close() to learn of failures
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::uint64_t Length() const { return length_; }
  FileIdentity Identity() const { return identity_; }
  // FileHandle::WrittenAt of the open file.
  std::optional<std::filesystem::file_time_type> WrittenAt() const {
    return handle_ ? handle_->WrittenAt() : std::nullopt;
  }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // ReadAt of each run in turn, made at once where the handle can.
  void ReadRuns(std::span<const ReadRun> runs);
  // ReadRuns from the file itself, never from the cache: what the file
  // holds now, whoever wrote it, as a check of our own writes must see it.
  void ReadRunsFromFile(std::span<const ReadRun> runs);
  // See FileHandle::PrepareWrites.
  void PrepareWrites(std::uint64_t begin, std::uint64_t end);
  // The range PrepareWrites named, within the file, until the next flush.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Prepared() const { return prepared_; }
  // Refuses, with FileErrorKind::WouldGrow, any write that would reach past the end.
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // WriteAt of each run in turn, made at once where the handle can; done
  // counts the runs written whole, also when it throws.
  void WriteRuns(std::span<const WriteRun> runs, std::size_t& done);
  // FileHandle::StoreInPlace and LoadInPlace of [begin, end), which must lie
  // in the file: visit(at) is called with at pointing at its byte begin, and
  // false means it was not (the caller then reads or writes its runs). A load
  // sees the file itself, as ReadRunsFromFile does; a store keeps the cache
  // coherent. While visit reads or writes the file's memory it must hold
  // nothing that would need destroying: a fault there jumps out of it.
  template <typename Visit>
  bool StoreInPlace(std::uint64_t begin, std::uint64_t end, Visit& visit) {
    return StoreInPlace(begin, end, [](void* v, std::uint8_t* at) { (*static_cast<Visit*>(v))(at); },
                        &visit);
  }
  template <typename Visit>
  bool LoadInPlace(std::uint64_t begin, std::uint64_t end, Visit& visit) {
    return LoadInPlace(
        begin, end, [](void* v, const std::uint8_t* at) { (*static_cast<Visit*>(v))(at); }, &visit);
  }
  bool StoreInPlace(std::uint64_t begin, std::uint64_t end, FileHandle::StoreVisit visit,
                    void* context);
  bool LoadInPlace(std::uint64_t begin, std::uint64_t end, FileHandle::LoadVisit visit,
                   void* context);
  // Makes what was written so far durable; throws FileError.
  void Flush();
  // Makes the file's contents durable whoever wrote them: a program killed
  // after its writes leaves them to the system's cache.
  void MakeDurable();
  // The length the file has now, which another program may have changed.
  std::uint64_t LengthNow();
  // See FileHandle::TryLock.
  bool TryLock();
  // See FileHandle::HeldByAnother.
  bool HeldByAnother();
  // Flushes what was written (if anything) and closes; throws FileError.
  void Close();

private:
  struct Block {
    std::uint64_t start = 0;
    std::size_t size = 0;  // bytes held; a block past the end of the file holds none
    bool valid = false;
    std::uint64_t lastUse = 0;
    std::unique_ptr<std::uint8_t[]> data;
  };

  Block& Fetch(std::uint64_t offset);
  bool Direct();
  // Whether a block holds [offset, offset + count); FillSpan makes one hold just that.
  bool Held(std::uint64_t offset, std::uint64_t count) const;
  void FillSpan(std::uint64_t offset, std::uint64_t count);
  void ReadDirect(std::uint64_t offset, std::span<std::uint8_t> buffer);
  [[noreturn]] void Fail(FileOperation operation, const char* why) const;
  void KeepCacheCoherent(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  std::filesystem::path path_;
  std::unique_ptr<FileHandle> handle_;
  std::uint64_t length_ = 0;
  FileIdentity identity_;
  bool written_ = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> prepared_;
  bool direct_ = false;  // reads go straight to the handle, without the cache
  bool directAsked_ = false;
  std::uint64_t useClock_ = 0;
  Block blocks_[2];
};

#ifdef _WIN32
// The system's own words for a Windows error code, UTF-8, without the full stop.
std::string WindowsErrorText(unsigned long code);
#endif

// The volume that the folder at path lies on, as FileIdentity::volume names
// volumes; nothing when there is no folder there or it cannot be reached.
std::optional<std::uint64_t> VolumeOf(const std::filesystem::path& folder);

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace dravik
