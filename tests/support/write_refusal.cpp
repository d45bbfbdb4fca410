/*
 * Turns write refusal on for one file in the constructor, tests it by trying to open the file for
 * writing, and turns it off again in the destructor. Set does the platform's part, and WhyNot
 * carries the reason if writes are still possible, so a test can tell whether the refusal holds.
 */
#include "support/write_refusal.h"

#include "formats/archive_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace dravik::test {

namespace fs = std::filesystem;

WriteRefusal::WriteRefusal(fs::path path) : path_(std::move(path)) {
  on_ = Set(true);
  if (!on_) {
    why_ = "cannot make the file refuse writes here";
    return;
  }
  // Root may still get through a mere attribute; only a refused open counts.
  try {
    OpenSystemFile(path_, OpenMode::ReadWrite)->Close();
    why_ = "this system lets us write to the file anyway";
  } catch (const FileError&) {}
}

WriteRefusal::~WriteRefusal() {
  // on_ stays true even when the trial open got through, so whatever Set(true) did is undone in
  // that case too.
  if (on_) Set(false);
}

bool WriteRefusal::Set(bool on) {
#ifdef _WIN32
  if (on) {
    fs::permissions(path_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Sharing for reading only makes other opens that ask for write access fail for as long as
    // this handle stays open.
    HANDLE lock = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return false;
    lock_ = lock;
    return true;
  }
  if (lock_) CloseHandle(static_cast<HANDLE>(lock_));
  lock_ = nullptr;
  fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
  return true;
#elif defined(__linux__)
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags are read first and one bit is changed, so the file's other attributes are kept.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
#else
  static_cast<void>(on);
  return false;
#endif
}

}  // namespace dravik::test
