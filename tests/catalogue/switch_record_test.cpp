#include "catalogue/switch_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/journal_store.h"
#include "support/pff_builder.h"

namespace dravik {
namespace {

using test::PffBuilder;
using test::TempDir;

// The read-back after a batch reads each mission's patch bytes from the file
// and names every mission whose bytes are not those written, wherever it
// lies in a batch of thousands: it goes a thousand missions at a time where
// it reads runs, and the missions at the edges of each thousand count like
// any other. The batch's stores are made the same whether they go as runs,
// straight into the file's prepared mapping, or the first into the mapping
// and those past the prepared range as runs.
TEST(SwitchRecord, TheReadBackNamesEveryMissionNotAsWrittenInABatchOfThousands) {
  constexpr std::size_t kMissions = 2100;
  PffBuilder builder;
  for (std::size_t k = 0; k < kMissions; ++k)
    builder.AddMission("M" + std::to_string(k) + ".BMS", "BMS", "Mission", 0x00, 0x01);
  const test::Bytes original = builder.Build();
  enum class Prepared { None, All, FirstHalf };
  for (const Prepared prepared : {Prepared::None, Prepared::All, Prepared::FirstHalf}) {
    SCOPED_TRACE(static_cast<int>(prepared));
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
    if (prepared == Prepared::All)
      archive.PrepareWrites(offsets.front(), offsets.back() + header::kSize);
    if (prepared == Prepared::FirstHalf)
      archive.PrepareWrites(offsets.front(), offsets[kMissions / 2] + header::kSize - 1);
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

// A record's bytes are those the earlier versions wrote and read, byte for
// byte, checksum included: a record on disk from before still reads, and
// one written now still reads there.
TEST(SwitchRecord, ARecordHasTheBytesEarlierVersionsWroteAndRead) {
  SwitchRecord record;
  record.kind = RecordKind::Redo;
  record.archivePath = "/srv/game/\xC3\xA9t\xC3\xA9.pff";
  record.identity = {0x1122334455667788u, 0x99AABBCCDDEEFF00u, true, 0x0102030405060708u};
  record.length = 0x0000000123456789u;
  record.step = 7;
  record.origin = {1700000000, FrontEnd::MissionBrowser, "half.txt", "host"};
  const char* names[] = {"A.BMS", "SIXTEENCHARS.BMS", "\xC3\x89T\xC3\x89.BMS"};
  for (std::size_t k = 0; k < 3; ++k) {
    const PatchBytes before = {'B', 'M', 'S', static_cast<std::uint8_t>(0x80 + k), 1, 0, 0};
    record.missions.push_back({20 + 300 * k, k, names[k], before,
                               SwitchedBytes(before, SwitchDirection::Disable)});
  }
  CountMissions(record);
  const std::string expected =
      "44524156494b4a03e30000000000000057841a12cc5a784102887766554433221100ffee"
      "ddccbbaa9908070605040302018967452301000000130000002f7372762f67616d652fc3"
      "a974c3a92e706666070000000000000000f153650000000002080068616c662e74787404"
      "00686f737400000000030000000300000014000000000000000000000000000000050041"
      "2e424d53424d538001000051656c00008001400100000000000001000000000000001000"
      "5349585445454e43484152532e424d53424d538101000051656c000081016c0200000000"
      "000002000000000000000900c38954c3892e424d53424d538201000051656c00008201";
  std::string got;
  for (const std::uint8_t b : EncodeRecord(record)) {
    static constexpr char kHex[] = "0123456789abcdef";
    got += kHex[b >> 4];
    got += kHex[b & 15];
  }
  EXPECT_EQ(got, expected);
}

// A record is written a piece at a time: its head, whatever its length, and
// missions of every name length across the pieces' edges read back as the
// record, and the journal's file holds the same bytes as the record made whole.
TEST(SwitchRecord, ARecordWrittenInPiecesReadsBackWholeWhereverThePiecesEnd) {
  for (const std::size_t missions : {std::size_t{0}, std::size_t{1}, std::size_t{20000}}) {
    SCOPED_TRACE(missions);
    SwitchRecord record;
    record.kind = RecordKind::Undo;
    // A path longer than a piece, so that the head itself spans two.
    record.archivePath = "/" + std::string(270001, 'p') + "/\xC3\xA9.pff";
    record.identity = {0x1122334455667788u, 0x99AABBCCDDEEFF00u, true, 0x0102030405060708u};
    record.length = 0xFEDCBA9876543210u;
    record.step = 42;
    record.origin = {1700000000, FrontEnd::Tool, "half.txt", "host"};
    for (std::size_t k = 0; k < missions; ++k) {
      // Names of 0 to 40 bytes, some outside ASCII, so that no two pieces end alike.
      std::string name(k % 41, static_cast<char>('A' + k % 26));
      if (k % 7 == 3) name += "\xC3\x89.BMS";
      const PatchBytes before = {'B', 'M', 'S', static_cast<std::uint8_t>(k), 1, 0, 0};
      record.missions.push_back({k * 131 + 20, k, record.KeepName(name), before,
                                 SwitchedBytes(before, SwitchDirection::Disable)});
    }
    CountMissions(record);
    const std::vector<std::uint8_t> whole = EncodeRecord(record);
    ASSERT_EQ(whole.size(), RecordPieces(record).Size());
    const std::optional<SwitchRecord> back = DecodeRecord(whole);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, record.kind);
    EXPECT_EQ(back->archivePath, record.archivePath);
    EXPECT_EQ(back->identity, record.identity);
    EXPECT_EQ(back->length, record.length);
    EXPECT_EQ(back->step, record.step);
    EXPECT_EQ(back->origin.preset, record.origin.preset);
    EXPECT_EQ(back->origin.account, record.origin.account);
    EXPECT_EQ(back->disabled, missions);
    ASSERT_EQ(back->missions.size(), missions);
    for (std::size_t k = 0; k < missions; ++k) {
      const RecordedMission& a = record.missions[k];
      const RecordedMission& b = back->missions[k];
      ASSERT_TRUE(a.dataOffset == b.dataOffset && a.directoryIndex == b.directoryIndex &&
                  a.name == b.name && a.before == b.before && a.after == b.after)
          << k;
    }
    // A byte changed anywhere is a record that is not whole.
    std::vector<std::uint8_t> changed = whole;
    changed[changed.size() / 2] ^= 0x01;
    EXPECT_FALSE(DecodeRecord(changed));

    TempDir dir;
    const auto journal = OpenJournalFolder(dir.Path() / "state");
    journal->WriteWholeInPieces("r.pending", RecordPieces(record));
    EXPECT_EQ(journal->Read("r.pending"), whole);
    EXPECT_FALSE(journal->Exists("r.pending" + std::string(kPartEnding)));
  }
}

// Names of the longest length a record keeps, alone in a short record and
// among others across the pieces' edges: each written whole, read back whole.
TEST(SwitchRecord, TheLongestNamesFitTheirPieces) {
  for (const std::size_t missions : {std::size_t{1}, std::size_t{9}}) {
    SCOPED_TRACE(missions);
    SwitchRecord record;
    record.archivePath = "/a.pff";
    record.identity = {1, 2, true, 3};
    for (std::size_t k = 0; k < missions; ++k) {
      const std::string name(0xFFFF - k % 3, static_cast<char>('A' + k));
      const PatchBytes before = {'B', 'M', 'S', 1, 2, 0, 0};
      record.missions.push_back({20 + 300 * k, k, record.KeepName(name), before,
                                 SwitchedBytes(before, SwitchDirection::Disable)});
    }
    CountMissions(record);
    const std::vector<std::uint8_t> whole = EncodeRecord(record);
    const std::optional<SwitchRecord> back = DecodeRecord(whole);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->missions.size(), missions);
    for (std::size_t k = 0; k < missions; ++k)
      EXPECT_EQ(back->missions[k].name, record.missions[k].name) << k;
    TempDir dir;
    const auto journal = OpenJournalFolder(dir.Path() / "state");
    journal->WriteWholeInPieces("r.pending", RecordPieces(record));
    EXPECT_EQ(journal->Read("r.pending"), whole);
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
