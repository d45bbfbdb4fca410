/*
 * Keeps files in memory in two states, the bytes a reader sees now and the bytes that outlast a
 * power loss, with the writes between them listed as pending. Archive handles and the journal
 * share one map, the journal's names under a folder prefix. Writes and flushes take a step, which
 * may end the simulated process by throwing. After that the disk refuses further steps until a
 * restart keeps every write, or a power loss keeps a random part of them.
 */
#include "support/simulated_disk.h"

#include <algorithm>
#include <functional>

namespace dravik::test {

namespace {
constexpr std::size_t kSector = 512;  // a journal is written in pieces this long
const std::string kJournalFolder = "journal/";
}  // namespace

class SimulatedHandle final : public FileHandle {
public:
  SimulatedHandle(SimulatedDisk& disk, std::string path) : disk_(disk), path_(std::move(path)) {}
  std::uint64_t Size() override { return File().now.size(); }
  // Made from the path alone, so other bytes put at the same path keep the same identity.
  FileIdentity Identity() override { return {7, std::hash<std::string>{}(path_), true}; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    const Bytes& now = File().now;
    if (offset >= now.size()) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), now.size() - offset));
    std::copy_n(now.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    disk_.Step();
    SimulatedDisk::Op op;
    op.offset = offset;
    op.bytes.assign(bytes.begin(), bytes.end());
    SimulatedDisk::Apply(File().now, op);
    File().pending.push_back(std::move(op));
  }
  void Flush() override {
    disk_.Step();
    File().durable = File().now;
    File().pending.clear();
  }
  void Close() override {}

private:
  // Looked up on each use, so a handle sees bytes put at its path after it was opened; at() throws
  // if the path has left the map.
  SimulatedDisk::File& File() { return disk_.files_.at(path_); }
  SimulatedDisk& disk_;
  std::string path_;
};

class SimulatedJournal final : public JournalStore {
public:
  explicit SimulatedJournal(SimulatedDisk& disk) : disk_(disk) {}

  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    const auto found = disk_.files_.find(kJournalFolder + name);
    if (found == disk_.files_.end()) return std::nullopt;
    const Bytes& now = found->second.now;
    return Bytes(now.begin(),
                 now.begin() + static_cast<std::ptrdiff_t>(std::min(limit, now.size())));
  }
  bool Exists(const std::string& name) override {
    return disk_.files_.count(kJournalFolder + name) > 0;
  }
  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    // A new name starts with durablyThere false, so a power loss before the flush below can make
    // the file vanish.
    SimulatedDisk::File& file = disk_.files_[kJournalFolder + name];
    SimulatedDisk::Op truncate;
    truncate.resize = true;
    SimulatedDisk::Apply(file.now, truncate);
    // The truncation waits like any write and can be lost by itself, which leaves new pieces lying
    // over old contents. No step comes before it: a crash at the first piece already leaves an
    // empty file to a reader.
    file.pending.push_back(truncate);
    // 1100 bytes go as pieces of 512, 512 and 76, a step for each, and the flush is the fourth
    // step. With no bytes only the flush counts.
    for (std::size_t at = 0; at < bytes.size(); at += kSector) {
      disk_.Step();
      if (disk_.journalFull)
        throw FileError(FileOperation::Write, FileErrorKind::NoSpace, PathOf(name),
                        "No space left on device");
      SimulatedDisk::Op op;
      op.offset = at;
      const std::size_t n = std::min(kSector, bytes.size() - at);
      op.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      SimulatedDisk::Apply(file.now, op);
      file.pending.push_back(std::move(op));
    }
    disk_.Step();  // the flush, which also makes the new name durable
    file.durable = file.now;
    file.durablyThere = true;
    file.pending.clear();
    disk_.removedUnflushed_.clear();
  }
  void Rename(const std::string& from, const std::string& to) override {
    disk_.Step();
    auto node = disk_.files_.extract(kJournalFolder + from);
    if (node.empty()) throw FileError(FileOperation::Save, FileErrorKind::NotFound, from, "gone");
    node.key() = kJournalFolder + to;
    // A map's insert does not replace an entry, so the old target has to go first.
    disk_.files_.erase(kJournalFolder + to);
    disk_.files_.insert(std::move(node));
    disk_.removedUnflushed_.clear();
  }
  void Remove(const std::string& name) override {
    if (!Exists(name)) return;
    disk_.Step();
    disk_.files_.erase(kJournalFolder + name);
    disk_.removedUnflushed_.clear();  // the folder's flush makes them durable too
  }
  // Gone at once; a power loss before the folder's next flush may bring it back.
  void RemoveWithoutFlush(const std::string& name) override {
    const auto found = disk_.files_.find(kJournalFolder + name);
    if (found == disk_.files_.end()) return;
    disk_.Step();
    // The node takes its durable bytes along; a power loss needs them to bring the file back.
    auto node = disk_.files_.extract(found);
    disk_.removedUnflushed_.insert_or_assign(node.key(), std::move(node.mapped()));
  }
  std::vector<Listed> List() override {
    std::vector<Listed> out;
    for (const std::string& name : disk_.JournalNames()) out.push_back({name, 0});
    return out;
  }
  std::filesystem::path PathOf(const std::string& name) const override {
    return kJournalFolder + name;
  }

private:
  SimulatedDisk& disk_;
};

void SimulatedDisk::Apply(Bytes& bytes, const Op& op) {
  if (op.resize) {
    bytes.resize(static_cast<std::size_t>(op.size));
    return;
  }
  const std::size_t end = static_cast<std::size_t>(op.offset) + op.bytes.size();
  // A write beyond the end fills the gap with zeros, which is what a lost earlier piece leaves
  // behind.
  if (bytes.size() < end) bytes.resize(end);
  std::copy(op.bytes.begin(), op.bytes.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
}

void SimulatedDisk::Put(const std::string& path, const Bytes& bytes) {
  files_[path] = File{bytes, true, {}, bytes};
}

Bytes SimulatedDisk::Get(const std::string& path) const { return files_.at(path).now; }
bool SimulatedDisk::Has(const std::string& path) const { return files_.count(path) > 0; }

FileOpener SimulatedDisk::Opener() {
  return [this](const std::filesystem::path& path, OpenMode) -> std::unique_ptr<FileHandle> {
    const std::string key = PathText(path);
    if (!files_.count(key))
      throw FileError(FileOperation::Open, FileErrorKind::NotFound, path, "no such file");
    return std::make_unique<SimulatedHandle>(*this, key);
  };
}

std::shared_ptr<JournalStore> SimulatedDisk::Journal() {
  return std::make_shared<SimulatedJournal>(*this);
}

std::vector<std::string> SimulatedDisk::JournalNames() const {
  std::vector<std::string> names;
  for (const auto& [path, file] : files_)
    if (path.rfind(kJournalFolder, 0) == 0) names.push_back(path.substr(kJournalFolder.size()));
  return names;
}

void SimulatedDisk::Step() {
  // Once crashed, later steps throw too and are not counted, so code that runs while the exception
  // is handled cannot write on.
  if (crashed_) throw SimulatedCrash{};
  // With crashAt 2, steps 0 and 1 pass and the third call throws; it is counted as well, so steps
  // ends at 3.
  if (steps++ == crashAt) {
    crashed_ = true;
    throw SimulatedCrash{};
  }
}

void SimulatedDisk::Restart() {
  crashed_ = false;
  crashAt = kNever;
  removedUnflushed_.clear();
  for (auto& [path, file] : files_) {
    file.durable = file.now;
    file.durablyThere = true;
    file.pending.clear();
  }
}

void SimulatedDisk::LosePower(std::mt19937& rng) {
  crashed_ = false;
  crashAt = kNever;
  // A removal not yet flushed is kept or undone, each its own way.
  for (auto& [path, file] : removedUnflushed_)
    if (file.durablyThere && std::bernoulli_distribution(0.5)(rng)) {
      file.now = file.durable;
      file.pending.clear();
      files_.insert_or_assign(path, std::move(file));
    }
  removedUnflushed_.clear();
  for (auto it = files_.begin(); it != files_.end();) {
    File& file = it->second;
    Bytes bytes = file.durable;
    bool kept = false;
    for (const Op& op : file.pending) {
      // Each op has its own toss, and those kept are applied in order. If a truncation and the
      // second full piece are kept but the first piece is lost, the file is 512 zeros followed by
      // that second piece.
      if (std::bernoulli_distribution(0.5)(rng)) {
        Apply(bytes, op);
        kept = true;
      }
    }
    // A name that no flush made durable survives only when at least one of its ops was kept.
    if (!file.durablyThere && !kept) {
      it = files_.erase(it);
      continue;
    }
    // What survived is now both the durable and the visible state, with nothing pending.
    file = File{bytes, true, {}, bytes};
    ++it;
  }
}

}  // namespace dravik::test
