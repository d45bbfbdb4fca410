#include "ui/form_font.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace dravik {

namespace {

// Below this a caption is no longer readable; the search stops there.
constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kPointStep = 0.25;

QFont InFace(const QString& family, qreal points) {
  QFont font(family);
  font.setPointSizeF(points);
  return font;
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

bool HasFace(const QString& family) {
  // The font database answers yes for any family it can substitute.
  return QFontInfo(InFace(family, kFormPointSize)).family().compare(family, Qt::CaseInsensitive) ==
         0;
}

QFont FormFont(const std::function<bool(const QFont&)>& captionsFit, const QStringList& faces) {
  QString fallback;
  for (const QString& face : faces) {
    if (!HasFace(face)) continue;
    const QFont font = InFace(face, kFormPointSize);
    if (captionsFit(font)) return font;
    if (fallback.isEmpty()) fallback = face;
  }
  if (fallback.isEmpty()) fallback = QApplication::font().family();
  // One smaller size for the whole window rather than a smaller caption here and there.
  qreal points = kFormPointSize;
  while (points > kSmallestPointSize && !captionsFit(InFace(fallback, points)))
    points -= kPointStep;
  return InFace(fallback, points);
}

bool CaptionFits(const QCheckBox& box, const QFont& font) {
  QStyleOptionButton option;
  option.initFrom(&box);
  const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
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
  return ink.width() <= contents.width() && metrics.height() <= button.height();
}

bool CaptionFits(const QGroupBox& frame, const QFont& font) {
  QStyleOptionGroupBox option;
  option.initFrom(&frame);
  option.text = frame.title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const QRect label =
      frame.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &frame);
  return label.left() + InkRight(font, frame.title()) <= frame.width();
}

}  // namespace dravik
