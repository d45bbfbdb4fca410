#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/file_pieces.h"
#include "formats/archive_file.h"

namespace dravik {

// The ending of a file that WriteWhole has not finished.
inline constexpr std::string_view kPartEnding = ".part";

// The folder of small files in which switches are written down before they
// are made, and kept afterwards for undo. The system's own implementation
// keeps them in the user's state folder; tests put their own behind the same
// seam to end a batch at any write. Every method throws FileError on failure.
class JournalStore {
public:
  virtual ~JournalStore() = default;

  struct Listed {
    std::string name;
    std::int64_t age = 0;  // larger is newer; only compared with each other
  };

  // At most limit bytes of the file, or nothing when there is nothing at the
  // name. Never follows a link and never waits: anything at the name that is
  // not a regular file (a folder, a link, a pipe) throws FileError of kind
  // IsFolder or NotRegularFile, on every system alike.
  virtual std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                        std::size_t limit = SIZE_MAX) = 0;
  // True when anything is at the name, a dangling link included.
  virtual bool Exists(const std::string& name) = 0;
  // Creates or replaces the file with bytes and makes it durable before returning.
  virtual void Write(const std::string& name, std::span<const std::uint8_t> bytes) = 0;
  // Renames from to to, replacing to, durably.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Writes the file so that its name only ever holds all of bytes: under the
  // name with kPartEnding first, made durable, then renamed over it. One
  // cut short (the program killed while writing it) is only ever a part.
  virtual void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string part = name + std::string(kPartEnding);
    Write(part, bytes);
    Rename(part, name);
  }
  // The same for a file given in pieces. A store that can write them where
  // they go does, without making the file whole in memory first.
  virtual void WriteWholeInPieces(const std::string& name, const FilePieces& pieces) {
    WriteWhole(name, Gathered(pieces));
  }
  // Removes the file durably; one that is already gone is fine.
  virtual void Remove(const std::string& name) = 0;
  // Removes the file, its removal made durable by the next durable change
  // in the same place; until then a power loss may bring the file back.
  // Only for files whose return does no harm, and where a flush of their
  // own would be one more in every batch.
  virtual void RemoveWithoutFlush(const std::string& name) { Remove(name); }
  virtual std::vector<Listed> List() = 0;
  // The names of the regular files whose names end in ending; cheaper than
  // List where the system can tell without looking at each file.
  virtual std::vector<std::string> Names(std::string_view ending) {
    std::vector<std::string> names;
    for (const Listed& listed : List())
      if (listed.name.size() >= ending.size() &&
          listed.name.compare(listed.name.size() - ending.size(), ending.size(), ending) == 0)
        names.push_back(listed.name);
    return names;
  }
  // The names of the regular files whose names begin with start.
  virtual std::vector<std::string> Starting(std::string_view start) {
    std::vector<std::string> names;
    for (const Listed& listed : List())
      if (listed.name.compare(0, start.size(), start) == 0) names.push_back(listed.name);
    return names;
  }
  // While held, and for the thread that holds it, Names and Starting may
  // answer from one listing of the folder, taken again after each change made
  // through this store: for a batch under its archive's lock, which asks both
  // and whose own records no other program changes meanwhile. False where
  // the store lists every time (then there is nothing to release).
  virtual bool HoldListings() { return false; }
  virtual void ReleaseListings() {}
  // Where the file lives, for messages.
  virtual std::filesystem::path PathOf(const std::string& name) const = 0;
  // Why the record at name must not be trusted, when it must not: written
  // by, or writable by, an account that cannot write the archive it serves.
  virtual std::optional<std::string> Distrust(const std::string& /*name*/) { return std::nullopt; }
};

// A store's listings held for as long as this lives (see HoldListings).
class HeldListings {
public:
  explicit HeldListings(JournalStore& store) : store_(store), held_(store.HoldListings()) {}
  ~HeldListings() {
    if (held_) store_.ReleaseListings();
  }
  HeldListings(const HeldListings&) = delete;
  HeldListings& operator=(const HeldListings&) = delete;

private:
  JournalStore& store_;
  bool held_;
};

// The program's folder in the user's state folder: %LOCALAPPDATA%\Dravik on
// Windows, $XDG_STATE_HOME/dravik (by default ~/.local/state/dravik)
// elsewhere. Empty when the environment names no such folder.
std::filesystem::path DefaultJournalFolder();

// The system's files in folder, which is made when the first file is written.
// With serves (an archive beside which the folder keeps its records), each
// new file takes the archive's group and no wider permissions than it, and
// Distrust compares each record's owner and permissions with the archive's.
std::shared_ptr<JournalStore> OpenJournalFolder(std::filesystem::path folder,
                                                std::filesystem::path serves = {});

// The store both front ends share: the default folder, found once.
std::shared_ptr<JournalStore> UserJournal();

}  // namespace dravik
