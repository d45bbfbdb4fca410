#pragma once

#include <QString>

namespace dravik {

// Whether the folder exists and its entries can be listed.
bool CanReadFolder(const QString& folder);

// Where a folder text leads when it is assigned: the folder itself if it can
// be read, else its nearest readable ancestor, else the user's home folder;
// "" when not even that can be read. A relative text (such as "C:\" on a
// POSIX system) names no folder. The result uses the platform's separators.
QString AvailableFolder(const QString& folder);

}  // namespace dravik
