#pragma once

#include <QColor>
#include <QPalette>

namespace dravik {

// The contrast of two colours as the accessibility guidelines measure it,
// from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// Tooltips in the palette's own tooltip colours, their text made black or
// white where it stands out from its background less than 4.5:1 (Wine's
// grey on white).
void MakeToolTipsReadable(QPalette& palette);

// A dark palette, for a system set to dark where Qt leaves its windows light.
QPalette DarkPalette();

// The program's colours at start: on Windows the dark or light choice of the
// system (Qt 6.4 does not follow it by itself), elsewhere the desktop's
// palette; in either, readable tooltips.
void FollowSystemColourScheme();

}  // namespace dravik
