#pragma once

#include <QRect>
#include <QWidget>

namespace dravik {

// Window layouts are designed in twips (1/1440 inch); Qt places widgets in
// device-independent pixels at the screen's logical DPI.
inline int TwipsToPixels(const QWidget& widget, int twips) {
  return (twips * widget.logicalDpiX() + 720) / 1440;
}

inline QRect TwipsRect(const QWidget& widget, int left, int top, int width, int height) {
  return {TwipsToPixels(widget, left), TwipsToPixels(widget, top), TwipsToPixels(widget, width),
          TwipsToPixels(widget, height)};
}

}  // namespace dravik
