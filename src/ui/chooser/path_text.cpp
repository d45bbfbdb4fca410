/*
 * Splits, joins and tests folder texts by their characters alone, without looking at the disk.
 */
#include "ui/chooser/path_text.h"

#include <cmath>

namespace dravik {

QChar FolderSeparator() {
#ifdef Q_OS_WIN
  return QLatin1Char('\\');
#else
  return QLatin1Char('/');
#endif
}

bool StoresValue(const QString& value, QChar required) { return value.contains(required); }

bool IsOpenableText(const QString& text, QChar separator) {
  return text.contains(QLatin1Char('.')) && text.contains(separator);
}

PathParts SplitAtLastSeparator(const QString& text, QChar separator) {
  const qsizetype count = text.lastIndexOf(separator) + 1;
  return {text.left(count), text.mid(count)};
}

QString JoinFolderAndName(const QString& folder, const QString& name, QChar separator) {
  if (folder.endsWith(separator)) {
    return folder + name;
  }
  return folder + separator + name;
}

}  // namespace dravik
