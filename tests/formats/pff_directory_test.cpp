/*
 * Checks the pieces from which an archive's directory is read: the 32-bit numbers, the count of
 * entries that fit, the entry names, and the conversion of single-byte text to UTF-8. The number
 * and name tests place known bytes in a small file, read them through ArchiveFile and pass a
 * RecordingWindow. Where they check its count, one read must pump exactly once. The code page test
 * has one form for Windows and another for other systems.
 */
#include "formats/pff_directory.h"

#include <gtest/gtest.h>

#include "formats/codepage.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <cstdio>
#endif
#include "support/pff_builder.h"
#include "support/recording_window.h"

namespace dravik {
namespace {

using test::Bytes;

TEST(ReadPffLong, IsLittleEndianAndUnsigned) {
  struct Case { Bytes bytes; std::uint32_t value; };
  const Case cases[] = {
      {{0x10, 0x00, 0x00, 0x00}, 16},
      {{0x00, 0x01, 0x00, 0x00}, 256},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFu},
      {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},  // past 2 GiB stays positive
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // The filler is not zero, so a read that starts too early picks up 0xAB bytes and fails. The
    // number takes up the file's last four bytes, 16 to 19.
    Bytes file(20, 0xAB);
    std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + 16);
    ArchiveFile archive(dir.Write("x.pff", file), OpenMode::ReadOnly);
    test::RecordingWindow pump;
    EXPECT_EQ(ReadPffLong(archive, 16, pump), c.value);
    EXPECT_EQ(pump.pumps, 1);
  }
}

TEST(ReadPffLong, BytesPastTheEndReadAsZero) {
  test::TempDir dir;
  // Eighteen bytes, so only the low half of the number at 16 exists: 0x34, 0x12 and two missing
  // bytes read as 0x00001234.
  ArchiveFile archive(dir.Write("x.pff", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}),
                      OpenMode::ReadOnly);
  test::RecordingWindow pump;
  EXPECT_EQ(ReadPffLong(archive, 16, pump), 0x1234u);
  EXPECT_EQ(ReadPffLong(archive, 1000, pump), 0u);
}

TEST(EntryCount, RoundsDownAndRejectsADirectoryThatDoesNotFit) {
  struct Case { std::uint64_t length; std::uint32_t directory; std::optional<std::uint64_t> count; };
  // The count is (length - 12 - directory) / 32, rounded down. With length 100, a directory at 89
  // needs 101 bytes and is refused, which differs from a count of 0. Adding 12 to 0xFFFFFFFF in 32
  // bits would wrap to 11 and seem to fit. The last case gives 67108863.
  const Case cases[] = {
      {12, 0, 0},          {100, 100 - 12 - 31, 0}, {100, 100 - 12 - 32, 1},
      {100, 100 - 12 - 63, 1}, {100, 100 - 12 - 64, 2}, {11, 0, std::nullopt},
      {10, 0, std::nullopt},   {100, 89, std::nullopt}, {100, 0xFFFFFFFFu, std::nullopt},
      {std::uint64_t{1} << 32, 0x80000000u, ((std::uint64_t{1} << 31) - 12) / 32},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryCount(c.length, c.directory), c.count) << c.length << " " << c.directory;
}

TEST(ReadPffName, CutsAtTheFirstNulAndKeepsEverythingElse) {
  struct Case { std::string field; std::string name; };
  // Fields are 16 bytes. Those with a NUL inside pass their length, since a string built from the
  // literal alone would end at that NUL.
  const Case cases[] = {
      {std::string("MISSION01") + std::string(7, '\0'), "MISSION01"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {std::string("\0ABCDEFGHIJKLMNO", 16), ""},
      {std::string("abc\0DEFGHIJKLMNO", 16), "abc"},
      {std::string(" Mixed Case.bMs ") , " Mixed Case.bMs "},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Bytes file(40, 0);
    std::copy(c.field.begin(), c.field.end(), file.begin() + 8);
    ArchiveFile archive(dir.Write("x.pff", file), OpenMode::ReadOnly);
    test::RecordingWindow pump;
    EXPECT_EQ(ReadPffName(archive, 8, pump), c.name);
    EXPECT_EQ(pump.pumps, 1);
  }
}

#ifndef _WIN32
TEST(CodePage, IsWindows1252OffWindows) {
  const Bytes bytes = {'A', 0x80, 0x8A, 0x81, 0x9F, 0xA0, 0xE9, 0xFF};
  EXPECT_EQ(SingleByteToUtf8(bytes), "A\u20AC\u0160\u0081\u0178\u00A0\u00E9\u00FF");
  // Utf8Length counts characters, not bytes: the eight input bytes become eight characters in 16
  // bytes of UTF-8.
  EXPECT_EQ(Utf8Length(SingleByteToUtf8(bytes)), bytes.size());
}
#else
// A user with a Cyrillic or Greek system sees their letters: every byte turns
// into the character the system's ANSI code page gives it.
TEST(CodePage, FollowsTheSystemsAnsiCodePageOnWindows) {
  CPINFO info{};
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  std::printf("system code page %u, %u byte(s) per character\n", GetACP(), info.MaxCharSize);
  for (unsigned b = 0x20; b < 0x100; ++b) {
    const Bytes one = {static_cast<std::uint8_t>(b)};
    const std::string got = SingleByteToUtf8(one);
    EXPECT_EQ(Utf8Length(got), 1u) << b;
    if (b < 0x80) {
      EXPECT_EQ(got, std::string(1, static_cast<char>(b)));
      continue;
    }
    const char in = static_cast<char>(b);
    wchar_t wide = 0;
    // MB_ERR_INVALID_CHARS makes the call fail for a byte the code page leaves undefined, instead
    // of substituting a character. Such bytes have no system answer to compare with.
    if (info.MaxCharSize != 1 ||
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, &wide, 1) != 1)
      continue;  // then Windows-1252 stands in
    char utf8[8] = {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
    EXPECT_EQ(got, std::string(utf8, static_cast<std::size_t>(n))) << b;
  }
  // Fixed letters, as a check that does not depend on the conversion calls used above.
  if (GetACP() == 1251) {
    EXPECT_EQ(SingleByteToUtf8(Bytes{0xC0, 0xFF}), "\u0410\u044F");
  }
}
#endif

}  // namespace
}  // namespace dravik
