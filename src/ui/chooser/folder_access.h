#pragma once

#include <QString>

namespace dravik {

// Whether the folder exists and its entries can be listed.
bool CanReadFolder(const QString& folder);

// The user's home folder. Tests put a folder of their own in its place: the
// HOME variable does not move it on Windows, where the profile folder comes
// from the system. An empty text brings back the real one.
QString HomeFolder();
void OverrideHomeFolder(const QString& folder);

// Where a folder text leads when it is assigned: the folder itself if it can
// be read, else its nearest readable ancestor, else the user's home folder;
// "" when not even that can be read. A relative text (such as "C:\" on a
// POSIX system) names no folder. The result uses the platform's separators.
QString AvailableFolder(const QString& folder);

}  // namespace dravik
