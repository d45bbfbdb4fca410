#pragma once

#include <QFont>
#include <QStringList>
#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;

namespace dravik {

// The size every caption of the layouts was drawn at.
inline constexpr qreal kFormPointSize = 8.0;

// The faces a window's captions are set in, best first: on Windows the face
// the layouts' sizes were made for, elsewhere condensed sans faces whose
// captions fit the same sizes.
QStringList FormFaces();

// A face by its full name at a size. Font databases name some faces by
// family alone ("DejaVu Sans Condensed") and others by a family and a style
// that join to that name ("DejaVu Sans", "Condensed"); either is found.
QFont FaceFont(const QString& face, qreal points);

// Whether this machine has the face itself, not a substitute for it.
bool HasFace(const QString& face);

// A fixed pitch font at a size: the system's, or the first fixed pitch face
// found where the system names one that is missing.
QFont FixedPitchFont(qreal points);

// The one font for every control of a window. `captionsFit` tells whether
// all of the window's captions fit their controls in a font. The result is
// the first face of `faces` that this machine has and in which the captions
// fit at kFormPointSize; when there is none, the first face found (or the
// application's face) at the largest smaller size at which they fit.
QFont FormFont(const std::function<bool(const QFont&)>& captionsFit,
               const QStringList& faces = FormFaces());

// A window that another opens (a message, a menu, a file dialog) in the face
// and size of the window that opened it: a window takes no font from its
// parent by itself, and would show the toolkit's larger default face.
void UseOpenersFont(QWidget& shown, const QWidget* opener);

// Whether a control's caption, set in `font`, is drawn whole inside the
// control where its style puts it. Measured by the glyphs' ink: a caption
// may use the last pixels that its final letter's spacing would take.
bool CaptionFits(const QCheckBox& box, const QFont& font);
bool CaptionFits(const QPushButton& button, const QFont& font);  // on one line

}  // namespace dravik
