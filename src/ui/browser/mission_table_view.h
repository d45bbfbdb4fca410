#pragma once

#include <QTableView>

namespace dravik {

// The browser's table: Space and Enter are commands of the window here, not
// the view's own selection and editing keys; Home and End go to the first
// and the last row, as in any list of files.
class MissionTableView : public QTableView {
  Q_OBJECT

public:
  explicit MissionTableView(QWidget* parent = nullptr);

  // The proxy row at the top of the visible part; -1 for an empty table.
  int TopRow() const;
  // Said in the table's place while it has no rows; "" for nothing.
  void SetEmptyText(const QString& text);
  QString EmptyText() const { return emptyText_; }
  // A column that takes a third of what a wider table gains (the last column
  // the rest), and gives it back when narrower, down to minimum.
  void ShareWidthWith(int column, int minimum);

signals:
  void SpacePressed();
  void RowEntered();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QString emptyText_;
  int sharedColumn_ = -1;
  int sharedMinimum_ = 0;
};

}  // namespace dravik
