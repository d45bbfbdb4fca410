// The floors of dravik-cli's commands, each a fresh process as the tool is:
// the least work that gives the same output and leaves the same bytes.
//
//   cli_floor list ARCHIVE
//     maps the archive, walks its directory and headers, and prints the same
//     lines as `dravik-cli list` in blocks;
//   cli_floor disable|enable ARCHIVE JOURNAL_FOLDER [--headers-alone]
//     opens, locks and maps the archive, walks it for the missions in the
//     other state, writes their journal in one call and makes it durable
//     (the file, then its folder), stores the same seven bytes of each into
//     the mapping, flushes (msync, fsync), renames the journal to its kept
//     name, makes the folder durable and prints the lines of `dravik-cli
//     disable --all` (with --quiet, its summary line): the five flushes of
//     a crash-safe batch. With
//     --headers-alone, for an archive whose headers lie far apart, nothing
//     is mapped: the directory is read in one call and each header alone,
//     without read-ahead, and its seven bytes written back in three calls, as
//     no other byte may be written; fsync is then the archive's one flush.
#include <cstdio>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/codepage.h"

namespace {

constexpr std::size_t kEntry = 32, kNameLength = 16, kHeaderLength = 128;

// Each code page byte as UTF-8, with the tool's escapes for control bytes and
// backslashes, made once so that a line is only appends.
struct Shown {
  std::array<std::string, 256> utf8;  // as the record keeps a name
  std::array<std::string, 256> text;  // as a line shows it
  Shown() {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int b = 1; b < 256; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      std::string shown = dravik::SingleByteToUtf8({&byte, 1});
      utf8[static_cast<std::size_t>(b)] = shown;
      const auto c = static_cast<unsigned char>(shown[0]);
      const bool c1 = shown.size() == 2 && c == 0xC2 && static_cast<unsigned char>(shown[1]) < 0xA0;
      const unsigned code = c1 ? static_cast<unsigned char>(shown[1]) : c;
      if (code == '\n')
        shown = "\\n";
      else if (code == '\t')
        shown = "\\t";
      else if (code == '\r')
        shown = "\\r";
      else if (code == 0x1B)
        shown = "\\e";
      else if (code == '\\')
        shown = "\\\\";
      else if (code < 0x20 || code == 0x7F || c1)
        shown = std::string("\\x") + kHex[code >> 4] + kHex[code & 15];
      text[static_cast<std::size_t>(b)] = std::move(shown);
    }
  }
  // Appends the field up to its first zero; returns its length in characters.
  std::size_t Append(std::string& out, const std::uint8_t* at, std::size_t max) const {
    std::size_t n = 0;
    for (; n < max && at[n] != 0; ++n) {
      if (at[n] >= 0x20 && at[n] < 0x7F && at[n] != '\\')
        out += static_cast<char>(at[n]);
      else
        out += text[at[n]];
    }
    return n;
  }
};

char Upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

bool Is(const std::uint8_t* at, const char* magic) {
  return Upper(at[0]) == magic[0] && Upper(at[1]) == magic[1] && Upper(at[2]) == magic[2];
}

std::uint32_t Long(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
}

struct Archive {
  int fd = -1;
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  struct stat status {};
};

bool Open(const char* path, bool writable, Archive& a) {
  a.fd = ::open(path, writable ? O_RDWR : O_RDONLY);
  if (a.fd < 0 || ::fstat(a.fd, &a.status) != 0) return false;
  a.length = static_cast<std::size_t>(a.status.st_size);
  return a.length >= 20;
}

bool Map(const char* path, bool writable, Archive& a) {
  if (!Open(path, writable, a)) return false;
  void* at =
      ::mmap(nullptr, a.length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, a.fd, 0);
  if (at == MAP_FAILED) return false;
  a.bytes = static_cast<std::uint8_t*>(at);
  return a.length >= 20;
}

// Whether the mask's game types decode with no remainder (the format's
// cascade of thresholds), without making their digits.
bool Decodes(std::uint16_t mask) {
  static constexpr unsigned kThresholds[] = {32768, 4096, 128, 64, 32, 16, 8, 4, 2, 1};
  unsigned v = mask;
  if (v > 0x80FF) v -= 4096;
  for (const unsigned t : kThresholds)
    if (v >= t) v -= t;
  return v == 0;
}

// Whether the entry names a .BMS file; its name's length in n.
bool IsMission(const std::uint8_t* e, std::size_t& n) {
  const std::uint8_t* name = e + 16;
  n = static_cast<std::size_t>(std::find(name, name + kNameLength, 0) - name);
  return n >= 3 && Is(name + n - 3, "BMS");
}

// Whether the header is in either state with a mask that decodes to game
// types: a mission the lists show with the filter off.
bool Listed(const std::uint8_t* h, bool& on) {
  on = Is(h, "BMS");
  if (!on && !Is(h, "QEL")) return false;
  const std::uint8_t* mask = h + (on ? 122 : 126);
  return Decodes(static_cast<std::uint16_t>(mask[0] << 8 | mask[1]));
}

// Each header is a miss of the cache: asked for some entries ahead, the
// misses overlap instead of following one another.
constexpr std::uint64_t kAhead = 16;

// Calls found(index, entry, header, enabled) for each .BMS entry whose whole
// header lies in the file and is listed, from the mapping.
template <typename Found>
void Walk(const Archive& a, Found&& found) {
  const std::uint64_t directory = Long(a.bytes + 16);
  if (directory + 12 > a.length) return;
  const std::uint64_t count = (a.length - directory - 12) / kEntry;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint8_t* e = a.bytes + directory + kEntry * k;
    if (k + kAhead < count) {
      const std::uint32_t ahead = Long(e + kEntry * kAhead + 4);
      if (std::uint64_t{ahead} + kHeaderLength <= a.length) {
        __builtin_prefetch(a.bytes + ahead);
        __builtin_prefetch(a.bytes + ahead + 122);
      }
    }
    std::size_t n = 0;
    if (!IsMission(e, n)) continue;
    const std::uint32_t d = Long(e + 4);
    if (std::uint64_t{d} + kHeaderLength > a.length) continue;
    const std::uint8_t* h = a.bytes + d;
    bool on = false;
    if (Listed(h, on)) found(k, e, h, on);
  }
}

bool ReadAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t at) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(at + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The same walk for an archive whose headers lie far apart (a sparse file):
// the directory in one read, then each header alone, 128 bytes, with the
// system told not to read ahead around it. A header found listed is copied
// into room made once, which found's header points into.
struct HeadersAlone {
  // Left unfilled until read into: room the reads fill need not be zeroed first.
  std::unique_ptr<std::uint8_t[]> directory;
  std::unique_ptr<std::uint8_t[]> headers;  // kHeaderLength for each mission found

  template <typename Found>
  bool Walk(const Archive& a, Found&& found) {
    ::posix_fadvise(a.fd, 0, 0, POSIX_FADV_RANDOM);
    std::uint8_t head[20];
    if (!ReadAt(a.fd, head, sizeof head, 0)) return false;
    const std::uint64_t at = Long(head + 16);
    if (at + 12 > a.length) return true;
    const std::uint64_t count = (a.length - at - 12) / kEntry;
    directory.reset(new std::uint8_t[count * kEntry]);
    if (!ReadAt(a.fd, directory.get(), count * kEntry, at)) return false;
    headers.reset(new std::uint8_t[count * kHeaderLength]);
    std::size_t used = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint8_t* e = directory.get() + kEntry * k;
      std::size_t n = 0;
      if (!IsMission(e, n)) continue;
      const std::uint32_t d = Long(e + 4);
      if (std::uint64_t{d} + kHeaderLength > a.length) continue;
      std::uint8_t* h = headers.get() + used;
      if (!ReadAt(a.fd, h, kHeaderLength, d)) return false;
      bool on = false;
      if (Listed(h, on) && found(k, e, h, on)) used += kHeaderLength;
    }
    return true;
  }
};

void Put(int fd, const void* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(bytes) + done, size - done);
    if (n <= 0) std::exit(1);
    done += static_cast<std::size_t>(n);
  }
}

void Put(int fd, const std::string& text) { Put(fd, text.data(), text.size()); }

int List(const char* path) {
  Archive a;
  if (!Map(path, false, a)) return 1;
  const Shown shown;
  std::string block;
  block.reserve((1 << 16) + 512);
  Walk(a, [&](std::uint64_t, const std::uint8_t* e, const std::uint8_t* h, bool on) {
    block += on ? "enabled  " : "disabled ";
    const std::size_t length = shown.Append(block, e + 16, kNameLength);
    block += ' ';
    block.append(length < kNameLength ? kNameLength - length : 0, '-');
    block += ' ';
    shown.Append(block, h + 4, 118);
    block += '\n';
    if (block.size() >= (1 << 16)) {
      Put(1, block);
      block.clear();
    }
  });
  Put(1, block);
  return 0;
}

// The journal's checksum, as the switch's record has it.
std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

void Le(std::uint8_t*& at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) *at++ = static_cast<std::uint8_t>(v >> (8 * i));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) std::exit(1);
  ::close(fd);
}

// Whether the archive is flushed with fsync after msync, as the tool's flush
// does. On Linux msync(MS_SYNC) already writes the pages as fdatasync would,
// so the fsync adds only the file's times; should the tool drop it there, so
// must this floor (and core_bench's).
constexpr bool kFsyncAfterMsync = true;

// Takes the switch's lock: a write lock of the open file description, as the tool's.
bool Lock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int Switch(const char* path, const std::string& folder, bool disabling, bool headersAlone,
           bool quiet) {
  Archive a;
  if (!(headersAlone ? Open(path, true, a) : Map(path, true, a)) || !Lock(a.fd)) return 1;
  char key[PATH_MAX];
  if (!::realpath(path, key)) return 1;
  const std::size_t keyLength = std::strlen(key);

  struct Target {
    std::uint64_t index;
    std::uint32_t offset;
    const std::uint8_t* name;
    std::uint8_t* header;  // in the mapping, or in the room the walk read it into
  };
  std::vector<Target> targets;
  std::size_t nameBytes = 0;
  auto found = [&](std::uint64_t k, const std::uint8_t* e, const std::uint8_t* h, bool on) {
    if (on != disabling) return false;
    targets.push_back({k, Long(e + 4), e + 16, const_cast<std::uint8_t*>(h)});
    nameBytes += kNameLength;  // at most; the UTF-8 of a code page byte is one to three
    return true;
  };
  HeadersAlone alone;
  if (headersAlone) {
    std::uint8_t head[20];
    if (!ReadAt(a.fd, head, sizeof head, 0)) return 1;
    targets.reserve((a.length - std::min<std::uint64_t>(Long(head + 16), a.length)) / kEntry);
    if (!alone.Walk(a, found)) return 1;
  } else {
    targets.reserve((a.length - std::min<std::uint64_t>(Long(a.bytes + 16), a.length)) / kEntry);
    Walk(a, found);
  }
  auto prefetch = [&](std::size_t i) {
    if (i + kAhead >= targets.size()) return;
    __builtin_prefetch(targets[i + kAhead].header);
    __builtin_prefetch(targets[i + kAhead].header + 122);
  };

  // The record in one buffer, left unfilled until written: preamble, head,
  // then each mission's offset, index, name and its seven bytes before and after.
  const std::size_t room = 24 + 33 + keyLength + 4 + targets.size() * 32 + nameBytes * 3;
  const std::unique_ptr<std::uint8_t[]> journal(new std::uint8_t[room]);
  std::uint8_t* at = journal.get() + 24;
  *at++ = 0;
  Le(at, static_cast<std::uint64_t>(a.status.st_dev), 8);
  Le(at, static_cast<std::uint64_t>(a.status.st_ino), 8);
  Le(at, a.length, 8);
  Le(at, keyLength, 4);
  std::memcpy(at, key, keyLength);
  at += keyLength;
  Le(at, targets.size(), 4);
  const Shown shown;
  const std::uint64_t from = disabling ? 122 : 126, to = disabling ? 126 : 122;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    prefetch(i);
    const Target& t = targets[i];
    Le(at, t.offset, 8);
    Le(at, t.index, 8);
    std::uint8_t* size = at;
    at += 2;
    for (const std::uint8_t* c = t.name; c < t.name + kNameLength && *c != 0; ++c) {
      const std::string& utf8 = shown.utf8[*c];
      std::memcpy(at, utf8.data(), utf8.size());
      at += utf8.size();
    }
    Le(size, static_cast<std::uint64_t>(at - size - 2), 2);
    const std::uint8_t* h = t.header;
    const std::uint8_t before[7] = {h[0], h[1], h[2], h[122], h[123], h[126], h[127]};
    std::memcpy(at, before, 7);
    at += 7;
    std::memcpy(at, disabling ? "Qel" : "BMS", 3);
    at[3 + (to - 122) / 2] = h[from];
    at[4 + (to - 122) / 2] = h[from + 1];
    at[3 + (from - 122) / 2] = 0;
    at[4 + (from - 122) / 2] = 0;
    at += 7;
  }
  const std::size_t body = static_cast<std::size_t>(at - journal.get()) - 24;
  std::memcpy(journal.get(), "DRAVIKJ\1", 8);
  std::uint8_t* preamble = journal.get() + 8;
  Le(preamble, body, 8);
  Le(preamble, Checksum(journal.get() + 24, body), 8);

  // Written under its pending name at once: a torn record is told by its
  // checksum, so it needs no name of its own while it is being written.
  const std::string pending = folder + "/floor.pending", kept = folder + "/floor.undo";
  const int fd = ::open(pending.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return 1;
  Put(fd, journal.get(), 24 + body);
  if (::fsync(fd) != 0) return 1;
  ::close(fd);
  SyncFolder(folder);

  // The stores in the switch's order within a header: magic, then the masks.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    prefetch(i);
    std::uint8_t* h = targets[i].header;
    std::memcpy(h, disabling ? "Qel" : "BMS", 3);
    const std::uint8_t m0 = h[from], m1 = h[from + 1];
    h[from] = 0;
    h[from + 1] = 0;
    h[to] = m0;
    h[to + 1] = m1;
    // A header read alone goes back as the seven bytes alone, in the same
    // order: one write of the whole header would be fewer calls, but it
    // writes the description too, which no switch may (another program may
    // be changing it), so it is not the same work.
    if (headersAlone)
      for (const std::uint64_t at : {std::uint64_t{0}, from, to}) {
        const std::size_t n = at == 0 ? 3 : 2;
        if (::pwrite(a.fd, h + at, n, static_cast<off_t>(targets[i].offset + at)) !=
            static_cast<ssize_t>(n))
          return 1;
      }
  }
  // The mapping's pages written out (msync), then the file's own (fsync), as
  // the tool's flush does; written without a mapping, fsync alone is the flush.
  if (!headersAlone && ::msync(a.bytes, a.length, MS_SYNC) != 0) return 1;
  if ((headersAlone || kFsyncAfterMsync) && ::fsync(a.fd) != 0) return 1;
  if (::rename(pending.c_str(), kept.c_str()) != 0) return 1;
  SyncFolder(folder);

  if (quiet) {
    // The tool's summary line of a batch that switched every one.
    if (targets.empty()) return Put(1, std::string("nothing changed\n")), 0;
    Put(1, std::string(disabling ? "disabled " : "enabled ") + std::to_string(targets.size()) +
               (targets.size() == 1 ? " mission\n" : " missions\n"));
    return 0;
  }
  std::string out;
  out.reserve(targets.size() * (10 + kNameLength * 4));
  for (const Target& t : targets) {
    out += disabling ? "disabled " : "enabled ";
    shown.Append(out, t.name, kNameLength);
    out += '\n';
  }
  Put(1, out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 3 && command == "list") return List(argv[2]);
  if (argc >= 4 && (command == "disable" || command == "enable")) {
    bool alone = false, quiet = false, known = true;
    for (int i = 4; i < argc; ++i) {
      const std::string flag = argv[i];
      alone = alone || flag == "--headers-alone";
      quiet = quiet || flag == "--quiet";
      known = known && (flag == "--headers-alone" || flag == "--quiet");
    }
    if (known) return Switch(argv[2], argv[3], command == "disable", alone, quiet);
  }
  std::fprintf(stderr,
               "usage: cli_floor list ARCHIVE | disable|enable ARCHIVE JOURNAL_FOLDER "
               "[--headers-alone] [--quiet]\n");
  return 2;
}

#else

int main() {
  std::fprintf(stderr, "cli_floor: POSIX only\n");
  return 2;
}

#endif
