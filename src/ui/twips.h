#pragma once

#include <QRect>
#include <QtGlobal>

namespace dravik {

// Window layouts are designed in twips, 1440 to the inch; Qt places widgets
// in device-independent pixels at the screen's logical DPI.
int TwipsToPixels(int twips, qreal dotsPerInch);

// Converts the edges rather than the sizes, so controls that touch in the
// design still touch after rounding.
QRect TwipsToPixels(int left, int top, int width, int height, qreal dpiX, qreal dpiY);

}  // namespace dravik
