#include "catalogue/switch_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pff_builder.h"

namespace dravik {
namespace {

using test::PffBuilder;
using test::TempDir;

// The read-back after a batch reads each mission's patch bytes from the file
// and names every mission whose bytes are not those written, wherever it
// lies in a batch of thousands: it goes a thousand missions at a time, and
// the missions at the edges of each thousand count like any other.
TEST(SwitchRecord, TheReadBackNamesEveryMissionNotAsWrittenInABatchOfThousands) {
  constexpr std::size_t kMissions = 2100;
  PffBuilder builder;
  for (std::size_t k = 0; k < kMissions; ++k)
    builder.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "Mission", 0x00, 0x01);
  TempDir dir;
  const auto path = dir.Write("big.pff", builder.Build());
  ArchiveFile archive(path, OpenMode::ReadWrite);
  std::vector<std::uint64_t> offsets;
  for (std::size_t k = 0; k < kMissions; ++k) offsets.push_back(builder.DataOffset(k));
  const std::vector<PatchBytes> before = ReadPatchBytes(archive, offsets);
  std::vector<RecordedMission> missions;
  for (std::size_t k = 0; k < kMissions; ++k)
    missions.push_back({offsets[k], k, "M" + std::to_string(k) + ".BMS", before[k],
                        SwitchedBytes(before[k], SwitchDirection::Disable)});
  std::size_t reached = 0;
  WritePatches(archive, missions, reached);
  archive.Flush();
  EXPECT_EQ(reached, kMissions - 1);
  EXPECT_TRUE(NotAsWritten(archive, missions).empty());
  archive.Close();

  // Another program's writes over some of them: its magic, or one mask byte.
  // (Apart in time: on Windows an archive open for writing keeps other writers out.)
  const std::vector<std::size_t> changed = {0, 1023, 1024, 2047, 2099};
  {
    ArchiveFile other(path, OpenMode::ReadWrite);
    for (const std::size_t k : changed) {
      if (k % 2 == 0)
        other.WriteAt(offsets[k], std::vector<std::uint8_t>{'B', 'M', 'S'});
      else
        other.WriteAt(offsets[k] + 127, std::vector<std::uint8_t>{0x7F});
    }
    other.Close();
  }
  ArchiveFile again(path, OpenMode::ReadOnly);
  EXPECT_EQ(NotAsWritten(again, missions), changed);
  again.Close();
}

}  // namespace
}  // namespace dravik
