#pragma once

#include <QScrollArea>

class QLabel;

namespace dravik {

struct BrowserRow;

// The pane beside the table: everything about the current mission.
class MissionDetails : public QScrollArea {
  Q_OBJECT

public:
  explicit MissionDetails(QWidget* parent = nullptr);

  // Nothing shows an empty pane.
  void Show(const BrowserRow* row);

private:
  void Say(QLabel& value, const QString& text);

  QLabel* name_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* types_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* place_ = nullptr;
};

}  // namespace dravik
