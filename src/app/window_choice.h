#pragma once

#include <QString>
#include <QStringList>

namespace dravik {

// Which window the program starts with: --browser or --classic, else the one
// used last; ARCHIVE, when given, opens in it once it is shown, else the
// archive opened last (in either window) when it still exists.
void ShowStartWindow(const QStringList& arguments);

// Shows the browser, or the main window, on the archive (if any), and
// remembers it as the one to start with.
void ShowBrowser(const QString& archivePath);
void ShowClassic(const QString& archivePath);

}  // namespace dravik
