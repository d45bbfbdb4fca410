// The streamed listing against the catalogue scan: on every archive both
// tell the window the same things, in the same order, and the listing hands
// on exactly the missions the scan puts in its lists, as the same lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_listing.h"
#include "catalogue/mission_switch.h"
#include "support/faulty_file.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/simulated_disk.h"

namespace dravik {
namespace {

using test::Bytes;
using test::FaultPlan;
using test::PffBuilder;
using test::RecordingWindow;
using test::SimulatedCrash;
using test::SimulatedDisk;

const std::string kPath = "/sim/missions.pff";

// A mission as either path reports it, with its line.
struct Seen {
  std::string name;
  bool enabled;
  std::string digits;
  std::string description;
  std::uint32_t dataOffset;
  std::uint64_t index;
  std::string line;
  bool operator==(const Seen&) const = default;
};

struct Collector final : ListingSink {
  std::vector<Seen> seen;
  void Mission(const ListedMission& m) override {
    std::string line;
    std::string name, description;
    m.Name(name);
    m.Description(description);
    ComposeDisplayLine(name, description, line);
    seen.push_back({name, m.enabled, std::string(m.typeDigits), description, m.dataOffset,
                    m.directoryIndex, line});
  }
};

// The scan's catalogue in directory order, each entry with the line its list shows.
std::vector<Seen> ScanSeen(const MissionCatalogue& catalogue, const RecordingWindow& window) {
  std::vector<Seen> seen;
  for (int list = 0; list < 2; ++list) {
    const auto& entries = list == 0 ? catalogue.enabled : catalogue.disabled;
    for (std::size_t n = 0; n < entries.size(); ++n) {
      const MissionEntry& e = entries[n];
      seen.push_back({e.name, list == 0, e.typeDigits, e.description, e.dataOffset,
                      e.directoryIndex, window.lines[list].at(n)});
    }
  }
  std::sort(seen.begin(), seen.end(),
            [](const Seen& a, const Seen& b) { return a.index < b.index; });
  return seen;
}

// Every mission state and text the lists meet, with the entries they skip.
Bytes Mixed() {
  PffBuilder b;
  b.AddMission("ALPHA.BMS", "BMS", "First", 0x00, 0x01);
  b.AddMission("bravo.bms", "qel", "Second", 0x00, 0x03);
  b.AddFile("NOTES.TXT", Bytes(100, 'n'));
  b.AddMission("CAF\xC9\x80.BMS", "Qel", "Caf\xE9 \\ tab\t\x1B\x9D end", 0x00, 0x10);
  b.AddMission("SIXTEENCHARS.BMS", "BMS", std::string(130, 'd'), 0x80, 0x28);
  b.AddMission("NEITHER.BMS", "XYZ", "not a mission", 0x00, 0x01);
  b.AddMission("UNDECODE.BMS", "BMS", "F digits", 0x01, 0x00);
  b.AddMission("NOTYPE.BMS", "Qel", "", 0x00, 0x00);
  b.AddMission("ALL.BMS", "bMs", "every type", 0x80, 0xFF);
  return b.Build();
}

// A header that runs past the end of the file, whose bytes there read as zeros.
Bytes HeaderPastTheEnd() {
  const auto build = [](std::uint32_t lateOffset) {
    PffBuilder b;
    b.AddMission("ALPHA.BMS", "BMS", "First", 0x00, 0x01);
    b.AddEntry("LATE.BMS", lateOffset);
    return b.Build();
  };
  // The last three bytes of the file: "BMS" there would be the magic.
  Bytes bytes = build(0);
  const auto late = static_cast<std::uint32_t>(bytes.size() - 3);
  bytes = build(late);
  bytes[late] = 'B';
  bytes[late + 1] = 'M';
  bytes[late + 2] = 'S';
  return bytes;
}

Bytes DirectoryOutside() {
  Bytes bytes = Mixed();
  PutLong(bytes, 16, static_cast<std::uint32_t>(bytes.size() + 1));
  return bytes;
}

struct Case {
  const char* label;
  std::function<Bytes()> archive;
  TypeFilter filter;
  std::array<int, 9> boxes{};
  bool interrupted = false;  // a switch of every mission cut short, waiting to be put back
  RecoveryMode recovery = RecoveryMode::PutBack;
  std::size_t listed = 0;  // missions either path lists
};

// A disk holding the case's archive, with its interrupted switch if it has one:
// the same each time it is made, so each path gets its own copy.
std::unique_ptr<SimulatedDisk> DiskFor(const Case& c) {
  auto disk = std::make_unique<SimulatedDisk>();
  disk->Put(kPath, c.archive());
  if (!c.interrupted) return disk;
  MissionWorkspace w;
  w.opener = disk->Opener();
  w.journal = disk->Journal();
  RecordingWindow window;
  EXPECT_TRUE(OpenPffAndGetFileDescription(kPath, w, window));
  std::vector<SwitchTarget> targets;
  for (const MissionEntry& e : w.catalogue.enabled)
    targets.push_back({&e, SwitchDirection::Disable});
  for (const MissionEntry& e : w.catalogue.disabled)
    targets.push_back({&e, SwitchDirection::Enable});
  SwitchOptions options;
  options.journal = w.journal;
  disk->steps = 0;
  disk->crashAt = 6;  // past the journal, into the headers
  EXPECT_THROW(SwitchMissions(kPath, w.catalogue.file, targets, w.opener, options), SimulatedCrash);
  disk->Restart();
  return disk;
}

std::vector<std::string> WithoutAppends(const std::vector<std::string>& events) {
  std::vector<std::string> kept;
  for (const std::string& e : events)
    if (!e.starts_with("append")) kept.push_back(e);
  return kept;
}

void ExpectSameFailures(const RecordingWindow& scan, const RecordingWindow& listing) {
  ASSERT_EQ(scan.scanFailures.size(), listing.scanFailures.size());
  for (std::size_t i = 0; i < scan.scanFailures.size(); ++i) {
    const ScanFailure& a = scan.scanFailures[i];
    const ScanFailure& b = listing.scanFailures[i];
    EXPECT_EQ(a.problem, b.problem);
    EXPECT_EQ(a.path, b.path);
    ASSERT_EQ(a.file.has_value(), b.file.has_value());
    if (a.file) {
      EXPECT_EQ(a.file->operation, b.file->operation);
      EXPECT_EQ(a.file->kind, b.file->kind);
      EXPECT_EQ(a.file->systemReason, b.file->systemReason);
    }
  }
  ASSERT_EQ(scan.recoveries.size(), listing.recoveries.size());
  for (std::size_t i = 0; i < scan.recoveries.size(); ++i) {
    EXPECT_EQ(scan.recoveries[i].planned, listing.recoveries[i].planned);
    EXPECT_EQ(scan.recoveries[i].restored, listing.recoveries[i].restored);
    EXPECT_EQ(scan.recoveries[i].leftAlone, listing.recoveries[i].leftAlone);
    EXPECT_EQ(scan.recoveries[i].failure.has_value(), listing.recoveries[i].failure.has_value());
  }
}

TEST(MissionListing, ListsWhatTheScanListsAndTellsTheWindowTheSame) {
  const std::array<int, 9> coopAndCtf = {1, 0, 0, 0, 0, 1, 0, 0, 0};
  const Case cases[] = {
      {"mixed, no filter", Mixed, {}, {}, false, RecoveryMode::PutBack, 6},
      {"mixed, filter out",
       Mixed,
       {true, FilterMode::FilterOut},
       coopAndCtf,
       false,
       RecoveryMode::PutBack,
       2},
      {"mixed, show only",
       Mixed,
       {true, FilterMode::ShowOnly},
       coopAndCtf,
       false,
       RecoveryMode::PutBack,
       3},
      {"mixed, a box neither ticked nor not",
       Mixed,
       {true, FilterMode::ShowOnly},
       {1, 2, 1, 1, 1, 1, 1, 1, 1},
       false,
       RecoveryMode::PutBack,
       6},
      {"header past the end", HeaderPastTheEnd, {}, {}, false, RecoveryMode::PutBack, 2},
      {"interrupted switch put back", Mixed, {}, {}, true, RecoveryMode::PutBack, 6},
      {"interrupted switch only planned", Mixed, {}, {}, true, RecoveryMode::InMemory, 6},
      {"empty directory", [] { return PffBuilder().Build(); }, {}},
      {"too short", [] { return Bytes(9, 'x'); }, {}},
      {"directory outside the file", DirectoryOutside, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto scanDisk = DiskFor(c);
    const auto listDisk = DiskFor(c);

    MissionWorkspace scanned;
    scanned.filter = c.filter;
    scanned.recovery = c.recovery;
    scanned.opener = scanDisk->Opener();
    scanned.journal = scanDisk->Journal();
    RecordingWindow scanWindow;
    scanWindow.boxes = c.boxes;
    scanWindow.recordPumps = true;
    const bool scanOk = OpenPffAndGetFileDescription(kPath, scanned, scanWindow);

    MissionWorkspace listed;
    listed.filter = c.filter;
    listed.recovery = c.recovery;
    listed.opener = listDisk->Opener();
    listed.journal = listDisk->Journal();
    RecordingWindow listWindow;
    listWindow.boxes = c.boxes;
    listWindow.recordPumps = true;
    Collector sink;
    const bool listOk = ListArchiveMissions(kPath, listed, listWindow, sink);

    EXPECT_EQ(listOk, scanOk);
    EXPECT_EQ(listWindow.events, WithoutAppends(scanWindow.events));
    ExpectSameFailures(scanWindow, listWindow);
    EXPECT_EQ(sink.seen, scanOk ? ScanSeen(scanned.catalogue, scanWindow) : std::vector<Seen>{});
    EXPECT_TRUE(listed.catalogue.enabled.empty() && listed.catalogue.disabled.empty());
    // Whatever the recovery wrote, it wrote the same for both.
    EXPECT_EQ(listDisk->Get(kPath), scanDisk->Get(kPath));
    EXPECT_EQ(listDisk->JournalNames(), scanDisk->JournalNames());
    EXPECT_EQ(listWindow.recoveries.size(), c.interrupted ? 1u : 0u);
    EXPECT_EQ(sink.seen.size(), c.listed);
  }
}

// A read that fails part way: the same failure, told the same way, and the
// lists cleared again.
TEST(MissionListing, AFailedReadFailsAsTheScanFails) {
  test::TempDir dir;
  const auto path = dir.Write("missions.pff", Mixed());
  int failedAt = 0;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("read " + std::to_string(k));
    FaultPlan scanPlan, listPlan;
    scanPlan.failOp = listPlan.failOp = FaultPlan::Op::Read;
    scanPlan.failAt = listPlan.failAt = k;
    MissionWorkspace scanned;
    scanned.opener = scanPlan.Opener();
    RecordingWindow scanWindow;
    const bool scanOk = OpenPffAndGetFileDescription(path, scanned, scanWindow);
    MissionWorkspace listed;
    listed.opener = listPlan.Opener();
    RecordingWindow listWindow;
    Collector sink;
    EXPECT_EQ(ListArchiveMissions(path, listed, listWindow, sink), scanOk);
    EXPECT_EQ(listWindow.events, WithoutAppends(scanWindow.events));
    ExpectSameFailures(scanWindow, listWindow);
    EXPECT_EQ(listPlan.log, scanPlan.log);
    if (!scanOk) ++failedAt;
  }
  EXPECT_GT(failedAt, 0);
}

}  // namespace
}  // namespace dravik
