/*
 * Filters and sorts the source's rows through tables of row numbers, without copying a row. Resort
 * puts every source row into sorted_, Refilter notes in passes_ which ones the filter shows, and
 * Reorder joins the two into visible_ and its inverse shownAt_. Reorder reads both earlier
 * results, so it comes last. A new filter keeps sorted_, a new order can keep passes_, and a reset
 * of the source rebuilds everything.
 */
#include "ui/browser/mission_table_proxy.h"

#include <algorithm>
#include <numeric>

#include "ui/browser/mission_table_model.h"

namespace dravik {

MissionTableProxy::MissionTableProxy(MissionTableModel& source, QObject* parent)
    : QAbstractProxyModel(parent), source_(source) {
  QAbstractProxyModel::setSourceModel(&source);
  // This reset opens together with the source's, so views let go of their rows before the source
  // drops its own; until SourceReset runs, visible_ still holds the old row numbers.
  connect(&source, &QAbstractItemModel::modelAboutToBeReset, this,
          &MissionTableProxy::beginResetModel);
  connect(&source, &QAbstractItemModel::modelReset, this, &MissionTableProxy::SourceReset);
  connect(&source, &QAbstractItemModel::dataChanged, this, &MissionTableProxy::SourceChanged);
  // The source may hold rows already, and no signal will come for those.
  SourceReset();
}

QModelIndex MissionTableProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
    return {};
  // Row and column identify a cell of a flat table, so the index carries no pointer.
  return createIndex(row, column);
}

QModelIndex MissionTableProxy::parent(const QModelIndex&) const { return {}; }

int MissionTableProxy::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int MissionTableProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : MissionTableModel::ColumnCount;
}

QModelIndex MissionTableProxy::mapToSource(const QModelIndex& proxyIndex) const {
  // An index of another model is refused, since its row number would pick an unrelated entry of
  // visible_.
  if (!proxyIndex.isValid() || proxyIndex.model() != this) return {};
  return source_.index(SourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex MissionTableProxy::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid()) return {};
  // A source row that the filter hides has no place here and maps to an invalid index.
  const int row = RowOf(sourceIndex.row());
  return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

void MissionTableProxy::sort(int column, Qt::SortOrder order) {
  beginResetModel();
  sortColumn_ = column;
  order_ = order;
  // Comes before either branch below, as both read sorted_. passes_ is kept by source row, not by
  // position, so a new order leaves it valid.
  Resort();
  // A new order shows the same rows: the filter's answers stand.
  if (passes_.size() == source_.Rows().size())
    Reorder();
  else
    Refilter();
  endResetModel();
}

void MissionTableProxy::SetFilter(const MissionFilter& filter) {
  beginResetModel();
  filter_ = PrepareFilter(filter);
  // No Resort is needed: sorted_ holds the hidden rows too, already in order.
  Refilter();
  endResetModel();
}

void MissionTableProxy::SourceReset() {
  // Begun when the source's reset began (or, the first time, not at all).
  Resort();
  Refilter();
  endResetModel();
}

void MissionTableProxy::SourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
  // A state that the filter or the order looks at moves rows: show them anew.
  const bool moves =
      filter_.state != StateShown::All || (sortColumn_ == MissionTableModel::OnColumn &&
                                           topLeft.column() <= MissionTableModel::OnColumn);
  if (moves) {
    beginResetModel();
    if (sortColumn_ == MissionTableModel::OnColumn) Resort();
    Refilter();
    endResetModel();
    return;
  }
  // Without rows there is no first or last index to announce.
  if (visible_.empty()) return;
  // Views repaint only what they show: one change over every shown row.
  emit dataChanged(index(0, topLeft.column()), index(rowCount() - 1, bottomRight.column()));
}

void MissionTableProxy::Resort() {
  const std::vector<BrowserRow>& rows = source_.Rows();
  sorted_.resize(rows.size());
  // Each sort starts from directory order, so rows with equal keys stay in that order whatever was
  // sorted before.
  std::iota(sorted_.begin(), sorted_.end(), 0);
  if (sortColumn_ < 0) return;
  // Descending swaps the operands instead of reversing the result, which keeps ties in directory
  // order both ways. With keys A, B, A in rows 0, 1, 2, ascending gives 0, 2, 1 and descending
  // gives 1, 0, 2.
  const auto by = [&](auto key) {
    if (order_ == Qt::AscendingOrder) {
      std::stable_sort(sorted_.begin(), sorted_.end(),
                       [&](int a, int b) { return key(rows[a]) < key(rows[b]); });
    } else {
      std::stable_sort(sorted_.begin(), sorted_.end(),
                       [&](int a, int b) { return key(rows[b]) < key(rows[a]); });
    }
  };
  // The keys must exist before the sort copies views of them; MakeNameOrder folds the texts itself
  // if need be.
  if (sortColumn_ == MissionTableModel::NameColumn) source_.MakeNameOrder();
  if (sortColumn_ == MissionTableModel::DescriptionColumn) source_.FoldTexts();
  // Texts sort beside their rows' numbers, in one array of small entries (as
  // small as a string_view): no lookup of a row per comparison.
  struct Keyed {
    const char* text;
    // With 8-byte pointers, a 32-bit size and the row number fill 16 bytes together with the
    // pointer.
    std::uint32_t size;
    int row;
    std::string_view Text() const { return {text, size}; }
  };
  const auto byText = [&](auto key) {
    std::vector<Keyed> keyed(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string_view text = key(rows[i]);
      keyed[i] = {text.data(), static_cast<std::uint32_t>(text.size()), static_cast<int>(i)};
    }
    if (order_ == Qt::AscendingOrder)
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const Keyed& a, const Keyed& b) { return a.Text() < b.Text(); });
    else
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const Keyed& a, const Keyed& b) { return b.Text() < a.Text(); });
    for (std::size_t i = 0; i < keyed.size(); ++i) sorted_[i] = keyed[i].row;
  };
  switch (sortColumn_) {
    // False sorts before true, so the negation puts enabled missions first in ascending order.
    case MissionTableModel::OnColumn: by([](const BrowserRow& r) { return !r.enabled; }); break;
    case MissionTableModel::NameColumn:
      byText([](const BrowserRow& r) { return r.nameOrder; });
      break;
    // The digits compare as text, so "12" comes before "3".
    case MissionTableModel::TypesColumn:
      by([](const BrowserRow& r) -> std::string_view { return r.entry.typeDigits; });
      break;
    case MissionTableModel::DescriptionColumn:
      byText([](const BrowserRow& r) { return r.foldedDescription; });
      break;
    default: break;
  }
}

void MissionTableProxy::Refilter() {
  // Has to come before Keys() is read, as the folded texts are empty views until then. Without a
  // search the folding is put off.
  if (!filter_.foldedSearch.empty()) source_.FoldTexts();
  const std::vector<BrowserRow>& rows = source_.Rows();
  passes_.resize(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) passes_[row] = IsShown(rows[row].Keys(), filter_);
  Reorder();
}

// With sorted_ 2, 0, 1 and only row 1 failing the filter, visible_ becomes 2, 0 and shownAt_
// becomes 1, -1, 0.
void MissionTableProxy::Reorder() {
  visible_.clear();
  shownAt_.assign(passes_.size(), -1);
  for (const int row : sorted_) {
    if (!passes_[static_cast<std::size_t>(row)]) continue;
    shownAt_[static_cast<std::size_t>(row)] = static_cast<int>(visible_.size());
    visible_.push_back(row);
  }
}

}  // namespace dravik
