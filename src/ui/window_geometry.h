#pragma once

#include <QFont>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QtGlobal>

namespace dravik {

// Window layouts are designed in twips, 1440 to the inch; Qt places widgets
// in device-independent pixels at the screen's logical DPI.
int TwipsToPixels(int twips, qreal dotsPerInch);

// Converts the edges rather than the sizes, so controls that touch in the
// design still touch after rounding.
QRect TwipsToPixels(int left, int top, int width, int height, qreal dpiX, qreal dpiY);

// The screen a widget is on, or the primary screen before it has one.
const QScreen& ScreenOf(const QWidget& widget);

// Centres a top-level window on the screen by its outer size, frame included
// where the platform already knows the frame.
void CentreOnScreen(QWidget& window, const QScreen& screen);

}  // namespace dravik
