// The stamp by which a window tells that another program changed the file it
// shows: a write of the same length within the same second still counts.
#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/archive_stamp.h"
#include "support/pff_builder.h"

namespace dravik {
namespace {

TEST(ArchiveStamp, AnOpenArchiveStampsAsItsPathAndAWriteThisSecondChangesBoth) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "Missions.pff";
  test::PffBuilder builder;
  builder.AddMission("A.BMS", "BMS", "first", 0, 1);
  test::WriteBytes(path, builder.Build());

  const std::optional<ArchiveStamp> before = TakeArchiveStamp(path);
  ASSERT_TRUE(before);
  {
    ArchiveFile open(path, OpenMode::ReadOnly);
    EXPECT_EQ(StampOfOpenArchive(open), before) << "the same file, unchanged, stamps the same";
    open.Close();
  }
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(builder.DataOffset(0)));
    file.write("Qel", 3);
    ASSERT_TRUE(file.good());
  }
  const std::optional<ArchiveStamp> after = TakeArchiveStamp(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, before->size);
  EXPECT_NE(after, before) << "a write within the second of the last look went unseen";
  ArchiveFile open(path, OpenMode::ReadOnly);
  EXPECT_EQ(StampOfOpenArchive(open), after);
  open.Close();
}

}  // namespace
}  // namespace dravik
