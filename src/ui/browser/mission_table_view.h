#pragma once

#include <QTableView>

namespace dravik {

// The browser's table: Space and Enter are commands of the window here, not
// the view's own selection and editing keys.
class MissionTableView : public QTableView {
  Q_OBJECT

public:
  explicit MissionTableView(QWidget* parent = nullptr);

  // The proxy row at the top of the visible part; -1 for an empty table.
  int TopRow() const;

signals:
  void SpacePressed();
  void RowEntered();

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace dravik
