#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/archive_file.h"
#include "formats/pff_directory.h"

namespace dravik {

// Offsets inside a mission header, relative to the mission's data offset.
namespace header {
inline constexpr std::uint64_t kMagic = 0;
inline constexpr std::size_t kMagicSize = 3;
inline constexpr std::uint64_t kDescription = 4;
inline constexpr std::uint64_t kEnabledMask = 122;
inline constexpr std::uint64_t kDisabledMask = 126;
inline constexpr std::size_t kMaskSize = 2;
inline constexpr std::uint64_t kSize = 128;  // nothing past this is read or written
// The description runs up to its NUL but never into the mask.
inline constexpr std::size_t kDescriptionMax = kEnabledMask - kDescription;
}  // namespace header

inline constexpr std::array<std::uint8_t, 3> kEnabledMagic = {'B', 'M', 'S'};
inline constexpr std::array<std::uint8_t, 3> kDisabledMagic = {'Q', 'e', 'l'};

enum class MissionState { Neither, Enabled, Disabled };

// Upper-cases ASCII letters only: the magic and the ".BMS" ending are ASCII.
constexpr std::uint8_t AsciiUpper(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// "BMS" in any letter case is enabled, "QEL" in any letter case disabled.
// Inline: the scan asks it of every mission.
inline MissionState ClassifyMagic(std::span<const std::uint8_t, 3> magic) {
  const auto is = [&](char a, char b, char c) {
    return AsciiUpper(magic[0]) == a && AsciiUpper(magic[1]) == b && AsciiUpper(magic[2]) == c;
  };
  if (is('B', 'M', 'S')) return MissionState::Enabled;
  if (is('Q', 'E', 'L')) return MissionState::Disabled;
  return MissionState::Neither;
}

// True for a directory name whose last three characters are "BMS" in any
// case: the name as stored, cut at its first NUL, or as decoded text.
bool IsMissionName(std::span<const std::uint8_t> nameField);
bool IsMissionName(std::string_view name);
// The same for a name already cut before its first NUL. Inline: the scan
// asks it of every entry.
inline bool HasMissionEnding(std::span<const std::uint8_t> name) {
  const std::size_t n = name.size();
  return n >= 3 && AsciiUpper(name[n - 3]) == 'B' && AsciiUpper(name[n - 2]) == 'M' &&
         AsciiUpper(name[n - 1]) == 'S';
}

// The state by the magic at dataOffset. Does not pump.
MissionState ReadMissionState(ArchiveFile& archive, std::uint64_t dataOffset);

// A mission's header read in one go, since the scan needs the magic, a mask
// and the description from it. Bytes past the end of the file read as zero,
// as each field read alone would.
class MissionHeader {
public:
  static MissionHeader Read(ArchiveFile& archive, std::uint64_t dataOffset);
  // Read of the header at each offset, into the same place of `into`, in one
  // call to the file: one guarded copy, where the file is mapped, for them all.
  static void ReadMany(ArchiveFile& archive, std::span<const std::uint64_t> dataOffsets,
                       std::span<MissionHeader> into);

  MissionState State() const {
    return ClassifyMagic(std::span(bytes_).subspan<header::kMagic, header::kMagicSize>());
  }
  std::span<const std::uint8_t, header::kSize> Bytes() const { return bytes_; }
  // The mask at the place the state keeps it, first byte high. Inline: the
  // scan asks it of every mission.
  std::uint16_t TypeMask(MissionState state) const {
    const std::size_t at =
        state == MissionState::Disabled ? header::kDisabledMask : header::kEnabledMask;
    return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
  }
  // The description text: up to its NUL, never into the mask.
  std::string Description() const;
  void Description(std::string& into) const;  // the same, into a string whose room is used again
  // Its bytes as stored, before the NUL that ends it.
  std::span<const std::uint8_t> DescriptionBytes() const {
    const auto field = std::span(bytes_).subspan<header::kDescription, header::kDescriptionMax>();
    return field.first(TextFieldLength(field));
  }

private:
  std::array<std::uint8_t, header::kSize> bytes_{};
};

// The digits of the game types in a mask, highest bit first; "F" in front
// marks a mask that cannot be decoded.
using TypeDigits = std::string;
TypeDigits TypeMaskToDigits(std::uint16_t mask);
// The same into `into`, whose room is used again: no string made per mission.
void TypeMaskToDigits(std::uint16_t mask, TypeDigits& into);
// Room for the most digits a mask gives: "F", "7" and eight more.
using TypeDigitsRoom = std::array<char, 10>;
// The same in room, which the digits returned lie in: nothing allocated.
std::string_view TypeMaskToDigits(std::uint16_t mask, TypeDigitsRoom& room);

struct GameType {
  std::string_view caption;
  char digit;  // the check box index plus one
  std::uint16_t maskBit;
};

// The game's nine multiplayer types, in check-box order.
inline constexpr std::array<GameType, 9> kGameTypes = {{
    {"Cooperative", '1', 0x0001},
    {"Deathmatch", '2', 0x0002},
    {"Team Deathmatch", '3', 0x0020},
    {"King of the Hill", '4', 0x0004},
    {"Team King of the Hill", '5', 0x0040},
    {"Capture the Flag", '6', 0x0010},
    {"Attack and Defend", '7', 0x8000},
    {"Search and Destroy", '8', 0x0080},
    {"Flagball", '9', 0x0008},
}};

}  // namespace dravik
