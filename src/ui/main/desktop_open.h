#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace dravik {

class Form1;

// Opening an archive from the desktop: a file manager's "Open with" starts
// the program with the archive's path, and a file can be dropped on the
// window. Either way the archive opens as one picked in the chooser does.

// The archive named on the command line (`arguments` as
// QCoreApplication::arguments() gives them, the program first) as a full
// path in the platform's separators, or "" when none is named.
QString ArchiveArgument(const QStringList& arguments);

// Opens `path` (if any) in `window` once the window has been shown.
void OpenOnceShown(Form1& window, const QString& path);

// The archive a drop carries: one local file whose name ends in ".pff", in
// any letter case, as a full path in the platform's separators; "" for
// anything else.
QString DroppedArchive(const QMimeData& data);

// Makes `window` open a .pff file dropped anywhere on it, and refuse every
// other drop, and every drop while it takes no commands.
void AcceptArchiveDrops(Form1& window);

}  // namespace dravik
