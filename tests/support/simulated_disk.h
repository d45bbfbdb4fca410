#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/journal_store.h"
#include "formats/archive_file.h"
#include "support/pff_builder.h"

namespace dravik::test {

// Thrown from inside a write or a flush to end the "process" there.
struct SimulatedCrash {};

// An in-memory disk under both the archive and the journal, that remembers
// which writes have been flushed, so that a test can end the process, or cut
// the power, at any write or flush and see what a restart would find.
class SimulatedDisk {
public:
  static constexpr int kNever = -1;

  // Ends the process at the crashAt-th write or flush (from 0), before it
  // happens; kNever runs to the end. steps counts them.
  int crashAt = kNever;
  int steps = 0;
  // The disk is full: every write to the journal fails with no space left.
  bool journalFull = false;

  void Put(const std::string& path, const Bytes& bytes);
  Bytes Get(const std::string& path) const;  // as a reader would see it now
  bool Has(const std::string& path) const;

  FileOpener Opener();
  std::shared_ptr<JournalStore> Journal();
  std::vector<std::string> JournalNames() const;

  // After the process ended: the system still has every write it was given.
  void Restart();
  // After a power loss: each file keeps only some of the writes made since
  // its last flush, in their order, chosen by rng.
  void LosePower(std::mt19937& rng);

  // Counts a write or flush; throws SimulatedCrash at the chosen one.
  void Step();

private:
  struct Op {
    bool resize = false;  // else a write
    std::uint64_t offset = 0;
    Bytes bytes;             // for a write
    std::uint64_t size = 0;  // for a resize
  };
  struct File {
    Bytes durable;
    bool durablyThere = false;
    std::vector<Op> pending;  // since the last flush
    Bytes now;                // durable with every pending op applied
  };
  static void Apply(Bytes& bytes, const Op& op);
  friend class SimulatedHandle;
  friend class SimulatedJournal;

  bool crashed_ = false;
  std::map<std::string, File> files_;
  // Journal files removed since the journal folder's last flush.
  std::map<std::string, File> removedUnflushed_;
};

}  // namespace dravik::test
