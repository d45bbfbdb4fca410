/*
 * Converts layout measures to pixels and places windows on a screen, using Qt's screen and
 * window-handle data.
 */
#include "ui/window_geometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cmath>

namespace dravik {

int TwipsToPixels(int twips, qreal dotsPerInch) {
  return static_cast<int>(std::lround(static_cast<double>(twips) * dotsPerInch / 1440.0));
}

// At 96 dpi, left 20 and width 20 give edges 1 and 3, so the width is 2, though 20 alone rounds to
// 1.
QRect TwipsToPixels(int left, int top, int width, int height, qreal dpiX, qreal dpiY) {
  const int x = TwipsToPixels(left, dpiX);
  const int y = TwipsToPixels(top, dpiY);
  const int right = TwipsToPixels(left + width, dpiX);
  const int bottom = TwipsToPixels(top + height, dpiY);
  return QRect(x, y, right - x, bottom - y);
}

const QScreen& ScreenOf(const QWidget& widget) {
  const QScreen* screen = widget.screen();
  return screen ? *screen : *QGuiApplication::primaryScreen();
}

void CentreOnScreen(QWidget& window, const QScreen& screen) {
  window.winId();  // a native window knows its frame on Windows even before it is shown
  QSize outer = window.size();
  // Without a handle the frame counts as zero and the bare window size is centred.
  if (const QWindow* handle = window.windowHandle()) {
    const QMargins frame = handle->frameMargins();
    outer += QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  }
  // The screen's own offset counts: on a screen starting at x 1920 and 1920 wide, an 816 wide
  // window goes to 1920 + 552 = 2472.
  const QRect area = screen.geometry();
  // move() places the frame's top-left corner.
  window.move(area.x() + (area.width() - outer.width()) / 2,
              area.y() + (area.height() - outer.height()) / 2);
}

}  // namespace dravik
