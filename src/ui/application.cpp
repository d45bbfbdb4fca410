/*
 * Sets the name on QCoreApplication, whose setter is static.
 */
#include "ui/application.h"

#include <QCoreApplication>

namespace dravik {

void NameApplication() { QCoreApplication::setApplicationName(QStringLiteral("Qel Talmo's Dravik")); }

}  // namespace dravik
