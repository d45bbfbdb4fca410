#include "scan_floor.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "formats/codepage.h"

namespace dravik::bench {

namespace {

char Upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

bool Is(const std::uint8_t* at, const char* magic) {
  return Upper(at[0]) == magic[0] && Upper(at[1]) == magic[1] && Upper(at[2]) == magic[2];
}

std::uint32_t Long(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
}

// The mask's game types as digits, the same cascade the format defines, into
// a buffer; false for a mask with a remainder, which no list shows.
bool Digits(std::uint16_t mask, char* out, std::size_t& count) {
  static constexpr struct {
    unsigned threshold;
    char digit;
  } kSteps[] = {{32768, '7'}, {4096, 0}, {128, '8'}, {64, '5'}, {32, '3'},
                {16, '6'},    {8, '9'},  {4, '4'},   {2, '2'},  {1, '1'}};
  unsigned v = mask;
  if (v > 0x80FF) v -= 4096;
  count = 0;
  for (const auto& step : kSteps) {
    if (v >= step.threshold) {
      if (step.digit) out[count++] = step.digit;
      v -= step.threshold;
    }
  }
  return v == 0;
}

// The field up to its first zero, as UTF-8, into out's room.
void Field(const std::uint8_t* at, std::size_t max, std::string& out) {
  const std::size_t n = static_cast<std::size_t>(std::find(at, at + max, 0) - at);
  SingleByteToUtf8(std::span<const std::uint8_t>(at, n), out);
}

constexpr std::uint64_t kAhead = 16;

}  // namespace

std::size_t ScanFloor::Scan(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size < 20) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  const auto length = static_cast<std::size_t>(status.st_size);
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(at);
  const std::uint64_t directory = Long(bytes + 16);
  const std::uint64_t count = directory + 12 <= length ? (length - directory - 12) / 32 : 0;
  // Last scan's entries, whichever list they were in, lend their strings.
  spare_[0].swap(enabled);
  spare_[1].swap(disabled);
  enabled.clear();
  disabled.clear();
  enabled.reserve(count);
  disabled.reserve(count);
  lineBytes = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint8_t* e = bytes + directory + 32 * k;
    // Each header is a miss of the cache: asked for some entries ahead, the
    // misses overlap instead of following one another.
    if (k + kAhead < count) {
      const std::uint32_t ahead = Long(e + 32 * kAhead + 4);
      if (std::uint64_t{ahead} + 128 <= length) {
        __builtin_prefetch(bytes + ahead);
        __builtin_prefetch(bytes + ahead + 122);
      }
    }
    const std::uint8_t* name = e + 16;
    const std::size_t n = static_cast<std::size_t>(std::find(name, name + 16, 0) - name);
    if (n < 3 || !Is(name + n - 3, "BMS")) continue;
    const std::uint32_t d = Long(e + 4);
    if (std::uint64_t{d} + 128 > length) continue;
    const std::uint8_t* h = bytes + d;
    const bool on = Is(h, "BMS");
    if (!on && !Is(h, "QEL")) continue;
    const std::uint8_t* mask = h + (on ? 122 : 126);
    char digits[16];
    std::size_t digitCount = 0;
    if (!Digits(static_cast<std::uint16_t>(mask[0] << 8 | mask[1]), digits, digitCount)) continue;
    std::vector<MissionEntry>& list = on ? enabled : disabled;
    std::vector<MissionEntry>& from = spare_[0].empty() ? spare_[1] : spare_[0];
    if (from.empty()) {
      list.emplace_back();
    } else {
      list.push_back(std::move(from.back()));
      from.pop_back();
    }
    MissionEntry& entry = list.back();
    Field(name, 16, entry.name);
    entry.typeDigits.assign(digits, digitCount);
    entry.dataOffset = d;
    Field(h + 4, 118, entry.description);
    entry.directoryIndex = k;
    // The line as the list shows it: the description at column 18, a code
    // page byte being one character.
    const std::size_t hyphens = n < 16 ? 16 - n : 0;
    line_.assign(entry.name);
    line_ += ' ';
    line_.append(hyphens, '-');
    line_ += ' ';
    line_ += entry.description;
    lineBytes += line_.size();
    if (onLine) onLine(on, line_);
  }
  ::munmap(at, length);
  return enabled.size() + disabled.size();
}

}  // namespace dravik::bench

#else

namespace dravik::bench {
std::size_t ScanFloor::Scan(const std::filesystem::path&) { return 0; }
}  // namespace dravik::bench

#endif
