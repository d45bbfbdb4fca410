/*
 * Turns a path from the command line or from a drop into a queued call of the window's opener.
 * Both routes end in OpenSoon, which lets the current event finish before the archive opens. Event
 * filters parented to the window do the watching, so they are destroyed along with it. An empty
 * path means there is nothing to open.
 */
#include "ui/desktop_open.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "ui/queued_command.h"

namespace dravik {

namespace {

QString FullNativePath(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The scan shows its messages over the window and pumps events; it must not
// run inside the event that asked for it (a drop holds the file manager
// until it returns), so it runs from the event loop, as every command does.
void OpenSoon(QWidget& window, const QString& path, const ArchiveOpener& open) {
  // Both captures are copies, since the caller's path and opener may be gone when the command
  // runs.
  QueueCommand(window, [open, path] { open(path); });
}

class OpenOnShow : public QObject {
public:
  OpenOnShow(QWidget& window, QString path, ArchiveOpener open)
      : QObject(&window), window_(window), path_(std::move(path)), open_(std::move(open)) {
    window.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) {
      OpenSoon(window_, path_, open_);
      // One showing is enough; deletion is deferred because this object's own method is still
      // running.
      deleteLater();
    }
    return false;
  }

private:
  QWidget& window_;
  QString path_;
  ArchiveOpener open_;
};

class ArchiveDrops : public QObject {
public:
  ArchiveDrops(QWidget& window, ArchiveOpener open)
      : QObject(&window), window_(window), open_(std::move(open)) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (Wanted(*drag))
          drag->acceptProposedAction();
        else
          drag->ignore();
        // True even for a refusal, so the window's own handlers don't see the drag.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!Wanted(*drop)) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        OpenSoon(window_, DroppedArchive(*drop->mimeData()), open_);
        return true;
      }
      default: return false;
    }
  }

private:
  bool Wanted(const QDropEvent& event) const {
    // Asked again at the drop, so a window disabled during the drag still refuses it.
    return window_.isEnabled() && event.mimeData() && !DroppedArchive(*event.mimeData()).isEmpty();
  }

  QWidget& window_;
  ArchiveOpener open_;
};

}  // namespace

QString ArchiveArgument(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments[1].isEmpty()) return {};
  return FullNativePath(arguments[1]);
}

void OpenOnceShown(QWidget& window, const QString& path, ArchiveOpener open) {
  if (path.isEmpty()) return;
  // A window already visible may get no further Show event, and the filter would wait in vain.
  if (window.isVisible())
    OpenSoon(window, path, open);
  else
    new OpenOnShow(window, path, std::move(open));
}

QString DroppedArchive(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  // Two .pff files dropped together give "", not the first of them.
  if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
  const QString path = urls.first().toLocalFile();
  if (!path.endsWith(QLatin1String(".pff"), Qt::CaseInsensitive)) return {};
  return FullNativePath(path);
}

void AcceptArchiveDrops(QWidget& window, ArchiveOpener open) {
  window.setAcceptDrops(true);
  window.installEventFilter(new ArchiveDrops(window, std::move(open)));
}

}  // namespace dravik
