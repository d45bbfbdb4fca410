#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <vector>

namespace dravik {

// The lines of one mission list box. Lines are only ever appended, in batches,
// so a big archive fills the view without a relayout per line.
class MissionListModel : public QAbstractListModel {
  Q_OBJECT

public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // With uniform item sizes the view measures one row only; the model answers
  // for it with the width of the longest line, so every line can be scrolled to.
  void SetCellSize(int charWidth, int lineHeight);

  void Clear();
  void Append(std::vector<QString>& lines);  // takes the lines, leaves the vector empty
  const QString& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }

private:
  std::vector<QString> lines_;
  qsizetype longest_ = 0;
  int charWidth_ = 8;
  int lineHeight_ = 16;
};

}  // namespace dravik
