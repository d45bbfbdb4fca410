#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace dravik {

enum class OpenMode { ReadOnly, ReadWrite };

// A failure of the operating system on an archive, with the path and the reason.
class FileError : public std::runtime_error {
public:
  FileError(std::string action, std::filesystem::path path, std::string reason);

  const std::string& Action() const { return action_; }
  const std::filesystem::path& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

private:
  std::string action_;
  std::filesystem::path path_;
  std::string reason_;
};

// The raw file operations, one object per open file. The operating system's
// implementation comes from OpenSystemFile; tests put their own behind the
// same seam to inject failures. Every method throws FileError on failure.
class FileHandle {
public:
  virtual ~FileHandle() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to buffer.size() bytes at offset; returns fewer only at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
};

using FileOpener =
    std::function<std::unique_ptr<FileHandle>(const std::filesystem::path&, OpenMode)>;

// Opens an existing file; never creates one. Throws FileError.
std::unique_ptr<FileHandle> OpenSystemFile(const std::filesystem::path& path, OpenMode mode);

// An open archive with positioned reads and writes. Bytes at or past the end
// read as zero. Reads are served from a small block cache, which writes keep
// coherent, because the scan makes many tiny reads close together.
class ArchiveFile {
public:
  ArchiveFile(const std::filesystem::path& path, OpenMode mode,
              const FileOpener& opener = OpenSystemFile);
  ~ArchiveFile();  // closes without reporting; call Close() to learn of failures
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::uint64_t Length() const { return length_; }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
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

  std::filesystem::path path_;
  std::unique_ptr<FileHandle> handle_;
  std::uint64_t length_ = 0;
  bool written_ = false;
  std::uint64_t useClock_ = 0;
  Block blocks_[2];
};

// The path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace dravik
