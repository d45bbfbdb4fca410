// libFuzzer target: the records a switch leaves, as outside input. The bytes
// are split (records_input.h) into an archive and a pending and/or undo
// record, planted where the program looks for them, beside the archive or in
// the state folder. Then the entry points that must write nothing (status,
// a dry-run undo, the in-memory recovery of dry runs and check) run, then
// recovery twice and undo. It fails on any write by an entry point that
// must write nothing (to the archive or to the records), on any write outside
// the seven patch bytes of a mission the archive's directory names, on a
// change of the archive's length, and on a second recovery that writes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/archive_records.h"
#include "catalogue/archive_status.h"
#include "catalogue/preset.h"
#include "catalogue/switch_recovery.h"
#include "catalogue/switch_undo.h"
#include "formats/mission_header.h"
#include "formats/pff_directory.h"
#include "records_input.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace dravik;

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own, and a state folder in it that the program takes as the user's.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::error_code error;
    const fs::path shm = "/dev/shm";
    dir = (fs::is_directory(shm, error) ? shm : fs::temp_directory_path()) /
          ("dravik-records-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path Archives() const { return dir / "archives"; }
  fs::path State() const { return DefaultJournalFolder(); }
};

// Every record file in both places, with its bytes.
std::map<fs::path, Bytes> Records(const Scratch& scratch) {
  std::map<fs::path, Bytes> found;
  std::error_code error;
  for (const fs::path& folder : {scratch.Archives(), scratch.State()})
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.path().filename().string().front() == '.' || folder == scratch.State())
        found[entry.path()] = ReadFile(entry.path());
  return found;
}

// The seven patch places of every mission the directory names, whose header
// lies between the archive's header and its directory.
std::set<std::uint64_t> PatchPlaces(const fs::path& path) {
  std::set<std::uint64_t> places;
  try {
    ArchiveFile archive(path, OpenMode::ReadOnly);
    if (archive.Length() < pff::kMinimumArchiveLength) return places;
    NoPump pump;
    const std::optional<PffDirectory> directory = LocateDirectory(archive, pump);
    if (!directory) return places;
    DirectoryReader entries(archive, *directory);
    while (entries.Next()) {
      const std::uint64_t d = entries.DataOffset();
      if (!IsMissionName(entries.NameField()) || d < pff::kHeaderSize ||
          d + header::kSize > directory->offset)
        continue;
      for (const std::uint64_t at : {0, 1, 2, 122, 123, 126, 127}) places.insert(d + at);
    }
  } catch (const FileError&) {
  }
  return places;
}

void CheckWrites(const char* what, const Bytes& before, const Bytes& after,
                 const std::set<std::uint64_t>& places) {
  if (before.size() != after.size()) Broken(std::string(what) + " changed the archive's length");
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i] && !places.count(i))
      Broken(std::string(what) + " wrote byte " + std::to_string(i) +
             ", which is no patch byte of a mission the directory names");
}

// The record as planted: raw, or encoded from its description for this archive.
Bytes RecordBytes(std::span<const std::uint8_t> section, bool raw, const fs::path& path,
                  const FileIdentity& identity, std::uint64_t length) {
  if (raw) return Bytes(section.begin(), section.end());
  SwitchRecord record;
  if (!fuzz::DescribedRecord(section, record)) return Bytes(section.begin(), section.end());
  record.archivePath = ArchiveKey(path);
  record.identity = identity;
  record.length = length;
  return EncodeRecord(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const fuzz::RecordsInput input = fuzz::SplitRecordsInput({data, size});
  std::error_code ignored;
  fs::remove_all(scratch.Archives(), ignored);
  fs::remove_all(scratch.State(), ignored);
  fs::create_directories(scratch.Archives());
  fs::create_directories(scratch.State());
  const fs::path path = scratch.Archives() / "fuzz.pff";
  WriteFile(path, input.archive);
  FileIdentity identity;
  try {
    identity = OpenSystemFile(path, OpenMode::ReadOnly)->Identity();
  } catch (const FileError&) {
    return 0;
  }
  const auto plant = [&](bool beside, std::string_view ending, const std::string& stateName,
                         const Bytes& bytes) {
    WriteFile(beside ? scratch.Archives() / BesideRecordName(path, ending)
                     : scratch.State() / stateName,
              bytes);
  };
  if (input.flags & fuzz::kPending)
    plant(input.flags & fuzz::kPendingBeside, kPendingEnding, PendingRecordName(identity),
          RecordBytes(input.pending, input.flags & fuzz::kPendingRaw, path, identity,
                      input.archive.size()));
  if (input.flags & fuzz::kUndo)
    plant(input.flags & fuzz::kUndoBeside, kUndoEnding, UndoRecordName(identity),
          RecordBytes(input.undo, input.flags & fuzz::kUndoRaw, path, identity,
                      input.archive.size()));

  const Bytes original = ReadFile(path);
  const std::map<fs::path, Bytes> records = Records(scratch);
  const auto readOnly = [&](const char* what) {
    if (ReadFile(path) != original) Broken(std::string(what) + " wrote to the archive");
    if (Records(scratch) != records) Broken(std::string(what) + " changed a record");
  };

  ReadArchiveStatus(path);
  readOnly("status");
  SwitchOptions dry;
  dry.dryRun = true;
  dry.lockPatience = std::chrono::milliseconds(0);
  UndoLastSwitch(path, OpenSystemFile, dry);
  readOnly("a dry-run undo");
  TakeCensus(path, OpenSystemFile, dry, RecoveryMode::InMemory);
  readOnly("a census in memory, as check and dry runs take it");

  SwitchOptions real;
  real.lockPatience = std::chrono::milliseconds(0);
  const std::set<std::uint64_t> places = PatchPlaces(path);
  RecoverInterruptedSwitch(path, OpenSystemFile, real);
  const Bytes recovered = ReadFile(path);
  CheckWrites("recovery", original, recovered, places);
  RecoverInterruptedSwitch(path, OpenSystemFile, real);
  if (ReadFile(path) != recovered) Broken("a second recovery wrote");
  UndoLastSwitch(path, OpenSystemFile, real);
  CheckWrites("undo", recovered, ReadFile(path), places);
  return 0;
}
