// Interrupted switches met on opening, with records that cannot be trusted:
// found by the file's identity or by its path, never followed into another
// file's bytes, never read whole when huge, never waited on, and always
// reported as what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "catalogue/archive_scan.h"
#include "catalogue/archive_status.h"
#include "catalogue/mission_switch.h"
#include "catalogue/switch_undo.h"
#include "catalogue/switch_record.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "support/simulated_disk.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PffBuilder;
using test::RecordingWindow;

// Far larger than any record of the test's archive: a sparse 1 TiB on POSIX;
// the C library of MinGW cannot size a file past 2 GiB.
#ifdef _WIN32
constexpr std::uint64_t kHuge = std::uint64_t{1} << 30;
#else
constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;
#endif

// Reads the seven bytes of a mission header that a switch can change, in the order PutPatch writes
// them back: slots 0 to 2 are the magic at d, slots 3 and 4 the bytes at d + 122 and d + 123,
// slots 5 and 6 those at d + 126 and d + 127. The caller must pass a d with at least 128 bytes
// from it on.
PatchBytes PatchAt(const Bytes& bytes, std::size_t d) {
  return {bytes[d],       bytes[d + 1],   bytes[d + 2],  bytes[d + 122],
          bytes[d + 123], bytes[d + 126], bytes[d + 127]};
}

// The inverse of PatchAt: PutPatch(b, d, PatchAt(b, d)) changes nothing. The offsets here and
// there must stay in step, since the tests build both their records and the bytes they expect from
// this pair.
void PutPatch(Bytes& bytes, std::size_t d, const PatchBytes& p) {
  for (int i = 0; i < 3; ++i)
    bytes[d + static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)];
  bytes[d + 122] = p[3];
  bytes[d + 123] = p[4];
  bytes[d + 126] = p[5];
  bytes[d + 127] = p[6];
}

// The archive with one directory entry's name changed in place, as a packing tool may.
Bytes RenamedEntry(Bytes bytes, const std::string& from, const std::string& to) {
  // Searching backwards finds the last occurrence of the name. The name must occur in the bytes,
  // for there is no branch for a failed search.
  const auto at = std::search(bytes.rbegin(), bytes.rend(), from.rbegin(), from.rend());
  // base() of the reverse match is one past the name's last byte, so stepping back by its length
  // gives its start: a nine-byte name ending just before offset 500 starts at 491. Only the length
  // of the new name is written, so both names must be equally long to replace the old one exactly.
  std::copy(to.begin(), to.end(), at.base() - static_cast<std::ptrdiff_t>(from.size()));
  return bytes;
}

// The record as an earlier version wrote it: format 1, whose identity has no
// birth and whose head no step, origin or counts; the same checksum over the body.
Bytes AsFirstFormat(const SwitchRecord& record) {
  // The current encoding is taken as the start and cut down, so a change of EncodeRecord's layout
  // must be followed in the offsets below, or the wrong bytes are removed.
  Bytes bytes = EncodeRecord(record);
  // This comes to 41, the offset of the eight birth bytes that the first format lacks.
  constexpr std::size_t kBorn = 24 + 1 + 8 + 8;  // preamble, kind, volume, index
  // After the path: step, time, front end, preset and account (both empty here), counts.
  const std::size_t history = kBorn + 8 + 8 + 4 + record.archivePath.size();
  // 29 bytes in all. They start after the birth, the length, the four-byte size of the path and
  // the path itself: with a path of 20 bytes, history is 41 + 8 + 8 + 4 + 20 = 81, and bytes 81 to
  // 109 go.
  constexpr std::size_t kHistoryBytes = 8 + 8 + 1 + 2 + 2 + 4 + 4;
  // The later range is removed first. Were the birth taken out before it, everything behind would
  // move down by eight and history would point eight bytes too far.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(history),
              bytes.begin() + static_cast<std::ptrdiff_t>(history + kHistoryBytes));
  bytes.erase(bytes.begin() + kBorn, bytes.begin() + kBorn + 8);
  // The format number lies in the 24-byte preamble, outside the body, so changing it does not
  // alter the checksum computed below.
  bytes[7] = 1;
  // Taken only after both removals, because the span points into the vector and must have the
  // final size. The length and checksum stored later go to bytes 8 to 23, before the span, so they
  // do not disturb what is hashed.
  const std::span<const std::uint8_t> body(bytes.data() + 24, bytes.size() - 24);
  // The body's size is mixed into the starting value, so two bodies of different lengths do not
  // start from the same state even where their bytes agree.
  std::uint64_t h = 0xcbf29ce484222325ull ^ body.size();
  std::size_t i = 0;
  // Whole eight-byte words are taken first and the loop after this one takes what remains: a body
  // of 100 bytes gives twelve words and then four single bytes. A body that divides evenly leaves
  // the second loop nothing to do.
  for (; i + 8 <= body.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, body.data() + i, 8);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < body.size(); ++i) h = (h ^ body[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  for (int k = 0; k < 8; ++k) {
    // Length and checksum are both stored lowest byte first: a body of 300 bytes, 0x012C, puts
    // 0x2C at offset 8, 0x01 at offset 9 and zeros up to offset 15.
    bytes[8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(body.size() >> (8 * k));
    bytes[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(h >> (8 * k));
  }
  return bytes;
}

// A folder that can be read but not written: every change of it fails.
class ReadOnlyJournal final : public JournalStore {
public:
  // Reading, listing and looking up go to the wrapped store, which must already hold the record a
  // row needs, since nothing can be written once it is wrapped.
  explicit ReadOnlyJournal(std::shared_ptr<JournalStore> inner) : inner_(std::move(inner)) {}
  std::optional<std::vector<std::uint8_t>> Read(const std::string& n, std::size_t l) override {
    return inner_->Read(n, l);
  }
  bool Exists(const std::string& n) override { return inner_->Exists(n); }
  void Write(const std::string& n, std::span<const std::uint8_t>) override { Refuse(n); }
  // The error names the target of the rename, not its source.
  void Rename(const std::string&, const std::string& to) override { Refuse(to); }
  void Remove(const std::string& n) override { Refuse(n); }
  std::vector<Listed> List() override { return inner_->List(); }
  fs::path PathOf(const std::string& n) const override { return inner_->PathOf(n); }

private:
  // Throws the same error for a write, a rename and a removal, so a caller can tell them apart
  // only by the path. The read-only row expects its AccessDenied kind to come back in recordStays.
  [[noreturn]] void Refuse(const std::string& n) const {
    throw FileError(FileOperation::Save, FileErrorKind::AccessDenied, PathOf(n),
                    "Permission denied");
  }
  std::shared_ptr<JournalStore> inner_;
};

// What one row did: the archive's bytes after it and what the core reported.
struct Outcome {
  Bytes after;
  std::vector<RecoveryReport> recoveries;
  std::vector<ScanFailure> scanFailures;
  // Stays empty when the row asks for nothing after the opening, and also when ALPHA is to be
  // disabled but the scan listed no enabled mission. Rows that need a switch therefore assert that
  // it is set before they look inside.
  std::optional<SwitchReport> switched;  // the batch or undo that followed the opening
  bool undoOffered = false;              // HasUndoRecord after it all
  // Set once the run has taken more than ten seconds, even if it was then freed and finished, so
  // the other members can still be filled in.
  bool hung = false;
};

// SwitchAll is the one choice that opens the archive through the fixture's switchOpener; the
// others use OpenSystemFile directly, so a row that wraps the file handle has to use SwitchAll.
enum class Then { Nothing, DisableAlpha, SwitchAll, Undo };

// The system's file, cut short by "another program" just before the batch's
// second write, as far as the end of the first mission's header.
class CutAfterFirstWrite final : public FileHandle {
public:
  CutAfterFirstWrite(std::unique_ptr<FileHandle> inner, fs::path path, std::uint64_t keep)
      : inner_(std::move(inner)), path_(std::move(path)), keep_(keep) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // The count is compared before it grows: the first write sees 0 and passes, the second sees 1
    // and cuts the file, later ones see 2 or more and pass. The cut goes by the path and not
    // through the held handle, as another program's would, and comes before the write itself, so
    // that write meets a file already shorter.
    if (writes_++ == 1) fs::resize_file(path_, keep_);
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override { inner_->Flush(); }
  bool TryLock() override { return inner_->TryLock(); }
  bool HeldByAnother() override { return inner_->HeldByAnother(); }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<FileHandle> inner_;
  fs::path path_;
  std::uint64_t keep_;
  int writes_ = 0;
};

// The system's file, its batch held at the first write to the archive until
// released: the journal is written and the lock held, as in the middle of a
// long batch of another program's.
class HeldAtFirstWrite final : public FileHandle {
public:
  HeldAtFirstWrite(std::unique_ptr<FileHandle> inner, std::promise<void>& reached,
                   std::shared_future<void> released)
      : inner_(std::move(inner)), reached_(reached), released_(std::move(released)) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // Only the first write signals and waits. A promise can be fulfilled once, and a second
    // set_value would throw in the middle of the batch.
    if (!held_) {
      held_ = true;
      reached_.set_value();
      // The wait comes before the write is passed on, so while the batch is held the archive still
      // has all its original bytes. The test relies on this when it compares the file with the
      // original.
      released_.wait();
    }
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override { inner_->Flush(); }
  bool TryLock() override { return inner_->TryLock(); }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<FileHandle> inner_;
  // Held by reference: the promise belongs to the test and must outlive the batch that uses this
  // handle.
  std::promise<void>& reached_;
  std::shared_future<void> released_;
  bool held_ = false;
};

// The rows of the table reach into the fixture, so all of it is open to them.
class Recovery : public ::testing::Test {
public:
  void SetUp() override {
    // The order of adding fixes the indices used throughout: ALPHA is 0, BRAVO 1, NOTES.TXT 2 and
    // CHARLIE 3. ALPHA and BRAVO begin enabled and CHARLIE disabled, so one batch can go in both
    // directions.
    builder.AddMission("ALPHA.BMS", "BMS", "a", 0x00, 0x03);
    builder.AddMission("BRAVO.BMS", "BMS", "b", 0x00, 0x10);
    builder.AddFile("NOTES.TXT", Bytes(300, 'n'));
    builder.AddMission("CHARLIE.BMS", "Qel", "c", 0x80, 0x01);
    original = builder.Build();
    path = dir.Write("missions.pff", original);
    journal = OpenJournalFolder(dir.Path() / "state");
    // The batch: ALPHA and BRAVO off, CHARLIE on.
    record.archivePath = ArchiveKey(path);
    record.length = original.size();
    {
      // The inner block closes this handle as soon as the identity is read, so that it is not
      // still open when the rows rewrite, switch and recover the archive.
      ArchiveFile archive(path, OpenMode::ReadOnly);
      record.identity = archive.Identity();
    }
    // Index 2 is left out because NOTES.TXT is no mission. It stays in the names array so that a
    // file's index in the archive also finds its name there.
    const std::pair<std::size_t, SwitchDirection> batch[] = {
        {0, SwitchDirection::Disable}, {1, SwitchDirection::Disable}, {3, SwitchDirection::Enable}};
    const char* names[] = {"ALPHA.BMS", "BRAVO.BMS", "NOTES.TXT", "CHARLIE.BMS"};
    switched = original;
    for (const auto& [file, direction] : batch) {
      const std::size_t d = builder.DataOffset(file);
      // The bytes before are read from the original archive and those after are computed by the
      // core's own SwitchedBytes, so the pair is one that recovery can accept as a mission's two
      // states.
      RecordedMission m{d, file, names[file], PatchAt(original, d), {}};
      m.after = SwitchedBytes(m.before, direction);
      PutPatch(switched, d, m.after);
      record.missions.push_back(m);
    }
    // Killed in BRAVO's patch: ALPHA whole, BRAVO's magic only, CHARLIE not reached.
    torn = original;
    PutPatch(torn, builder.DataOffset(0), record.missions[0].after);
    // Three bytes are the magic alone; BRAVO's four mask bytes keep their old values. Its header
    // is thus neither wholly before nor wholly after, while each byte matches one of the two, and
    // recovery must put it back along with ALPHA.
    std::copy_n(record.missions[1].after.begin(), 3,
                torn.begin() + static_cast<std::ptrdiff_t>(builder.DataOffset(1)));
  }

  // The name comes from the archive's identity, not its path. A record written under a changed
  // identity can therefore lie under another name, which is how the rows below make records that
  // only the path leads to.
  std::string Pending() const { return PendingRecordName(record.identity); }
  std::string UndoName() const { return UndoRecordName(record.identity); }
  // The history's first step: what a switch kept whole, or an earlier
  // version's undo record, becomes.
  std::string FirstStep() const { return StepRecordName(record.identity, 1, false); }
  fs::path InState(const std::string& name) const { return journal->PathOf(name); }

  // A record with one mission at d, which the file at d holds as a mix of
  // its before and after bytes, so that an old recovery would write there.
  void Plant(const Bytes& file, std::size_t d, std::uint64_t index = 0,
             const std::string& name = "PLANT.BMS") {
    // A copy is changed, so the shared record stays as it is. The copy keeps the archive's
    // identity, path and length, and these checks pass: what refuses it must be something about
    // the mission itself.
    SwitchRecord planted = record;
    RecordedMission m{d, index, name, PatchAt(file, d), PatchAt(file, d)};
    // Before and after start out equal to the file. Changing the magic in one and two mask bytes
    // in the other leaves the file with the magic of after and the mask of before, as a patch cut
    // short would. The exclusive or with 0xFF makes sure that the two mask bytes differ.
    for (int i = 0; i < 3; ++i) m.before[static_cast<std::size_t>(i)] = 'X';
    m.after[3] ^= 0xFF;
    m.after[4] ^= 0xFF;
    planted.missions = {m};
    journal->Write(Pending(), EncodeRecord(planted));
  }

  // Opens the archive as the window does, then runs what the row says,
  // giving up on anything that waits for ever.
  Outcome Run(Then then, [[maybe_unused]] const std::string& fifo = {}) {
    Outcome outcome;
    // The work runs on its own thread so that a wait without end can be noticed here. It fills
    // outcome by reference, which is why this function must not return before the thread has
    // ended.
    auto work = std::async(std::launch::async, [&] {
      MissionWorkspace workspace;
      workspace.archivePath = path;
      workspace.journal = journal;
      RecordingWindow window;
      OpenPffAndGetFileDescription(path, workspace, window);
      outcome.recoveries = window.recoveries;
      outcome.scanFailures = window.scanFailures;
      SwitchOptions options;
      options.journal = journal;
      // The first enabled mission is ALPHA in the rows that use this. If the opening listed none,
      // the switch is skipped and the row fails on its empty report instead of reading past the
      // list.
      if (then == Then::DisableAlpha && !workspace.catalogue.enabled.empty()) {
        const SwitchTarget target{&workspace.catalogue.enabled[0], SwitchDirection::Disable};
        outcome.switched =
            SwitchMissions(path, workspace.catalogue.file, {&target, 1}, OpenSystemFile, options);
      } else if (then == Then::SwitchAll) {
        std::vector<SwitchTarget> targets;
        // The targets point into the workspace's catalogue, so that must not be scanned again or
        // changed until the switch returns. Enabled missions come first, which gives the order
        // ALPHA, BRAVO, CHARLIE.
        for (const MissionEntry& e : workspace.catalogue.enabled)
          targets.push_back({&e, SwitchDirection::Disable});
        for (const MissionEntry& e : workspace.catalogue.disabled)
          targets.push_back({&e, SwitchDirection::Enable});
        outcome.switched =
            SwitchMissions(path, workspace.catalogue.file, targets, switchOpener, options);
      } else if (then == Then::Undo) {
        outcome.switched = UndoLastSwitch(path, OpenSystemFile, options);
      }
      // Asked last, so the answer reflects what the opening and the switch or undo left in the
      // journal folder.
      outcome.undoOffered = HasUndoRecord(path, OpenSystemFile, journal);
    });
    if (work.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      outcome.hung = true;
#ifndef _WIN32
      // A writer lets the blocked open of the FIFO return, so the test ends.
      const int fd = ::open(InState(fifo).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
#endif
    }
    // Joins the thread before outcome is read, and throws here whatever the work threw. The row
    // loop catches that, so one throwing row does not stop the rest.
    work.get();
    outcome.after = test::ReadBytes(path);
    return outcome;
  }

  // ALPHA as a switch cut short between its writes and then left leaves
  // it: the enabled magic, zeros in its own mask place, its mask in the other.
  Bytes HalfSwitchedAlpha() const {
    Bytes bytes = original;
    const std::size_t d = builder.DataOffset(0);
    // The magic says enabled while the mask lies where a disabled mission keeps it, so the header
    // fits neither state. The scan still lists it by its magic, which lets the DisableAlpha step
    // choose it.
    PutPatch(bytes, d, {'B', 'M', 'S', 0, 0, 0x00, 0x03});
    return bytes;
  }

  std::vector<std::string> StateNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a state folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir.Path() / "state", error))
      names.push_back(PathText(entry.path().filename()));
    // A directory is listed in no fixed order, and the rows compare against exact lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir;
  PffBuilder builder;
  Bytes original, switched, torn;
  fs::path path;
  std::shared_ptr<JournalStore> journal;
  test::SimulatedDisk disk;
  FileOpener switchOpener = OpenSystemFile;
  SwitchRecord record;
};

TEST_F(Recovery, EveryRecordIsCheckedBeforeItIsTrustedAndWhatHappenedIsReported) {
  struct Row {
    const char* name;
    std::function<void(Recovery&)> setUp;  // leaves the archive and the state folder as found
    Then then;
    std::function<Bytes(const Recovery&)> bytesAfter;
    std::function<void(const Recovery&, const Outcome&)> check;
    std::string fifo = {};  // the name of a FIFO the row made, to free a hung open
    bool saidAgain = false;  // a record kept for another file is met, and said, at each opening
  };
  const auto tornArchive = [](Recovery& t) { test::WriteBytes(t.path, t.torn); };
  const auto pendingIs = [](const SwitchRecord& r) {
    // The record is copied into the function, and written under the name of its own identity
    // rather than the archive's. When the identity was altered, the two can differ.
    return [r](Recovery& t) { t.journal->Write(PendingRecordName(r.identity), EncodeRecord(r)); };
  };
  const auto stays = [](const Recovery& t) { return t.torn; };
  const auto asBefore = [](const Recovery& t) { return t.original; };
  // Nothing at all was reported, and no unfinished journal is left.
  const auto restored = [](const Recovery& t, const Outcome& o) {
    // One report is expected, naming the two missions that the torn archive had changed. CHARLIE
    // is not among them, because its bytes were still those from before the batch.
    ASSERT_EQ(o.recoveries.size(), 1u);
    EXPECT_EQ(o.recoveries[0].restored, (std::vector<std::string>{"ALPHA.BMS", "BRAVO.BMS"}));
    EXPECT_FALSE(o.recoveries[0].failure);
    for (const std::string& name : t.StateNames()) EXPECT_FALSE(name.ends_with(".pending")) << name;
  };
  // The record was set aside under its own name and a suffix, and the
  // archive and its scan go on as if there had been none.
  const auto keptAside = [](RecordProblem problem,
                            std::optional<FileErrorKind> kind = std::nullopt) {
    return [problem, kind](const Recovery& t, const Outcome& o) {
      // The assertions end only this check, not the whole test, so the remaining rows still run.
      ASSERT_EQ(o.recoveries.size(), 1u);
      EXPECT_TRUE(o.recoveries[0].restored.empty());
      ASSERT_TRUE(o.recoveries[0].unusable);
      const UnusableRecord& u = *o.recoveries[0].unusable;
      EXPECT_EQ(u.problem, problem);
      EXPECT_EQ(u.record, t.InState(t.Pending()));
      EXPECT_EQ(u.keptAs, t.InState(t.Pending() + ".kept"));
      // The kind is compared only when the row gives one. Rows about unusable contents have no
      // file error to name, while a folder or a FIFO in the record's place must be reported with
      // its own.
      if (kind) {
        ASSERT_TRUE(u.failure);
        EXPECT_EQ(u.failure->kind, *kind);
      }
      const auto names = t.StateNames();
      EXPECT_NE(std::find(names.begin(), names.end(), t.Pending() + ".kept"), names.end());
      // Both names are looked up: the record must be present under the new name and gone from the
      // old one, so a copy left behind would fail the row.
      EXPECT_EQ(std::find(names.begin(), names.end(), t.Pending()), names.end());
    };
  };

  // Nothing undone: the undo record was set aside for this reason.
  const auto undoSetAside = [](RecordProblem problem) {
    return [problem](const Recovery& t, const Outcome& o) {
      ASSERT_TRUE(o.switched);
      EXPECT_TRUE(o.switched->nothingToUndo);
      EXPECT_TRUE(o.switched->switched.empty());
      ASSERT_TRUE(o.switched->unusableRecord);
      EXPECT_EQ(o.switched->unusableRecord->problem, problem);
      EXPECT_FALSE(o.undoOffered);
      // The rows write the record under the older undo name, yet it is expected here under the
      // first step's. It is thus taken into the history first and set aside from there when its
      // check fails.
      EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.FirstStep() + ".kept"});
    };
  };

  SwitchRecord otherIdentity = record;
  // Four variants separate the two ways a record is found. This one matches by path alone,
  // otherPath by identity alone, and both by neither. The remounted one differs in its volume
  // number only.
  otherIdentity.identity.index ^= 0x5A5A;
  SwitchRecord otherPath = record;
  otherPath.archivePath = ArchiveKey(dir.Path() / "elsewhere" / "missions.pff");
  SwitchRecord remounted = record;
  remounted.identity.volume ^= 0x77;
  SwitchRecord both = otherIdentity;
  both.archivePath = otherPath.archivePath;
  SwitchRecord longer = record;
  // One byte is enough, since the recorded length has to equal the archive's exactly.
  longer.length += 1;

  const std::vector<Row> rows = {
      {"another file at the path since (a copy moved into place): never patched, record kept",
       [&](Recovery& t) {
         tornArchive(t);
         pendingIs(otherIdentity)(t);
       },
       Then::Nothing,
       stays,
       [&](const Recovery& t, const Outcome& o) {
         ASSERT_EQ(o.recoveries.size(), 1u);
         EXPECT_TRUE(o.recoveries[0].restored.empty());
         ASSERT_TRUE(o.recoveries[0].unusable);
         EXPECT_EQ(o.recoveries[0].unusable->problem, RecordProblem::ArchiveReplaced);
         // The record belongs to a file that may still exist elsewhere, so it stays under its own
         // name with nothing set aside. The next opening meets it again, which is why this row
         // ends with saidAgain set.
         EXPECT_TRUE(o.recoveries[0].unusable->keptAs.empty());
         EXPECT_FALSE(o.undoOffered);
         EXPECT_EQ(t.StateNames(),
                   std::vector<std::string>{PendingRecordName(otherIdentity.identity)});
       },
       {},
       true},
      {"the same file under another volume number (its disk mounted again)",
       [&](Recovery& t) {
         // The expected outcome depends on the system. With a birth recorded, the volume number
         // may differ and the missions are put back; without one, the file counts as replaced, its
         // bytes stay torn and each opening says so again.
         tornArchive(t);
         pendingIs(remounted)(t);
       },
       Then::Nothing,
       [](const Recovery& t) { return t.record.identity.born ? t.original : t.torn; },
       [&](const Recovery& t, const Outcome& o) {
         // Only a system that keeps files' births can tell a remount from a copy.
         if (t.record.identity.born) return restored(t, o);
         ASSERT_EQ(o.recoveries.size(), 1u);
         ASSERT_TRUE(o.recoveries[0].unusable);
         EXPECT_EQ(o.recoveries[0].unusable->problem, RecordProblem::ArchiveReplaced);
       },
       {},
       !record.identity.born},
      {"path changed, identity kept (moved, or another link)",
       [&](Recovery& t) {
         tornArchive(t);
         pendingIs(otherPath)(t);
       },
       Then::Nothing, asBefore, restored},
      {"both changed: another file's journal, left alone",
       [&](Recovery& t) {
         tornArchive(t);
         pendingIs(both)(t);
       },
       Then::Nothing, stays,
       [&](const Recovery& t, const Outcome& o) {
         // With neither identity nor path in common the record is none of this archive's business:
         // not even a report is made, and the torn bytes stay.
         EXPECT_TRUE(o.recoveries.empty());
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{PendingRecordName(both.identity)});
       }},
      {"length changed since",
       [&](Recovery& t) {
         tornArchive(t);
         pendingIs(longer)(t);
       },
       Then::Nothing, stays,
       [&](const Recovery& t, const Outcome& o) {
         keptAside(RecordProblem::LengthChanged)(t, o);
         EXPECT_EQ(o.recoveries[0].unusable->recordedLength, t.original.size() + 1);
         EXPECT_EQ(o.recoveries[0].unusable->length, t.original.size());
       }},
      {"all missions already at their after bytes: a batch written whole",
       [&](Recovery& t) {
         // This is the state after the last archive byte was written but before the journal was
         // filed. Nothing needs putting back, so the journal becomes the history's first step and
         // the switch can be undone.
         test::WriteBytes(t.path, t.switched);
         pendingIs(t.record)(t);
       },
       Then::Nothing, [](const Recovery& t) { return t.switched; },
       [](const Recovery& t, const Outcome& o) {
         EXPECT_TRUE(o.recoveries.empty());
         EXPECT_TRUE(o.undoOffered);  // kept as the archive's last switch
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.FirstStep()});
       }},
      {"cut short",
       [&](Recovery& t) {
         tornArchive(t);
         Bytes bytes = EncodeRecord(t.record);
         bytes.resize(bytes.size() / 2);
         t.journal->Write(t.Pending(), bytes);
       },
       Then::Nothing, stays, keptAside(RecordProblem::Damaged)},
      {"a byte flipped",
       [&](Recovery& t) {
         tornArchive(t);
         Bytes bytes = EncodeRecord(t.record);
         // The fifth byte from the end lies in the checksummed body, so the record keeps its right
         // length and only the checksum can show the change.
         bytes[bytes.size() - 5] ^= 0x20;
         t.journal->Write(t.Pending(), bytes);
       },
       Then::Nothing, stays, keptAside(RecordProblem::Damaged)},
      {"planted with an offset into the archive's header",
       [&](Recovery& t) { t.Plant(t.original, 0); }, Then::Nothing, asBefore,
       keptAside(RecordProblem::NotItsHeaders)},
      {"planted with an offset into the directory",
       [&](Recovery& t) { t.Plant(t.original, t.builder.DirectoryOffset()); }, Then::Nothing,
       asBefore, keptAside(RecordProblem::NotItsHeaders)},
      {"planted with an offset into another packed file",
       [&](Recovery& t) { t.Plant(t.original, t.builder.DataOffset(2)); }, Then::Nothing, asBefore,
       keptAside(RecordProblem::NotItsHeaders)},
      {"a record an earlier version left in the state folder (format 1) is still put back",
       [&](Recovery& t) {
         tornArchive(t);
         t.journal->Write(t.Pending(), AsFirstFormat(t.record));
       },
       Then::Nothing, asBefore, restored},
      {"a journal cut short while it was written, before any archive byte: removed in silence",
       [&](Recovery& t) {
         Bytes bytes = EncodeRecord(t.record);
         bytes.resize(bytes.size() / 2);
         // The .part name marks a journal that never reached its final name. The archive still has
         // its original bytes, so there is nothing to put back and nothing to report.
         t.journal->Write(t.Pending() + ".part", bytes);
       },
       Then::Nothing, asBefore,
       [](const Recovery& t, const Outcome& o) {
         EXPECT_TRUE(o.recoveries.empty());
         EXPECT_TRUE(t.StateNames().empty());
       }},
      {"a second record set aside never replaces the first",
       [&](Recovery& t) {
         tornArchive(t);
         // With the plain .kept name already taken, the next free one is numbered: the newcomer
         // becomes .2.kept, and the three bytes set aside earlier must survive unchanged.
         t.journal->Write(t.Pending() + ".kept", Bytes(3, 'k'));
         t.journal->Write(t.Pending(), Bytes(5, 'd'));
       },
       Then::Nothing, stays,
       [](const Recovery& t, const Outcome& o) {
         ASSERT_EQ(o.recoveries.size(), 1u);
         ASSERT_TRUE(o.recoveries[0].unusable);
         EXPECT_EQ(o.recoveries[0].unusable->keptAs, t.InState(t.Pending() + ".2.kept"));
         EXPECT_EQ(test::ReadBytes(t.InState(t.Pending() + ".kept")), Bytes(3, 'k'));
         EXPECT_EQ(test::ReadBytes(t.InState(t.Pending() + ".2.kept")), Bytes(5, 'd'));
       }},
      {"a read-only journal folder: what was put back is said once, and never again",
       [&](Recovery& t) {
         tornArchive(t);
         pendingIs(t.record)(t);
         // Wrapped only after the record has been written, since the wrapper refuses writes. The
         // archive itself can still be written, so the missions are put back while the record
         // remains. The loop's second opening meets it again with every mission at its before
         // bytes, and must stay silent.
         t.journal = std::make_shared<ReadOnlyJournal>(t.journal);
       },
       Then::Nothing, asBefore,
       [](const Recovery& t, const Outcome& o) {
         ASSERT_EQ(o.recoveries.size(), 1u);
         EXPECT_EQ(o.recoveries[0].restored, (std::vector<std::string>{"ALPHA.BMS", "BRAVO.BMS"}));
         EXPECT_FALSE(o.recoveries[0].failure);
         ASSERT_TRUE(o.recoveries[0].recordStays);
         EXPECT_EQ(o.recoveries[0].recordStays->kind, FileErrorKind::AccessDenied);
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.Pending()});
       }},
      {"planted at a packed file's true index and offset, but not a mission's",
       [&](Recovery& t) { t.Plant(t.original, t.builder.DataOffset(2), 2, "NOTES.TXT"); },
       Then::Nothing, asBefore, keptAside(RecordProblem::NotAMission)},
      {"planted at a mission's true place with bytes that are not its two states",
       [&](Recovery& t) { t.Plant(t.original, t.builder.DataOffset(0), 0, "ALPHA.BMS"); },
       Then::Nothing, asBefore, keptAside(RecordProblem::NotTwoStates)},
      {"undo after the mission's entry was renamed in place (same file, same length)",
       [&](Recovery& t) {
         // Both names have nine bytes, so the archive keeps its length and only the directory
         // entry disagrees with the record. One bad mission spoils the whole record: BRAVO and
         // CHARLIE are not undone either.
         test::WriteBytes(t.path, RenamedEntry(t.switched, "ALPHA.BMS", "ALPHA.TXT"));
         t.journal->Write(t.UndoName(), EncodeRecord(t.record));
       },
       Then::Undo,
       [](const Recovery& t) { return RenamedEntry(t.switched, "ALPHA.BMS", "ALPHA.TXT"); },
       undoSetAside(RecordProblem::NotItsHeaders)},
      {"undo record edited to point into the archive's header",
       [&](Recovery& t) {
         test::WriteBytes(t.path, t.switched);
         SwitchRecord edited = t.record;
         // EncodeRecord computes the checksum after the edit, so the record is well formed. Only
         // comparing the offset with the archive's directory can find the change.
         edited.missions[0].dataOffset = 16;
         t.journal->Write(t.UndoName(), EncodeRecord(edited));
       },
       Then::Undo, [](const Recovery& t) { return t.switched; },
       undoSetAside(RecordProblem::NotItsHeaders)},
      {"undo record of a packed file that is not a mission",
       [&](Recovery& t) {
         Bytes file = t.original;
         const std::size_t d = t.builder.DataOffset(2);
         SwitchRecord edited = t.record;
         // The magic is a mission's and the two n bytes are what NOTES.TXT holds at those places,
         // so SwitchedBytes gives a proper pair. The file is then set to the after state, which
         // leaves the name's not being a mission as the only ground for refusal.
         const PatchBytes before = {'B', 'M', 'S', 'n', 'n', 0, 0};
         edited.missions = {{d, 2, "NOTES.TXT", before,
                             SwitchedBytes(before, SwitchDirection::Disable)}};
         PutPatch(file, d, edited.missions[0].after);
         test::WriteBytes(t.path, file);
         t.journal->Write(t.UndoName(), EncodeRecord(edited));
       },
       Then::Undo,
       [](const Recovery& t) {
         Bytes file = t.original;
         const PatchBytes before = {'B', 'M', 'S', 'n', 'n', 0, 0};
         PutPatch(file, t.builder.DataOffset(2), SwitchedBytes(before, SwitchDirection::Disable));
         return file;
       },
       undoSetAside(RecordProblem::NotAMission)},
      {"a half-switched header is refused by name, its game types kept",
       [&](Recovery& t) { test::WriteBytes(t.path, t.HalfSwitchedAlpha()); }, Then::DisableAlpha,
       [](const Recovery& t) { return t.HalfSwitchedAlpha(); },
       [](const Recovery&, const Outcome& o) {
         ASSERT_TRUE(o.switched);
         ASSERT_EQ(o.switched->refused.size(), 1u);
         EXPECT_EQ(o.switched->refused[0].name, "ALPHA.BMS");
         EXPECT_EQ(o.switched->refused[0].reason, RefusalReason::HalfSwitched);
         EXPECT_TRUE(o.switched->switched.empty());
       }},
      {"planted in a file that is not an archive",
       [&](Recovery& t) {
         const std::string text(400, 't');
         test::WriteBytes(t.path, Bytes(text.begin(), text.end()));
         // The length is set to the text's while the record is planted, or the row would meet
         // LengthChanged first. It is put back at once because all rows share this record and the
         // loop does not reset it.
         t.record.length = text.size();
         t.Plant(test::ReadBytes(t.path), 100);
         t.record.length = t.original.size();
       },
       Then::Nothing, [](const Recovery&) { return Bytes(400, 't'); },
       [&](const Recovery& t, const Outcome& o) {
         keptAside(RecordProblem::NotAnArchive)(t, o);
         ASSERT_EQ(o.scanFailures.size(), 1u);
         EXPECT_EQ(o.scanFailures[0].problem, ScanProblem::DirectoryOutsideFile);
       }},
      {"a huge file in the unfinished journal's place",
       [&](Recovery& t) {
         tornArchive(t);
         t.journal->Write(t.Pending(), Bytes(1, 0));
         // Growing the one-byte file by its size makes it huge without writing its contents.
         // Recovery has to refuse it by size, since reading it whole would exhaust memory or the
         // ten seconds.
         fs::resize_file(t.InState(t.Pending()), kHuge);
       },
       Then::Nothing, stays, keptAside(RecordProblem::TooLarge)},
      {"a huge file in the undo record's place",
       [&](Recovery& t) {
         t.journal->Write(t.UndoName(), Bytes(1, 0));
         fs::resize_file(t.InState(t.UndoName()), kHuge);
       },
       Then::Undo, asBefore,
       [](const Recovery& t, const Outcome& o) {
         EXPECT_TRUE(o.recoveries.empty());
         ASSERT_TRUE(o.switched);
         EXPECT_TRUE(o.switched->nothingToUndo);
         ASSERT_TRUE(o.switched->unusableRecord);
         EXPECT_EQ(o.switched->unusableRecord->problem, RecordProblem::TooLarge);
         EXPECT_FALSE(o.undoOffered);
         // The oversized file too is moved to the first step's name before it is judged, so it is
         // set aside from there, unlike the folder and the FIFO below, which keep the undo name.
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.FirstStep() + ".kept"});
       }},
      {"a folder in the unfinished journal's place; the next switch still works",
       [&](Recovery& t) { fs::create_directories(t.InState(t.Pending())); }, Then::DisableAlpha,
       [](const Recovery& t) {
         Bytes b = t.original;
         // The switch runs after the folder was moved aside, so its own journal finds the name
         // free and ALPHA ends wholly switched.
         PutPatch(b, t.builder.DataOffset(0), t.record.missions[0].after);
         return b;
       },
       [&](const Recovery& t, const Outcome& o) {
         keptAside(RecordProblem::NotAFile, FileErrorKind::IsFolder)(t, o);
         ASSERT_TRUE(o.switched);
         EXPECT_FALSE(o.switched->HasProblems());
       }},
      {"a folder in the undo record's place; the next switch still works",
       [&](Recovery& t) { fs::create_directories(t.InState(t.UndoName())); }, Then::DisableAlpha,
       [](const Recovery& t) {
         Bytes b = t.original;
         PutPatch(b, t.builder.DataOffset(0), t.record.missions[0].after);
         return b;
       },
       [](const Recovery& t, const Outcome& o) {
         ASSERT_TRUE(o.switched);
         EXPECT_FALSE(o.switched->HasProblems());
         ASSERT_TRUE(o.switched->unusableRecord);
         ASSERT_TRUE(o.switched->unusableRecord->failure);
         EXPECT_EQ(o.switched->unusableRecord->failure->kind, FileErrorKind::IsFolder);
         EXPECT_TRUE(o.undoOffered);
         // Two names are left: the new switch's own record as the first step, and the folder under
         // its old name with .kept added. A folder is not taken into the history.
         EXPECT_EQ(t.StateNames(),
                   (std::vector<std::string>{t.FirstStep(), t.UndoName() + ".kept"}));
       }},
#ifndef _WIN32
      {"a FIFO in the unfinished journal's place",
       [&](Recovery& t) {
         tornArchive(t);
         // A plain open of a FIFO for reading waits until someone opens it for writing, so the
         // code must recognise it without such an open. The row passes the name on to Run, which
         // can then free a blocked thread.
         ASSERT_EQ(::mkfifo(t.InState(t.Pending()).c_str(), 0600), 0);
       },
       Then::Nothing, stays, keptAside(RecordProblem::NotAFile, FileErrorKind::NotRegularFile),
       Pending()},
      {"a FIFO in the undo record's place",
       [&](Recovery& t) { ASSERT_EQ(::mkfifo(t.InState(t.UndoName()).c_str(), 0600), 0); },
       Then::Undo, asBefore,
       [](const Recovery& t, const Outcome& o) {
         ASSERT_TRUE(o.switched);
         EXPECT_TRUE(o.switched->nothingToUndo);
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.UndoName() + ".kept"});
       },
       UndoRecordName(record.identity)},
      {"a dangling link in the unfinished journal's place; the journal is never made at its target",
       [&](Recovery& t) { fs::create_symlink(t.dir.Path() / "target", t.InState(t.Pending())); },
       Then::DisableAlpha,
       [](const Recovery& t) {
         Bytes b = t.original;
         PutPatch(b, t.builder.DataOffset(0), t.record.missions[0].after);
         return b;
       },
       [&](const Recovery& t, const Outcome& o) {
         keptAside(RecordProblem::NotAFile, FileErrorKind::NotRegularFile)(t, o);
         // Writing the journal through the link would create this target. The link itself has to
         // be moved aside, and the journal then written as a new file under the freed name.
         EXPECT_FALSE(fs::exists(t.dir.Path() / "target"));
         ASSERT_TRUE(o.switched);
         EXPECT_FALSE(o.switched->HasProblems());
       }},
      // Windows keeps other writers out of an archive while a batch holds it.
      {"the archive cut short by another program during the batch: said, and its journal set aside",
       [&](Recovery& t) {
         // A mission's header is 128 bytes, so ALPHA's remains whole and can be put back, while
         // BRAVO's and CHARLIE's lie beyond the new end. This is why the expected bytes are the
         // original's first part and the other two are reported as left alone.
         const std::uint64_t keep = t.builder.DataOffset(0) + 128;
         // The size to keep is captured by value, because the opener is called after this function
         // has returned.
         t.switchOpener = [keep](const fs::path& p, OpenMode mode) -> std::unique_ptr<FileHandle> {
           return std::make_unique<CutAfterFirstWrite>(OpenSystemFile(p, mode), p, keep);
         };
       },
       Then::SwitchAll,
       [](const Recovery& t) {
         return Bytes(t.original.begin(), t.original.begin() + static_cast<std::ptrdiff_t>(
                                                                   t.builder.DataOffset(0) + 128));
       },
       [](const Recovery& t, const Outcome& o) {
         ASSERT_TRUE(o.switched);
         ASSERT_TRUE(o.switched->failure);
         EXPECT_FALSE(o.switched->rollBackPending);  // no opening could use its journal
         EXPECT_EQ(o.switched->leftAlone, (std::vector<std::string>{"BRAVO.BMS", "CHARLIE.BMS"}));
         ASSERT_TRUE(o.switched->unusableRecord);
         EXPECT_EQ(o.switched->unusableRecord->problem, RecordProblem::LengthChanged);
         EXPECT_EQ(o.switched->unusableRecord->keptAs, t.InState(t.Pending() + ".kept"));
         EXPECT_EQ(t.StateNames(), std::vector<std::string>{t.Pending() + ".kept"});
       }},
#endif
      {"a full disk: the failed write is what is reported",
       [&](Recovery& t) {
         t.disk.journalFull = true;
         // The store is made after the flag is set and replaces the folder's. The archive stays a
         // real file, and must keep its original bytes because the journal is written before any
         // of them is changed.
         t.journal = t.disk.Journal();
       },
       Then::DisableAlpha, asBefore,
       [](const Recovery&, const Outcome& o) {
         ASSERT_TRUE(o.switched);
         EXPECT_TRUE(o.switched->journalFailed);
         ASSERT_TRUE(o.switched->failure);
         EXPECT_EQ(o.switched->failure->operation, FileOperation::Write);
         EXPECT_EQ(o.switched->failure->kind, FileErrorKind::NoSpace);
       }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from the same archive, an empty state folder, a new store, a new disk and
    // the system's opener. The record is not renewed: it keeps the identity read in SetUp, so this
    // rewrite must leave the path naming the same file, and a row that alters the record must put
    // it back.
    test::WriteBytes(path, original);
    fs::remove_all(dir.Path() / "state");
    fs::create_directories(dir.Path() / "state");
    journal = OpenJournalFolder(dir.Path() / "state");
    disk = test::SimulatedDisk{};
    switchOpener = OpenSystemFile;
    row.setUp(*this);
    Outcome outcome;
    try {
      outcome = Run(row.then, row.fifo);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw " << e.what();
      // There is no outcome to check after an exception, so the row is marked as failed and the
      // next one starts afresh.
      continue;
    }
    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.after, row.bytesAfter(*this));
    row.check(*this, outcome);
    // Said once: the next opening finds nothing more to tell.
    MissionWorkspace again;
    // The same store as in the row, including a read-only or full one, so the second opening meets
    // just what the first left behind.
    again.journal = journal;
    RecordingWindow window;
    OpenPffAndGetFileDescription(path, again, window);
    EXPECT_EQ(window.recoveries.empty(), !row.saidAgain);
    // A second opening must not change the archive either, even when the record it meets is still
    // there.
    EXPECT_EQ(test::ReadBytes(path), outcome.after);
  }
}

// A batch held in its middle by another program: its journal is of a
// switch still running, never an interrupted one. Status answers at once,
// the in-memory recovery of dry runs and the windows' opening wait no longer
// than their patience (the windows telling of their wait), and none of them
// writes, puts back or sets aside anything; the batch then ends whole.
TEST_F(Recovery, ABatchHeldInTheMiddleIsASwitchInProgressForEveryReader) {
  MissionWorkspace workspace;
  workspace.archivePath = path;
  workspace.journal = journal;
  RecordingWindow window;
  ASSERT_TRUE(OpenPffAndGetFileDescription(path, workspace, window));
  // Only the enabled missions are targeted, ALPHA and BRAVO. The entries stay in the workspace,
  // which is declared before the batch and so outlives its thread.
  std::vector<SwitchTarget> targets;
  for (const MissionEntry& e : workspace.catalogue.enabled)
    targets.push_back({&e, SwitchDirection::Disable});
  std::promise<void> reached;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  // Each opening wraps a new handle around the same two signals, so just one of the handles may
  // write, or the promise would be fulfilled twice.
  const FileOpener held = [&](const fs::path& p, OpenMode mode) -> std::unique_ptr<FileHandle> {
    return std::make_unique<HeldAtFirstWrite>(OpenSystemFile(p, mode), reached, released);
  };
  auto batch = std::async(std::launch::async, [&] {
    SwitchOptions options;
    options.journal = journal;
    return SwitchMissions(path, workspace.catalogue.file, targets, held, options);
  });
  // Released however the test ends, so that the batch's thread ends too.
  struct Gate {
    std::promise<void>& promise;
    bool open = false;
    void Open() {
      // Opening twice is harmless: the exchange lets only the first call fulfil the promise.
      // Otherwise the destructor would throw after the test had already opened the gate.
      if (!std::exchange(open, true)) promise.set_value();
    }
    // The gate is declared after the batch and so destroyed before it. The batch's future waits
    // for its thread when destroyed, so if an assertion returned early with the gate still shut,
    // the test would never end.
    ~Gate() { Open(); }
  } gate{release};
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The batch is stopped at its first archive write, so finding the journal here shows that it is
  // written before any byte of the archive changes.
  ASSERT_TRUE(journal->Exists(Pending()));
  // Taken while the batch is held and compared again before it goes on, so a reader that renames,
  // adds or removes a record is noticed.
  const std::vector<std::string> names = StateNames();

  const auto start = std::chrono::steady_clock::now();
  const StatusResult status = ReadArchiveStatus(path, OpenSystemFile, journal);
  // Status takes no patience, unlike the two readers below, so the bound is one second: it has to
  // notice the running batch without waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(status.status.switchInProgress);
  EXPECT_FALSE(status.status.interrupted);

  const RecoveryPreview preview =
      PreviewRecovery(path, OpenSystemFile, journal, std::chrono::milliseconds(200));
  ASSERT_TRUE(preview.report);
  EXPECT_TRUE(preview.report->inProgress);
  // Nothing may be listed as restored, since the journal describes work that its owner will still
  // finish.
  EXPECT_TRUE(preview.report->restored.empty());

  for (const RecoveryMode mode : {RecoveryMode::InMemory, RecoveryMode::PutBack}) {
    MissionWorkspace look;
    look.archivePath = path;
    look.journal = journal;
    look.recovery = mode;
    // The batch stays held throughout, so the wait has to end by this patience. The bound of two
    // seconds below leaves room for the scan and a slow machine.
    look.lockPatience = std::chrono::milliseconds(200);
    int waits = 0;
    look.whileWaiting = [&](std::chrono::milliseconds) { ++waits; };
    RecordingWindow lookWindow;
    const auto opened = std::chrono::steady_clock::now();
    EXPECT_TRUE(OpenPffAndGetFileDescription(path, look, lookWindow));
    EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::seconds(2));
    ASSERT_EQ(lookWindow.recoveries.size(), 1u);
    EXPECT_TRUE(lookWindow.recoveries[0].inProgress);
    EXPECT_FALSE(lookWindow.recoveries[0].failure);
    // The number of calls is checked only for the mode that would write the archive; the in-memory
    // one may pass without telling of a wait.
    if (mode == RecoveryMode::PutBack) {
      EXPECT_GT(waits, 0) << "the window was not told of its wait";
    }
  }
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_EQ(StateNames(), names);

  // The gate must open before the result is asked for, or get() would wait for a batch that is
  // itself waiting for the gate.
  gate.Open();
  const SwitchReport report = batch.get();
  EXPECT_FALSE(report.HasProblems());
  EXPECT_EQ(report.switched.size(), 2u);
  // The expected archive is built from the record's after bytes for indices 0 and 1 alone.
  // Comparing the whole file also shows that CHARLIE, NOTES.TXT and the directory were left
  // untouched.
  Bytes both = original;
  PutPatch(both, builder.DataOffset(0), record.missions[0].after);
  PutPatch(both, builder.DataOffset(1), record.missions[1].after);
  EXPECT_EQ(test::ReadBytes(path), both);
}

}  // namespace
}  // namespace dravik
