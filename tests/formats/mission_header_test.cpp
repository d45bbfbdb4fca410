/*
 * Checks how a mission's header is decoded, first the pure steps and then the reading from an
 * archive. The mask tests compare fixed examples and then all 65536 masks with a second, simpler
 * model of the rules, and the table of game types is held against the same decoder. The header
 * tests write small files to a temporary folder and read them back through ArchiveFile, with
 * headers placed so that fields touch or pass the end of the file.
 */
#include "formats/mission_header.h"

#include <gtest/gtest.h>

#include <set>

#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

using test::Bytes;

TEST(TypeMaskToDigits, DecodesTheGamesExamples) {
  struct Case {
    std::uint8_t first, second;
    const char* digits;
  };
  // The first byte picks the form and the second adds digits. For 0x90, 0x22 the first byte gives
  // "7", then bits 0x20 and 0x02 give "3" and "2". A first byte of 0x01 gives the full F list
  // whatever the second byte holds.
  const Case cases[] = {
      {0x00, 0x00, ""},           {0x10, 0x00, ""},          {0x80, 0x00, "7"},
      {0x80, 0x01, "71"},         {0x90, 0x22, "732"},       {0x00, 0xFF, "85369421"},
      {0xA0, 0x08, "79"},         {0x01, 0x00, "F85369421"}, {0x81, 0x00, "F85369421"},
      {0xFF, 0xFF, "F785369421"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeMaskToDigits(static_cast<std::uint16_t>(c.first << 8 | c.second)), c.digits)
        << std::hex << int(c.first) << " " << int(c.second);
}

// Every mask, against the outcome by first byte.
TEST(TypeMaskToDigits, FollowsTheCascadeForEveryMask) {
  auto digitsOf = [](unsigned s) {
    std::string out;
    // Highest bit first, because the digits come out in bit order and not in numeric order: 0x22
    // gives "32", and 0xFF gives "85369421".
    const std::pair<unsigned, char> bits[] = {{0x80, '8'}, {0x40, '5'}, {0x20, '3'}, {0x10, '6'},
                                              {0x08, '9'}, {0x04, '4'}, {0x02, '2'}, {0x01, '1'}};
    for (auto [bit, digit] : bits)
      if (s & bit) out += digit;
    return out;
  };
  for (unsigned f = 0; f < 256; ++f) {
    for (unsigned s = 0; s < 256; ++s) {
      // The order of the branches matters: 0x00, 0x10 and 0x80 also satisfy f <= 0x8F and must be
      // taken out before it. So 0x80 gives "7" plus digits, while 0x81 falls through to the F list
      // without a 7, and 0x91 to the one with it.
      std::string expected;
      if (f == 0x00 || f == 0x10)
        expected = digitsOf(s);
      else if (f == 0x80 || f == 0x90 || f == 0xA0)
        expected = "7" + digitsOf(s);
      else if (f <= 0x8F)
        expected = "F85369421";
      else
        expected = "F785369421";
      ASSERT_EQ(TypeMaskToDigits(static_cast<std::uint16_t>(f << 8 | s)), expected)
          << std::hex << f << " " << s;
    }
  }
}

TEST(GameTypes, DigitsAreBoxIndexPlusOneAndBitsAreDistinct) {
  std::set<std::uint16_t> bits;
  for (std::size_t i = 0; i < kGameTypes.size(); ++i) {
    const GameType& type = kGameTypes[i];
    EXPECT_EQ(type.digit, static_cast<char>('1' + i));
    EXPECT_EQ(TypeMaskToDigits(type.maskBit), std::string(1, type.digit)) << type.caption;
    bits.insert(type.maskBit);
  }
  // A set drops duplicates, so nine entries mean that no two types share a mask bit.
  EXPECT_EQ(bits.size(), 9u);
}

TEST(ClassifyMagic, IgnoresLetterCase) {
  struct Case {
    const char* magic;
    MissionState state;
  };
  const Case cases[] = {
      {"BMS", MissionState::Enabled},  {"bms", MissionState::Enabled},
      {"bMs", MissionState::Enabled},  {"Qel", MissionState::Disabled},
      {"qEL", MissionState::Disabled}, {"QEL", MissionState::Disabled},
      {"BMP", MissionState::Neither},  {"\0\0\0", MissionState::Neither},
      {"QeM", MissionState::Neither},  {"SMB", MissionState::Neither},
  };
  for (const Case& c : cases) {
    // Taken by index and not as a C string, so that "\0\0\0" yields three zero bytes.
    const std::array<std::uint8_t, 3> magic = {static_cast<std::uint8_t>(c.magic[0]),
                                               static_cast<std::uint8_t>(c.magic[1]),
                                               static_cast<std::uint8_t>(c.magic[2])};
    EXPECT_EQ(ClassifyMagic(magic), c.state) << c.magic;
  }
}

TEST(MissionHeader, TakesEachStatesMaskFirstByteHighAndZerosPastTheEnd) {
  test::TempDir dir;
  Bytes file(200, 0);
  file[0] = 'Q', file[1] = 'e', file[2] = 'l';
  // For a header at 0, the enabled state's mask lies at 122 and the disabled state's at 126, both
  // high byte first: 0x80, 0x01 reads as 0x8001.
  file[122] = 0x80, file[123] = 0x01;
  file[126] = 0x00, file[127] = 0x40;
  file[150] = 'q', file[151] = 'E', file[152] = 'L';
  file[199] = 0x12;  // the other mask byte of a header at 73 lies past the end
  ArchiveFile archive(dir.Write("x.pff", file), OpenMode::ReadOnly);
  const MissionHeader head = MissionHeader::Read(archive, 0);
  EXPECT_EQ(head.State(), MissionState::Disabled);
  EXPECT_EQ(head.TypeMask(MissionState::Enabled), 0x8001);
  EXPECT_EQ(head.TypeMask(MissionState::Disabled), 0x0040);
  const MissionHeader late = MissionHeader::Read(archive, 150);
  EXPECT_EQ(late.State(), MissionState::Disabled);
  // The disabled mask of a header at 73 starts at 73 + 126 = 199, the file's last byte. Its low
  // byte would be at 200 and reads as zero, hence 0x1200.
  EXPECT_EQ(MissionHeader::Read(archive, 73).TypeMask(MissionState::Disabled), 0x1200);
  EXPECT_EQ(late.Description(), "");
}

TEST(MissionHeader, TheDescriptionRunsToItsNulButNeverIntoTheMask) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  // The text of 118 characters leaves no NUL before the mask, so only the field's length can stop
  // the reading there.
  const Case cases[] = {
      {"Short one", "Short one"},
      // The old two-window reading showed the character at 19 twice.
      {"Exactly sixteen!"
       "and more",
       "Exactly sixteen!and more"},
      {std::string(118, 'x'), std::string(118, 'x')},
      {"", ""},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Bytes data = test::MissionData("BMS", c.stored, 0xFF, 0xFF);  // mask bytes are not text
    ArchiveFile archive(dir.Write("x.pff", data), OpenMode::ReadOnly);
    EXPECT_EQ(MissionHeader::Read(archive, 0).Description(), c.shown);
  }
}

}  // namespace
}  // namespace dravik
