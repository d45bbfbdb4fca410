/*
 * Turns a path from the command line or a dropped file into a queued OpenArchive call on the
 * window. Both sources pass through FullNativePath and end in OpenSoon. Waiting for the window to
 * be shown and handling drops are done by event filters that are children of the window, so they
 * are destroyed with it.
 */
#include "ui/main/desktop_open.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "ui/main/form1.h"
#include "ui/queued_command.h"

namespace dravik {

namespace {

// A relative path is resolved against the current directory at the time of the call.
QString FullNativePath(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The scan shows its messages over the window and pumps events; it must not
// run inside the event that asked for it (a drop holds the file manager
// until it returns), so it runs from the event loop, as every command does.
void OpenSoon(Form1& window, const QString& path) {
  QueueCommand(window, [&window, path] { window.OpenArchive(path); });
}

// Waits for one Show event, queues the opening and removes itself. It uses deleteLater because it
// is still running its own eventFilter, and returns false so that the window handles the event as
// usual.
class OpenOnShow : public QObject {
public:
  OpenOnShow(Form1& window, QString path)
      : QObject(&window), window_(window), path_(std::move(path)) {
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      OpenSoon(window_, path_);
      deleteLater();
    }
    return false;
  }

private:
  Form1& window_;
  QString path_;
};

class ArchiveDrops : public QObject {
public:
  explicit ArchiveDrops(Form1& window) : QObject(&window), window_(window) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
        auto* drag = static_cast<QDropEvent*>(event);
        if (Wanted(*drag))
          drag->acceptProposedAction();
        else
          drag->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Tested again because the window may have been disabled since the drag entered.
        if (!Wanted(*drop)) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        // The path is taken out now, as the mime data need not outlive the event.
        OpenSoon(window_, DroppedArchive(*drop->mimeData()));
        return true;
      }
      default: return false;
    }
  }

private:
  bool Wanted(const QDropEvent& event) const {
    return window_.isEnabled() && event.mimeData() && !DroppedArchive(*event.mimeData()).isEmpty();
  }

  Form1& window_;
};

}  // namespace

QString ArchiveArgument(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments[1].isEmpty()) return {};
  return FullNativePath(arguments[1]);
}

void OpenOnceShown(Form1& window, const QString& path) {
  if (path.isEmpty()) return;
  if (window.isVisible())
    OpenSoon(window, path);
  else
    new OpenOnShow(window, path);
}

QString DroppedArchive(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  // Two files at once, or a web link, give "".
  if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
  const QString path = urls.first().toLocalFile();
  if (!path.endsWith(QLatin1String(".pff"), Qt::CaseInsensitive)) return {};
  return FullNativePath(path);
}

void AcceptArchiveDrops(Form1& window) {
  window.setAcceptDrops(true);
  window.installEventFilter(new ArchiveDrops(window));
}

}  // namespace dravik
