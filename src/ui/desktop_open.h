#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace dravik {

// How a window opens an archive: as its own "Open" does, given the full path.
using ArchiveOpener = std::function<void(const QString& path)>;

// Opening an archive from the desktop: a file manager's "Open with" starts
// the program with the archive's path, and a file can be dropped on the
// window. Either way the archive opens as one picked in the chooser does.

// The archive named on the command line (`arguments` as
// QCoreApplication::arguments() gives them, the program first) as a full
// path in the platform's separators, or "" when none is named.
QString ArchiveArgument(const QStringList& arguments);

// Opens `path` (if any) with `open` from the event loop once `window` has been shown.
void OpenOnceShown(QWidget& window, const QString& path, ArchiveOpener open);

// The archive a drop carries: one local file whose name ends in ".pff", in
// any letter case, as a full path in the platform's separators; "" for
// anything else.
QString DroppedArchive(const QMimeData& data);

// Makes `window` open a .pff file dropped anywhere on it, and refuse every
// other drop, and every drop while it takes no commands (it is disabled).
void AcceptArchiveDrops(QWidget& window, ArchiveOpener open);

}  // namespace dravik
