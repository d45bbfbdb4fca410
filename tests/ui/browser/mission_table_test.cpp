// The browser's model and its proxy: directory order, the stable sorts, the
// search, and a switch's rows changed in place.
#include <gtest/gtest.h>
#include <QSignalSpy>

#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"

namespace dravik {
namespace {

// Fills a MissionTableModel from a hand-made catalogue, puts a MissionTableProxy on top and checks
// what the user would see. The proxy orders and filters, the model holds the entries and their on
// or off state, and Names() reads the visible rows by mapping each proxy row back to its model
// row. The index given here is the entry's place in the directory: it decides the unsorted order
// and is the key for finding a row again. Sort order and filter stay on the proxy between calls,
// so later steps of a test build on earlier ones.
MissionEntry Entry(std::uint64_t index, std::string name, std::string description,
                   std::string digits = "") {
  return {std::move(name), std::move(digits), static_cast<std::uint32_t>(1000 + index * 256),
          std::move(description), index};
}

class MissionTable : public ::testing::Test {
protected:
  void SetUp() override {
    MissionCatalogue catalogue;
    // Directory order interleaves the two lists.
    catalogue.enabled = {Entry(0, "delta.BMS", "Canyon run", "1"), Entry(2, "Alpha.BMS", "b"),
                         Entry(3, "charlie.BMS", "same", "21"), Entry(5, "alpha.BMS", "A")};
    // Indexes 1 and 4 fill the gaps left by 0, 2, 3 and 5, so the model has to merge the lists by
    // index. Model row and entry index are then the same number, which the tests below rely on.
    catalogue.disabled = {Entry(1, "Bravo.BMS", "same", "9"), Entry(4, "ECHO.BMS", "grand CANYON")};
    model.Reset(catalogue);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int r = 0; r < proxy.rowCount(); ++r)
      names.push_back(model.Row(proxy.SourceRow(r)).entry.name);
    return names;
  }

  // Declared before the proxy, which is constructed on it and has to be destroyed first.
  MissionTableModel model;
  MissionTableProxy proxy{model};
};

TEST_F(MissionTable, ListsBothStatesInDirectoryOrderWithTheirColumns) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(),
            (V{"delta.BMS", "Bravo.BMS", "Alpha.BMS", "charlie.BMS", "ECHO.BMS", "alpha.BMS"}));
  EXPECT_EQ(model.EnabledCount(), 4);
  const QModelIndex bravo = proxy.index(1, MissionTableModel::OnColumn);
  EXPECT_EQ(bravo.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // Row 3 is charlie, the one entry with two digits, so its text joins two type names.
  EXPECT_EQ(proxy.index(3, MissionTableModel::TypesColumn).data().toString(),
            "Cooperative, Deathmatch");
  EXPECT_EQ(proxy.index(4, MissionTableModel::DescriptionColumn).data(Qt::ToolTipRole).toString(),
            "grand CANYON");
  EXPECT_EQ(model.RowOfEntry(4), 4);
  EXPECT_EQ(model.RowOfEntry(9), -1);
  // Asked in any order, with the hint a batch carries along: the same rows.
  for (const std::vector<std::uint64_t>& asked :
       {std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 9, 0, 5, 5, 2, 7, 1}}) {
    // Each list starts with a fresh hint. The last list mixes in absent indexes (9, 7), a repeat
    // (5, 5) and backward jumps, so a hint left by a miss must not spoil the next lookup.
    std::size_t hint = 0;
    for (const std::uint64_t index : asked)
      EXPECT_EQ(model.RowOfEntry(index, hint), model.RowOfEntry(index)) << index;
  }
}

TEST_F(MissionTable, SortsStablyIgnoringCaseAndReversesOnTheSecondOrder) {
  using V = std::vector<std::string>;
  proxy.sort(MissionTableModel::NameColumn, Qt::AscendingOrder);
  // "Alpha" and "alpha" fold alike and keep their directory order.
  EXPECT_EQ(Names(),
            (V{"Alpha.BMS", "alpha.BMS", "Bravo.BMS", "charlie.BMS", "delta.BMS", "ECHO.BMS"}));
  // Descending reverses the names but not the ties: Alpha (2) stays before alpha (5), where
  // reading the ascending list backwards would swap them.
  proxy.sort(MissionTableModel::NameColumn, Qt::DescendingOrder);
  EXPECT_EQ(Names(),
            (V{"ECHO.BMS", "delta.BMS", "charlie.BMS", "Bravo.BMS", "Alpha.BMS", "alpha.BMS"}));
  // Case folded, the keys run A, b, Canyon run, grand CANYON, same, same. Bravo (1) comes before
  // charlie (3) although the previous sort had them the other way round, so ties follow the
  // directory and not the last order shown.
  proxy.sort(MissionTableModel::DescriptionColumn, Qt::AscendingOrder);
  EXPECT_EQ(Names(),
            (V{"alpha.BMS", "Alpha.BMS", "delta.BMS", "ECHO.BMS", "Bravo.BMS", "charlie.BMS"}));
  proxy.sort(MissionTableModel::OnColumn, Qt::AscendingOrder);
  EXPECT_EQ(Names(),
            (V{"delta.BMS", "Alpha.BMS", "charlie.BMS", "alpha.BMS", "Bravo.BMS", "ECHO.BMS"}));
}

// As a file manager sorts names: numbers by value, letters in any case.
TEST(MissionTableOrder, SortsNamesInNaturalOrder) {
  MissionCatalogue catalogue;
  // Compared character by character, MP1158 would come before MP9, and the long number starting
  // with 1 before the run of nines. By value mp142 and MP0142 are equal, and their expected order
  // is that of this array.
  const char* names[] = {"MP1158.BMS", "mp142.BMS", "MP0142.BMS", "MP9.BMS", "MP.BMS",
                         "MP10A.BMS",  "mp10.BMS",  "MP2X.BMS",   "A100000000000000000002.BMS",
                         "A99999999999999999999.BMS"};
  for (std::uint64_t i = 0; i < std::size(names); ++i)
    catalogue.enabled.push_back(Entry(i, names[i], ""));
  MissionTableModel model;
  model.Reset(catalogue);
  MissionTableProxy proxy(model);
  proxy.sort(MissionTableModel::NameColumn, Qt::AscendingOrder);
  std::vector<std::string> sorted;
  for (int r = 0; r < proxy.rowCount(); ++r) sorted.push_back(model.Row(proxy.SourceRow(r)).entry.name);
  EXPECT_EQ(sorted, (std::vector<std::string>{
                        "A99999999999999999999.BMS", "A100000000000000000002.BMS", "MP.BMS",
                        "MP2X.BMS", "MP9.BMS", "mp10.BMS", "MP10A.BMS", "mp142.BMS", "MP0142.BMS",
                        "MP1158.BMS"}));
}

TEST_F(MissionTable, SearchesNamesAndDescriptionsWithinTheOrderAndTheState) {
  using V = std::vector<std::string>;
  MissionFilter filter;
  // No name contains this; it matches the descriptions "Canyon run" and "grand CANYON".
  filter.search = "canyon";
  proxy.SetFilter(filter);
  EXPECT_EQ(Names(), (V{"delta.BMS", "ECHO.BMS"}));
  proxy.sort(MissionTableModel::NameColumn, Qt::DescendingOrder);
  EXPECT_EQ(Names(), (V{"ECHO.BMS", "delta.BMS"}));
  // The search text is still set, so both conditions apply: delta matches it but is enabled and
  // drops out, hence -1 for entry 0 and row 0 for ECHO.
  filter.state = StateShown::Disabled;
  proxy.SetFilter(filter);
  EXPECT_EQ(Names(), (V{"ECHO.BMS"}));
  EXPECT_EQ(proxy.RowOf(0), -1);
  EXPECT_EQ(proxy.RowOf(4), 0);
  // Clears the state as well; with Disabled left in place both enabled alphas would stay hidden.
  filter = {};
  filter.search = "ALPHA.b";
  proxy.SetFilter(filter);
  EXPECT_EQ(Names(), (V{"Alpha.BMS", "alpha.BMS"}));
}

TEST_F(MissionTable, ASwitchChangesItsRowsInPlaceWithoutAReset) {
  proxy.sort(MissionTableModel::NameColumn, Qt::AscendingOrder);
  const auto before = Names();
  // The spies are attached after the sort, so they count only what the switch emits.
  QSignalSpy resets(&proxy, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&proxy, &QAbstractItemModel::dataChanged);
  const SwitchedMission switched[] = {{"Alpha.BMS", SwitchDirection::Disable, 2},
                                      {"Bravo.BMS", SwitchDirection::Enable, 1}};
  model.ApplySwitched(switched);
  EXPECT_EQ(resets.count(), 0);
  // Sorted by name, Alpha is at row 0 and Bravo at row 2, yet the batch is announced with one
  // signal.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(Names(), before);
  EXPECT_FALSE(model.Row(2).enabled);
  EXPECT_TRUE(model.Row(1).enabled);
  EXPECT_EQ(model.EnabledCount(), 4);
  EXPECT_EQ(proxy.index(0, MissionTableModel::OnColumn).data(Qt::CheckStateRole).toInt(),
            Qt::Unchecked);

  // Under "Enabled Only" a disabled row leaves the table.
  MissionFilter filter;
  // Enabled are now 0, 1, 3 and 5: Bravo came in for Alpha.
  filter.state = StateShown::Enabled;
  proxy.SetFilter(filter);
  ASSERT_EQ(proxy.rowCount(), 4);
  const SwitchedMission off[] = {{"delta.BMS", SwitchDirection::Disable, 0}};
  // No second SetFilter call follows: the changed data alone must make the proxy drop delta's row.
  model.ApplySwitched(off);
  EXPECT_EQ(proxy.rowCount(), 3);
  EXPECT_EQ(model.EnabledCount(), 3);
}

TEST_F(MissionTable, TickingTheBoxAsksForASwitchAndChangesNothingItself) {
  QSignalSpy asked(&model, &MissionTableModel::SwitchRequested);
  const QModelIndex bravo = proxy.index(1, MissionTableModel::OnColumn);
  EXPECT_TRUE(proxy.flags(bravo) & Qt::ItemIsUserCheckable);
  // False because the tick is only a request; the box changes once ApplySwitched reports the
  // switch as done.
  EXPECT_FALSE(proxy.setData(bravo, Qt::Checked, Qt::CheckStateRole));
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked.first().first().toInt(), 1);
  EXPECT_FALSE(model.Row(1).enabled);
}

}  // namespace
}  // namespace dravik
