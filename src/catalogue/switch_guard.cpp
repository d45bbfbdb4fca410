#include "catalogue/switch_guard.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "formats/codepage.h"
#include "formats/mission_header.h"

namespace dravik {

namespace {

constexpr std::uint64_t kNone = GuardVerdict::kNone;

// The cases NameFieldIs leaves: names longer than a word pair, names or
// fields not ASCII, fields of another size.
bool NameFieldIsAnyOther(std::span<const std::uint8_t> field, std::string_view name) {
  // The very bytes of an ASCII name, then its end.
  if (name.size() <= field.size() &&
      (name.empty() || std::memcmp(field.data(), name.data(), name.size()) == 0) &&
      (name.size() == field.size() || field[name.size()] == 0) &&
      std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
    return true;
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const std::span<const std::uint8_t> stored(field.begin(), end);
  if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t c) { return c < 0x80; }))
    return stored.size() == name.size() &&
           std::equal(stored.begin(), stored.end(), name.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return DecodeTextField(field) == name;
}

// Whether a directory name field holds the name the scan decoded from it;
// ASCII names, the usual ones, are compared as they stand. Inline, for
// every target of a batch; the rest out of line.
inline bool NameFieldIs(std::span<const std::uint8_t> field, std::string_view name) {
  // The usual case first: a field of sixteen holding the bytes of an ASCII
  // name of eight to sixteen, then its end, compared two words at a time
  // under a mask of the name's length and its end.
  if constexpr (std::endian::native == std::endian::little) {
    const std::size_t size = name.size();
    if (field.size() == 16 && size >= 8 && size <= 16) {
      std::uint64_t got[2], want[2];
      std::memcpy(got, field.data(), sizeof got);
      // Two loads of eight, the second ending with the name and shifted
      // down to its place: no copy of a length known only now.
      std::uint64_t tail;
      std::memcpy(&want[0], name.data(), 8);
      std::memcpy(&tail, name.data() + size - 8, 8);
      want[1] = size == 8 ? 0 : tail >> (8 * (16 - size));
      // The name's bytes and its end in the second word: the low n bytes.
      const std::size_t n = std::min<std::size_t>(size + 1, 16) - 8;
      const std::uint64_t m1 = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
      constexpr std::uint64_t kHigh = 0x8080808080808080u;
      if (((got[0] | (got[1] & m1)) & kHigh) == 0)
        return got[0] == want[0] && ((got[1] ^ want[1]) & m1) == 0;
    }
  }
  return NameFieldIsAnyOther(field, name);
}

// A header to check, from a target or from a record.
struct HeaderItem {
  std::uint64_t dataOffset;
  std::uint64_t directoryIndex;
  std::string_view name;
};

// The headers a check is about (a batch's targets, or a record's missions,
// which name them by the same fields), each field read where it is kept:
// asked for several times a header, they are not made into a HeaderItem each time.
template <typename Header>
struct HeaderItems {
  std::span<const Header> headers;
  std::size_t size() const { return headers.size(); }
  std::uint64_t Offset(std::size_t i) const { return headers[i].dataOffset; }
  std::uint64_t Index(std::size_t i) const { return headers[i].directoryIndex; }
  std::string_view Name(std::size_t i) const { return headers[i].name; }
  HeaderItem Item(std::size_t i) const {
    return {headers[i].dataOffset, headers[i].directoryIndex, headers[i].name};
  }
  const void* At(std::size_t i) const { return &headers[i]; }
};

struct OffsetItems {
  std::span<const std::uint64_t> offsets;
  std::size_t size() const { return offsets.size(); }
  std::uint64_t Offset(std::size_t i) const { return offsets[i]; }
};

// A directory entry met where the directory lies in memory, its fields
// copied out as it is met: nothing is read from the file's memory while
// anything lives that a jump out of a fault would leave undestroyed.
struct EntryCopy {
  std::uint64_t index = 0;
  std::uint32_t dataOffset = 0;
  std::array<std::uint8_t, pff::kNameLength> name{};
  std::uint64_t Index() const { return index; }
  std::uint32_t DataOffset() const { return dataOffset; }
  std::span<const std::uint8_t, pff::kNameLength> NameField() const { return name; }
};

enum class Walked { Whole, Stopped, CutShort };

// A walk that asks nothing of the entries it meets but their offsets.
struct EveryEntry {
  template <typename Entry>
  bool operator()(const Entry&) const {
    return true;
  }
};

// One walk of the directory over the distinct data offsets of some headers,
// start(k) the k-th in rising order: the start of the next packed file after
// each, into nextStart. Calls eachEntry on every entry, Stopped where it said
// stop; CutShort where the file was cut short under the walk.
template <typename StartOf, typename EachEntry>
Walked WalkNextStarts(ArchiveFile& archive, const PffDirectory& directory, std::size_t count,
                      const StartOf& start, std::vector<std::uint64_t>& nextStart,
                      EachEntry& eachEntry) {
  nextStart.assign(count, kNone);
  // Where an offset falls among the starts: the first start at or after it.
  // Directories usually list their files in order, so the last place, or the
  // one after it, is mostly the answer without a search.
  std::size_t at = 0;
  const auto firstAtOrAfter = [&](std::uint64_t offset) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (start(mid) < offset)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  // One search at most, out of the way of the usual case, so that this
  // stays small enough to go inline into the loop over every entry.
  const auto meet = [&](std::uint64_t offset) {
    bool search = false;
    if (at < count && start(at) < offset) {
      ++at;  // the next place, or a search
      search = at < count && start(at) < offset;
    } else {
      search = at > 0 && start(at - 1) >= offset;
    }
    if (search) [[unlikely]]
      at = firstAtOrAfter(offset);
    if (at > 0) nextStart[at - 1] = std::min(nextStart[at - 1], offset);
  };
  // Where the directory lies in memory: one loop over its entries, with no
  // block of them copied first, for a batch of one mission as of thousands.
  if constexpr (std::is_invocable_v<EachEntry&, const EntryCopy&>) {
    bool began = false, stopped = false;
    auto walk = [&](const std::uint8_t* entries) {
      began = true;
      if constexpr (std::is_same_v<std::remove_cvref_t<EachEntry>, EveryEntry>) {
        // Only the offsets: nothing of an entry is copied out.
        const auto offsetAt = [&](std::uint64_t k) {
          return LittleEndian32(entries + pff::kEntrySize * k + pff::kEntryDataOffset);
        };
        if (count == 1) {
          // One header, as a double-click's: the least offset past its start.
          const std::uint64_t only = start(0);
          std::uint64_t next = kNone;
          for (std::uint64_t k = 0; k < directory.count; ++k) {
            const std::uint64_t offset = offsetAt(k);
            next = offset > only && offset < next ? offset : next;
          }
          nextStart[0] = next;
          return;
        }
        for (std::uint64_t k = 0; k < directory.count; ++k) meet(offsetAt(k));
        return;
      }
      EntryCopy entry;
      for (std::uint64_t k = 0; k < directory.count; ++k) {
        const std::uint8_t* e = entries + pff::kEntrySize * k;
        entry.index = k;
        entry.dataOffset = LittleEndian32(e + pff::kEntryDataOffset);
        std::memcpy(entry.name.data(), e + pff::kEntryName, pff::kNameLength);
        meet(entry.dataOffset);
        if (!eachEntry(std::as_const(entry))) {
          stopped = true;
          return;
        }
      }
    };
    const std::uint64_t begin = directory.offset;
    const std::uint64_t end = begin + pff::kEntrySize * directory.count;
    if (directory.count > 0 && end <= archive.Length()) {
      // A walk that begins is finished here: cut short, the file has
      // changed under the batch's lock, and no second walk would say more.
      if (archive.LoadInPlace(begin, end, walk))
        return stopped ? Walked::Stopped : Walked::Whole;
      if (began) return Walked::CutShort;
    }
  }
  DirectoryReader entries(archive, directory);
  while (entries.Next()) {
    meet(entries.DataOffset());
    if (!eachEntry(entries)) return Walked::Stopped;
  }
  return Walked::Whole;
}

// Where a switch refuses to patch the header at each of the items' offsets,
// from one walk of the directory that calls eachEntry on every entry and
// stops with nothing when it says so. The place of each offset among the
// sorted starts comes from the sort itself, without a search per offset.
template <typename Items, typename EachEntry>
std::optional<std::vector<std::optional<RefusalReason>>> WalkRefusals(
    ArchiveFile& archive, const PffDirectory& directory, const Items& items,
    EachEntry&& eachEntry) {
  const std::size_t count = items.size();
  const std::uint64_t length = archive.Length();
  std::vector<std::optional<RefusalReason>> refusals(count);
  const auto refuse = [&](std::size_t i, std::uint64_t next) {
    const std::uint64_t d = items.Offset(i);
    const std::uint64_t end = d + header::kSize;
    if (end > length)
      refusals[i] = RefusalReason::PastEndOfArchive;
    else if (d < pff::kHeaderSize)
      refusals[i] = RefusalReason::OverlapsArchiveHeader;
    else if (end > directory.offset)  // the directory and its tail run to the end of the file
      refusals[i] = RefusalReason::OverlapsDirectory;
    else if (next < end)
      refusals[i] = RefusalReason::OverlapsOtherFile;
  };
  std::vector<std::uint64_t> nextStart;

  // Usually the offsets rise, as the lists keep them, each its own: then
  // they are the starts themselves, each in its own place, and a batch of
  // every mission copies none of them.
  bool rising = true;
  for (std::size_t i = 1; i < count && rising; ++i) rising = items.Offset(i - 1) < items.Offset(i);
  if (rising) {
    const auto start = [&](std::size_t k) { return items.Offset(k); };
    if (WalkNextStarts(archive, directory, count, start, nextStart, eachEntry) != Walked::Whole)
      return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) refuse(i, nextStart[i]);
    return refusals;
  }

  // Else the distinct offsets in order, and the place of each among them.
  std::vector<std::uint64_t> starts;
  starts.reserve(count);
  std::vector<std::size_t> placeOf(count);
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return items.Offset(a) < items.Offset(b); });
  for (const std::size_t i : order) {
    if (starts.empty() || starts.back() != items.Offset(i)) starts.push_back(items.Offset(i));
    placeOf[i] = starts.size() - 1;
  }
  const auto start = [&](std::size_t k) { return starts[k]; };
  if (WalkNextStarts(archive, directory, starts.size(), start, nextStart, eachEntry) !=
      Walked::Whole)
    return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) refuse(i, nextStart[placeOf[i]]);
  return refusals;
}

// How far ahead EntriesHoldInPlace asks for what it reads next.
constexpr std::size_t kItemsAhead = 64;

// Whether each item's entry, read by its index where the directory lies in
// memory, still holds the item's name and data offset: for a batch of one
// mission, one entry is compared, not every entry met. Nothing where the
// directory is not in memory, or does not fit the file; false where the file
// was cut short under the reads. Each entry is copied out before it is
// compared, as in WalkNextStarts. The items' offsets go into offsets on the
// way, all of them when it holds.
template <typename Items>
std::optional<bool> EntriesHoldInPlace(ArchiveFile& archive, const PffDirectory& directory,
                                       const Items& items, std::vector<std::uint64_t>& offsets) {
  const std::size_t count = items.size();
  if (directory.count == 0) return count == 0;
  const std::uint64_t begin = directory.offset;
  const std::uint64_t end = begin + pff::kEntrySize * directory.count;
  if (end > archive.Length()) return std::nullopt;
  bool began = false, hold = true;
  offsets.resize(count);
  auto compare = [&](const std::uint8_t* entries) {
    began = true;
    EntryCopy entry;
    for (std::size_t i = 0; i < count; ++i) {
      // Three streams that miss the cache: the items, their entries and the
      // names they hold elsewhere. Each is asked for ahead, the items
      // furthest, so that the two it leads to can be asked for from it.
      if (i + 2 * kItemsAhead < count) __builtin_prefetch(items.At(i + 2 * kItemsAhead));
      if (i + kItemsAhead < count) {
        __builtin_prefetch(items.Name(i + kItemsAhead).data());
        if (const std::uint64_t ahead = items.Index(i + kItemsAhead); ahead < directory.count)
          __builtin_prefetch(entries + pff::kEntrySize * ahead);
      }
      offsets[i] = items.Offset(i);
      const std::uint64_t index = items.Index(i);
      if (index >= directory.count) {
        hold = false;  // an entry the directory no longer has
        return;
      }
      const std::uint8_t* e = entries + pff::kEntrySize * index;
      entry.dataOffset = LittleEndian32(e + pff::kEntryDataOffset);
      std::memcpy(entry.name.data(), e + pff::kEntryName, pff::kNameLength);
      if (entry.dataOffset != offsets[i] || !NameFieldIs(entry.NameField(), items.Name(i))) {
        hold = false;
        return;
      }
    }
  };
  if (archive.LoadInPlace(begin, end, compare)) return hold;
  if (began) return false;
  return std::nullopt;
}

// One walk of the directory for the items' headers: each entry must still
// hold its name and offset, and WalkRefusals says which would be refused.
// compareEntries false: the headers were read from these very entries in
// this opening, under its lock, and only the refusals are asked for.
template <typename Items>
GuardVerdict CheckHeaders(ArchiveFile& archive, const Items& items, bool compareEntries = true) {
  GuardVerdict verdict;
  NoPump pump;
  const std::uint64_t length = archive.Length();
  const std::optional<PffDirectory> directory =
      length < pff::kMinimumArchiveLength ? std::nullopt : LocateDirectory(archive, pump);
  if (!directory) {
    verdict.archiveChanged = true;
    verdict.notAnArchive = true;
    return verdict;
  }

  // The offsets alone, in one compact list: the walk and the refusals ask
  // for each several times, and a target's other fields would come along.
  std::vector<std::uint64_t>& offsets = verdict.offsets;
  bool offsetsTaken = false;
  // Where the directory lies in memory each header's entry is read by its
  // index, and the walk asks for the offsets alone.
  if (compareEntries) {
    if (const std::optional<bool> hold = EntriesHoldInPlace(archive, *directory, items, offsets)) {
      if (!*hold) {
        verdict.archiveChanged = true;
        return verdict;
      }
      compareEntries = false;
      offsetsTaken = true;
    }
  }
  if (!offsetsTaken) {
    offsets.resize(items.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = items.Offset(i);
  }

  // Else the headers compared with their entries on the way, in directory order:
  // as given where they are in it already, as a batch's targets usually are;
  // else taken once into one compact array and sorted.
  const std::size_t count = items.size();
  bool inOrder = true;
  for (std::size_t i = 1; i < count && inOrder && compareEntries; ++i)
    inOrder = items.Index(i - 1) <= items.Index(i);
  std::vector<HeaderItem> sorted;
  if (!inOrder) {
    sorted.reserve(count);
    for (std::size_t i = 0; i < count; ++i) sorted.push_back(items.Item(i));
    std::stable_sort(sorted.begin(), sorted.end(), [](const HeaderItem& a, const HeaderItem& b) {
      return a.directoryIndex < b.directoryIndex;
    });
  }
  const auto nth = [&](std::size_t k) { return inOrder ? items.Item(k) : sorted[k]; };
  std::size_t cursor = 0;

  // The index of the next header to compare: most entries are no target's,
  // and are passed over on it alone.
  std::uint64_t nextIndex = count > 0 ? nth(0).directoryIndex : kNone;
  const auto compare = [&](const auto& entries) {
    if (entries.Index() != nextIndex) return true;
    for (; cursor < count; ++cursor) {
      const HeaderItem e = nth(cursor);
      if (e.directoryIndex != entries.Index()) break;
      if (entries.DataOffset() != e.dataOffset || !NameFieldIs(entries.NameField(), e.name))
        return false;
    }
    nextIndex = cursor < count ? nth(cursor).directoryIndex : kNone;
    return true;
  };
  const OffsetItems starts{offsets};
  auto refusals = compareEntries ? WalkRefusals(archive, *directory, starts, compare)
                                 : WalkRefusals(archive, *directory, starts, EveryEntry{});
  // An entry that no longer holds its name and offset, or that the directory no longer has.
  if (!refusals || (compareEntries && cursor < count)) {
    verdict.archiveChanged = true;
    return verdict;
  }

  verdict.refusals = std::move(*refusals);
  for (std::size_t i = 0; i < count; ++i) {
    if (verdict.refusals[i]) continue;
    const std::uint64_t d = offsets[i];
    verdict.writeBegin = std::min(verdict.writeBegin, d);
    verdict.writeEnd = std::max(verdict.writeEnd, d + header::kSize);
  }
  return verdict;
}

}  // namespace

GuardVerdict CheckTargets(ArchiveFile& archive, std::span<const SwitchTarget> targets) {
  // Targets whose bytes a walk of this opening read, under its lock, name
  // entries that cannot have changed since: comparing them again is no check.
  const bool readUnderLock = std::all_of(targets.begin(), targets.end(),
                                         [](const SwitchTarget& t) { return t.seen != nullptr; });
  return CheckHeaders(archive, HeaderItems<SwitchTarget>{targets}, !readUnderLock);
}

std::optional<std::vector<std::optional<RefusalReason>>> HeaderRefusals(
    ArchiveFile& archive, const PffDirectory& directory, std::span<const std::uint64_t> offsets,
    const std::function<bool(const DirectoryReader&)>& eachEntry) {
  if (!eachEntry)
    return WalkRefusals(archive, directory, OffsetItems{offsets}, EveryEntry{});
  return WalkRefusals(archive, directory, OffsetItems{offsets}, eachEntry);
}

RecordFit CheckRecordedHeaders(ArchiveFile& archive, std::span<const RecordedMission> missions) {
  const GuardVerdict verdict = CheckHeaders(archive, HeaderItems<RecordedMission>{missions});
  if (verdict.notAnArchive) return RecordFit::NotAnArchive;
  if (verdict.archiveChanged) return RecordFit::NotItsHeaders;
  for (const auto& refusal : verdict.refusals)
    if (refusal) return RecordFit::NotItsHeaders;
  for (const RecordedMission& m : missions)
    if (!IsMissionName(std::string_view(m.name))) return RecordFit::NotAMission;
  for (const RecordedMission& m : missions)
    if (!OneSwitchApart(m.before, m.after)) return RecordFit::NotTwoStates;
  return RecordFit::Fits;
}

}  // namespace dravik
