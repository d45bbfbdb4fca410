/*
 * Scales design units to pixels, rounding to the nearest.
 */
#include "ui/twips.h"

#include <cmath>

namespace dravik {

int TwipsToPixels(int twips, qreal dotsPerInch) {
  return static_cast<int>(std::lround(static_cast<double>(twips) * dotsPerInch / 1440.0));
}

// At 96 dpi, left 100 and width 100 give edges 7 and 13, so 6 pixels wide, though 100 alone rounds
// to 7.
QRect TwipsToPixels(int left, int top, int width, int height, qreal dpiX, qreal dpiY) {
  const int x = TwipsToPixels(left, dpiX);
  const int y = TwipsToPixels(top, dpiY);
  const int right = TwipsToPixels(left + width, dpiX);
  const int bottom = TwipsToPixels(top + height, dpiY);
  return QRect(x, y, right - x, bottom - y);
}

}  // namespace dravik
