#pragma once

#include <QChar>
#include <QRect>
#include <QString>

// Text rules of the chooser that need no widgets. The separator is a
// parameter so both the Windows and the POSIX form can be checked anywhere.
namespace dravik {

// "\" on Windows, "/" elsewhere: the separator of the folder texts we show,
// store and hand over.
QChar FolderSeparator();

// A property setter keeps a value only when it holds its required character.
bool StoresValue(const QString& value, QChar required);

// What "Open" accepts: a text with a dot and a separator somewhere in it.
bool IsOpenableText(const QString& text, QChar separator);

struct PathParts {
  QString folder;  // up to and including the last separator
  QString name;    // everything after it, possibly ""
};

// Splits at the last separator; without one the folder part is "".
PathParts SplitAtLastSeparator(const QString& text, QChar separator);

// The folder, one separator unless the folder already ends with one, the name.
QString JoinFolderAndName(const QString& folder, const QString& name, QChar separator);

}  // namespace dravik
