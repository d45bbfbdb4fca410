// The journal folder's own behaviour: whole writes, and the listings a batch
// holds, which must never hide a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/journal_store.h"
#include "support/pff_builder.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A whole write leaves the whole file under its name and nothing else, over
// a file already there as onto a new name.
TEST(JournalFolder, AWholeWriteLeavesOnlyTheWholeFileUnderItsName) {
  test::TempDir dir;
  const auto journal = OpenJournalFolder(dir.Path() / "state");
  const std::vector<std::uint8_t> first(100000, 0x11), second(10, 0x22);
  journal->WriteWhole("a.pending", first);
  EXPECT_EQ(journal->Read("a.pending"), first);
  journal->WriteWhole("a.pending", second);
  EXPECT_EQ(journal->Read("a.pending"), second);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path() / "state"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.pending"});
}

// Held, the listings see every change made through the store at once, and
// every other change once the hold ends; another thread always sees them.
TEST(JournalFolder, HeldListingsMissNoChange) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / "state";
  const auto journal = OpenJournalFolder(folder);
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  journal->Write("k.step-0000000001", bytes);
  journal->Write("k.pending", bytes);
  {
    const HeldListings held(*journal);
    EXPECT_TRUE(Has(journal->Starting("k.step-"), "k.step-0000000001"));
    EXPECT_TRUE(Has(journal->Names(".pending"), "k.pending"));
    // Each kind of change through the store, each seen by the next listing.
    journal->Write("k.step-0000000002", bytes);
    EXPECT_TRUE(Has(journal->Starting("k.step-"), "k.step-0000000002"));
    journal->WriteWhole("m.pending", bytes);
    EXPECT_TRUE(Has(journal->Names(".pending"), "m.pending"));
    journal->Rename("k.step-0000000002", "k.step-0000000003");
    const auto renamed = journal->Starting("k.step-");
    EXPECT_TRUE(Has(renamed, "k.step-0000000003"));
    EXPECT_FALSE(Has(renamed, "k.step-0000000002"));
    journal->Remove("k.pending");
    EXPECT_FALSE(Has(journal->Names(".pending"), "k.pending"));
    journal->RemoveWithoutFlush("k.step-0000000001");
    EXPECT_FALSE(Has(journal->Starting("k.step-"), "k.step-0000000001"));
    // A file made behind the store's back: another thread lists it now.
    test::WriteBytes(folder / "k.step-0000000009", {9});
    std::vector<std::string> elsewhere;
    std::thread([&] { elsewhere = journal->Starting("k.step-"); }).join();
    EXPECT_TRUE(Has(elsewhere, "k.step-0000000009"));
    // Only regular files, held or not.
    fs::create_directory(folder / "k.step-0000000010");
    std::thread([&] { elsewhere = journal->Starting("k.step-"); }).join();
    EXPECT_FALSE(Has(elsewhere, "k.step-0000000010"));
  }
  // Once the hold ends, this thread lists it too, and so does its next hold.
  EXPECT_TRUE(Has(journal->Starting("k.step-"), "k.step-0000000009"));
  EXPECT_FALSE(Has(journal->Starting("k.step-"), "k.step-0000000010"));
  test::WriteBytes(folder / "k.step-0000000011", {11});
  const HeldListings again(*journal);
  EXPECT_TRUE(Has(journal->Starting("k.step-"), "k.step-0000000011"));
}

}  // namespace
}  // namespace dravik
