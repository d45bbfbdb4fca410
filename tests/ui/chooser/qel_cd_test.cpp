/*
 * Tests the chooser object by itself and through whole runs of its window. The first tests need
 * only an owner and check defaults and setters. The others use a ChooserWorld and let RunChooser
 * open the window, type or click in it, and return after it has closed; only then are FilePath and
 * FileName read as the result. Several runs share one chooser object, so they also show what a
 * later run does to an earlier choice.
 */
#include "ui/chooser/qel_cd.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "chooser_test_support.h"
#include "ui/chooser/file_list.h"
#include "ui/chooser/path_text.h"

namespace dravik::test {
namespace {

QString Sep() { return QString(FolderSeparator()); }

TEST(QelCDObject, StartsWithAnAllFilesFilterAndNoChoice) {
  TestOwner owner;
  const QelCD& cd = owner.CD();
  EXPECT_EQ(cd.Filter(), "*.*");
  EXPECT_EQ(cd.FilePath(), "");
  EXPECT_EQ(cd.FileName(), "");
  EXPECT_EQ(cd.ActiveWindow(), nullptr);
}

// Pointers to members let one loop check three properties. Filter and FileName need a dot,
// FilePath needs the platform's separator.
TEST(QelCDObject, SettersKeepOnlyValuesWithTheirRequiredCharacter) {
  struct Property {
    const char* name;
    void (QelCD::*set)(const QString&);
    QString (QelCD::*get)() const;
    QString taken;
    QStringList refused;
  };
  const QString folder = Sep() + "games" + Sep();
  // The last refused path uses the other platform's separator, so it holds none that counts here.
  const Property properties[] = {
      {"Filter", &QelCD::SetFilter, &QelCD::Filter, "*.pff", {"*", "", "pff"}},
      {"FileName", &QelCD::SetFileName, &QelCD::FileName, "x.pff", {"readme", ""}},
      {"FilePath",
       &QelCD::SetFilePath,
       &QelCD::FilePath,
       folder,
       {"games", "", "x.pff", FolderSeparator() == '/' ? R"(C:\games\)" : "/games/"}},
  };
  for (const Property& p : properties) {
    SCOPED_TRACE(p.name);
    // A new owner for each property, so no value carries over from the one before.
    TestOwner owner;
    QelCD& cd = owner.CD();
    (cd.*p.set)(p.taken);
    EXPECT_EQ((cd.*p.get)(), p.taken);
    // A refused value leaves the earlier one standing; it does not clear it.
    for (const QString& value : p.refused) {
      (cd.*p.set)(value);
      EXPECT_EQ((cd.*p.get)(), p.taken) << "took " << value.toStdString();
    }
    // Taken as given: no trimming, no case change.
    const QString odd = " " + p.taken.toUpper() + " ";
    (cd.*p.set)(odd);
    // For the filter this is " *.PFF ", which still has its dot and so is taken with its spaces
    // and capitals.
    EXPECT_EQ((cd.*p.get)(), odd);
  }
}

class ShowOpenTest : public ::testing::Test {
protected:
  // The order matters: the world is built before the owner and its chooser, and outlives them. cd_
  // refers into owner_ and so must follow it.
  ChooserWorld world_;
  MessageWatcher messages_;
  TestOwner owner_;
  QelCD& cd_ = owner_.CD();
};

// Clears Text1 first so that the typed text stands alone. If an ASSERT fails here the window stays
// open, and RunChooser closes it after its timeout.
void TypeAndOpen(QelCDw& window, const QString& text) {
  auto* text1 = window.findChild<QLineEdit*>("Text1");
  ASSERT_NE(text1, nullptr);
  text1->clear();
  QTest::keyClicks(text1, text);
  QTest::mouseClick(window.findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

TEST_F(ShowOpenTest, OpenHandsOverTheFolderPartAndTheNamePart) {
  struct Case {
    QString typed;
    QString path;
    QString name;
  };
  const QString s = Sep();
  const Case cases[] = {
      {s + "games" + s + "x.pff", s + "games" + s, "x.pff"},
      {s + "a" + s + "b.c" + s + "d" + s + "e.pff", s + "a" + s + "b.c" + s + "d" + s, "e.pff"},
      {s + s + "server" + s + "share" + s + "x.pff", s + s + "server" + s + "share" + s, "x.pff"},
      // Neither part is checked against the disk, and a name part without a
      // dot still closes the window but yields no choice.
      {s + "my.dir" + s + "readme", "", ""},
      {s + "old.games" + s, "", ""},
  };
  // All cases use the same chooser, so the empty results also show that the choice left by the
  // server case is cleared, folder and name together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    RunChooser(cd_, [&](QelCDw& window) { TypeAndOpen(window, c.typed); });
    EXPECT_EQ(cd_.FilePath(), c.path);
    EXPECT_EQ(cd_.FileName(), c.name);
    EXPECT_EQ(cd_.FilePath() + cd_.FileName(), c.path.isEmpty() ? "" : c.typed);
    EXPECT_TRUE(owner_.isEnabled());
  }
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

TEST_F(ShowOpenTest, TheOwnerIsDisabledExactlyWhileTheWindowIsOpen) {
  // A QPointer turns null when its object is destroyed, which lets the last check see that the
  // window is really gone and not merely hidden.
  QPointer<QelCDw> seen;
  RunChooser(cd_, [&](QelCDw& window) {
    seen = &window;
    EXPECT_FALSE(owner_.isEnabled());
    EXPECT_TRUE(window.isVisible());
    // A disabled window would disable its buttons too, and the click below would do nothing.
    EXPECT_TRUE(window.isEnabled());
    QTest::mouseClick(window.findChild<QPushButton*>("Command2"), Qt::LeftButton);
  });
  EXPECT_TRUE(owner_.isEnabled());
  EXPECT_TRUE(owner_.isVisible());
  EXPECT_TRUE(seen.isNull()) << "the chooser window outlived its ShowOpen";
}

enum class Dismissal { Cancel, CloseBox };

// GoogleTest finds this by the argument's namespace, so it must stay beside Dismissal. It prints 0
// or 1 in failure messages.
void PrintTo(Dismissal how, std::ostream* os) { *os << static_cast<int>(how); }

// ShowOpenTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DismissTest : public ShowOpenTest, public ::testing::WithParamInterface<Dismissal> {};

void Dismiss(QelCDw& window, Dismissal how) {
  if (how == Dismissal::Cancel) {
    QTest::mouseClick(window.findChild<QPushButton*>("Command2"), Qt::LeftButton);
  } else {
    PressCloseBox(window);
  }
}

TEST_P(DismissTest, ASecondChoiceThatIsDismissedReturnsNothing) {
  // The file and the filter are in place before the window opens, so File1 holds exactly one entry
  // to double-click.
  world_.MakeFile("driveA/home/a.pff");
  cd_.SetFilter("*.pff");
  RunChooser(cd_, [](QelCDw& window) {
    auto* file1 = window.findChild<FileList*>("File1");
    ASSERT_EQ(file1->count(), 1);
    DoubleClickEntry(*file1, file1->model()->index(0, 0));
  });
  // Asserted, since without a first choice the empty results below would prove nothing.
  ASSERT_EQ(cd_.FilePath(), world_.Home() + Sep());
  ASSERT_EQ(cd_.FileName(), "a.pff");

  RunChooser(cd_, [&](QelCDw& window) {
    // A choice typed but not opened is not handed over either.
    QTest::keyClicks(window.findChild<QLineEdit*>("Text1"), world_.Home() + Sep() + "a.pff");
    Dismiss(window, GetParam());
  });
  // Dismissing does not fall back to the earlier a.pff; both parts are emptied.
  EXPECT_EQ(cd_.FilePath(), "");
  EXPECT_EQ(cd_.FileName(), "");
  EXPECT_TRUE(owner_.isEnabled());
  // The filter is the caller's setting and not part of the choice, so it survives both runs.
  EXPECT_EQ(cd_.Filter(), "*.pff");
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

// Becomes the end of each test's name, where GoogleTest accepts only letters, digits and
// underscores and needs every name to be unique.
std::string DismissalName(const ::testing::TestParamInfo<Dismissal>& param) {
  return param.param == Dismissal::Cancel ? "Cancel" : "CloseBox";
}

INSTANTIATE_TEST_SUITE_P(Routes, DismissTest,
                         ::testing::Values(Dismissal::Cancel, Dismissal::CloseBox), DismissalName);

}  // namespace
}  // namespace dravik::test
