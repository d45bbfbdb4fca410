/*
 * Chooses one font for a window's captions by testing installed faces against the controls that
 * must hold them. FormFont walks the face list, skips faces that HasFace rejects and puts each
 * remaining one to the caller's captionsFit, which can be built from the CaptionFits overloads.
 * Lookups compare the font Qt resolved with the name asked for, because a request for a missing
 * face still yields a font. The controls need their text and geometry before they are measured.
 */
#include "ui/form_font.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace dravik {

namespace {

// Below this a caption is no longer readable; the search stops there.
constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kPointStep = 0.25;

bool Names(const QFontInfo& info, const QString& face) {
  const QString family = info.family();
  return family.compare(face, Qt::CaseInsensitive) == 0 ||
         (family + QLatin1Char(' ') + info.styleName()).compare(face, Qt::CaseInsensitive) == 0;
}

// The right edge of the caption's ink when it starts at x = 0.
qreal InkRight(const QFont& font, const QString& text) {
  return QFontMetricsF(font).boundingRect(text).right();
}

}  // namespace

QStringList FormFaces() {
#ifdef Q_OS_WIN
  return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
          QStringLiteral("Arial Narrow")};
#else
  return {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
          QStringLiteral("Nimbus Sans Narrow")};
#endif
}

QFont FaceFont(const QString& face, qreal points) {
  QFont font(face);
  font.setPointSizeF(points);
  if (Names(QFontInfo(font), face)) return font;
  // "DejaVu Sans Condensed" is retried as family "DejaVu Sans" with style "Condensed". A face
  // without a space has nothing to split and goes straight to the substitute.
  const qsizetype space = face.lastIndexOf(QLatin1Char(' '));
  if (space > 0) {
    QFont styled(face.left(space));
    styled.setStyleName(face.mid(space + 1));
    styled.setPointSizeF(points);
    if (Names(QFontInfo(styled), face)) return styled;
  }
  return font;  // a substitute
}

bool HasFace(const QString& face) {
  // The font database answers with a substitute for a face it lacks.
  return Names(QFontInfo(FaceFont(face, kFormPointSize)), face);
}

QFont FixedPitchFont(qreal points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(points);
  // Checks the resolved font, since the requested one may have been replaced by a proportional
  // face. If no candidate passes either, the system's answer is returned as it is.
  if (QFontInfo(font).fixedPitch()) return font;
  for (const char* face : {"DejaVu Sans Mono", "Liberation Mono", "Courier New"}) {
    QFont other(QString::fromLatin1(face));
    other.setPointSizeF(points);
    if (QFontInfo(other).fixedPitch()) return other;
  }
  return font;
}

QFont FormFont(const std::function<bool(const QFont&)>& captionsFit, const QStringList& faces) {
  QString fallback;
  for (const QString& face : faces) {
    if (!HasFace(face)) continue;
    const QFont font = FaceFont(face, kFormPointSize);
    if (captionsFit(font)) return font;
    // Only the first installed face is kept for shrinking, but the later ones are still tried at
    // full size, so a later face that fits at 8 points wins over a smaller first one.
    if (fallback.isEmpty()) fallback = face;
  }
  const auto inFallback = [&fallback](qreal points) {
    if (!fallback.isEmpty()) return FaceFont(fallback, points);
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    return font;
  };
  // One smaller size for the whole window rather than a smaller caption here and there.
  qreal points = kFormPointSize;
  while (points > kSmallestPointSize && !captionsFit(inFallback(points))) points -= kPointStep;
  // Sizes from 8.0 down to 6.25 are tested in quarter points; 6.0 is returned without asking
  // captionsFit.
  return inFallback(points);
}

void UseOpenersFont(QWidget& shown, const QWidget* opener) {
  if (opener) shown.setFont(opener->window()->font());
}

bool CaptionFits(const QCheckBox& box, const QFont& font) {
  QStyleOptionButton option;
  option.initFrom(&box);
  const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  // The text may run past the style's contents area up to the box's own right edge.
  return contents.left() + InkRight(font, box.text()) <= box.width();
}

bool CaptionFits(const QPushButton& button, const QFont& font) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QFontMetricsF metrics(font);
  const QRectF ink = metrics.boundingRect(button.text());
  // Width is held to the style's contents area, height to the whole button.
  return ink.width() <= contents.width() && metrics.height() <= button.height();
}

}  // namespace dravik
