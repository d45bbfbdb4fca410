/*
 * Posts commands to the event loop and lets one run at a time per top-level window. Both queueing
 * functions post a lambda that looks up the window when it runs, checks it against a shared list
 * of busy windows and holds a mark there while the command runs. For a busy or disabled window,
 * one function drops the command and the other posts it again.
 */
#include "ui/queued_command.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace dravik {

namespace {

constexpr int kAfterRunningRetryMs = 10;

// The windows whose command runs now. Few at a time: the main window's, and
// the chooser's that it waits on.
std::vector<const QWidget*>& Running() {
  static std::vector<const QWidget*> windows;
  return windows;
}

class RunningMark {
public:
  explicit RunningMark(const QWidget* window) : window_(window) { Running().push_back(window); }
  ~RunningMark() {
    auto& running = Running();
    // One entry goes, found by value: the constructor put it in, and copies are deleted. The
    // pointer is compared, never followed, so the mark can outlast a window that its command
    // deleted.
    running.erase(std::find(running.begin(), running.end(), window_));
  }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

private:
  const QWidget* window_;
};

}  // namespace

bool CommandRunning(const QWidget& widget) {
  const auto& running = Running();
  return std::find(running.begin(), running.end(), widget.window()) != running.end();
}

void QueueCommand(QWidget& from, std::function<void()> command) {
  QMetaObject::invokeMethod(
      &from,
      [from = QPointer<QWidget>(&from), command = std::move(command)] {
        if (!from) return;
        const QPointer<QWidget> window = from->window();
        if (CommandRunning(*window) || !window->isEnabled()) return;
        const RunningMark mark(window);
        command();
      },
      Qt::QueuedConnection);
}

void QueueCommandAfterRunning(QWidget& from, std::function<void()> command) {
  QMetaObject::invokeMethod(
      &from,
      [from = QPointer<QWidget>(&from), command = std::move(command)]() mutable {
        if (!from) return;
        const QPointer<QWidget> window = from->window();
        if (CommandRunning(*window) || !window->isEnabled()) {
          // Looked at again shortly: the command before it is still running.
          QTimer::singleShot(kAfterRunningRetryMs, from,
                             [from, command] { QueueCommandAfterRunning(*from, command); });
          return;
        }
        const RunningMark mark(window);
        command();
      },
      Qt::QueuedConnection);
}

}  // namespace dravik
