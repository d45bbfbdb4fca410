// Every caption of both windows is drawn whole inside its control, in one
// face at one size per window. ctest runs the CaptionFit suite at 100%, 125%
// and 150% scale (--expect-scale, see ui_test_main.cpp), as on a desktop
// scaled by that much.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "ui/chooser/chooser_settings.h"
#include "ui/chooser/qel_cdw.h"
#include "ui/form_font.h"
#include "ui/main/form1.h"
#include "ui/main/form_controls.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace dravik {
namespace test {
extern double expectedScale;  // ui_test_main.cpp
}
namespace {

// The face a window should get on this machine: the first listed one it has.
QString FirstFacePresent() {
  // The order of FormFaces() is the order of preference. When none is installed the result is
  // empty, which CheckOneFont takes as its sign to expect a smaller size.
  for (const QString& face : FormFaces())
    if (HasFace(face)) return face;
  return {};
}

// Where the caption's glyphs land, in the control's coordinates.
QRectF InkAt(const QWidget& control, const QString& text, QPointF origin) {
  // boundingRect() is measured from the text's origin on the baseline, and glyphs may reach left
  // of it, so the rectangle is moved to where the caption starts. Callers use only left and right,
  // which is why they pass 0 for y. Passing the control gives metrics for its own resolution.
  return QFontMetricsF(control.font(), &control).boundingRect(text).translated(origin);
}

void ExpectWholeInside(const QWidget& control, const QRectF& ink, qreal leftLimit) {
  EXPECT_GE(ink.left(), leftLimit) << "the caption runs into what stands left of it";
  EXPECT_LE(ink.right(), control.width()) << "the caption is cut at the control's right edge";
}

void CheckCaption(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  const QRect contents = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  // QRect::right() is the last pixel inside, so one more is the first free one: an indicator 13
  // wide at 0 has right() 12, and the ink may start at 13.
  ExpectWholeInside(box, InkAt(box, box.text(), QPointF(contents.left(), 0)),
                    indicator.right() + 1);
  EXPECT_LE(QFontMetricsF(box.font(), &box).height(), box.height());
}

void CheckCaption(const FormButton& button) {
  // Inside the bevel, on two lines where the button is tall enough.
  const qreal bevel = 2;
  const QRectF room = QRectF(button.rect()).adjusted(bevel, bevel, -bevel, -bevel);
  // Wraps the caption to the room's width. A single word that is too long makes the result wider
  // than the room, and too many lines make it higher, so both sizes are checked.
  const QRectF needed = QFontMetricsF(button.font(), &button)
                            .boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, button.text());
  EXPECT_LE(needed.width(), room.width());
  EXPECT_LE(needed.height(), room.height());
}

void CheckCaption(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  const QRect contents =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QRectF ink = QFontMetricsF(button.font(), &button).boundingRect(button.text());
  EXPECT_LE(ink.width(), contents.width());
}

void CheckCaption(const FormFrame& frame) {
  const QRect title = frame.TitleRect();
  ExpectWholeInside(frame, InkAt(frame, frame.title(), QPointF(title.left(), 0)), 0);
}

// One face at one size for the window; the lists in a fixed pitch face of that size.
void CheckOneFont(const QWidget& window) {
  const QFont font = window.font();
  const QString face = FirstFacePresent();
  if (!face.isEmpty()) {
    EXPECT_EQ(font, FaceFont(face, kFormPointSize));
    EXPECT_EQ(font.pointSizeF(), kFormPointSize);
  } else {
    // With no listed face the window falls back to another face, and the only thing to hold it to
    // is a size below the design's.
    EXPECT_LT(font.pointSizeF(), kFormPointSize) << "no listed face here, yet no smaller size";
  }
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    // The design's controls, not the parts Qt builds them of.
    const QString name = control->objectName();
    if (control->isWindow() || name.isEmpty() || name.startsWith("qt_")) continue;
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(control->font().pointSizeF(), font.pointSizeF());
    if (qobject_cast<const MissionListView*>(control))
      EXPECT_TRUE(QFontInfo(control->font()).fixedPitch());
    else
      EXPECT_EQ(control->font(), font);
  }
}

TEST(CaptionFit, EveryCaptionOfBothWindowsIsDrawnWholeInOneFontPerWindow) {
  QTemporaryDir settings;
  ASSERT_TRUE(settings.isValid());
  // Comes before the form is created, so that the chooser opened from it works on the temporary
  // file.
  SetChooserSettingsFile(settings.filePath("QelOpen.ini"));
  Form1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Qt must have taken the scale the run is for.
  ASSERT_DOUBLE_EQ(form.devicePixelRatioF(), test::expectedScale)
      << "not running at the scale this run is for";

  CheckOneFont(form);
  int checked = 0;
  for (const FormButton* button : form.findChildren<FormButton*>()) {
    SCOPED_TRACE(button->text().toStdString());
    CheckCaption(*button);
    ++checked;
  }
  for (const QCheckBox* box : form.findChildren<QCheckBox*>()) {
    SCOPED_TRACE(box->text().toStdString());
    CheckCaption(*box);
    ++checked;
  }
  for (const FormFrame* frame : form.findChildren<FormFrame*>()) {
    SCOPED_TRACE(frame->title().toStdString());
    CheckCaption(*frame);
    ++checked;
  }
  // 26 captions in all. Without the count, a search that found no controls would let the loops
  // above pass with nothing checked.
  EXPECT_EQ(checked, 11 + 9 + 6);  // buttons, type boxes, frames

  bool sawChooser = false;
  QTimer look;
  // ShowOpen() does not return until the chooser is closed, so the chooser has to be examined from
  // a timer that fires in the meantime. Each tick returns early until the window is visible, and
  // sawChooser keeps the checks to a single run.
  QObject::connect(&look, &QTimer::timeout, [&] {
    QelCDw* chooser = form.CD().ActiveWindow();
    if (!chooser || !chooser->isVisible() || sawChooser) return;
    sawChooser = true;
    CheckOneFont(*chooser);
    EXPECT_EQ(chooser->font(), form.font()) << "the same face fits both windows";
    for (const char* name : {"Command1", "Command2"}) {
      SCOPED_TRACE(name);
      CheckCaption(*chooser->findChild<QPushButton*>(name));
    }
    // Ends the wait in ShowOpen(); without it the test would hang.
    chooser->close();
  });
  look.start(5);
  form.CD().SetFilter("*.pff");
  form.CD().ShowOpen();
  // Catches a ShowOpen() that came back before any tick saw the window, in which case none of the
  // chooser's checks ran.
  EXPECT_TRUE(sawChooser);
}

TEST(FormFont, OneFaceAtTheDesignSizeOrOneSmallerSizeForTheWholeWindow) {
  const QString present = FirstFacePresent();
  ASSERT_FALSE(present.isEmpty()) << "this machine lacks every face the windows are set in";
  const QString missing = "No Such Face Anywhere";
  const QString appFace = QApplication::font().family();
  // A second face that is present, for the case where the first is turned down.
  const QString otherFace = QFontInfo(FixedPitchFont(kFormPointSize)).family();
  // Stands in for measuring real captions: a font fits when its size is at most the given one, so
  // upTo(7.25) refuses 8 and accepts 7.25.
  const auto upTo = [](qreal points) {
    return [points](const QFont& font) { return font.pointSizeF() <= points; };
  };
  struct Case {
    const char* title;
    QStringList faces;
    std::function<bool(const QFont&)> fits;
    QString face;
    qreal points;
  };
  // Faces are tried at 8 points first, and only when none fits does the size shrink, with the
  // first face found. upTo(0) never accepts, so the search ends at its lower limit of 6.
  const Case cases[] = {
      {"the first face there is fits", {missing, present}, upTo(8), present, 8},
      {"a face that does not fit is passed over",
       {present, otherFace},
       [&](const QFont& f) { return f.family() != FaceFont(present, 8).family(); },
       otherFace,
       8},
      {"no face fits: the first found, smaller", {missing, present}, upTo(7.25), present, 7.25},
      {"no face at all: the application's, smaller", {missing}, upTo(7), appFace, 7},
      {"nothing fits: the smallest readable size", {present}, upTo(0), present, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QFont font = FormFont(c.fits, c.faces);
    // Compared with what FaceFont makes of the face, not with the listed name, since the resulting
    // font has a family and a style name of its own.
    EXPECT_EQ(font.family(), FaceFont(c.face, c.points).family());
    EXPECT_EQ(font.styleName(), FaceFont(c.face, c.points).styleName());
    EXPECT_EQ(font.pointSizeF(), c.points);
  }
}

}  // namespace
}  // namespace dravik
