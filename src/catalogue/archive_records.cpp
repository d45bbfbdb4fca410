#include "catalogue/archive_records.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "catalogue/switch_record.h"

namespace dravik {

namespace {

namespace fs = std::filesystem;

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Where nothing can be written, the message names both places and what moves the second.
[[noreturn]] void ThrowNowhere(const FileError& besideFailure, const FileError& userFailure,
                               const fs::path& folder) {
  const FileFailure& user = userFailure.Failure();
#ifdef _WIN32
  const char* variable = "%LOCALAPPDATA%";
#else
  const char* variable = "XDG_STATE_HOME";
#endif
  throw FileError(user.operation, user.kind, user.path,
                  user.systemReason + "; nor can this account write the archive's folder " +
                      PathText(folder) + " (" + besideFailure.Failure().systemReason +
                      "): let it write that folder, or set " + variable +
                      " to a folder it can write");
}

class ArchiveRecordStore final : public JournalStore {
public:
  ArchiveRecordStore(const fs::path& archive, const FileIdentity& identity,
                     std::shared_ptr<JournalStore> beside, std::shared_ptr<JournalStore> user)
      : folder_(archive.parent_path()),
        prefix_(BesideRecordName(archive, "")),
        beside_(std::move(beside)),
        user_(std::move(user)) {
    if (identity.known) {
      const std::string pending = PendingRecordName(identity);
      base_ = pending.substr(0, pending.size() - kPendingEnding.size());
    }
  }

  std::optional<std::vector<std::uint8_t>> Read(const std::string& name,
                                                std::size_t limit) override {
    if (const auto own = Own(name)) {
      if (auto bytes = beside_->Read(*own, limit)) return bytes;
      return user_ ? user_->Read(name, limit) : std::nullopt;
    }
    if (IsBeside(name)) return beside_->Read(name, limit);
    return user_ ? user_->Read(name, limit) : std::nullopt;
  }

  bool Exists(const std::string& name) override {
    if (const auto own = Own(name)) return beside_->Exists(*own) || (user_ && user_->Exists(name));
    if (IsBeside(name)) return beside_->Exists(name);
    return user_ && user_->Exists(name);
  }

  void Write(const std::string& name, std::span<const std::uint8_t> bytes) override {
    Put(name, bytes, &JournalStore::Write);
  }

  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override {
    Put(name, bytes, &JournalStore::WriteWhole);
  }

  void WriteWholeInPieces(const std::string& name, const FilePieces& pieces) override {
    Put(name, pieces, &JournalStore::WriteWholeInPieces);
  }

  void Rename(const std::string& from, const std::string& to) override {
    JournalStore& place = Holder(from);
    place.Rename(Within(place, from), Within(place, to));
  }

  void Remove(const std::string& name) override { Drop(name, &JournalStore::Remove); }

  void RemoveWithoutFlush(const std::string& name) override {
    Drop(name, &JournalStore::RemoveWithoutFlush);
  }

  // The state folder's alone: its undo records of every archive are what is pruned.
  std::vector<Listed> List() override { return user_ ? user_->List() : std::vector<Listed>{}; }

  std::vector<std::string> Names(std::string_view ending) override {
    std::vector<std::string> names = user_ ? user_->Names(ending) : std::vector<std::string>{};
    // Other archives' records beside this one, which may be this file's from
    // before it was moved; its own stand under its own name.
    for (std::string& name : beside_->Names(ending))
      if (IsBeside(name) && !StartsWith(name, prefix_)) names.push_back(std::move(name));
    return names;
  }

  // This archive's own names, beside it and in the state folder, under the
  // names made from its identity.
  std::vector<std::string> Starting(std::string_view start) override {
    std::vector<std::string> names = user_ ? user_->Starting(start) : std::vector<std::string>{};
    if (const auto own = Own(std::string(start))) {
      for (const std::string& name : beside_->Starting(*own)) {
        std::string mine = base_ + name.substr(prefix_.size());
        if (std::find(names.begin(), names.end(), mine) == names.end())
          names.push_back(std::move(mine));
      }
    } else if (IsBeside(std::string(start))) {
      return beside_->Starting(start);
    }
    return names;
  }

  bool HoldListings() override {
    if (holds_++ == 0) {
      besideHeld_ = beside_->HoldListings();
      userHeld_ = user_ && user_->HoldListings();
    }
    return true;
  }

  void ReleaseListings() override {
    if (--holds_ > 0) return;
    if (besideHeld_) beside_->ReleaseListings();
    if (userHeld_) user_->ReleaseListings();
    besideHeld_ = userHeld_ = false;
  }

  fs::path PathOf(const std::string& name) const override {
    if (const auto own = Own(name)) {
      // Where it is; where it would be written when it is nowhere yet.
      if (!beside_->Exists(*own) && user_ && user_->Exists(name)) return user_->PathOf(name);
      return beside_->PathOf(*own);
    }
    if (IsBeside(name) || !user_) return beside_->PathOf(name);
    return user_->PathOf(name);
  }

  std::optional<std::string> Distrust(const std::string& name) override {
    if (const auto own = Own(name)) {
      if (beside_->Exists(*own)) return beside_->Distrust(*own);
      return user_ ? user_->Distrust(name) : std::nullopt;
    }
    return Place(name).Distrust(name);
  }

private:
  // Removes the record in a way of the places' own: in both places for this
  // archive's, an earlier version's record in the state folder too; only
  // where it is, so that a folder this account cannot change is never asked.
  void Drop(const std::string& name, void (JournalStore::*way)(const std::string&)) {
    if (const auto own = Own(name)) {
      if (beside_->Exists(*own)) ((*beside_).*way)(*own);
      if (user_ && user_->Exists(name)) ((*user_).*way)(name);
      return;
    }
    (Place(name).*way)(name);
  }

  // Writes through the store's own way: beside the archive where its folder
  // takes the record, else in the state folder; the same bytes to both,
  // whole or in pieces.
  template <typename Bytes>
  void Put(const std::string& name, std::type_identity_t<Bytes> bytes,
           void (JournalStore::*way)(const std::string&, Bytes)) {
    const auto own = Own(name);
    if (!own) return (Place(name).*way)(Within(Place(name), name), bytes);
    try {
      ((*beside_).*way)(*own, bytes);
      return;
    } catch (const FileError& beside) {
      const FileErrorKind kind = beside.Failure().kind;
      // Only a folder that takes no new files sends the record elsewhere.
      if (kind != FileErrorKind::AccessDenied && kind != FileErrorKind::ReadOnly) throw;
      try {
        if (!user_) throw FileError(FileOperation::OpenForWriting, FileErrorKind::NotFound, "",
                                    "neither XDG_STATE_HOME nor HOME names a folder");
        ((*user_).*way)(name, bytes);
      } catch (const FileError& user) {
        ThrowNowhere(beside, user, folder_);
      }
    }
  }

  // This archive's own record names, as they stand beside it.
  std::optional<std::string> Own(const std::string& name) const {
    if (base_.empty() || !StartsWith(name, base_)) return std::nullopt;
    return prefix_ + name.substr(base_.size());
  }
  static bool IsBeside(const std::string& name) { return !name.empty() && name[0] == '.'; }
  JournalStore& Place(const std::string& name) const {
    return IsBeside(name) || !user_ ? *beside_ : *user_;
  }
  // The place that holds the file at name now.
  JournalStore& Holder(const std::string& name) const {
    if (const auto own = Own(name))
      return beside_->Exists(*own) || !user_ || !user_->Exists(name) ? *beside_ : *user_;
    return Place(name);
  }
  // What name is called in place.
  std::string Within(const JournalStore& place, const std::string& name) const {
    if (&place != beside_.get()) return name;
    const auto own = Own(name);
    return own ? *own : name;
  }

  fs::path folder_;
  std::string prefix_;
  std::string base_;
  std::shared_ptr<JournalStore> beside_;
  std::shared_ptr<JournalStore> user_;
  int holds_ = 0;  // HoldListings of this store, which holds both places' on the first
  bool besideHeld_ = false, userHeld_ = false;
};

}  // namespace

std::string BesideRecordName(const fs::path& archive, std::string_view ending) {
  // A dot hides it on POSIX systems; ".dravik" keeps ".pff" from its end.
  return "." + PathText(archive.filename()) + ".dravik" + std::string(ending);
}

std::shared_ptr<JournalStore> ArchiveRecords(const fs::path& archive,
                                             const FileIdentity& identity) {
  std::error_code error;
  fs::path full = fs::absolute(archive, error);
  if (error) full = archive;
  const fs::path user = DefaultJournalFolder();
  return std::make_shared<ArchiveRecordStore>(
      full, identity, OpenJournalFolder(full.parent_path(), full),
      user.empty() ? nullptr : UserJournal());
}

}  // namespace dravik
