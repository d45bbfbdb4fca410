#include "ui/type_ahead.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

#include "ui/queued_command.h"

namespace dravik {

namespace {

// Another key given this soon after a command began finds it running: look again.
constexpr int kRetryMs = 10;

}  // namespace

TypeAhead::TypeAhead(QWidget& window) : QObject(&window), window_(window) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &TypeAhead::GiveNext);
  qApp->installEventFilter(this);
}

TypeAhead::~TypeAhead() { qApp->removeEventFilter(this); }

bool TypeAhead::OfThisWindow(QObject* watched) const {
  if (auto* window = qobject_cast<QWindow*>(watched))
    return window == window_.windowHandle();
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget && widget->window() == &window_;
}

bool TypeAhead::Ready() const { return window_.isEnabled() && !CommandRunning(window_); }

bool TypeAhead::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (giving_ || (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
                  type != QEvent::ShortcutOverride))
    return false;
  // Kept while the window takes no input, and behind keys kept before them.
  if ((Ready() && keys_.empty()) || !OfThisWindow(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (type == QEvent::ShortcutOverride) {
    // Taken by the window for now: no shortcut runs before the keys ahead of it.
    key->accept();
    return true;
  }
  keys_.push_back({type, key->key(), key->modifiers(), key->text(), key->isAutoRepeat()});
  retry_.start();
  return true;
}

void TypeAhead::GiveNext() {
  if (keys_.empty()) return;
  if (!Ready()) {
    retry_.start();
    return;
  }
  // One press at a time, with the releases after it: a press may start a
  // command, which the next one waits for.
  bool pressed = false;
  while (!keys_.empty() && Ready() && !(pressed && keys_.front().type == QEvent::KeyPress)) {
    const Key key = keys_.front();
    keys_.pop_front();
    pressed = pressed || key.type == QEvent::KeyPress;
    Give(key);
  }
  if (!keys_.empty()) retry_.start();
}

// As the keyboard would have given it: to a shortcut of the window that
// takes it, else to the widget with the focus.
void TypeAhead::Give(const Key& key) {
  giving_ = true;
  bool taken = false;
  if (key.type == QEvent::KeyPress) {
    const QKeySequence typed(QKeyCombination(key.modifiers & ~Qt::KeypadModifier,
                                             static_cast<Qt::Key>(key.key)));
    for (QShortcut* shortcut : window_.findChildren<QShortcut*>()) {
      if (!shortcut->isEnabled() || shortcut->key().matches(typed) != QKeySequence::ExactMatch)
        continue;
      emit shortcut->activated();
      taken = true;
      break;
    }
  }
  if (!taken) {
    QWidget* to = window_.focusWidget() ? window_.focusWidget() : &window_;
    QKeyEvent event(key.type, key.key, key.modifiers, key.text, key.autoRepeat);
    QCoreApplication::sendEvent(to, &event);
  }
  giving_ = false;
}

}  // namespace dravik
