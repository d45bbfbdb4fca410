// libFuzzer target: any bytes, taken as an archive, go through every command
// the main window has and through batches of switches both ways. After each
// command the file must hold exactly what the commands' rules make of it:
// the bytes before it, with the patch of every listed mission whose magic
// asked for it and whose header can be patched without touching other data
// (PatchableAt), and nothing else, never a change of length. The window must
// take input again, show catalogue entry n on line n of each list, and only
// hear of a switch that has something to tell, while it is enabled.
//
// The input may carry a second archive (fuzz_input.h) that replaces the first
// between the scan and a switch. Then nothing may be written unless the path
// still names the scanned file and every target's directory entry still holds
// the name and data offset the scan took it from.
//
// Last, one more batch is ended at a write or flush that the input picks,
// journal included, as if the process had been killed there (a journal write
// it ends may leave part of its bytes). The next scan must put things right:
// the file then holds the bytes before the batch or after it, nothing between.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"
#include "fuzz_input.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dravik::MissionEntry;
using dravik::MissionList;
using dravik::SwitchDirection;
using dravik::SwitchReport;
using dravik::SwitchTarget;
using dravik::fuzz::Step;

[[noreturn]] void Broken(const std::string& what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what.c_str(), detail.c_str());
  std::abort();
}

// A window that keeps its lines and reports and minds the order of events.
class FuzzWindow final : public dravik::MissionWindow {
public:
  std::vector<std::string> lines[2];
  int selected[2] = {-1, -1};
  unsigned ticks = 0;  // bit i: Check1(i)
  bool enabled = true;
  std::vector<SwitchReport> switchReports;
  std::vector<dravik::ScanFailure> scanFailures;

  void SetWindowEnabled(bool on) override { enabled = on; }
  void ClearList(MissionList list) override {
    lines[Index(list)].clear();
    selected[Index(list)] = -1;
  }
  void AppendLine(MissionList list, const std::string& line) override {
    if (enabled) Broken("a line was added with the window enabled");
    lines[Index(list)].push_back(line);
  }
  int LineCount(MissionList list) override { return static_cast<int>(lines[Index(list)].size()); }
  int SelectedIndex(MissionList list) override { return selected[Index(list)]; }
  void SelectLine(MissionList list, int index) override {
    if (index < 0 || index >= LineCount(list)) Broken("selected a line that is not there");
    selected[Index(list)] = index;
  }
  int CheckBoxValue(int index) override {
    if (index < 0 || index > 8) Broken("read a check box that does not exist");
    return static_cast<int>(ticks >> index & 1u);
  }
  // A message box over a disabled window could not be dismissed.
  void ReportScanFailure(const dravik::ScanFailure& failure) override {
    if (!enabled) Broken("a scan failure reported while the window is disabled");
    scanFailures.push_back(failure);
  }
  void ReportSwitchProblems(const SwitchReport& report) override {
    if (!enabled) Broken("switch problems reported while the window is disabled");
    if (!report.HasProblems()) Broken("a switch report without problems reached the window");
    switchReports.push_back(report);
  }
  void ReportRecovery(const dravik::RecoveryReport&) override {
    if (!enabled) Broken("a recovery reported while the window is disabled");
  }
  void PumpEvents() override {
    if (enabled) Broken("pumped events with the window enabled");
  }

  static std::size_t Index(MissionList list) { return list == MissionList::Enabled ? 0 : 1; }
};

std::uint8_t Upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

// The fuzzer's own reading of an archive, kept apart from the core's code.
struct Layout {
  Bytes bytes;
  bool valid = false;  // long enough, and the directory fits the file
  std::uint64_t directory = 0;
  std::vector<std::uint32_t> offsets;  // by entry
  std::vector<Bytes> names;            // by entry, the bytes before the first NUL
  std::vector<std::uint64_t> starts;   // every entry's data offset, sorted

  std::uint8_t At(std::uint64_t i) const { return i < bytes.size() ? bytes[i] : 0; }
  std::uint32_t Long(std::uint64_t i) const {
    return std::uint32_t{At(i)} | std::uint32_t{At(i + 1)} << 8 | std::uint32_t{At(i + 2)} << 16 |
           std::uint32_t{At(i + 3)} << 24;
  }
  bool IsMission(std::size_t k) const {
    const Bytes& n = names[k];
    const std::size_t s = n.size();
    return s >= 3 && Upper(n[s - 3]) == 'B' && Upper(n[s - 2]) == 'M' && Upper(n[s - 1]) == 'S';
  }
  // A header of 128 bytes at d inside the file, clear of the archive's header
  // and of the directory, with no other entry's data starting inside it.
  bool PatchableAt(std::uint64_t d) const {
    if (!valid || d < 20 || d + 128 > directory) return false;
    const auto next = std::upper_bound(starts.begin(), starts.end(), d);
    return next == starts.end() || *next >= d + 128;
  }
};

Layout Parse(Bytes bytes) {
  Layout l;
  l.bytes = std::move(bytes);
  const std::uint64_t length = l.bytes.size();
  if (length < 10) return l;
  l.directory = l.Long(16);
  if (l.directory + 12 > length) return l;
  l.valid = true;
  const std::uint64_t count = (length - l.directory - 12) / 32;
  l.offsets.reserve(count);
  l.names.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t entry = l.directory + 32 * k;
    l.offsets.push_back(l.Long(entry + 4));
    // Every entry counted lies inside the file, its 16-byte name field too.
    const std::uint8_t* name = l.bytes.data() + entry + 16;
    const void* nul = std::memchr(name, 0, 16);
    l.names.emplace_back(name, nul ? static_cast<const std::uint8_t*>(nul) : name + 16);
  }
  l.starts.assign(l.offsets.begin(), l.offsets.end());
  std::sort(l.starts.begin(), l.starts.end());
  return l;
}

// The patch bytes of every mission that the directory lists and that can be
// patched: all that any command may ever write into this archive.
std::vector<bool> PatchableBytes(const Layout& l) {
  std::vector<bool> allowed(l.bytes.size(), false);
  for (std::size_t k = 0; k < l.offsets.size(); ++k) {
    const std::uint64_t d = l.offsets[k];
    if (!l.IsMission(k) || !l.PatchableAt(d)) continue;
    for (const std::uint64_t x : {0, 1, 2, 122, 123, 126, 127}) allowed[d + x] = true;
  }
  return allowed;
}

enum class Magic { Neither, Enabled, Disabled };

Magic MagicAt(const Bytes& b, std::uint64_t d) {
  std::uint8_t m[3];
  for (int i = 0; i < 3; ++i) m[i] = d + i < b.size() ? Upper(b[d + i]) : 0;
  if (m[0] == 'B' && m[1] == 'M' && m[2] == 'S') return Magic::Enabled;
  if (m[0] == 'Q' && m[1] == 'E' && m[2] == 'L') return Magic::Disabled;
  return Magic::Neither;
}

// Zeros in its own state's mask place and a mask in the other's: a switch
// would carry the zeros over and lose its game types.
bool HalfSwitchedAt(const Bytes& b, std::uint64_t d) {
  const auto byte = [&](std::uint64_t at) { return d + at < b.size() ? b[d + at] : 0; };
  const bool enabledPlace = byte(122) != 0 || byte(123) != 0;
  const bool disabledPlace = byte(126) != 0 || byte(127) != 0;
  switch (MagicAt(b, d)) {
    case Magic::Enabled: return !enabledPlace && disabledPlace;
    case Magic::Disabled: return !disabledPlace && enabledPlace;
    case Magic::Neither: break;
  }
  return false;
}

void ApplyPatch(Bytes& b, std::uint64_t d, SwitchDirection direction) {
  const bool disabling = direction == SwitchDirection::Disable;
  const char* magic = disabling ? "Qel" : "BMS";
  const std::uint64_t from = d + (disabling ? 122 : 126);
  const std::uint64_t to = d + (disabling ? 126 : 122);
  for (int i = 0; i < 3; ++i) b[d + i] = static_cast<std::uint8_t>(magic[i]);
  const std::uint8_t m0 = b[from], m1 = b[from + 1];
  b[from] = b[from + 1] = 0;
  b[to] = m0;
  b[to + 1] = m1;
}

// What the lists were read from: the archive as the last scan saw it, and
// whether the path still names that same file.
struct Scanned {
  Layout layout;
  bool sameFile = true;
};

enum class Outcome { Switched, Unchanged, Refused, UnchangedOrRefused };

// What one batch must do to the file as it is now.
struct Expected {
  bool archiveChanged = false;
  Bytes after;                    // the file's bytes once the batch is done
  std::vector<Outcome> outcomes;  // by target
};

Expected Expect(const Bytes& now, const Scanned& scanned, const std::vector<SwitchTarget>& targets,
                bool dryRun) {
  Expected e;
  e.after = now;
  if (targets.empty()) return e;  // nothing to switch: the file is not even opened
  const Layout current = Parse(now);
  e.archiveChanged = !scanned.sameFile;
  for (const SwitchTarget& t : targets) {
    const std::uint64_t k = t.directoryIndex;
    if (!current.valid || k >= current.offsets.size() ||
        current.offsets[k] != t.dataOffset || current.names[k] != scanned.layout.names[k])
      e.archiveChanged = true;
  }
  if (e.archiveChanged) return e;
  // A dry run says what a real one would do, each target seeing what the ones
  // before it would have made of its header; it only leaves the file alone.
  for (const SwitchTarget& t : targets) {
    const std::uint64_t d = t.dataOffset;
    const Magic wanted = t.direction == SwitchDirection::Disable ? Magic::Enabled : Magic::Disabled;
    const bool patchable = current.PatchableAt(d);
    if (MagicAt(e.after, d) != wanted) {
      // Whether a header that asks for nothing is also called unpatchable is the core's choice.
      e.outcomes.push_back(patchable ? Outcome::Unchanged : Outcome::UnchangedOrRefused);
    } else if (!patchable || HalfSwitchedAt(e.after, d)) {
      e.outcomes.push_back(Outcome::Refused);
    } else {
      e.outcomes.push_back(Outcome::Switched);
      ApplyPatch(e.after, d, t.direction);
    }
  }
  if (dryRun) e.after = now;
  return e;
}

bool Tracing() {
  static const bool on = std::getenv("DRAVIK_FUZZ_TRACE") != nullptr;
  return on;
}

// DRAVIK_FUZZ_TRACE=1 shows what each command was given and what it had to
// do, to read a finding by and to see what a corpus reaches.
void Trace(const char* what, std::size_t targets, const Expected& e) {
  if (!Tracing()) return;
  std::size_t count[4] = {};
  for (const Outcome o : e.outcomes) ++count[static_cast<int>(o)];
  std::fprintf(stderr, "%s: %zu targets%s, %zu switched, %zu unchanged, %zu refused, %zu either\n",
               what, targets, e.archiveChanged ? ", archive changed" : "", count[0], count[1],
               count[2], count[3]);
}

bool HasDefiniteProblem(const Expected& e) {
  return e.archiveChanged ||
         std::find(e.outcomes.begin(), e.outcomes.end(), Outcome::Refused) != e.outcomes.end();
}

bool ReasonHolds(dravik::RefusalReason reason, const Layout& l, std::uint64_t d) {
  using dravik::RefusalReason;
  switch (reason) {
    case RefusalReason::PastEndOfArchive: return d + 128 > l.bytes.size();
    case RefusalReason::OverlapsArchiveHeader: return d < 20;
    case RefusalReason::OverlapsDirectory: return d + 128 > l.directory;
    case RefusalReason::OverlapsOtherFile: {
      const auto next = std::upper_bound(l.starts.begin(), l.starts.end(), d);
      return next != l.starts.end() && *next < d + 128;
    }
    case RefusalReason::HalfSwitched: return HalfSwitchedAt(l.bytes, d);
  }
  return false;
}

// The report must say what the batch did: every mission it calls switched was
// patched (or, on a dry run, would be), and every one it leaves out asked for
// nothing or could not be patched, for a reason that holds. listed: the batch
// lists what it switched; else (the classic window's) it only counts them.
void CheckReport(const char* after, const SwitchReport& r, const Expected& e,
                 const std::vector<SwitchTarget>& targets, const Bytes& before, bool dryRun,
                 bool listed = true) {
  const std::string where = std::string("after ") + after;
  if (r.dryRun != dryRun) Broken("the report's dry-run flag is wrong", where);
  if (r.failure)
    Broken("a file operation failed on a healthy file", where + ": " + r.failure->path.string());
  if (r.interrupted) Broken("a patch was interrupted without a failure", where);
  if (r.archiveChanged != e.archiveChanged)
    Broken(e.archiveChanged ? "a changed archive was not noticed"
                            : "an unchanged archive was called changed",
           where);
  if (r.archiveChanged) {
    if (!r.switched.empty() || r.counts.Total() != 0 || !r.unchanged.empty() ||
        !r.refused.empty())
      Broken("a changed archive still has missions in the report", where);
    return;
  }
  const Layout current = Parse(before);
  std::size_t s = 0, u = 0, f = 0;
  dravik::SwitchCounts counted;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const SwitchTarget& target = targets[i];
    const std::string name(target.name);
    const Outcome o = e.outcomes[i];
    if (o == Outcome::Switched) {
      counted.Count(target.direction);
      if (!listed) continue;
      if (s >= r.switched.size() || r.switched[s].name != name ||
          r.switched[s].direction != targets[i].direction)
        Broken("the report's switched missions are not the ones patched",
               where + ": " + name);
      ++s;
      continue;
    }
    const bool canUnchanged = o == Outcome::Unchanged || o == Outcome::UnchangedOrRefused;
    const bool canRefused = o == Outcome::Refused || o == Outcome::UnchangedOrRefused;
    if (canUnchanged && u < r.unchanged.size() && r.unchanged[u] == name) {
      ++u;
    } else if (canRefused && f < r.refused.size() && r.refused[f].name == name) {
      if (!ReasonHolds(r.refused[f].reason, current, target.dataOffset))
        Broken("a refusal gives a reason that does not hold", where + ": " + name);
      ++f;
    } else {
      Broken("the report misplaces a mission", where + ": " + name);
    }
  }
  if (s != r.switched.size()) Broken("the report claims a switch that was not made", where);
  if (r.counts.enabled != counted.enabled || r.counts.disabled != counted.disabled)
    Broken("the report's counts are not the missions patched", where);
  if (u != r.unchanged.size() || f != r.refused.size())
    Broken("the report names missions that were not in the batch", where);
}

// The whole file in one read of its known size: the harness is instrumented
// for coverage too, and a stream taken a byte at a time cost more than the
// commands it checks.
Bytes ReadFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) Broken("the archive cannot be read back");
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (done != bytes.size()) Broken("the archive cannot be read back");
  return bytes;
}

// Truncates and writes the same file, keeping its identity.
void WriteFile(const fs::path& path, std::span<const std::uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) Broken("cannot write the input");
}

// A private folder on a memory file system when there is one, since every
// switch flushes to the disk.
struct Scratch {
  fs::path dir;
  Scratch() {
    const fs::path shm = "/dev/shm";
    std::error_code error;
    const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    dir = base / ("dravik-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Thrown at the chosen write or flush: the process ends there.
struct Killed {};

struct KillPlan {
  int at = -1;  // the write or flush to end at, from 0
  int steps = 0;
  std::size_t tornBytes = 0;  // how much of a journal write it ends still reaches the file
  void Step() {
    if (steps++ == at) throw Killed{};
  }
};

class KilledFile final : public dravik::FileHandle {
public:
  KilledFile(std::unique_ptr<dravik::FileHandle> inner, KillPlan& plan)
      : inner_(std::move(inner)), plan_(plan) {}
  std::uint64_t Size() override { return inner_->Size(); }
  dravik::FileIdentity Identity() override { return inner_->Identity(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  bool CheapSmallReads() override { return inner_->CheapSmallReads(); }
  void PrepareWrites(std::uint64_t begin, std::uint64_t end) override {
    inner_->PrepareWrites(begin, end);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    plan_.Step();
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override {
    plan_.Step();
    inner_->Flush();
  }
  bool TryLock() override { return inner_->TryLock(); }
  bool HeldByAnother() override { return inner_->HeldByAnother(); }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<dravik::FileHandle> inner_;
  KillPlan& plan_;
};

class KilledJournal final : public dravik::JournalStore {
public:
  KilledJournal(std::shared_ptr<dravik::JournalStore> inner, KillPlan& plan)
      : inner_(std::move(inner)), plan_(plan) {}
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    return inner_->Read(name, limit);
  }
  bool Exists(const std::string& name) override { return inner_->Exists(name); }
  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    try {
      plan_.Step();
    } catch (const Killed&) {
      inner_->Write(name, bytes.first(std::min(plan_.tornBytes, bytes.size())));
      throw;
    }
    inner_->Write(name, bytes);
  }
  void Rename(const std::string& from, const std::string& to) override {
    plan_.Step();
    inner_->Rename(from, to);
  }
  void Remove(const std::string& name) override {
    plan_.Step();
    inner_->Remove(name);
  }
  std::vector<Listed> List() override { return inner_->List(); }
  fs::path PathOf(const std::string& name) const override { return inner_->PathOf(name); }

private:
  std::shared_ptr<dravik::JournalStore> inner_;
  KillPlan& plan_;
};

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

struct Run {
  fs::path path;
  FuzzWindow window;
  dravik::MissionWorkspace workspace;
  Scanned scanned;
  Layout reference;           // the archive last written to the path
  std::vector<bool> allowed;  // its patch bytes

  void SetReference(std::span<const std::uint8_t> bytes) {
    reference = Parse(Bytes(bytes.begin(), bytes.end()));
    allowed = PatchableBytes(reference);
  }

  // After every command: the file (now, as read after the command), the window and the lists.
  void CheckState(const char* after, const Bytes& now) {
    const std::string where = std::string("after ") + after;
    if (now.size() != reference.bytes.size()) Broken("the length changed", where);
    // Most of the file never changes: compare it a stretch at a time and look
    // at single bytes only where a stretch differs.
    constexpr std::size_t kStretch = 256;
    for (std::size_t at = 0; at < now.size(); at += kStretch) {
      const std::size_t n = std::min(kStretch, now.size() - at);
      if (std::memcmp(now.data() + at, reference.bytes.data() + at, n) == 0) continue;
      for (std::size_t i = at; i < at + n; ++i)
        if (now[i] != reference.bytes[i] && !allowed[i])
          Broken("a byte outside every listed mission's patch changed",
                 where + " at offset " + std::to_string(i));
    }
    if (!window.enabled) Broken("the window stays disabled", where);
    for (const dravik::ScanFailure& f : window.scanFailures)
      if (f.problem == dravik::ScanProblem::FileFailed)
        Broken("a scan failed on a healthy file", where);
    const std::vector<MissionEntry>* entries[2] = {&workspace.catalogue.enabled,
                                                   &workspace.catalogue.disabled};
    for (int list = 0; list < 2; ++list) {
      const auto& lines = window.lines[list];
      if (lines.empty()) continue;  // a failed scan keeps the old catalogue behind empty lists
      if (lines.size() != entries[list]->size()) Broken("lines and catalogue disagree", where);
      for (std::size_t n = 0; n < lines.size(); ++n)
        if (lines[n] != dravik::DisplayLine((*entries[list])[n]))
          Broken("line n is not entry n", where);
    }
  }

  // A scan that listed something: each entry names the directory entry it came from.
  void CheckCatalogue(const char* after) {
    const Layout& l = scanned.layout;
    const std::vector<MissionEntry>* entries[2] = {&workspace.catalogue.enabled,
                                                   &workspace.catalogue.disabled};
    for (int list = 0; list < 2; ++list) {
      if (window.lines[list].empty()) continue;
      std::uint64_t previous = 0;
      for (std::size_t n = 0; n < entries[list]->size(); ++n) {
        const MissionEntry& e = (*entries[list])[n];
        const std::uint64_t k = e.directoryIndex;
        if (k >= l.offsets.size() || l.offsets[k] != e.dataOffset || !l.IsMission(k))
          Broken("a catalogue entry does not match its directory entry", after);
        if (n > 0 && k <= previous) Broken("a list is not in directory order", after);
        previous = k;
        const bool ascii = std::all_of(l.names[k].begin(), l.names[k].end(),
                                       [](std::uint8_t c) { return c < 0x80; });
        if (ascii && e.name != std::string(l.names[k].begin(), l.names[k].end()))
          Broken("a catalogue entry's name is not its directory entry's", after);
        if (MagicAt(l.bytes, e.dataOffset) != (list == 0 ? Magic::Enabled : Magic::Disabled))
          Broken("a mission is listed under the wrong state", after);
      }
    }
  }

  void Scan(const char* what) {
    window.scanFailures.clear();
    dravik::OpenPffAndGetFileDescription(path, workspace, window);
    scanned = {Parse(ReadFile(path)), true};
    CheckState(what, scanned.layout.bytes);
    CheckCatalogue(what);
  }

  // One of the four window commands, checked against what its rules make of the file.
  void WindowCommand(const char* what,
                     void (*command)(dravik::MissionWorkspace&, dravik::MissionWindow&),
                     SwitchDirection direction, bool selectedOnly, int line) {
    const MissionList list =
        direction == SwitchDirection::Disable ? MissionList::Enabled : MissionList::Disabled;
    const MissionList other =
        direction == SwitchDirection::Disable ? MissionList::Disabled : MissionList::Enabled;
    const std::size_t li = FuzzWindow::Index(list);
    if (selectedOnly) window.selected[li] = line;
    const auto& entries = li == 0 ? workspace.catalogue.enabled : workspace.catalogue.disabled;
    std::vector<SwitchTarget> targets;
    if (!window.lines[li].empty()) {
      if (!selectedOnly)
        for (const MissionEntry& e : entries) targets.push_back({&e, direction});
      else if (line >= 0)
        targets.push_back({&entries[static_cast<std::size_t>(line)], direction});
    }
    const Bytes before = ReadFile(path);
    const auto linesBefore = window.lines[0];
    const auto linesBefore2 = window.lines[1];
    // The targets' names point into the catalogue, which the rescan replaces: keep copies.
    std::vector<std::string> kept;  // room made first: no name moves once a target views it
    kept.reserve(targets.size());
    for (const SwitchTarget& t : targets) kept.emplace_back(t.name);
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i].name = kept[i];
    const Expected e = Expect(before, scanned, targets, false);
    Trace(what, targets.size(), e);

    window.switchReports.clear();
    window.scanFailures.clear();
    command(workspace, window);

    const Bytes now = ReadFile(path);
    if (now != e.after)
      Broken(e.archiveChanged ? "bytes were written into a changed archive"
                              : "the file is not what the patches make of it",
             std::string("after ") + what);
    if (window.switchReports.size() > 1) Broken("more than one switch report", what);
    if (window.switchReports.empty()) {
      if (HasDefiniteProblem(e)) Broken("a problem of the switch was not reported", what);
    } else {
      CheckReport(what, window.switchReports[0], e, targets, before, false, false);
    }
    if (targets.empty()) {
      if (window.lines[0] != linesBefore || window.lines[1] != linesBefore2)
        Broken("a command with nothing to do changed the lists", what);
      CheckState(what, now);
      return;
    }
    // The switch rescanned: the lists now show the file as it is.
    scanned = {Parse(Bytes(now)), true};
    CheckState(what, now);
    CheckCatalogue(what);
    if (selectedOnly) {
      const int expect = window.lines[FuzzWindow::Index(other)].empty() ? -1 : 0;
      if (window.selected[FuzzWindow::Index(other)] != expect)
        Broken("the other list's first line is not selected", what);
    }
  }

  // A batch over both lists through SwitchMissions itself, whose whole report we see.
  void Batch(const char* what, bool dryRun, unsigned pick) {
    std::vector<SwitchTarget> targets;
    for (const MissionEntry& e : workspace.catalogue.enabled)
      targets.push_back({&e, SwitchDirection::Disable});
    for (const MissionEntry& e : workspace.catalogue.disabled)
      targets.push_back({&e, SwitchDirection::Enable});
    if (window.lines[0].empty() && window.lines[1].empty()) targets.clear();  // a stale catalogue
    if (pick & 1u)
      std::sort(targets.begin(), targets.end(), [](const SwitchTarget& a, const SwitchTarget& b) {
        return a.directoryIndex > b.directoryIndex;
      });
    if (pick & 2u) {  // and back again in the same batch
      const std::size_t n = targets.size();
      for (std::size_t i = 0; i < n; ++i) {
        SwitchTarget back = targets[i];
        back.direction = back.direction == SwitchDirection::Disable ? SwitchDirection::Enable
                                                                    : SwitchDirection::Disable;
        targets.push_back(back);
      }
    }
    const Bytes before = ReadFile(path);
    const Expected e = Expect(before, scanned, targets, dryRun);
    Trace(what, targets.size(), e);
    dravik::SwitchOptions options;
    options.dryRun = dryRun;
    options.journal = workspace.journal;
    const SwitchReport r = dravik::SwitchMissions(path, workspace.catalogue.file, targets,
                                                  dravik::OpenSystemFile, options);
    const Bytes now = ReadFile(path);
    if (dryRun ? now != before : now != e.after)
      Broken(dryRun ? "a dry run wrote" : "the file is not what the patches make of it",
             std::string("after ") + what);
    if (targets.empty()) {
      if (r.HasProblems() || !r.switched.empty() || r.counts.Total() != 0)
        Broken("an empty batch reported something", what);
    } else {
      CheckReport(what, r, e, targets, before, dryRun);
    }
    CheckState(what, now);
  }

  // The batch over both lists, ended at the pick-th write or flush; the next
  // scan must leave the file as it was before the batch or as it is after it.
  void KilledBatch(unsigned pick) {
    std::vector<SwitchTarget> targets;
    for (const MissionEntry& e : workspace.catalogue.enabled)
      targets.push_back({&e, SwitchDirection::Disable});
    for (const MissionEntry& e : workspace.catalogue.disabled)
      targets.push_back({&e, SwitchDirection::Enable});
    if (targets.empty() || (window.lines[0].empty() && window.lines[1].empty())) return;
    std::vector<std::string> kept;  // room made first: no name moves once a target views it
    kept.reserve(targets.size());
    for (const SwitchTarget& t : targets) kept.emplace_back(t.name);
    for (std::size_t i = 0; i < targets.size(); ++i) targets[i].name = kept[i];
    const Bytes before = ReadFile(path);
    const Expected e = Expect(before, scanned, targets, false);
    if (e.archiveChanged) return;

    KillPlan plan;
    // Any write or flush of the batch: three writes a mission, the journal's few steps.
    plan.at = static_cast<int>(pick % (3 * targets.size() + 6));
    plan.tornBytes = pick >> 8;
    dravik::SwitchOptions options;
    options.journal = std::make_shared<KilledJournal>(workspace.journal, plan);
    const dravik::FileOpener opener = [&plan](const fs::path& p, dravik::OpenMode mode) {
      return std::unique_ptr<dravik::FileHandle>(
          std::make_unique<KilledFile>(dravik::OpenSystemFile(p, mode), plan));
    };
    bool killed = false;
    try {
      dravik::SwitchMissions(path, workspace.catalogue.file, targets, opener, options);
    } catch (const Killed&) {
      killed = true;
    }
    if (Tracing()) std::fprintf(stderr, "killed batch at step %d: %d\n", plan.at, killed);

    window.switchReports.clear();
    Scan("the scan after an interrupted batch");
    const Bytes now = ReadFile(path);
    if (now != before && now != e.after)
      Broken("an interrupted batch was left half done after the next scan");
    if (!killed && now != e.after) Broken("a batch that ran to its end was undone");
    std::error_code none;  // no folder yet: nothing was written down
    for (const auto& entry : fs::directory_iterator(journalFolder, none))
      if (entry.path().extension() == ".pending")
        Broken("an interrupted batch's journal outlived the next scan");
  }

  fs::path journalFolder;
};

std::uint32_t GetLong(const std::uint8_t* data, std::size_t size, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    if (at + i < size) v |= std::uint32_t{data[at + i]} << (8 * i);
  return v;
}

void PutLong(std::uint8_t* data, std::size_t size, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    if (at + i < size) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Byte mutations alone seldom line up an entry's data offset with a magic,
// or two headers a few bytes apart: these edits do it on purpose.
void MutateStructure(std::uint8_t* data, std::size_t size, std::minstd_rand& rng) {
  if (size < 20 + 32 + 12) return;
  std::uint32_t directory = GetLong(data, size, 16);
  if (std::uint64_t{directory} + 12 + 32 > size) {
    const std::size_t room = (size - 20 - 12) / 32;
    directory = static_cast<std::uint32_t>(size - 12 - 32 * (1 + rng() % room));
    PutLong(data, size, 16, directory);
  }
  const std::size_t count = (size - directory - 12) / 32;
  const std::size_t k = rng() % count;
  const std::size_t entry = directory + 32 * k;
  const std::uint32_t other = GetLong(data, size, directory + 32 * (rng() % count) + 4);
  const int delta = static_cast<int>(rng() % 261) - 130;
  static const char* const kMagics[] = {"BMS", "bms", "Qel", "qEL", "BMX"};
  switch (rng() % 6) {
    case 0:  // near another entry's data
      PutLong(data, size, entry + 4, other + static_cast<std::uint32_t>(delta));
      break;
    case 1:  // near the directory or the end of the file
      PutLong(data, size, entry + 4,
              static_cast<std::uint32_t>((rng() % 2 ? directory : size) - 128 + delta));
      break;
    case 2: {  // a magic where the entry points
      const std::uint32_t d = GetLong(data, size, entry + 4);
      const char* magic = kMagics[rng() % 5];
      for (std::size_t i = 0; i < 3; ++i)
        if (d + i < size) data[d + i] = static_cast<std::uint8_t>(magic[i]);
      break;
    }
    case 3: {  // a mission's name
      const std::string name = "M" + std::to_string(rng() % 100) + (rng() % 2 ? ".BMS" : ".bms");
      for (std::size_t i = 0; i < 16; ++i)
        data[entry + 16 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
      break;
    }
    case 4: {  // mask bytes at either place
      const std::uint32_t d = GetLong(data, size, entry + 4);
      const std::uint64_t at = std::uint64_t{d} + (rng() % 2 ? 122 : 126);
      if (at + 1 < size) {
        data[at] = static_cast<std::uint8_t>(rng());
        data[at + 1] = static_cast<std::uint8_t>(rng());
      }
      break;
    }
    default:  // the directory offset itself, a little off
      PutLong(data, size, 16, directory + static_cast<std::uint32_t>(delta % 40));
      break;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand rng(seed);
  const unsigned roll = rng() % 8;
  if (roll < 5) return LLVMFuzzerMutate(data, size, maxSize);
  const std::size_t marker = dravik::fuzz::FindMarker(data, size);
  const std::size_t markerEnd = marker + dravik::fuzz::kSecondArchive.size() + 1;
  if (roll == 7) {
    const std::size_t joined = 2 * marker + dravik::fuzz::kSecondArchive.size() + 1;
    if (marker == size && joined <= maxSize) {
      // A second archive made from the first, so that its offsets line up;
      // the structural edits below then tell the two apart.
      const Bytes copy(data, data + size);
      const Bytes out = dravik::fuzz::JoinInput(copy, static_cast<std::uint8_t>(rng()), copy);
      std::copy(out.begin(), out.end(), data);
      MutateStructure(data + markerEnd, size, rng);
      return out.size();
    }
    if (marker < size && rng() % 4 == 0) return marker;  // back to one archive
  }
  // A structural edit of one of the archives.
  if (marker < size && markerEnd <= size && rng() % 2)
    MutateStructure(data + markerEnd, size - markerEnd, rng);
  else
    MutateStructure(data, marker, rng);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const dravik::fuzz::FuzzInput input = dravik::fuzz::SplitInput(data, size);

  Run run;
  run.path = scratch.dir / "fuzz archive \xc3\xa9.pff";
  // The journal stays in the scratch folder, never the user's, and starts empty.
  run.journalFolder = scratch.dir / "journal";
  std::error_code ignored;
  fs::remove_all(run.journalFolder, ignored);
  run.workspace.journal = dravik::OpenJournalFolder(run.journalFolder);
  WriteFile(run.path, input.first);
  run.SetReference(input.first);

  // The ticks and the lines to select come from the input, so that the
  // fuzzer can steer them without a separate channel.
  const std::uint32_t h = Hash(data, size);
  run.window.ticks = h & 0x1FFu;
  run.workspace.archivePath = run.path;

  using dravik::FilterMode;
  const dravik::TypeFilter filters[] = {
      {false, FilterMode::None}, {true, FilterMode::FilterOut}, {true, FilterMode::ShowOnly}};
  for (const dravik::TypeFilter& filter : filters) {
    run.workspace.filter = filter;
    run.Scan("a scan");
  }

  // The switches under one of the filters, on what that filter lists.
  // With a second archive the mode byte chooses, so that a seed can list everything.
  run.workspace.filter = filters[(input.hasSecond ? input.mode >> 4 : h >> 9) % 3];
  run.Scan("the scan before the switches");

  auto lineFor = [&](MissionList list, unsigned pick) {
    const int count = run.window.LineCount(list);
    // Now and then no line at all.
    if (count == 0 || (pick & 0x0Fu) == 0) return -1;
    return static_cast<int>((pick >> 4) % static_cast<unsigned>(count));
  };
  for (unsigned step = 0; step < dravik::fuzz::kSteps; ++step) {
    if (input.hasSecond && step == input.ReplaceBefore()) {
      if (input.RenameOver()) {
        const fs::path incoming = scratch.dir / "incoming.pff";
        WriteFile(incoming, input.second);
        fs::rename(incoming, run.path);
        run.scanned.sameFile = false;
      } else {
        WriteFile(run.path, input.second);
      }
      run.SetReference(input.second);
      if (Tracing())
        std::fprintf(stderr, "replaced %s\n", input.RenameOver() ? "by a rename" : "in place");
    }
    const unsigned pick = h >> (12 + 4 * (step % 5));
    switch (static_cast<Step>(step)) {
      case Step::DryRunBatch: run.Batch("a dry-run batch", true, pick); break;
      case Step::Batch: run.Batch("a batch", false, pick); break;
      case Step::DisableAllOnList:
        run.WindowCommand("DisableAllOnList", dravik::DisableAllOnList, SwitchDirection::Disable,
                          false, -1);
        break;
      case Step::EnableAllOnList:
        run.WindowCommand("EnableAllOnList", dravik::EnableAllOnList, SwitchDirection::Enable,
                          false, -1);
        break;
      case Step::DisableSelected:
      case Step::DisableSelectedAgain:
        run.WindowCommand("DisableSelected", dravik::DisableSelected, SwitchDirection::Disable,
                          true, lineFor(MissionList::Enabled, pick));
        break;
      case Step::EnableSelected:
      case Step::EnableSelectedAgain:
        run.WindowCommand("EnableSelected", dravik::EnableSelected, SwitchDirection::Enable, true,
                          lineFor(MissionList::Disabled, pick));
        break;
    }
  }
  // With a second archive in place the lists may not describe the file.
  if (!input.hasSecond) run.KilledBatch(h ^ (h >> 7));
  return 0;
}
