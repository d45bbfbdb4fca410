#include "catalogue/switch_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pff_builder.h"

namespace dravik {
namespace {

using test::PffBuilder;
using test::TempDir;

// The read-back after a batch reads each mission's patch bytes from the file
// and names every mission whose bytes are not those written, wherever it
// lies in a batch of thousands: it goes a thousand missions at a time where
// it reads runs, and the missions at the edges of each thousand count like
// any other. The batch's stores are made the same whether they go as runs or
// straight into the file's prepared mapping.
TEST(SwitchRecord, TheReadBackNamesEveryMissionNotAsWrittenInABatchOfThousands) {
  constexpr std::size_t kMissions = 2100;
  PffBuilder builder;
  for (std::size_t k = 0; k < kMissions; ++k)
    builder.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "Mission", 0x00, 0x01);
  const test::Bytes original = builder.Build();
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "stored in the prepared range" : "written as runs");
    TempDir dir;
    const auto path = dir.Write("big.pff", original);
    ArchiveFile archive(path, OpenMode::ReadWrite);
    std::vector<std::uint64_t> offsets;
    for (std::size_t k = 0; k < kMissions; ++k) offsets.push_back(builder.DataOffset(k));
    const std::vector<PatchBytes> before = ReadPatchBytes(archive, offsets);
    RecordNames names;
    std::vector<RecordedMission> missions;
    for (std::size_t k = 0; k < kMissions; ++k)
      missions.push_back({offsets[k], k, names.Keep("M" + std::to_string(k) + ".BMS"), before[k],
                          SwitchedBytes(before[k], SwitchDirection::Disable)});
    if (prepared) archive.PrepareWrites(offsets.front(), offsets.back() + header::kSize);
    std::size_t reached = 0;
    WritePatches(archive, missions, reached);
    archive.Flush();
    EXPECT_EQ(reached, kMissions - 1);
    EXPECT_TRUE(NotAsWritten(archive, missions).empty());
    archive.Close();
    // The seven bytes of each mission and nothing else.
    test::Bytes expected = original;
    for (const RecordedMission& m : missions)
      for (const WriteRun& run : PatchRuns(m.dataOffset, m.after))
        std::copy(run.bytes.begin(), run.bytes.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(run.offset));
    EXPECT_EQ(test::ReadBytes(path), expected);

    // Another program's writes over some of them, one byte each, in every
    // field the switch writes. (Apart in time: on Windows an archive open for
    // writing keeps other writers out.)
    const std::vector<std::pair<std::size_t, std::uint64_t>> changed = {
        {0, 0}, {1023, 127}, {1024, 122}, {2047, 123}, {2098, 126}, {2099, 2}};
    {
      ArchiveFile other(path, OpenMode::ReadWrite);
      for (const auto& [k, at] : changed) {
        test::Bytes now(1);
        other.ReadAt(offsets[k] + at, now);
        other.WriteAt(offsets[k] + at, test::Bytes{static_cast<std::uint8_t>(now[0] ^ 0x40)});
      }
      other.Close();
    }
    std::vector<std::size_t> named;
    for (const auto& change : changed) named.push_back(change.first);
    ArchiveFile again(path, OpenMode::ReadOnly);
    EXPECT_EQ(NotAsWritten(again, missions), named);
    again.Close();
  }
}

#ifndef _WIN32
// Another program cuts the archive short under a batch's stores into its
// mapping: the batch fails as cut short, naming the mission it had reached,
// every mission before it written and none after; the read-back then names
// the missions now past the end.
TEST(SwitchRecord, AnArchiveCutShortUnderTheStoresFailsAtTheMissionReached) {
  PffBuilder builder;
  // Each mission a page apart, so that the cut falls between two of them.
  for (std::size_t k = 0; k < 6; ++k)
    builder.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "Mission", 0x00, 0x01, 4096);
  TempDir dir;
  const auto path = dir.Write("a.pff", builder.Build());
  ArchiveFile archive(path, OpenMode::ReadWrite);
  std::vector<std::uint64_t> offsets;
  for (std::size_t k = 0; k < 6; ++k) offsets.push_back(builder.DataOffset(k));
  const std::vector<PatchBytes> before = ReadPatchBytes(archive, offsets);
  RecordNames names;
  std::vector<RecordedMission> missions;
  for (std::size_t k = 0; k < 6; ++k)
    missions.push_back({offsets[k], k, names.Keep("M" + std::to_string(k) + ".BMS"), before[k],
                        SwitchedBytes(before[k], SwitchDirection::Disable)});
  archive.PrepareWrites(offsets.front(), offsets.back() + header::kSize);
  // Cut at the page after mission 2's header: mission 3 lies past the new end.
  const std::uint64_t cut = (offsets[2] + header::kSize + 4095) / 4096 * 4096;
  ASSERT_LT(cut, offsets[3]);
  std::filesystem::resize_file(path, cut);
  std::size_t reached = 0;
  try {
    WritePatches(archive, missions, reached);
    ADD_FAILURE() << "stores past the new end went unnoticed";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Failure().kind, FileErrorKind::CutShort);
  }
  EXPECT_EQ(reached, 3u);
  EXPECT_EQ(NotAsWritten(archive, missions), (std::vector<std::size_t>{3, 4, 5}));
  try {
    archive.Close();
  } catch (const FileError&) {}
  const test::Bytes after = test::ReadBytes(path);
  ASSERT_EQ(after.size(), cut);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_EQ(std::string(after.begin() + static_cast<std::ptrdiff_t>(offsets[k]),
                          after.begin() + static_cast<std::ptrdiff_t>(offsets[k] + 3)),
              "Qel")
        << k;
}
#endif

}  // namespace
}  // namespace dravik
