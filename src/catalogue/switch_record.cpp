#include "catalogue/switch_record.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "formats/mission_header.h"

namespace dravik {

namespace {

// "DRAVIKJ" and a format version: 2 adds the file's birth to its identity, 3
// the history's step, origin and counts; records of versions 1 and 2, which
// earlier versions left, are still read.
constexpr std::array<std::uint8_t, 8> kMagic = {'D', 'R', 'A', 'V', 'I', 'K', 'J', 3};
constexpr std::uint8_t kFirstVersion = 1;
constexpr std::size_t kPreamble = 24;  // magic, body length, body checksum

// A 64-bit checksum that any torn or stale run of bytes changes.
// The checksum of a body of size bytes, taken a piece at a time: whole
// words of eight, then the last few bytes alone.
class Checksummer {
public:
  explicit Checksummer(std::size_t size) : h_(0xcbf29ce484222325ull ^ size) {}
  void Words(std::span<const std::uint8_t> bytes) {  // a multiple of eight long
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      h_ = (h_ ^ word) * 0x100000001b3ull;
      h_ ^= h_ >> 29;
    }
  }
  std::uint64_t End(std::span<const std::uint8_t> last) {  // fewer than eight
    for (const std::uint8_t b : last) h_ = (h_ ^ b) * 0x100000001b3ull;
    h_ ^= h_ >> 33;
    h_ *= 0xff51afd7ed558ccdull;
    h_ ^= h_ >> 33;
    return h_;
  }

private:
  std::uint64_t h_;
};

std::uint64_t Checksum(std::span<const std::uint8_t> bytes) {
  Checksummer sum(bytes.size());
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  sum.Words(bytes.first(whole));
  return sum.End(bytes.subspan(whole));
}

// Failure is sticky: once a read runs past the end, ok stays false and later reads give zero or
// empty text without moving. Callers can therefore read several fields in a row and test ok once,
// before they trust any of them.
class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok = true;
  std::uint8_t U8() { return static_cast<std::uint8_t>(Le(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(4)); }
  std::uint64_t U64() { return Le(8); }
  template <std::size_t N>
  void Bytes(std::array<std::uint8_t, N>& into) {
    if (!Take(N)) return;
    // Take has already moved at_ past the field, so the field starts N bytes back.
    std::memcpy(into.data(), bytes_.data() + at_ - N, N);
  }
  std::string Text(bool wide) {
    // If the length itself cannot be read, n is 0 and the Take below still fails, since ok is
    // already false. A length larger than what is left is refused before any string is allocated.
    const std::size_t n = wide ? U32() : U16();
    if (!Take(n)) return {};
    return std::string(reinterpret_cast<const char*>(bytes_.data()) + (at_ - n), n);
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

private:
  bool Take(std::size_t n) {
    // at_ never passes the end, so the subtraction cannot wrap; adding n to at_ instead could
    // overflow for a huge length.
    if (!ok || bytes_.size() - at_ < n) return ok = false;
    at_ += n;
    return true;
  }
  std::uint64_t Le(int n) {
    if (!Take(static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    // Goes from the last byte to the first, as the lowest byte is stored first: 34 12 gives 0x12,
    // then 0x1234.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes_[at_ - static_cast<std::size_t>(n) + i];
    return v;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The body up to the missions; shared by the whole and the head decoders.
bool ReadHead(Reader& in, SwitchRecord& record, std::uint8_t version) {
  const std::uint8_t kind = in.U8();
  if (kind > 2) return false;
  record.kind = static_cast<RecordKind>(kind);
  record.identity.volume = in.U64();
  record.identity.index = in.U64();
  if (version >= 2) record.identity.born = in.U64();
  record.identity.known = true;
  record.length = in.U64();
  record.archivePath = in.Text(true);
  if (version >= 3) {
    record.step = in.U64();
    record.origin.time = static_cast<std::int64_t>(in.U64());
    const std::uint8_t frontEnd = in.U8();
    if (frontEnd > static_cast<std::uint8_t>(FrontEnd::Tool)) return false;
    record.origin.frontEnd = static_cast<FrontEnd>(frontEnd);
    record.origin.preset = in.Text(false);
    record.origin.account = in.Text(false);
    record.enabled = in.U32();
    record.disabled = in.U32();
  }
  return in.ok;
}

std::optional<std::span<const std::uint8_t>> Body(std::span<const std::uint8_t> bytes,
                                                  bool checked) {
  if (bytes.size() < kPreamble || !std::equal(kMagic.begin(), kMagic.end() - 1, bytes.begin()) ||
      bytes[7] < kFirstVersion || bytes[7] > kMagic[7])
    return std::nullopt;
  Reader preamble(bytes.subspan(8, 16));
  const std::uint64_t length = preamble.U64();
  const std::uint64_t sum = preamble.U64();
  const std::span<const std::uint8_t> rest = bytes.subspan(kPreamble);
  if (!checked) return rest.first(std::min<std::uint64_t>(rest.size(), length));
  if (length != rest.size() || Checksum(rest) != sum) return std::nullopt;
  return rest;
}

}  // namespace

SwitchDirection DirectionOf(const PatchBytes&, const PatchBytes& after) {
  const std::span<const std::uint8_t, 3> magic(after.data(), 3);
  // Any magic other than the disabled one, even an unrecognised one, counts as Enable.
  return ClassifyMagic(magic) == MissionState::Disabled ? SwitchDirection::Disable
                                                        : SwitchDirection::Enable;
}

void CountMissions(SwitchRecord& record) {
  record.enabled = record.disabled = 0;
  for (const RecordedMission& m : record.missions)
    ++(DirectionOf(m.before, m.after) == SwitchDirection::Enable ? record.enabled
                                                                 : record.disabled);
}

namespace {
// The low n bytes of v, least significant first, at at, which moves past them.
template <std::size_t n>
void PutLittleEndian(std::uint8_t*& at, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  at += n;
}
}  // namespace

std::string_view RecordNames::Keep(std::string_view text) {
  if (text.empty()) return std::string_view("", 0);  // a view of some text, as a string's is
  if (room_ - used_ < text.size()) {
    // Blocks of their own size for the few names a record usually has, of
    // 64 KiB for the many of a batch of every mission.
    room_ = std::max<std::size_t>(text.size(), blocks_.size() < 4 ? 256 : 64 * 1024);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

namespace {

std::size_t NameBytes(std::string_view name) { return std::min<std::size_t>(name.size(), 0xFFFF); }

// A record's body written into a room a piece at a time, each piece handed
// on in whole words of eight so that the checksum goes along with it.
class BodyWriter {
public:
  // The most one mission takes: its offset, index, name and patch bytes.
  static constexpr std::size_t kMission = 8 + 8 + 2 + 0xFFFF + 2 * std::tuple_size_v<PatchBytes>;

  // A piece, or the whole body where it is shorter, and the few bytes a
  // piece leaves at the start: whatever the body holds then fits once the
  // room is handed on, a mission (at most kMission, less than a piece) too.
  // A room no larger is fewer fresh pages for a process that writes one record.
  BodyWriter(const FilePieces::Put& put, std::size_t bodySize)
      : put_(put),
        room_(std::min(bodySize, kPieceBytes) + 8),
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(room_)),
        sum_(bodySize) {}

  // Room for n bytes at the end, n a part of the body and at most kMission;
  // Advance(n) keeps them.
  std::uint8_t* Reserve(std::size_t n) {
    if (room_ - used_ < n) Hand();
    return bytes_.get() + used_;
  }
  void Advance(std::size_t n) { used_ += n; }
  void Append(const void* from, std::size_t n) {
    const auto* at = static_cast<const std::uint8_t*>(from);
    while (n > 0) {
      if (used_ == room_) Hand();
      const std::size_t take = std::min(n, room_ - used_);
      std::memcpy(bytes_.get() + used_, at, take);
      used_ += take;
      at += take;
      n -= take;
    }
  }
  template <std::size_t n>
  void Le(std::uint64_t v) {
    std::uint8_t* at = Reserve(n);
    PutLittleEndian<n>(at, v);
    Advance(n);
  }
  // Adds the whole words written since to the checksum. Called after each
  // mission, its chain of multiplies runs beside the next mission's loads
  // and stores instead of after a whole piece of them.
  void Sum() {
    const std::size_t whole = used_ - used_ % 8;
    sum_.Words(std::span<const std::uint8_t>(bytes_.get() + summed_, whole - summed_));
    summed_ = whole;
  }
  // Hands on what is left, in one piece; the body's checksum.
  std::uint64_t End() {
    Sum();
    if (used_ > 0) put_(kPreamble + handed_, std::span<const std::uint8_t>(bytes_.get(), used_));
    return sum_.End(std::span<const std::uint8_t>(bytes_.get() + summed_, used_ - summed_));
  }

private:
  // Each piece is one write to the journal, whose every call costs the
  // file system some microseconds: a batch of every mission in six pieces,
  // not two dozen, for a room that stays small beside its lists.
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  static_assert(kMission < kPieceBytes);

  // The whole words written so far, handed on; the few bytes after them
  // move to the start of the room.
  void Hand() {
    Sum();
    const std::size_t whole = summed_;
    if (whole == 0) return;
    put_(kPreamble + handed_, std::span<const std::uint8_t>(bytes_.get(), whole));
    handed_ += whole;
    std::memmove(bytes_.get(), bytes_.get() + whole, used_ - whole);
    used_ -= whole;
    summed_ = 0;
  }

  const FilePieces::Put& put_;
  std::size_t room_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t used_ = 0;
  std::size_t summed_ = 0;  // the room's first bytes already in the checksum, whole words
  std::uint64_t handed_ = 0;
  Checksummer sum_;
};

}  // namespace

RecordPieces::RecordPieces(const SwitchRecord& record) : record_(record) {
  size_ = kPreamble + 1 + 8 + 8 + 8 + 8 + 4 + record.archivePath.size() + 8 + 8 + 1 + 2 +
          NameBytes(record.origin.preset) + 2 + NameBytes(record.origin.account) + 4 + 4 + 4;
  for (const RecordedMission& m : record.missions)
    size_ += 8 + 8 + 2 + NameBytes(m.name) + m.before.size() + m.after.size();
}

void RecordPieces::Pieces(const Put& put) const {
  const SwitchRecord& record = record_;
  BodyWriter out(put, size_ - kPreamble);
  const std::size_t preset = NameBytes(record.origin.preset);
  const std::size_t account = NameBytes(record.origin.account);
  out.Le<1>(static_cast<std::uint8_t>(record.kind));
  out.Le<8>(record.identity.volume);
  out.Le<8>(record.identity.index);
  out.Le<8>(record.identity.born);
  out.Le<8>(record.length);
  out.Le<4>(record.archivePath.size());
  out.Append(record.archivePath.data(), record.archivePath.size());
  out.Le<8>(record.step);
  out.Le<8>(static_cast<std::uint64_t>(record.origin.time));
  out.Le<1>(static_cast<std::uint8_t>(record.origin.frontEnd));
  out.Le<2>(preset);
  out.Append(record.origin.preset.data(), preset);
  out.Le<2>(account);
  out.Append(record.origin.account.data(), account);
  out.Le<4>(record.enabled);
  out.Le<4>(record.disabled);
  out.Le<4>(record.missions.size());
  // Each mission's fields in stores of their own fixed size, not a call or a
  // loop a byte: a batch of every mission encodes tens of thousands of them.
  for (const RecordedMission& m : record.missions) {
    const std::size_t n = NameBytes(m.name);
    std::uint8_t* at = out.Reserve(8 + 8 + 2 + n + 2 * std::tuple_size_v<PatchBytes>);
    std::uint8_t* const start = at;
    PutLittleEndian<8>(at, m.dataOffset);
    PutLittleEndian<8>(at, m.directoryIndex);
    PutLittleEndian<2>(at, n);
    // A name of eight to sixteen bytes, nearly every one, in two copies of
    // eight, the second ending with it: no call for a length known only now.
    if (n >= 8 && n <= 16) {
      std::memcpy(at, m.name.data(), 8);
      std::memcpy(at + n - 8, m.name.data() + n - 8, 8);
    } else if (n != 0) {
      std::memcpy(at, m.name.data(), n);
    }
    at += n;
    std::memcpy(at, m.before.data(), std::tuple_size_v<PatchBytes>);
    at += std::tuple_size_v<PatchBytes>;
    std::memcpy(at, m.after.data(), std::tuple_size_v<PatchBytes>);
    at += std::tuple_size_v<PatchBytes>;
    out.Advance(static_cast<std::size_t>(at - start));
    out.Sum();
  }
  const std::uint64_t checksum = out.End();
  // The preamble last, once the body's checksum is known.
  std::array<std::uint8_t, kPreamble> preamble{};
  std::uint8_t* at = preamble.data();
  std::memcpy(at, kMagic.data(), kMagic.size());
  at += kMagic.size();
  PutLittleEndian<8>(at, size_ - kPreamble);
  PutLittleEndian<8>(at, checksum);
  put(0, preamble);
}

std::vector<std::uint8_t> EncodeRecord(const SwitchRecord& record) {
  return Gathered(RecordPieces(record));
}

std::optional<SwitchRecord> DecodeRecord(std::span<const std::uint8_t> bytes) {
  const auto body = Body(bytes, true);
  if (!body) return std::nullopt;
  Reader in(*body);
  SwitchRecord record;
  if (!ReadHead(in, record, bytes[7])) return std::nullopt;
  const std::uint32_t count = in.U32();
  // Each mission takes at least 32 bytes: a count beyond that is not ours.
  if (!in.ok || count > body->size() / 32) return std::nullopt;
  record.missions.resize(count);
  for (RecordedMission& m : record.missions) {
    m.dataOffset = in.U64();
    m.directoryIndex = in.U64();
    m.name = record.KeepName(in.Text(false));
    in.Bytes(m.before);
    in.Bytes(m.after);
  }
  if (!in.ok || !in.AtEnd()) return std::nullopt;
  return record;
}

std::optional<SwitchRecord> DecodeRecordHead(std::span<const std::uint8_t> bytes) {
  const auto body = Body(bytes, false);
  if (!body) return std::nullopt;
  Reader in(*body);
  SwitchRecord record;
  if (!ReadHead(in, record, bytes[7])) return std::nullopt;
  return record;
}

namespace {
std::string RecordBase(const FileIdentity& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Sixteen hex digits, a dash at position 16, then sixteen more. The fixed width keeps different
  // identities from sharing a name.
  std::string name(33, '-');
  for (int i = 0; i < 16; ++i) {
    name[static_cast<std::size_t>(i)] = kHex[(id.volume >> (60 - 4 * i)) & 0xF];
    name[static_cast<std::size_t>(17 + i)] = kHex[(id.index >> (60 - 4 * i)) & 0xF];
  }
  return name;
}
}  // namespace

std::string PendingRecordName(const FileIdentity& identity) {
  return RecordBase(identity) + std::string(kPendingEnding);
}
std::string UndoRecordName(const FileIdentity& identity) {
  return RecordBase(identity) + std::string(kUndoEnding);
}

std::string StepRecordStart(const FileIdentity& identity) {
  return RecordBase(identity) + ".step-";
}
std::string StepRecordName(const FileIdentity& identity, std::uint64_t id, bool undone) {
  // Ten digits at least, so that names sort as the steps do.
  std::string digits = std::to_string(id);
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return StepRecordStart(identity) + digits + (undone ? ".undone" : "");
}

std::size_t RecordLimit(std::uint64_t archiveLength) {
  // Room for the preamble and any path a system can spell, then per mission
  // its two offsets, a name of 16 characters of three UTF-8 bytes each with
  // its length, and the bytes before and after.
  constexpr std::uint64_t kFixed = std::uint64_t{1} << 20;
  constexpr std::uint64_t kPerMission = 8 + 8 + 2 + 3 * 16 + 2 * 7;
  const std::uint64_t reach = std::min<std::uint64_t>(archiveLength, std::uint64_t{1} << 32);
  // The extra one covers a remainder smaller than a header, and an archive of length zero.
  const std::uint64_t missions = reach / header::kSize + 1;
  // Staying below SIZE_MAX lets ReadRecord ask for one byte more than the limit without wrapping
  // to zero.
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(kFixed + missions * kPerMission, SIZE_MAX - 1));
}

namespace {
// The masks' run, 122 to 127: both places and the two bytes between them.
constexpr std::size_t kMaskRun = header::kDisabledMask + header::kMaskSize - header::kEnabledMask;
using MaskRun = std::array<std::uint8_t, kMaskRun>;

// With the places at 122 and 126, masks 0 and 1 fill bytes 3 and 4, and masks 4 and 5 fill bytes 5
// and 6. The two between are read just to keep it one run, and are ignored.
void PlaceMasks(PatchBytes& bytes, const MaskRun& masks) {
  bytes[3] = masks[0];
  bytes[4] = masks[1];
  bytes[5] = masks[header::kDisabledMask - header::kEnabledMask];
  bytes[6] = masks[header::kDisabledMask - header::kEnabledMask + 1];
}
}  // namespace

PatchBytes ReadPatchBytes(ArchiveFile& archive, std::uint64_t d) {
  PatchBytes bytes{};
  archive.ReadAt(d + header::kMagic, std::span(bytes).first(3));
  MaskRun masks{};
  archive.ReadAt(d + header::kEnabledMask, masks);
  PlaceMasks(bytes, masks);
  return bytes;
}

namespace {

// Whether the header at d lies whole in [begin, end): what a batch reads
// from, stores into or reads back from in place, each header measured as it
// comes rather than in a pass of its own first.
bool Within(std::uint64_t d, std::uint64_t begin, std::uint64_t end) {
  return d >= begin && d <= end && end - d >= header::kSize;
}

// Each header a miss of the cache: the lines of one some way ahead are asked
// for while this one is read or written, so that the misses overlap. A
// header takes a few nanoseconds here and a miss some hundred: 64 ahead
// covers it, where 16 left a third of the read-back waiting and 32 a sixth
// (measured; 128 gains nothing more).
constexpr std::size_t kHeadersAhead = 64;

PatchBytes PatchBytesAt(const std::uint8_t* h) {
  return {h[header::kMagic],           h[header::kMagic + 1],       h[header::kMagic + 2],
          h[header::kEnabledMask],     h[header::kEnabledMask + 1], h[header::kDisabledMask],
          h[header::kDisabledMask + 1]};
}

// The same, stored at into and compared where it lies, one field at a time:
// a PatchBytes made of seven loads and then read whole waits on its own stores.
void CopyPatchBytes(std::uint8_t* into, const std::uint8_t* h) {
  std::memcpy(into, h + header::kMagic, header::kMagicSize);
  std::memcpy(into + 3, h + header::kEnabledMask, header::kMaskSize);
  std::memcpy(into + 5, h + header::kDisabledMask, header::kMaskSize);
}
bool HoldsPatchBytes(const std::uint8_t* h, const PatchBytes& bytes) {
  return std::memcmp(h + header::kMagic, bytes.data(), header::kMagicSize) == 0 &&
         std::memcmp(h + header::kEnabledMask, bytes.data() + 3, header::kMaskSize) == 0 &&
         std::memcmp(h + header::kDisabledMask, bytes.data() + 5, header::kMaskSize) == 0;
}

// The patch bytes of each of count headers, offsetOf(i) the i-th, read where
// the file lies in memory: each(i, h) is given the header's first byte there.
// False when they could not all be (one not whole in the file, no mapping,
// the file cut short), and the caller reads them all again as runs.
template <typename OffsetOf, typename Each>
bool PatchBytesInPlace(ArchiveFile& archive, std::size_t count, const OffsetOf& offsetOf,
                       Each&& each) {
  if (count == 0) return false;
  const std::uint64_t length = archive.Length();
  bool whole = true;
  auto load = [&](const std::uint8_t* file) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kHeadersAhead < count && Within(offsetOf(i + kHeadersAhead), 0, length)) {
        __builtin_prefetch(file + offsetOf(i + kHeadersAhead));
        __builtin_prefetch(file + offsetOf(i + kHeadersAhead) + header::kEnabledMask);
      }
      if (!Within(offsetOf(i), 0, length)) {
        whole = false;
        return;
      }
      each(i, file + offsetOf(i));
    }
  };
  return archive.LoadInPlace(0, length, load) && whole;
}

}  // namespace

std::vector<PatchBytes> ReadPatchBytes(ArchiveFile& archive,
                                       std::span<const std::uint64_t> offsets) {
  std::vector<PatchBytes> bytes(offsets.size());
  if (PatchBytesInPlace(
          archive, offsets.size(), [&](std::size_t i) { return offsets[i]; },
          [&](std::size_t i, const std::uint8_t* h) { CopyPatchBytes(bytes[i].data(), h); }))
    return bytes;
  // A thousand headers at a time, through one room of whole headers: one
  // run a header, from its magic to its last mask, costs less than a run a
  // field, and a batch of every mission needs no more room than one of a
  // thousand.
  constexpr std::size_t kAtOnce = 1024;
  constexpr std::size_t kSpan = header::kDisabledMask + header::kMaskSize - header::kMagic;
  const std::size_t room = std::min(offsets.size(), kAtOnce);
  const auto heads = std::make_unique_for_overwrite<std::uint8_t[]>(room * kSpan);
  std::vector<ReadRun> runs(room);
  for (std::size_t first = 0; first < offsets.size(); first += kAtOnce) {
    const std::size_t n = std::min(kAtOnce, offsets.size() - first);
    for (std::size_t i = 0; i < n; ++i)
      runs[i] = {offsets[first + i] + header::kMagic, std::span(heads.get() + i * kSpan, kSpan)};
    archive.ReadRuns(std::span(runs).first(n));
    for (std::size_t i = 0; i < n; ++i)
      bytes[first + i] = PatchBytesAt(heads.get() + i * kSpan - header::kMagic);
  }
  return bytes;
}

std::vector<std::size_t> NotAsWritten(ArchiveFile& archive,
                                      std::span<const RecordedMission> missions) {
  std::vector<std::size_t> differ;
  if (PatchBytesInPlace(
          archive, missions.size(), [&](std::size_t i) { return missions[i].dataOffset; },
          [&](std::size_t i, const std::uint8_t* h) {
            if (!HoldsPatchBytes(h, missions[i].after)) differ.push_back(i);
          }))
    return differ;
  differ.clear();
  // A thousand missions at a time, in the same room: the read-back of a
  // batch of any size needs no more.
  constexpr std::size_t kAtOnce = 1024;
  const std::size_t room = std::min(missions.size(), kAtOnce);
  std::vector<PatchBytes> now(room);
  std::vector<MaskRun> masks(room);
  std::vector<ReadRun> runs(2 * room);
  for (std::size_t first = 0; first < missions.size(); first += kAtOnce) {
    const std::size_t n = std::min(kAtOnce, missions.size() - first);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t d = missions[first + i].dataOffset;
      runs[2 * i] = {d + header::kMagic, std::span(now[i]).first(3)};
      runs[2 * i + 1] = {d + header::kEnabledMask, masks[i]};
    }
    archive.ReadRunsFromFile(std::span(runs).first(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
      PlaceMasks(now[i], masks[i]);
      if (now[i] != missions[first + i].after) differ.push_back(first + i);
    }
  }
  return differ;
}

namespace {

// Where in a header each of a patch's three writes goes, and from which of
// its bytes: the magic, then the place the mask leaves (zeros), then the
// place it goes to. The runs and the stores in place both follow it.
struct PatchPlace {
  std::uint64_t at;
  std::size_t from;
  std::size_t size;
};
using PatchOrder = std::array<PatchPlace, 3>;
constexpr PatchOrder kDisableOrder = {{{header::kMagic, 0, header::kMagicSize},
                                       {header::kEnabledMask, 3, header::kMaskSize},
                                       {header::kDisabledMask, 5, header::kMaskSize}}};
constexpr PatchOrder kEnableOrder = {{{header::kMagic, 0, header::kMagicSize},
                                      {header::kDisabledMask, 5, header::kMaskSize},
                                      {header::kEnabledMask, 3, header::kMaskSize}}};

const PatchOrder& OrderOf(const PatchBytes& to) {
  const bool disabled =
      ClassifyMagic(std::span<const std::uint8_t, 3>(to.data(), 3)) == MissionState::Disabled;
  return disabled ? kDisableOrder : kEnableOrder;
}

// The three writes of a patch stored at h in their order, each a store of
// its known size; the fences keep the compiler from merging or reordering
// them, so that every byte holds its old or its new value at any moment.
void StorePatch(std::uint8_t* h, const PatchBytes& to) {
  static_assert(kDisableOrder[0].size == 3 && kDisableOrder[1].size == 2 &&
                kDisableOrder[2].size == 2 && kEnableOrder[0].size == 3 &&
                kEnableOrder[1].size == 2 && kEnableOrder[2].size == 2);
  const PatchOrder& order = OrderOf(to);
  std::memcpy(h + order[0].at, to.data() + order[0].from, 3);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(h + order[1].at, to.data() + order[1].from, 2);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(h + order[2].at, to.data() + order[2].from, 2);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

std::array<WriteRun, 3> PatchRuns(std::uint64_t d, const PatchBytes& to) {
  const PatchOrder& order = OrderOf(to);
  std::array<WriteRun, 3> runs;
  for (std::size_t k = 0; k < runs.size(); ++k)
    runs[k] = {d + order[k].at, std::span(to).subspan(order[k].from, order[k].size)};
  return runs;
}

void WritePatchBytes(ArchiveFile& archive, std::uint64_t d, const PatchBytes& to) {
  for (const WriteRun& run : PatchRuns(d, to)) archive.WriteAt(run.offset, run.bytes);
}

void WritePatches(ArchiveFile& archive, std::span<const RecordedMission> missions,
                  std::size_t& reached) {
  // Stored where the file lies in memory, the range PrepareWrites named,
  // without a run a field: each mission's three writes in their order. One
  // outside the range, and the missions after it, go as runs below.
  std::size_t stored = 0;
  if (const auto prepared = archive.Prepared(); prepared && !missions.empty()) {
    const std::uint64_t begin = prepared->first, end = prepared->second;
    volatile std::size_t at = 0;  // the mission being written, for a store that fails
    auto store = [&](std::uint8_t* first) {
      std::size_t i = 0;
      for (; i < missions.size(); ++i) {
        const std::uint64_t d = missions[i].dataOffset;
        if (i + kHeadersAhead < missions.size() &&
            Within(missions[i + kHeadersAhead].dataOffset, begin, end)) {
          std::uint8_t* later = first + (missions[i + kHeadersAhead].dataOffset - begin);
          __builtin_prefetch(later, 1);
          __builtin_prefetch(later + header::kEnabledMask, 1);
        }
        if (!Within(d, begin, end)) break;
        at = i;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        StorePatch(first + (d - begin), missions[i].after);
      }
      stored = i;
    };
    try {
      if (!archive.StoreInPlace(begin, end, store)) stored = 0;
    } catch (...) {
      reached = at;
      throw;
    }
  }
  // A few thousand runs at a time, in one room used again: a batch of any
  // size costs the same small buffer, touched once.
  constexpr std::size_t kMissionsAtOnce = 1024;
  std::vector<WriteRun> runs(3 * std::min(missions.size() - stored, kMissionsAtOnce));
  for (std::size_t first = stored; first < missions.size(); first += kMissionsAtOnce) {
    const std::span<const RecordedMission> part =
        missions.subspan(first, std::min(kMissionsAtOnce, missions.size() - first));
    for (std::size_t i = 0; i < part.size(); ++i) {
      const auto three = PatchRuns(part[i].dataOffset, part[i].after);
      std::copy(three.begin(), three.end(), runs.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    std::size_t done = 0;
    try {
      archive.WriteRuns(std::span(runs).first(3 * part.size()), done);
    } catch (...) {
      reached = first + done / 3;
      throw;
    }
  }
  reached = missions.empty() ? 0 : missions.size() - 1;
}

namespace {
MissionState StateOf(const PatchBytes& bytes) {
  return ClassifyMagic(std::span<const std::uint8_t, 3>(bytes.data(), 3));
}
}  // namespace

bool OneSwitchApart(const PatchBytes& before, const PatchBytes& after) {
  const MissionState from = StateOf(before);
  const MissionState to = StateOf(after);
  if (from == MissionState::Neither || to == MissionState::Neither || from == to) return false;
  const SwitchDirection forward =
      from == MissionState::Enabled ? SwitchDirection::Disable : SwitchDirection::Enable;
  const SwitchDirection back =
      forward == SwitchDirection::Disable ? SwitchDirection::Enable : SwitchDirection::Disable;
  return after == SwitchedBytes(before, forward) || before == SwitchedBytes(after, back);
}

bool HalfSwitched(const PatchBytes& now) { return HalfSwitched(now, StateOf(now)); }

bool EachByteOneOf(const PatchBytes& now, const PatchBytes& a, const PatchBytes& b) {
  // Each byte is judged alone, so a half-finished write passes: with a starting 1 2 and b starting
  // 3 4, 1 4 is accepted and 1 5 is not.
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != a[i] && now[i] != b[i]) return false;
  return true;
}

std::string ArchiveKey(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
  if (error || full.empty()) {
    error.clear();
    // The error-code overloads let a failed lookup fall through to a plainer form: absolute first,
    // then the path as given, merely tidied.
    full = std::filesystem::absolute(path, error).lexically_normal();
    if (error) full = path.lexically_normal();
  }
  try {
    return PathText(full);
  } catch (const std::exception&) {
    // A name that is no text in this system's own terms (a lone UTF-16
    // surrogate on Windows): its native units still name it, one to one.
    std::string key;
    for (const auto unit : full.native()) {
      const auto value = static_cast<std::uint32_t>(unit);
      // The prefix before each decimal number keeps units apart: 1 then 23 cannot read the same as
      // 12 then 3.
      key += "\\u" + std::to_string(value);
    }
    return key;
  }
}

}  // namespace dravik
