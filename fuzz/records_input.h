#pragma once

// How one input of the records fuzzer is laid out, shared by the fuzzer and
// its seed writer:
//
//   FLAGS  ARCHIVE LENGTH (u32 LE)  ARCHIVE  PENDING LENGTH (u16 LE)  PENDING  UNDO
//
// Each record is planted where the program looks for it: beside the archive
// or in the state folder (FLAGS picks), as the raw bytes given or, usually,
// encoded from a description that takes the planted archive's path,
// identity and length:
//
//   KIND (u8)  COUNT (u8)  COUNT x { OFFSET (u32)  INDEX (u16)  NAME LENGTH (u8)  NAME
//                                    BEFORE (7 bytes)  AFTER (7 bytes) }

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/switch_record.h"

namespace dravik::fuzz {

enum RecordFlags : std::uint8_t {
  kPending = 0x01,
  kUndo = 0x02,
  kPendingBeside = 0x04,
  kUndoBeside = 0x08,
  kPendingRaw = 0x10,
  kUndoRaw = 0x20,
};

struct RecordsInput {
  std::uint8_t flags = 0;
  std::span<const std::uint8_t> archive;
  std::span<const std::uint8_t> pending;
  std::span<const std::uint8_t> undo;
};

inline RecordsInput SplitRecordsInput(std::span<const std::uint8_t> data) {
  RecordsInput input;
  std::size_t at = 0;
  const auto take = [&](std::size_t n) {
    n = std::min(n, data.size() - at);
    const auto part = data.subspan(at, n);
    at += n;
    return part;
  };
  const auto number = [&](int bytes) {
    std::size_t v = 0;
    const auto part = take(static_cast<std::size_t>(bytes));
    for (std::size_t i = part.size(); i-- > 0;) v = (v << 8) | part[i];
    return v;
  };
  if (data.empty()) return input;
  input.flags = take(1)[0];
  input.archive = take(number(4));
  input.pending = take(number(2));
  input.undo = take(data.size() - at);
  return input;
}

// The missions of a record as a description lays them out; the rest of the
// record comes from the archive it is planted beside.
inline bool DescribedRecord(std::span<const std::uint8_t> bytes, SwitchRecord& record) {
  std::size_t at = 0;
  const auto have = [&](std::size_t n) { return bytes.size() - at >= n; };
  const auto le = [&](int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<std::size_t>(i)];
    at += static_cast<std::size_t>(n);
    return v;
  };
  if (!have(2)) return false;
  record.kind = bytes[at++] & 1 ? RecordKind::Undo : RecordKind::Switch;
  const std::size_t count = bytes[at++];
  for (std::size_t i = 0; i < count && have(7); ++i) {
    RecordedMission m;
    m.dataOffset = le(4);
    m.directoryIndex = le(2);
    const std::size_t n = bytes[at++];
    if (!have(n + 14)) return false;
    m.name = record.KeepName(std::string_view(reinterpret_cast<const char*>(bytes.data() + at), n));
    at += n;
    for (auto& b : m.before) b = bytes[at++];
    for (auto& b : m.after) b = bytes[at++];
    record.missions.push_back(std::move(m));
  }
  return true;
}

inline void DescribeRecord(const SwitchRecord& record, std::vector<std::uint8_t>& out) {
  const auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  out.push_back(record.kind == RecordKind::Undo ? 1 : 0);
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(record.missions.size(), 255)));
  for (std::size_t i = 0; i < record.missions.size() && i < 255; ++i) {
    const RecordedMission& m = record.missions[i];
    le(m.dataOffset, 4);
    le(m.directoryIndex, 2);
    out.push_back(static_cast<std::uint8_t>(m.name.size()));
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.before.begin(), m.before.end());
    out.insert(out.end(), m.after.begin(), m.after.end());
  }
}

inline std::vector<std::uint8_t> JoinRecordsInput(std::uint8_t flags,
                                                  std::span<const std::uint8_t> archive,
                                                  std::span<const std::uint8_t> pending,
                                                  std::span<const std::uint8_t> undo) {
  std::vector<std::uint8_t> out{flags};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(archive.size() >> (8 * i)));
  out.insert(out.end(), archive.begin(), archive.end());
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(pending.size() >> (8 * i)));
  out.insert(out.end(), pending.begin(), pending.end());
  out.insert(out.end(), undo.begin(), undo.end());
  return out;
}

}  // namespace dravik::fuzz
