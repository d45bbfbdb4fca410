#include "formats/mission_header.h"

#include <algorithm>
#include <vector>

namespace dravik {

namespace {

bool MatchesUpper(std::span<const std::uint8_t, 3> bytes, const char (&upper)[4]) {
  for (std::size_t i = 0; i < 3; ++i)
    if (AsciiUpper(bytes[i]) != static_cast<std::uint8_t>(upper[i])) return false;
  return true;
}

}  // namespace

bool IsMissionName(std::span<const std::uint8_t> nameField) {
  const auto end = std::find(nameField.begin(), nameField.end(), std::uint8_t{0});
  const auto length = static_cast<std::size_t>(end - nameField.begin());
  // Bytes past 0x7F never decode to ASCII letters, so the bytes decide.
  return length >= 3 && MatchesUpper(nameField.subspan(length - 3).first<3>(), "BMS");
}

bool IsMissionName(std::string_view name) {
  return IsMissionName(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

MissionState ClassifyMagic(std::span<const std::uint8_t, 3> magic) {
  if (MatchesUpper(magic, "BMS")) return MissionState::Enabled;
  if (MatchesUpper(magic, "QEL")) return MissionState::Disabled;
  return MissionState::Neither;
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
  std::vector<ReadRun> runs;
  runs.reserve(dataOffsets.size());
  for (std::size_t i = 0; i < dataOffsets.size(); ++i)
    runs.push_back({dataOffsets[i], into[i].bytes_});
  archive.ReadRuns(runs);
}

MissionState MissionHeader::State() const {
  return ClassifyMagic(std::span(bytes_).subspan<header::kMagic, header::kMagicSize>());
}

std::uint16_t MissionHeader::TypeMask(MissionState state) const {
  const std::size_t at =
      state == MissionState::Disabled ? header::kDisabledMask : header::kEnabledMask;
  return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
}

std::string MissionHeader::Description() const {
  std::string text;
  Description(text);
  return text;
}

void MissionHeader::Description(std::string& into) const {
  DecodeTextField(std::span(bytes_).subspan<header::kDescription, header::kDescriptionMax>(), into);
}

TypeDigits TypeMaskToDigits(std::uint16_t mask) {
  TypeDigits digits;
  TypeMaskToDigits(mask, digits);
  return digits;
}

void TypeMaskToDigits(std::uint16_t mask, TypeDigits& into) {
  // A cascade of thresholds, not a bit test: the game's other first-byte bits
  // fall through to the "F" remainder.
  struct Step {
    unsigned threshold;
    char digit;  // 0: subtract without a digit
  };
  static constexpr Step kSteps[] = {
      {32768, '7'}, {4096, 0}, {128, '8'}, {64, '5'}, {32, '3'},
      {16, '6'},    {8, '9'},  {4, '4'},   {2, '2'},  {1, '1'},
  };
  unsigned v = mask;
  if (v > 0x80FF) v -= 4096;
  char digits[1 + std::size(kSteps)];  // room for the "F" in front
  std::size_t count = 1;
  for (const Step& step : kSteps) {
    if (v >= step.threshold) {
      if (step.digit) digits[count++] = step.digit;
      v -= step.threshold;
    }
  }
  if (v == 0) {
    into.assign(digits + 1, count - 1);
    return;
  }
  digits[0] = 'F';
  into.assign(digits, count);
}

}  // namespace dravik
