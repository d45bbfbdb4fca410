// The program's colours: tooltips readable in any palette, and the dark
// palette for a system set to dark readable throughout.
#include "ui/colour_scheme.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// Checks by contrast ratio that MakeToolTipsReadable brings poor tooltip colours up to 4.5 to 1
// and leaves good text alone, and that the text roles of DarkPalette can be read on their
// backgrounds.
TEST(ColourScheme, TooltipsReadAtLeastFourAndAHalfToOneAndKeepReadableColours) {
  struct Case {
    QColor text;
    QColor base;
    // Whether the text colour must come through unchanged.
    bool kept;
  };
  const Case cases[] = {
      {QColor(0xAE, 0xAE, 0xAE), Qt::white, false},  // Wine's grey on white
      {QColor(0xAE, 0xAE, 0xAE), QColor(0xFF, 0xFF, 0xE1), false},
      {QColor(0x60, 0x60, 0x60), QColor(0x20, 0x20, 0x20), false},  // grey on near black
      {Qt::black, QColor(0xFF, 0xFF, 0xE1), true},
      {QColor(0x33, 0x33, 0x33), Qt::white, true},
  };
  for (const Case& c : cases) {
    QPalette palette;
    // Set without a group, a colour goes to all groups, so Active and Inactive both start from the
    // case's pair.
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::ToolTipBase, c.base);
    MakeToolTipsReadable(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      EXPECT_GE(ContrastRatio(palette.color(group, QPalette::ToolTipText),
                              palette.color(group, QPalette::ToolTipBase)),
                4.5)
          << c.text.name().toStdString() << " on " << c.base.name().toStdString();
      // Checks both directions: readable text must stay, and unreadable text must itself change,
      // not just its background.
      EXPECT_EQ(palette.color(group, QPalette::ToolTipText) == c.text, c.kept);
    }
  }
  // Fixed values for ContrastRatio itself, which the loop above relies on: black on white is (1 +
  // 0.05) / (0 + 0.05) = 21, the largest ratio possible.
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(0xAE, 0xAE, 0xAE), Qt::white), 2.22, 0.01);
}

TEST(ColourScheme, TheDarkPaletteIsDarkAndEveryTextOnItsBackgroundReads) {
  const QPalette dark = DarkPalette();
  EXPECT_LT(dark.color(QPalette::Window).lightness(), 80);
  // Text appears twice because views with alternating rows draw it on both backgrounds.
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
      {QPalette::WindowText, QPalette::Window},   {QPalette::Text, QPalette::Base},
      {QPalette::Text, QPalette::AlternateBase},  {QPalette::ButtonText, QPalette::Button},
      {QPalette::ToolTipText, QPalette::ToolTipBase},
      {QPalette::HighlightedText, QPalette::Highlight}};
  for (const auto& [text, background] : pairs)
    EXPECT_GE(ContrastRatio(dark.color(text), dark.color(background)), 4.5) << text;
}

}  // namespace
}  // namespace dravik
