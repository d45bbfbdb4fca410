#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>

#include "user_input.h"

namespace dravik {
class QelCD;
}

namespace dravik::test {

// Plays the user while a command runs its own event loops: answers the
// chooser window as told, in order, and dismisses every message box with its
// OK button, keeping the texts in `watcher`.
class UserAtTheKeyboard : public QObject {
public:
  explicit UserAtTheKeyboard(QelCD& chooser);

  // The next chooser window gets this path typed into its path box, then Enter.
  void WillChoose(const QString& path) { answers_.push_back(path); }
  // The next chooser window is closed with "Cancel".
  void WillCancel() { answers_.push_back(QString()); }

  MessageWatcher watcher;

private:
  void Look();

  QelCD& chooser_;
  std::deque<QString> answers_;
  QTimer timer_;
  int idleChooserTicks_ = 0;
};

}  // namespace dravik::test
