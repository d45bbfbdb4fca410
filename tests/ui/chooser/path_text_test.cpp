/*
 * Tests the chooser's path text functions and the twips conversion that sizes its window. The path
 * cases pass the separator as an argument, so Windows and POSIX forms are both checked on either
 * platform; one test alone asks for the platform's own separator. Each test runs a table of cases
 * through free functions and keeps no state between them.
 */
#include "ui/chooser/path_text.h"
#include "ui/window_geometry.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// The folder field includes its closing separator, so folder and name joined give back the text.
// Openable and the two kept flags are separate answers and may differ.
struct OpenCase {
  char separator;
  const char* text;
  bool openable;
  const char* folder;
  const char* name;
  bool folderKept;  // by the FilePath rule
  bool nameKept;    // by the FileName rule
};

// The split at the last separator and the setter rules that follow it, for
// the Windows and the POSIX separator alike.
TEST(PathText, OpenTextSplitsAtTheLastSeparatorAndTheSettersJudgeTheParts) {
  // A text is openable when it holds the separator and a dot, wherever they stand:
  // "C:\my.dir\readme" passes on the folder's dot, "C:\Games\readme" has none, and "x.pff" lacks a
  // separator. An openable text may still have a name that is not kept.
  const OpenCase cases[] = {
      {'\\', R"(C:\Games\x.pff)", true, R"(C:\Games\)", "x.pff", true, true},
      {'\\', R"(C:\a\b\c.pff)", true, R"(C:\a\b\)", "c.pff", true, true},
      {'\\', R"(\\server\share\x.pff)", true, R"(\\server\share\)", "x.pff", true, true},
      {'\\', R"(C:\x.pff)", true, R"(C:\)", "x.pff", true, true},
      {'\\', R"(C:\my.dir\readme)", true, R"(C:\my.dir\)", "readme", true, false},
      {'\\', R"(C:\old.games\)", true, R"(C:\old.games\)", "", true, false},
      {'\\', R"(C:\Games\readme)", false, R"(C:\Games\)", "readme", true, false},
      {'\\', "x.pff", false, "", "x.pff", false, true},
      {'\\', "/home/u/x.pff", false, "", "/home/u/x.pff", false, true},
      {'/', "/home/u/x.pff", true, "/home/u/", "x.pff", true, true},
      {'/', "/x.pff", true, "/", "x.pff", true, true},
      {'/', "//server/share/x.pff", true, "//server/share/", "x.pff", true, true},
      {'/', "/tmp/my.dir/readme", true, "/tmp/my.dir/", "readme", true, false},
      {'/', R"(C:\Games\x.pff)", false, "", R"(C:\Games\x.pff)", false, true},
      {'/', "", false, "", "", false, false},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string("separator ") + c.separator + ", text " + c.text);
    const QChar separator = QLatin1Char(c.separator);
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(IsOpenableText(text, separator), c.openable);
    // Without a separator the folder is empty and the whole text becomes the name.
    const PathParts parts = SplitAtLastSeparator(text, separator);
    EXPECT_EQ(parts.folder, QString::fromUtf8(c.folder));
    EXPECT_EQ(parts.name, QString::fromUtf8(c.name));
    EXPECT_EQ(parts.folder + parts.name, text);
    // The same rule serves both parts with a different required character: the separator for a
    // folder, a dot for a name. An empty part is not kept.
    EXPECT_EQ(StoresValue(parts.folder, separator), c.folderKept);
    EXPECT_EQ(StoresValue(parts.name, QLatin1Char('.')), c.nameKept);
  }
}

TEST(PathText, JoiningAddsOneSeparatorOnlyBelowARoot) {
  struct Case {
    char separator;
    const char* folder;
    const char* joined;
  };
  // "C:\" and "/" already end in a separator and gain none, while "C:\Games" needs one before the
  // name.
  const Case cases[] = {
      {'\\', R"(C:\)", R"(C:\a.pff)"},
      {'\\', R"(C:\Games)", R"(C:\Games\a.pff)"},
      {'\\', R"(\\server\share)", R"(\\server\share\a.pff)"},
      {'/', "/", "/a.pff"},
      {'/', "/home/u", "/home/u/a.pff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(JoinFolderAndName(QString::fromUtf8(c.folder), QStringLiteral("a.pff"),
                                QLatin1Char(c.separator)),
              QString::fromUtf8(c.joined));
  }
}

TEST(PathText, TheFolderSeparatorIsThePlatforms) {
#ifdef Q_OS_WIN
  EXPECT_EQ(FolderSeparator(), QLatin1Char('\\'));
#else
  EXPECT_EQ(FolderSeparator(), QLatin1Char('/'));
#endif
}

TEST(PathText, TwipsBecomePixelsAtTheGivenDpi) {
  struct Case {
    qreal dpi;
    int width;   // of the 6615-twip client area
    int height;  // of the 5565-twip client area
  };
  // A twip is 1/1440 inch, so pixels are twips * dpi / 1440. At 120 dpi, 5565 gives 463.75 and so
  // 464; at 144 dpi, 6615 gives 661.5 and so 662, which fixes that halves round up.
  const Case cases[] = {{96, 441, 371}, {120, 551, 464}, {144, 662, 557}, {192, 882, 742}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const QRect client = TwipsToPixels(0, 0, 6615, 5565, c.dpi, c.dpi);
    EXPECT_EQ(client, QRect(0, 0, c.width, c.height));
  }
  // Converted edge by edge, the file list still starts where the drive list
  // plus its gap ends, at any scale.
  for (const qreal dpi : {96.0, 120.0, 144.0, 168.0}) {
    // Both lists start at 3960 and are 2655 wide, so their right edge is 6615, the client width.
    const QRect drive = TwipsToPixels(3960, 0, 2655, 315, dpi, dpi);
    const QRect file = TwipsToPixels(3960, 360, 2655, 4770, dpi, dpi);
    EXPECT_EQ(drive.right(), file.right()) << dpi;
    // QRect::right() is the last pixel inside, hence the + 1. At 120 dpi the edge is 551.25,
    // rounded to 551, and right() is 550.
    EXPECT_EQ(file.right() + 1, TwipsToPixels(6615, dpi)) << dpi;
  }
}

}  // namespace
}  // namespace dravik
