// Writes the records fuzzer's starting corpus from records the program itself
// leaves: a switch and an undo of a small archive run through the real batch,
// ended (as a kill would end them) at each of their writes and flushes, and
// finished whole; each archive as it was left, with the records found.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/journal_store.h"
#include "catalogue/mission_switch.h"
#include "catalogue/preset.h"
#include "catalogue/switch_undo.h"
#include "records_input.h"
#include "testing/pff_builder.h"

namespace {

namespace fs = std::filesystem;
using dravik::Bytes;
using namespace dravik;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

struct Killed {};

// The system's file, ended at its n-th write or flush as a kill would end it.
class EndsAt final : public FileHandle {
public:
  EndsAt(std::unique_ptr<FileHandle> inner, int at) : inner_(std::move(inner)), at_(at) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    Step();
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override {
    Step();
    inner_->Flush();
  }
  bool TryLock() override { return inner_->TryLock(); }
  void Close() override { inner_->Close(); }

private:
  void Step() {
    if (steps_++ == at_) throw Killed{};
  }
  std::unique_ptr<FileHandle> inner_;
  int at_;
  int steps_ = 0;
};

// The described record at name in the state folder, when there is one.
Bytes Described(JournalStore& journal, const std::string& name) {
  Bytes out;
  const auto bytes = journal.Read(name);
  if (!bytes) return out;
  if (const auto record = DecodeRecord(*bytes)) fuzz::DescribeRecord(*record, out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 1;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  const fs::path work = out / "work";
  fs::remove_all(work);
  fs::create_directories(work / "state");
  const std::shared_ptr<JournalStore> journal = OpenJournalFolder(work / "state");

  PffBuilder builder;
  builder.AddMission("ALPHA.BMS", "BMS", "a", 0x00, 0x03);
  builder.AddMission("BRAVO.BMS", "BMS", "b", 0x80, 0x10);
  builder.AddFile("NOTES.TXT", Bytes(300, 'n'));
  builder.AddMission("CHARLIE.BMS", "Qel", "c", 0x00, 0x01);
  const Bytes original = builder.Build();
  const fs::path path = work / "missions.pff";

  int written = 0;
  const auto keep = [&](const std::string& what, std::uint8_t placement) {
    const FileIdentity identity = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
    const Bytes pending = Described(*journal, PendingRecordName(identity));
    // The newest step of the history, which the fuzzer plants as an earlier
    // version's undo record: the same record, met through the same proof.
    const std::vector<StepFile> steps = StepFiles(*journal, identity);
    const Bytes undo =
        Described(*journal, steps.empty() ? UndoRecordName(identity) : steps.back().name);
    std::uint8_t flags = placement;
    if (!pending.empty()) flags |= fuzz::kPending;
    if (!undo.empty()) flags |= fuzz::kUndo;
    WriteBytes(out / (what + ".records"),
               fuzz::JoinRecordsInput(flags, ReadBytes(path), pending, undo));
    ++written;
  };
  // Every mission to the other list, as one batch.
  const auto switchAll = [&](const FileOpener& opener) {
    const CensusResult taken = ReadCensus(path);
    std::vector<SwitchTarget> targets;
    for (const CensusMission& m : taken.census.missions)
      targets.push_back({&m.entry, m.enabled ? SwitchDirection::Disable : SwitchDirection::Enable});
    SwitchOptions options;
    options.journal = journal;
    SwitchMissions(path, taken.census.file, targets, opener, options);
  };
  const auto endingAt = [](int at) -> FileOpener {
    return [at](const fs::path& p, OpenMode mode) -> std::unique_ptr<FileHandle> {
      return std::make_unique<EndsAt>(OpenSystemFile(p, mode), at);
    };
  };
  const auto fresh = [&] {
    fs::remove_all(work / "state");
    fs::create_directories(work / "state");
    WriteBytes(path, original);
  };

  for (int at = 0; at < 16; ++at) {
    fresh();
    try {
      switchAll(endingAt(at));
    } catch (const Killed&) {
    }
    // Beside the archive and in the state folder by turns.
    keep("switch-killed-" + std::to_string(at),
         at % 2 ? fuzz::kPendingBeside | fuzz::kUndoBeside : 0);
  }
  fresh();
  switchAll(OpenSystemFile);
  keep("switch-whole", fuzz::kUndoBeside);
  for (int at = 0; at < 16; ++at) {
    fresh();
    switchAll(OpenSystemFile);
    SwitchOptions options;
    options.journal = journal;
    try {
      UndoLastSwitch(path, endingAt(at), options);
    } catch (const Killed&) {
    }
    keep("undo-killed-" + std::to_string(at), at % 2 ? fuzz::kPendingBeside : fuzz::kUndoBeside);
  }
  fs::remove_all(work);
  std::printf("%d seeds in %s\n", written, out.string().c_str());
  return 0;
}
