#pragma once

#include <QAbstractProxyModel>
#include <vector>

#include "catalogue/mission_filter.h"

namespace dravik {

class MissionTableModel;

// The rows of a MissionTableModel that the filter shows, in the order of the
// sorted column. A new filter or order is one reset of this model: the
// views re-read it whole instead of following thousands of moved rows.
class MissionTableProxy : public QAbstractProxyModel {
  Q_OBJECT

public:
  explicit MissionTableProxy(MissionTableModel& source, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
  // Stable; "Name" and "Description" ignore letter case.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  void SetFilter(const MissionFilter& filter);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder Order() const { return order_; }
  int SourceRow(int row) const { return visible_[static_cast<std::size_t>(row)]; }
  // The proxy row of a source row; -1 when it is not shown.
  int RowOf(int sourceRow) const { return shownAt_[static_cast<std::size_t>(sourceRow)]; }

private:
  void SourceReset();
  void SourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
  void Resort();
  void Refilter();  // within a reset of this model
  void Reorder();   // the rows that pass, in the order: within a reset

  MissionTableModel& source_;
  PreparedFilter filter_;
  int sortColumn_ = -1;  // directory order
  Qt::SortOrder order_ = Qt::AscendingOrder;
  std::vector<int> sorted_;   // every source row, in the sort order
  std::vector<int> visible_;  // proxy row -> source row
  std::vector<int> shownAt_;  // source row -> proxy row, or -1
  std::vector<char> passes_;  // source row -> whether the filter shows it
};

}  // namespace dravik
