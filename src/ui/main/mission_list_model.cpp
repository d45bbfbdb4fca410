/*
 * Feeds a list view from a vector of strings that grows only at its end, tracking the longest line
 * so that one size hint fits all rows. Clear resets the whole model, while Append announces just
 * the new rows; both return early when nothing would change.
 */
#include "ui/main/mission_list_model.h"
#include <QSize>

#include <algorithm>
#include <iterator>

namespace dravik {

int MissionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant MissionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Line(index.row());
  // With the default cell size, a longest line of 40 characters gives 40 * 8 + 8 = 328 pixels.
  if (role == Qt::SizeHintRole)
    return QSize(static_cast<int>(longest_) * charWidth_ + 8, lineHeight_);
  return {};
}

void MissionListModel::SetCellSize(int charWidth, int lineHeight) {
  charWidth_ = charWidth;
  lineHeight_ = lineHeight;
}

void MissionListModel::Clear() {
  if (lines_.empty()) return;
  beginResetModel();
  lines_.clear();
  longest_ = 0;
  endResetModel();
}

void MissionListModel::Append(std::vector<QString>& lines) {
  if (lines.empty()) return;
  const int first = rowCount();
  const qsizetype before = longest_;
  for (const QString& line : lines) longest_ = std::max(longest_, line.size());
  // longest_ is already raised here, so a view that asks for a size during the insertion gets the
  // new width. The last row is inclusive: 3 lines added to 10 rows are rows 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  endInsertRows();
  lines.clear();
  // Every row shares the size hint, so a longer line changes them all.
  if (longest_ != before && first > 0)
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::SizeHintRole});
}

}  // namespace dravik
