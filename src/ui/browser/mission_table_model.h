#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/archive_scan.h"
#include "catalogue/mission_filter.h"
#include "catalogue/outcomes.h"

namespace dravik {

// One mission of the archive as the browser holds it: the scan's entry, its
// state and the two texts the search and the sorts look at, folded once
// (into the model's one buffer) when first needed.
struct BrowserRow {
  MissionEntry entry;
  bool enabled = true;
  std::string_view foldedName;
  std::string_view foldedDescription;
  // The folded name as a file manager orders names: each run of digits by its
  // value (MP142 before MP1158). Made on the first sort by name.
  std::string_view nameOrder;

  FilterKeys Keys() const { return {entry.typeDigits, enabled, foldedName, foldedDescription}; }
};

// Appends the key by which text sorts in natural order: bytes as they are,
// but each run of digits as a '0', the count of its digits past any leading
// zeros (one byte) and those digits, so that numbers compare by value.
void AppendNaturalOrderKey(std::string_view text, std::string& out);

// Every mission of the last scan, enabled and disabled together, in directory
// order. The rows change only by a bulk reset (a scan) or in place (a switch).
class MissionTableModel : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column { OnColumn, NameColumn, TypesColumn, DescriptionColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Ticking a row's box asks for a switch (SwitchRequested); the row changes
  // only when the switch reports it.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Takes the catalogue's entries (which it leaves empty) in one reset.
  void Reset(MissionCatalogue& catalogue);
  const BrowserRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const std::vector<BrowserRow>& Rows() const { return rows_; }
  // Fills the rows' folded texts, once per reset: opening an archive costs
  // nothing for a search that never comes.
  void FoldTexts();
  // Fills the rows' name orders (after their folded texts), once per reset.
  void MakeNameOrder();
  int EnabledCount() const { return enabled_; }
  // The row of a directory entry; -1 when none lists it.
  int RowOfEntry(std::uint64_t directoryIndex) const;
  // The same for entries asked mostly in directory order, as the rows are:
  // looked for a few rows on from hint, the last one found, before any
  // search. hint starts at 0.
  int RowOfEntry(std::uint64_t directoryIndex, std::size_t& hint) const;
  // Gives the rows a finished switch names their new state, in one change.
  void ApplySwitched(std::span<const SwitchedMission> switched);

  // The type names of a mission, in check-box order, comma-separated.
  static QString TypeNames(std::string_view digits);
  // The row as one sentence: name, state, game types, description.
  static QString RowSentence(const BrowserRow& row);

signals:
  void SwitchRequested(int row);

private:
  std::vector<BrowserRow> rows_;
  std::string foldedText_;  // every row's folded name and description, back to back
  bool folded_ = false;
  std::string nameOrderText_;  // every row's name order, back to back
  bool nameOrdered_ = false;
  int enabled_ = 0;
};

}  // namespace dravik
