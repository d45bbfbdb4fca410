#include "formats/mission_header.h"

#include <algorithm>
#include <vector>

#include "formats/codepage.h"

namespace dravik {

bool IsMissionName(std::span<const std::uint8_t> nameField) {
  // Bytes past 0x7F never decode to ASCII letters, so the bytes decide.
  return HasMissionEnding(nameField.first(TextFieldLength(nameField)));
}

bool IsMissionName(std::string_view name) {
  return IsMissionName(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

MissionState ReadMissionState(ArchiveFile& archive, std::uint64_t dataOffset) {
  std::array<std::uint8_t, header::kMagicSize> magic{};
  archive.ReadAt(dataOffset + header::kMagic, magic);
  return ClassifyMagic(magic);
}

MissionHeader MissionHeader::Read(ArchiveFile& archive, std::uint64_t dataOffset) {
  MissionHeader head;
  archive.ReadAt(dataOffset, head.bytes_);
  return head;
}

void MissionHeader::ReadMany(ArchiveFile& archive, std::span<const std::uint64_t> dataOffsets,
                             std::span<MissionHeader> into) {
  // Each run points at the bytes of an element of into, which therefore needs at least as many
  // elements as there are offsets.
  std::vector<ReadRun> runs;
  runs.reserve(dataOffsets.size());
  for (std::size_t i = 0; i < dataOffsets.size(); ++i)
    runs.push_back({dataOffsets[i], into[i].bytes_});
  archive.ReadRuns(runs);
}

std::string MissionHeader::Description() const {
  std::string text;
  Description(text);
  return text;
}

void MissionHeader::Description(std::string& into) const {
  SingleByteToUtf8(DescriptionBytes(), into);
}

TypeDigits TypeMaskToDigits(std::uint16_t mask) {
  TypeDigits digits;
  TypeMaskToDigits(mask, digits);
  return digits;
}

void TypeMaskToDigits(std::uint16_t mask, TypeDigits& into) {
  TypeDigitsRoom room;
  into.assign(TypeMaskToDigits(mask, room));
}

namespace {

// A cascade of thresholds, not a bit test: the game's other first-byte bits
// fall through to the "F" remainder.
struct Step {
  unsigned threshold;
  char digit;  // 0: subtract without a digit
};
constexpr Step kSteps[] = {
    {32768, '7'}, {4096, 0}, {128, '8'}, {64, '5'}, {32, '3'},
    {16, '6'},    {8, '9'},  {4, '4'},   {2, '2'},  {1, '1'},
};
constexpr std::size_t kHighSteps = 2;  // the steps of 32768 and 4096

std::string_view Cascade(std::uint16_t mask, TypeDigitsRoom& room) {
  unsigned v = mask;
  if (v > 0x80FF) v -= 4096;
  std::size_t count = 1;  // room[0] is kept for the "F"
  for (const Step& step : kSteps) {
    if (v >= step.threshold) {
      if (step.digit) room[count++] = step.digit;
      v -= step.threshold;
    }
  }
  if (v == 0) return {room.data() + 1, count - 1};
  room[0] = 'F';
  return {room.data(), count};
}

// The digits of the steps below 256 for each value under 256, which they
// take apart with no remainder: the same cascade, made once.
struct LowDigits {
  std::array<char, 8> digits{};
  std::uint8_t count = 0;
};
constexpr std::array<LowDigits, 256> kLowDigits = [] {
  std::array<LowDigits, 256> table{};
  for (unsigned low = 0; low < 256; ++low) {
    unsigned v = low;
    for (const Step& step : std::span(kSteps).subspan<kHighSteps>()) {
      if (v >= step.threshold) {
        table[low].digits[table[low].count++] = step.digit;
        v -= step.threshold;
      }
    }
  }
  return table;
}();

}  // namespace

std::string_view TypeMaskToDigits(std::uint16_t mask, TypeDigitsRoom& room) {
  // The high steps subtract multiples of 256, so the low byte reaches the
  // rest of the cascade as it is; the mission is decoded there by table
  // unless more than that byte is left, which only the cascade words.
  unsigned v = mask;
  if (v > 0x80FF) v -= 4096;
  const bool seven = v >= kSteps[0].threshold;
  if (seven) v -= kSteps[0].threshold;
  if (v >= kSteps[1].threshold) v -= kSteps[1].threshold;
  if (v >= 256) return Cascade(mask, room);
  const LowDigits& low = kLowDigits[v];
  room[0] = kSteps[0].digit;
  std::copy(low.digits.begin(), low.digits.end(), room.begin() + 1);
  return {room.data() + (seven ? 0 : 1), low.count + (seven ? 1u : 0u)};
}

}  // namespace dravik
