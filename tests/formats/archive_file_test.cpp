#include "formats/archive_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/faulty_file.h"
#include "support/pff_builder.h"

namespace dravik {
namespace {

using test::Bytes;
using test::TempDir;

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

TEST(ArchiveFile, ReadsAnyRangeAndZeroFillsPastTheEnd) {
  TempDir dir;
  const Bytes content = Counting(10000);  // spans several cache blocks
  const auto path = dir.Write("a.pff", content);
  ArchiveFile file(path, OpenMode::ReadOnly);
  EXPECT_EQ(file.Length(), 10000u);

  struct Case {
    std::uint64_t offset;
    std::size_t size;
  };
  for (const Case c : {Case{0, 4}, Case{4090, 20}, Case{511, 3000}, Case{9990, 16}, Case{10000, 4},
                       Case{123456789, 2}, Case{0, 10000}}) {
    Bytes got(c.size, 0xCC);
    file.ReadAt(c.offset, got);
    for (std::size_t i = 0; i < c.size; ++i) {
      const std::uint64_t at = c.offset + i;
      ASSERT_EQ(got[i], at < content.size() ? content[at] : 0) << "offset " << at;
    }
  }
  file.Close();
}

TEST(ArchiveFile, ReadsSeeItsOwnWritesAndTheFileKeepsThem) {
  TempDir dir;
  const auto path = dir.Write("a.pff", Counting(9000));
  {
    ArchiveFile file(path, OpenMode::ReadWrite);
    Bytes before(8);
    file.ReadAt(4094, before);  // cache the blocks around the write first
    const Bytes patch = {1, 2, 3, 4};
    file.WriteAt(4095, patch);
    Bytes after(8);
    file.ReadAt(4094, after);
    EXPECT_EQ(after, (Bytes{before[0], 1, 2, 3, 4, before[5], before[6], before[7]}));
    file.Close();
  }
  Bytes expected = Counting(9000);
  expected[4095] = 1;
  expected[4096] = 2;
  expected[4097] = 3;
  expected[4098] = 4;
  EXPECT_EQ(test::ReadBytes(path), expected);
}

TEST(ArchiveFile, OpeningFailuresNameThePathAndTheReasonAndCreateNothing) {
  TempDir dir;
  const auto missing = dir.Path() / "gone.pff";
  for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
    try {
      ArchiveFile file(missing, mode);
      FAIL() << "opened a missing file";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Failure().path, missing);
      EXPECT_EQ(e.Failure().kind, FileErrorKind::NotFound);
      EXPECT_EQ(e.Failure().operation,
                mode == OpenMode::ReadOnly ? FileOperation::Open : FileOperation::OpenForWriting);
      EXPECT_FALSE(e.Failure().systemReason.empty());
      EXPECT_NE(std::string(e.what()).find(PathText(missing)), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  try {
    ArchiveFile folder(dir.Path(), OpenMode::ReadOnly);
    FAIL() << "opened a folder";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Failure().kind, FileErrorKind::IsFolder);
  }
}

TEST(ArchiveFile, RefusesEveryWriteThatWouldMakeTheFileLonger) {
  TempDir dir;
  const Bytes content = Counting(5000);
  const auto path = dir.Write("a.pff", content);
  ArchiveFile file(path, OpenMode::ReadWrite);
  file.PrepareWrites(4000, 5000);
  struct Case {
    std::uint64_t offset;
    std::size_t size;
  };
  for (const Case c : {Case{4999, 2}, Case{5000, 1}, Case{123456, 3}, Case{~std::uint64_t{0}, 2},
                       Case{~std::uint64_t{0} - 1, 3}}) {
    try {
      file.WriteAt(c.offset, Bytes(c.size, 0x55));
      ADD_FAILURE() << "wrote at " << c.offset;
    } catch (const FileError& e) {
      EXPECT_EQ(e.Failure().kind, FileErrorKind::WouldGrow) << c.offset;
      EXPECT_EQ(e.Failure().operation, FileOperation::Write);
    }
  }
  // Right up to the end is fine, inside the prepared range and outside it.
  file.WriteAt(4998, Bytes{1, 2});
  file.WriteAt(10, Bytes{3});
  file.Close();
  Bytes expected = content;
  expected[4998] = 1;
  expected[4999] = 2;
  expected[10] = 3;
  EXPECT_EQ(test::ReadBytes(path), expected);
}

#ifndef _WIN32
// Another program cuts the file short while we read it through a mapping:
// what is gone reads as zeros, like any bytes past the end, and the process
// lives on. (Windows reads through a cache, which may still hold the old bytes.)
TEST(ArchiveFile, AFileCutShortWhileItIsReadReadsAsZerosPastItsNewEnd) {
  TempDir dir;
  const Bytes content = Counting(5 * 4096);
  const auto path = dir.Write("a.pff", content);
  ArchiveFile file(path, OpenMode::ReadOnly);
  Bytes head(4);
  file.ReadAt(0, head);
  std::filesystem::resize_file(path, 4096);
  for (const std::uint64_t at : {std::uint64_t{4094}, std::uint64_t{3 * 4096 + 5}}) {
    Bytes got(8, 0xCC);
    file.ReadAt(at, got);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], at + i < 4096 ? content[at + i] : 0) << at + i;
  }
  file.Close();
}

// Another program cuts the file short while we patch it through a mapping:
// the write fails with a FileError instead of killing the process.
TEST(ArchiveFile, AFileCutShortUnderAMappedWriteIsAFailureNotACrash) {
  TempDir dir;
  const auto path = dir.Write("a.pff", Counting(3 * 4096 * 4));
  ArchiveFile file(path, OpenMode::ReadWrite);
  file.PrepareWrites(0, 3 * 4096 * 4);
  file.WriteAt(100, Bytes{9});
  std::filesystem::resize_file(path, 4096);
  try {
    file.WriteAt(3 * 4096 * 3, Bytes{1, 2, 3});
    ADD_FAILURE() << "a store past the new end went unnoticed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Failure().kind, FileErrorKind::CutShort);
  }
  // Stores that still land inside the file work on.
  file.WriteAt(200, Bytes{7});
  try {
    file.Close();
  } catch (const FileError&) {}
  const Bytes after = test::ReadBytes(path);
  ASSERT_EQ(after.size(), 4096u);
  EXPECT_EQ(after[100], 9);
  EXPECT_EQ(after[200], 7);
}

// The same without a mapping, by positioned writes, which would lengthen the
// file again: a write past its new end is refused and the length stays.
// (On Windows nobody else can write to the file while we have it open for writing.)
TEST(ArchiveFile, APositionedWritePastTheEndOfAFileCutShortIsRefusedAndTheLengthStays) {
  struct Case {
    const char* prepared;
    std::uint64_t begin, end;  // PrepareWrites' range, if any
  };
  for (const Case c : {Case{"nothing", 0, 0}, Case{"a range elsewhere", 0, 4096}}) {
    SCOPED_TRACE(c.prepared);
    TempDir dir;
    const auto path = dir.Write("a.pff", Counting(3 * 4096));
    ArchiveFile file(path, OpenMode::ReadWrite);
    if (c.end > c.begin) file.PrepareWrites(c.begin, c.end);
    std::filesystem::resize_file(path, 5000);
    for (const std::uint64_t at :
         {std::uint64_t{5000}, std::uint64_t{4990}, 2 * std::uint64_t{4096}}) {
      try {
        file.WriteAt(at, Bytes(16, 0x55));
        ADD_FAILURE() << "wrote at " << at;
      } catch (const FileError& e) {
        EXPECT_EQ(e.Failure().kind, FileErrorKind::CutShort) << at;
        EXPECT_EQ(e.Failure().operation, FileOperation::Write);
      }
      EXPECT_EQ(std::filesystem::file_size(path), 5000u) << at;
    }
    file.WriteAt(4984, Bytes(16, 0x66));  // right up to the new end
    file.Close();
    const Bytes after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), 5000u);
    EXPECT_EQ(after[4999], 0x66);
  }
}
#endif

TEST(ArchiveFile, HandlesNamesOutsideAscii) {
  TempDir dir;
  const std::filesystem::path path =
      dir.Path() / std::filesystem::path(u8"Missions \u00e9t\u00e9 \u4e16.pff");
  test::WriteBytes(path, Counting(64));
  ArchiveFile file(path, OpenMode::ReadWrite);
  Bytes got(4);
  file.ReadAt(60, got);
  EXPECT_EQ(got, (Bytes{Counting(64)[60], Counting(64)[61], Counting(64)[62], Counting(64)[63]}));
  file.Close();
}

// Without a mapping (a file too large to map, or a handle that maps
// nothing), the runs of one header are one read of just their bytes, a
// header far from the next is read alone rather than in a 64 KiB block, and
// headers close together still share one read; each run gets its bytes.
TEST(ArchiveFile, RunsOfAnUnmappedFileCloseTogetherAreOneReadOfJustTheirBytes) {
  TempDir dir;
  const Bytes content = Counting(400000);
  const auto path = dir.Write("a.pff", content);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> headers;  // a run at each, and one 122 bytes on
    std::vector<std::string> reads;
  };
  const Case cases[] = {
      {"headers far apart", {1000, 140000, 280000},
       {"read 1000+128", "read 140000+128", "read 280000+128"}},
      {"headers side by side", {2000, 2512, 3024}, {"read 2000+1152"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FaultPlan plan;
    ArchiveFile file(path, OpenMode::ReadOnly, plan.Opener());
    std::vector<Bytes> got;
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      got.emplace_back(3, 0xCC);
      got.emplace_back(6, 0xCC);
    }
    std::vector<ReadRun> runs;
    for (std::size_t i = 0; i < c.headers.size(); ++i) {
      runs.push_back({c.headers[i], got[2 * i]});
      runs.push_back({c.headers[i] + 122, got[2 * i + 1]});
    }
    plan.log.clear();
    file.ReadRuns(runs);
    std::vector<std::string> reads;
    for (const std::string& entry : plan.log)
      if (entry.rfind("read ", 0) == 0) reads.push_back(entry);
    EXPECT_EQ(reads, c.reads);
    for (const ReadRun& run : runs)
      for (std::size_t k = 0; k < run.into.size(); ++k) {
        const std::uint64_t at = run.offset + k;
        ASSERT_EQ(run.into[k], at < content.size() ? content[at] : 0) << at;
      }
    file.Close();
  }
}

}  // namespace
}  // namespace dravik
