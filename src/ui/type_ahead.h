#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

class QWidget;

namespace dravik {

// Keys typed at a window while it takes no input (its command scans, switches
// or waits for another program, with the window disabled) are kept, not
// dropped, and given to the window in their order once it takes input again:
// each after the command the one before it started has ended. Mouse clicks on
// the disabled window are dropped, as ever.
class TypeAhead : public QObject {
public:
  explicit TypeAhead(QWidget& window);
  ~TypeAhead() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Key {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool autoRepeat;
  };

  bool OfThisWindow(QObject* watched) const;
  // The window takes input and runs no command.
  bool Ready() const;
  void GiveNext();
  void Give(const Key& key);

  QWidget& window_;
  std::deque<Key> keys_;
  QTimer retry_;
  bool giving_ = false;
};

}  // namespace dravik
