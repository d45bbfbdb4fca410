/*
 * Drives the chooser window the way a user would and checks what it shows, stores and hands back.
 * A test first fills the fixture's world with folders, files, drives and settings, then gives
 * RunChooser a callback that works on the live window. The callback ends by closing the window
 * through a button, a key, a double click or close(), and what QelCD reports and which messages
 * came up are checked after RunChooser returns. The drive list, folder list, file list and text
 * box feed one another, so a single action is often checked in several of them. Stored settings
 * are the only state that one window passes on to the next.
 */
#include "ui/chooser/qel_cdw.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "chooser_test_support.h"
#include "ui/chooser/drive_list.h"
#include "ui/chooser/file_list.h"
#include "ui/chooser/folder_access.h"
#include "ui/chooser/folder_list.h"
#include "ui/chooser/path_text.h"

// gtest finds PrintTo through the argument's namespace, so it has to stand in the global one,
// beside QString. With it a failed comparison shows the text in quotes.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace dravik::test {
namespace {

QString Sep() { return QString(FolderSeparator()); }

// Borrowed pointers into one window. They last no longer than that window, so each callback
// fetches its own set and none is kept for a second RunChooser.
struct Controls {
  FolderList* Dir1;
  DriveList* Drive1;
  FileList* File1;
  QPushButton* Command1;
  QPushButton* Command2;
  QLineEdit* Text1;
};

Controls ControlsOf(QelCDw& window) {
  Controls c{window.findChild<FolderList*>("Dir1"),      window.findChild<DriveList*>("Drive1"),
             window.findChild<FileList*>("File1"),       window.findChild<QPushButton*>("Command1"),
             window.findChild<QPushButton*>("Command2"), window.findChild<QLineEdit*>("Text1")};
  // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
  // that returns one. The lookups go by object name, so a renamed control fails here first.
  EXPECT_TRUE(c.Dir1 && c.Drive1 && c.File1 && c.Command1 && c.Command2 && c.Text1);
  return c;
}

// Keeps the row order, so comparing the result with a list checks the sorting as well as the
// contents.
QStringList FileEntries(FileList& list) {
  QStringList names;
  for (int i = 0; i < list.count(); ++i) {
    names.append(list.item(i)->text());
  }
  return names;
}

// Members are built in this order and destroyed in reverse: the world is there before the owner
// and outlives it, and cd_, a reference into owner_, has to come after it. gtest makes a new
// fixture for each test, while loops inside a test share one.
class ChooserWindowTest : public ::testing::Test {
protected:
  ChooserWorld world_;
  MessageWatcher messages_;
  TestOwner owner_;
  QelCD& cd_ = owner_.CD();
};

TEST_F(ChooserWindowTest, ControlsSitWhereTheDesignPutsThemAtTheScreensDpi) {
  RunChooser(cd_, [](QelCDw& window) {
    const qreal dpiX = window.screen()->logicalDotsPerInchX();
    const qreal dpiY = window.screen()->logicalDotsPerInchY();
    // Geometry is in whole pixels, while the design's twips rarely divide evenly at other
    // densities: 3975 twips at 100 dpi are 276.04 pixels. One pixel of slack takes up the
    // rounding.
    const auto near = [](int pixels, double expected) {
      return std::abs(pixels - expected) <= 1.0;
    };
    // A twip is 1/1440 inch. At 96 dpi, 15 twips make a pixel, so the width of 6615 becomes 441
    // pixels and the height of 5565 becomes 371.
    const auto px = [](int twips, qreal dpi) { return twips * dpi / 1440.0; };

    EXPECT_EQ(window.windowTitle(), "Qel Open");
    EXPECT_TRUE(near(window.width(), px(6615, dpiX))) << window.width();
    EXPECT_TRUE(near(window.height(), px(5565, dpiY))) << window.height();
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user could resize it";
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    struct Design {
      const char* name;
      int left, top, width, height;
    };
    // In twips, relative to the window. Neighbours overlap by 15, one pixel at 96 dpi: Dir1 ends
    // at 3975 while Drive1 starts at 3960, and Dir1 ends at 5265 while Text1 starts at 5250.
    const Design designs[] = {
        {"Dir1", 0, 0, 3975, 5265},          {"Drive1", 3960, 0, 2655, 315},
        {"File1", 3960, 360, 2655, 4770},    {"Command1", 5400, 5160, 1095, 375},
        {"Command2", 4080, 5160, 1095, 375}, {"Text1", 0, 5250, 3975, 285},
    };
    for (const Design& d : designs) {
      SCOPED_TRACE(d.name);
      auto* control = window.findChild<QWidget*>(d.name);
      // Inside a callback an ASSERT returns from the lambda only, not from the test body.
      ASSERT_NE(control, nullptr);
      const QRect g = control->geometry();
      EXPECT_TRUE(near(g.x(), px(d.left, dpiX))) << g.x();
      EXPECT_TRUE(near(g.y(), px(d.top, dpiY))) << g.y();
      EXPECT_TRUE(near(g.width(), px(d.width, dpiX))) << g.width();
      EXPECT_TRUE(near(g.height(), px(d.height, dpiY))) << g.height();
      EXPECT_TRUE(control->isVisible());
    }

    const Controls c = ControlsOf(window);
    EXPECT_EQ(c.Command1->text(), "Open");
    EXPECT_EQ(c.Command2->text(), "Cancel");
    EXPECT_TRUE(c.Command1->isDefault());
    EXPECT_FALSE(c.Command2->isDefault());
    EXPECT_EQ(c.Text1->text(), "");
    // The mask drops the vertical flags, which a line edit carries too, so only the horizontal
    // part is compared.
    EXPECT_EQ(c.Text1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    const QRect screen = window.screen()->geometry();
    // Measured with the frame, against the whole screen and not the area left free by panels. Both
    // centres are rounded to whole pixels, hence the slack of 2.
    EXPECT_NEAR(window.frameGeometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(window.frameGeometry().center().y(), screen.center().y(), 2);
    window.close();
  });
}

TEST_F(ChooserWindowTest, EveryControlHasTheAccessibleNameTheUserKnowsItBy) {
  RunChooser(cd_, [](QelCDw& window) {
    // Asks the accessibility interface, as a screen reader would, and so covers names that come
    // from a button's caption as well as names that were set.
    const auto name = [](QWidget* w) {
      return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    const Controls c = ControlsOf(window);
    EXPECT_EQ(name(c.Dir1), "Folders");
    // On Unix Qt reads a drop-down list's current entry as its name; the name set stays the
    // widget's for the platforms that read it.
    EXPECT_EQ(c.Drive1->accessibleName(), "Drives");
    EXPECT_EQ(name(c.File1), "Files");
    EXPECT_EQ(name(c.Text1), "File name");
    EXPECT_EQ(name(c.Command1), "Open");
    EXPECT_EQ(name(c.Command2), "Cancel");
    window.close();
  });
}

TEST_F(ChooserWindowTest, TabOrderFollowsTheTableFromTheFolderList) {
  RunChooser(cd_, [](QelCDw& window) {
    const Controls c = ControlsOf(window);
    EXPECT_EQ(window.focusWidget(), c.Dir1);
    const QList<QWidget*> expected = {c.Dir1, c.Drive1, c.File1, c.Command1, c.Command2, c.Text1};
    QList<QWidget*> chain;
    QWidget* w = c.Dir1;
    // Qt's focus chain also runs through the inner parts of the controls, such as viewports, so
    // only the six expected widgets are collected, in the order met. The walk ends when all six
    // are found or it comes round to Dir1; testing at the bottom lets Dir1 itself be counted
    // first.
    do {
      if (expected.contains(w) && !chain.contains(w)) {
        chain.append(w);
      }
      w = w->nextInFocusChain();
    } while (w != c.Dir1 && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
    window.close();
  });
}

struct LoadCase {
  const char* title;
  const char* storedPath;   // relative to the world, "<absent>" or a literal text with "!"
  const char* storedDrive;  // "A", "B", "<absent>" or a literal text with "!"
  const char* folder;       // expected, relative to the world
  const char* drive;        // expected: "A" or "B"
};

// Without this gtest would print the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.title; }

class LoadStepTest : public ChooserWindowTest, public ::testing::WithParamInterface<LoadCase> {
protected:
  // Turns a table text into a real path: "A" and "B" give the drive roots, "!C:\" gives the
  // literal "C:\", and "driveB/games" is taken from the folder that holds drive A. "<absent>" has
  // no meaning here, so the store lambda has to catch it first.
  QString Resolve(const char* text) const {
    const QString t = QString::fromUtf8(text);
    if (t == "A") return world_.DriveA();
    if (t == "B") return world_.DriveB();
    if (t.startsWith('!')) return t.mid(1);
    return Native(QFileInfo(world_.DriveA()).path() + "/" + t);
  }
};

TEST_P(LoadStepTest, RestoresTheListsFromTheSettings) {
  const LoadCase& c = GetParam();
  world_.MakeFolder("driveB/games/old");
  world_.MakeFile("driveB/games/x.pff");
  world_.MakeFile("driveA/home/h.pff");
  const auto store = [&](const char* key, const char* text) {
    if (QString(text) == "<absent>") {
      // Removing the key is not the same as storing an empty text: this is the state of a first
      // use, where the defaults apply.
      world_.ForgetSetting(key);
    } else {
      world_.StoreSetting(key, Resolve(text));
    }
  };
  store("Path", c.storedPath);
  store("Drive", c.storedDrive);

  const QString folder = Resolve(c.folder);
  const QString drive = Resolve(c.drive);
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls w = ControlsOf(window);
    EXPECT_EQ(w.Dir1->Folder(), folder);
    EXPECT_EQ(w.File1->Folder(), folder);
    EXPECT_EQ(w.Drive1->Drive(), drive);
    EXPECT_EQ(w.Drive1->currentText(), drive);
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) files.append(name);
    EXPECT_EQ(FileEntries(*w.File1), files);
    // The folder list names the current folder and lists its subfolders.
    const QModelIndex current = w.Dir1->currentIndex();
    // A root has an empty dirName(), so it is shown by its full path; driveB/games is shown as
    // "games".
    EXPECT_EQ(current.data().toString(), QDir(folder).isRoot() ? folder : QDir(folder).dirName());
    EXPECT_EQ(w.Dir1->model()->rowCount(current),
              QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    // What the lists show is what the next window starts from.
    EXPECT_EQ(world_.StoredSetting("Path"), folder);
    // Read while the window is still open, so loading alone must have written it: in the vanished
    // drive case "/no/such/drive" has already given way to drive B.
    EXPECT_EQ(world_.StoredSetting("Drive"), drive);
    window.close();
  });
  // Falling back to another folder or drive is silent.
  EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join("; ").toStdString();
}

// The last two rows settle which setting wins. With a drive that no longer exists the folder
// decides, so driveB/games selects B; with two valid settings that disagree the drive decides, so
// driveA/home on B opens the root of B.
const LoadCase kLoadCases[] = {
#ifdef Q_OS_WIN
    // Windows has the defaults' drive C, so its root is where they lead.
    {"FirstUseGoesToDriveC", "<absent>", "<absent>", "!C:\\", "!C:\\"},
    {"WindowsDefaultsGoToDriveC", "!C:\\", "!C", "!C:\\", "!C:\\"},
#else
    {"FirstUseGoesHome", "<absent>", "<absent>", "driveA/home", "A"},
    {"WindowsDefaultsGoHome", "!C:\\", "!C", "driveA/home", "A"},
#endif
    {"StoredFolderAndDrive", "driveB/games", "B", "driveB/games", "B"},
    {"StoredFolderWithTrailingSeparator", "driveB/games/", "B", "driveB/games", "B"},
    {"VanishedFolderGoesToNearestAncestor", "driveB/games/gone/deeper", "B", "driveB/games", "B"},
    {"VanishedDriveFollowsTheFolder", "driveB/games", "!/no/such/drive", "driveB/games", "B"},
    {"FolderOnAnotherDriveYieldsToTheDrive", "driveA/home", "B", "driveB", "B"},
};

// gtest accepts only letters, digits and underscores in these names and wants them unique, which
// binds the titles in the table.
std::string LoadCaseName(const ::testing::TestParamInfo<LoadCase>& param) {
  return param.param.title;
}

INSTANTIATE_TEST_SUITE_P(Settings, LoadStepTest, ::testing::ValuesIn(kLoadCases), LoadCaseName);

enum class Route { Open, Cancel, CloseBox };

void PrintTo(Route route, std::ostream* os) { *os << static_cast<int>(route); }

class RememberTest : public ChooserWindowTest, public ::testing::WithParamInterface<Route> {};

// Runs two windows in turn on the same QelCD. The first changes drive, then folder, and is left by
// the route under test; the second has to start there whichever route it was, so the place is
// remembered on Cancel too.
TEST_P(RememberTest, TheNextWindowStartsOnTheDriveAndFolderLeft) {
  world_.MakeFolder("driveB/games");
  world_.MakeFile("driveB/games/x.pff");
  const QString games = world_.DriveB() + Sep() + "games";

  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    // The Down key below reaches drive B only if the list starts on drive A.
    ASSERT_EQ(c.Drive1->Drive(), world_.DriveA());
    c.Drive1->setFocus();
    QTest::keyClick(c.Drive1, Qt::Key_Down);
    LetCommandsRun();
    EXPECT_EQ(c.Drive1->Drive(), world_.DriveB());
    EXPECT_EQ(c.Dir1->Folder(), world_.DriveB());
    EXPECT_EQ(world_.StoredSetting("Drive"), world_.DriveB());

    DoubleClickEntry(*c.Dir1, EntryNamed(*c.Dir1, "games"));
    EXPECT_EQ(c.Dir1->Folder(), games);
    EXPECT_EQ(c.File1->Folder(), games);
    EXPECT_EQ(FileEntries(*c.File1), QStringList{"x.pff"});
    EXPECT_EQ(world_.StoredSetting("Path"), games);

    switch (GetParam()) {
      case Route::Open:
        // Command1 needs a file in the text box; row 0 is x.pff, the only file in the folder.
        ClickEntry(*c.File1, c.File1->model()->index(0, 0));
        QTest::mouseClick(c.Command1, Qt::LeftButton);
        break;
      case Route::Cancel: QTest::mouseClick(c.Command2, Qt::LeftButton); break;
      case Route::CloseBox: PressCloseBox(window); break;
    }
  });
  // The path keeps its trailing separator, so path and file name can simply be joined. Both ways
  // of giving up leave it empty.
  EXPECT_EQ(cd_.FilePath(), GetParam() == Route::Open ? games + Sep() : "");

  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    EXPECT_EQ(c.Drive1->Drive(), world_.DriveB());
    EXPECT_EQ(c.Dir1->Folder(), games);
    EXPECT_EQ(FileEntries(*c.File1), QStringList{"x.pff"});
    // Drive and folder carry over, the chosen file does not, even after Open.
    EXPECT_EQ(c.Text1->text(), "");
    window.close();
  });
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

std::string RouteName(const ::testing::TestParamInfo<Route>& param) {
  switch (param.param) {
    case Route::Open: return "Open";
    case Route::Cancel: return "Cancel";
    case Route::CloseBox: return "CloseBox";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Routes, RememberTest,
                         ::testing::Values(Route::Open, Route::Cancel, Route::CloseBox), RouteName);

TEST_F(ChooserWindowTest, TheFileListShowsOnlyWhatMatchesTheFilter) {
  for (const char* name : {"a.pff", "B.PFF", "notes.txt", "readme", "c.pff.bak"}) {
    world_.MakeFile(QString("driveA/home/") + name);
  }
  // A folder whose name fits the filter; it must not turn up among the files.
  world_.MakeFolder("driveA/home/folder.pff");
  struct Case {
    const char* filter;
    QStringList shown;
  };
  // Matching and sorting both ignore case, so B.PFF fits "*.pff" and stands between a.pff and
  // c.pff.bak. "*.*" asks for a real dot, which leaves out readme. With two patterns the order is
  // still by name: notes.txt comes last although its pattern comes first.
  const Case cases[] = {
      {"*.pff", {"a.pff", "B.PFF"}},
      {"*.*", {"a.pff", "B.PFF", "c.pff.bak", "notes.txt"}},
      {"*.txt;*.pff", {"a.pff", "B.PFF", "notes.txt"}},
      {"nothing.here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    cd_.SetFilter(c.filter);
    RunChooser(cd_, [&](QelCDw& window) {
      const Controls w = ControlsOf(window);
      EXPECT_EQ(w.File1->Pattern(), c.filter);
      EXPECT_EQ(FileEntries(*w.File1), c.shown);
      window.close();
    });
  }
}

TEST_F(ChooserWindowTest, SelectingAFileWritesItsFullPathIntoTheTextBox) {
  world_.MakeFile("driveA/home/a.pff");
  world_.MakeFile("driveA/home/b.pff");
  cd_.SetFilter("*.pff");
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    // Rows are sorted by name, so row 1 is b.pff, and the Up key further down leads to a.pff in
    // row 0.
    ClickEntry(*c.File1, c.File1->model()->index(1, 0));
    EXPECT_EQ(c.Text1->text(), world_.Home() + Sep() + "b.pff");
    // The keyboard selects as well.
    c.File1->setFocus();
    QTest::keyClick(c.File1, Qt::Key_Up);
    EXPECT_EQ(c.Text1->text(), world_.Home() + Sep() + "a.pff");
    EXPECT_TRUE(window.isVisible());
    QTest::mouseClick(c.Command2, Qt::LeftButton);
  });
  // Cancel drops the selection although the text box held a complete path.
  EXPECT_EQ(cd_.FileName(), "");
}

TEST_F(ChooserWindowTest, ReachingAFileByKeyboardSelectsItAsAClickDoes) {
  struct Case {
    const char* keys;  // typed into the file list once it has the focus
    QStringList files;
    const char* selected;
  };
  const QStringList three = {"a.pff", "b.pff", "c.pff"};
  // The list starts with row 0 as its current entry but with nothing selected. Moving keys
  // therefore count from a.pff, and in a list of one file, where no key can change the current
  // entry, the key itself still has to select it.
  const Case cases[] = {
      {"<Down>", three, "b.pff"},
      {"<Down><Up>", three, "a.pff"},
      {"<End>", three, "c.pff"},
      {"<End><Home>", three, "a.pff"},
      {"<PageDown>", three, "c.pff"},
      {"c", three, "c.pff"},
      {"<Space>", three, "a.pff"},           // the current entry, not yet selected
      {"<Down>", {"only.pff"}, "only.pff"},  // nowhere to move: the current entry is the one
      {"<End>", {"only.pff"}, "only.pff"},
      {"o", {"only.pff"}, "only.pff"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.keys) + " in " + k.files.join(',').toStdString());
    // The cases share one world, so the files of the case before must go. The folder is made again
    // at once, as the stored path still leads there.
    QDir(world_.Home()).removeRecursively();
    world_.MakeFolder("driveA/home");
    for (const QString& name : k.files) world_.MakeFile("driveA/home/" + name);
    cd_.SetFilter("*.pff");
    RunChooser(cd_, [&](QelCDw& window) {
      const Controls c = ControlsOf(window);
      // Qt gives a widget the keyboard focus only in the active window, so the window has to be
      // active before focus is moved by Tab.
      QApplication::setActiveWindow(&window);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(c.Dir1, Qt::Key_Tab);    // to the drive list
      QTest::keyClick(c.Drive1, Qt::Key_Tab);  // to the file list
      ASSERT_EQ(window.focusWidget(), c.File1);
      // Merely arriving in the list by Tab selects nothing.
      EXPECT_EQ(c.Text1->text(), "");
      QString keys = k.keys;
      // Takes one key off the front at each turn. For "<Down><Up>" the first '>' is at 5, so
      // mid(1, 4) is "Down" and mid(6) leaves "<Up>". A character outside brackets is typed as it
      // is.
      while (!keys.isEmpty()) {
        if (keys.startsWith('<')) {
          const QString name = keys.mid(1, keys.indexOf('>') - 1);
          keys = keys.mid(keys.indexOf('>') + 1);
          // Any name not listed here ends up as the space bar, so a new key in the table needs its
          // own branch.
          const Qt::Key key = name == "Down"       ? Qt::Key_Down
                              : name == "Up"       ? Qt::Key_Up
                              : name == "Home"     ? Qt::Key_Home
                              : name == "End"      ? Qt::Key_End
                              : name == "PageDown" ? Qt::Key_PageDown
                                                   : Qt::Key_Space;
          QTest::keyClick(c.File1, key);
        } else {
          QTest::keyClicks(c.File1, keys.left(1));
          keys = keys.mid(1);
        }
      }
      EXPECT_EQ(c.File1->SelectedName(), k.selected);
      EXPECT_EQ(c.Text1->text(), world_.Home() + Sep() + k.selected);
      EXPECT_TRUE(window.isVisible());
      QTest::mouseClick(c.Command2, Qt::LeftButton);
    });
  }
}

TEST_F(ChooserWindowTest, EnterInTheFileListActsAsItsDoubleClick) {
  world_.MakeFile("driveA/home/a.pff");
  world_.MakeFile("driveA/home/b.pff");
  struct Case {
    bool moveFirst;
    const char* opened;
  };
  // Down moves from a.pff to b.pff and selects it. Without it nothing is selected yet, and Enter
  // has to open the current entry, a.pff. If Enter went to the default button without selecting,
  // typed.pff would be returned.
  for (const Case k : {Case{true, "b.pff"}, Case{false, "a.pff"}}) {
    SCOPED_TRACE(k.opened);
    RunChooser(cd_, [&](QelCDw& window) {
      const Controls c = ControlsOf(window);
      c.Text1->setText(world_.Home() + Sep() + "typed.pff");  // what "Open" would take otherwise
      QApplication::setActiveWindow(&window);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      QTest::keyClick(c.Dir1, Qt::Key_Tab);
      QTest::keyClick(c.Drive1, Qt::Key_Tab);
      ASSERT_EQ(window.focusWidget(), c.File1);
      if (k.moveFirst) QTest::keyClick(c.File1, Qt::Key_Down);
      QTest::keyClick(c.File1, Qt::Key_Return);
    });
    EXPECT_EQ(cd_.FilePath(), world_.Home() + Sep());
    EXPECT_EQ(cd_.FileName(), k.opened);
    EXPECT_TRUE(owner_.isEnabled());
  }
}

TEST_F(ChooserWindowTest, EscapeActsAsCancelWhereverTheFocusIs) {
  world_.MakeFile("driveA/home/a.pff");
  for (const char* control : {"Dir1", "Drive1", "File1", "Command1", "Command2", "Text1"}) {
    SCOPED_TRACE(control);
    // Starts as false and is set inside the callback, so the check after the loop body also fails
    // if the callback never got that far.
    bool ownerDisabledMeanwhile = false;
    RunChooser(cd_, [&](QelCDw& window) {
      const Controls c = ControlsOf(window);
      ClickEntry(*c.File1, EntryNamed(*c.File1, "a.pff"));  // a complete choice is ready
      ownerDisabledMeanwhile = !owner_.isEnabled();
      auto* target = window.findChild<QWidget*>(control);
      ASSERT_NE(target, nullptr);
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Escape);
    });
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_EQ(cd_.FilePath(), "");
    EXPECT_EQ(cd_.FileName(), "");
    EXPECT_TRUE(owner_.isEnabled());
  }
}

TEST_F(ChooserWindowTest, AFocusedEmptyFileListShowsItsFocus) {
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // With entries present, the focus mark of the current entry could make the difference, so the
    // list has to be empty.
    ASSERT_EQ(c.File1->count(), 0);
    // Grabbed before the focus moves in. The test only asks that the two pictures differ, not what
    // the mark looks like.
    const QImage unfocused = c.File1->viewport()->grab().toImage();
    c.File1->setFocus();
    ASSERT_TRUE(c.File1->hasFocus());
    EXPECT_NE(c.File1->viewport()->grab().toImage(), unfocused);
    window.close();
  });
}

TEST_F(ChooserWindowTest, DoubleClickingAFileSelectsAndOpensIt) {
  world_.MakeFile("driveA/home/a.pff");
  world_.MakeFile("driveA/home/b.pff");
  RunChooser(cd_, [](QelCDw& window) {
    const Controls c = ControlsOf(window);
    // Nothing closes the window here: the double click has to do that itself for RunChooser to
    // come back.
    DoubleClickEntry(*c.File1, EntryNamed(*c.File1, "b.pff"));
  });
  EXPECT_EQ(cd_.FilePath(), world_.Home() + Sep());
  EXPECT_EQ(cd_.FileName(), "b.pff");
  EXPECT_TRUE(owner_.isEnabled());
}

TEST_F(ChooserWindowTest, EnterInTheTextBoxActsAsOpen) {
  // The test never creates the folder "new". The typed path is taken all the same and split after
  // its last separator.
  const QString typed = world_.DriveB() + Sep() + "new" + Sep() + "m.pff";
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    QTest::keyClicks(c.Text1, typed);
    QTest::keyClick(c.Text1, Qt::Key_Return);
  });
  EXPECT_EQ(cd_.FilePath(), world_.DriveB() + Sep() + "new" + Sep());
  EXPECT_EQ(cd_.FileName(), "m.pff");
}

TEST_F(ChooserWindowTest, EnterInTheFolderListOpensTheFolderNotTheFile) {
  world_.MakeFolder("driveA/home/games");
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    // A complete path is ready in the text box, so an Enter that slipped through to the default
    // button would close the window with x.pff.
    c.Text1->setText(world_.Home() + Sep() + "x.pff");
    c.Dir1->setFocus();
    // Makes the entry current without opening it; opening is left to the Return key.
    c.Dir1->setCurrentIndex(EntryNamed(*c.Dir1, "games"));
    QTest::keyClick(c.Dir1, Qt::Key_Return);
    LetCommandsRun();
    EXPECT_EQ(c.Dir1->Folder(), world_.Home() + Sep() + "games");
    ASSERT_TRUE(window.isVisible());
    QTest::mouseClick(c.Command2, Qt::LeftButton);
  });
  EXPECT_EQ(cd_.FileName(), "");
}

TEST_F(ChooserWindowTest, AnInvalidTextIsReportedAndTheWindowStaysOpen) {
  const QString s = Sep();
  // "x.pff" names no folder, the first and last texts have a folder but no dot in the file name,
  // and the empty text has neither. A path with both is accepted in EnterInTheTextBoxActsAsOpen.
  const QString texts[] = {"readme" + s + "here", "x.pff", "", s + "games" + s + "readme"};
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    for (const QString& text : texts) {
      c.Text1->setText(text);
      QTest::mouseClick(c.Command1, Qt::LeftButton);
      LetCommandsRun();
      EXPECT_TRUE(window.isVisible()) << text.toStdString();
      // The rejected text stays in the box, where the user can correct it.
      EXPECT_EQ(c.Text1->text(), text);
      EXPECT_FALSE(owner_.isEnabled());
    }
    QTest::mouseClick(c.Command2, Qt::LeftButton);
  });
  // Four copies of the text: one message for each rejected entry, none dropped and none repeated.
  EXPECT_EQ(messages_.Texts(), QStringList(std::size(texts), "Invalid Path/File"));
  EXPECT_EQ(cd_.FilePath(), "");
  EXPECT_EQ(cd_.FileName(), "");
}

enum class Loss { Vanished, Denied };

void PrintTo(Loss loss, std::ostream* os) { *os << static_cast<int>(loss); }

class UnreadableFolderTest : public ChooserWindowTest,
                             public ::testing::WithParamInterface<Loss> {};

TEST_P(UnreadableFolderTest, OpeningItShowsOneMessageAndTheListsStay) {
  const QString locked = world_.MakeFolder("driveA/home/locked");
  world_.MakeFolder("driveA/home/other");
  world_.MakeFile("driveA/home/a.pff");
  // Gives the owner access again, since a folder without permissions cannot be emptied when the
  // world is cleared away.
  const auto unlock = [&] {
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  if (GetParam() == Loss::Denied) {
    QFile::setPermissions(locked, {});
    // A user such as root reads the folder whatever its permissions say. The case cannot be set up
    // then and is skipped, after the permissions are put back.
    if (CanReadFolder(locked)) {
      unlock();
      GTEST_SKIP() << "permissions do not keep this user out";
    }
  }
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    if (GetParam() == Loss::Vanished) {
      // Deleted only once the window is up, so the folder list still shows an entry for it.
      ASSERT_TRUE(QDir(locked).removeRecursively());
    }
    DoubleClickEntry(*c.Dir1, EntryNamed(*c.Dir1, "locked"));
    EXPECT_EQ(c.Dir1->Folder(), world_.Home());
    EXPECT_EQ(c.File1->Folder(), world_.Home());
    EXPECT_EQ(FileEntries(*c.File1), QStringList{"a.pff"});
    EXPECT_TRUE(EntryNamed(*c.Dir1, "other").isValid());
    EXPECT_EQ(world_.StoredSetting("Path"), world_.Home());
    QTest::mouseClick(c.Command2, Qt::LeftButton);
  });
  // Needed for the denied case; for the vanished folder the call just returns false.
  unlock();
  // An ASSERT, because first() below requires a list that is not empty.
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_TRUE(messages_.Texts().first().contains(locked))
      << messages_.Texts().first().toStdString();
}

std::string LossName(const ::testing::TestParamInfo<Loss>& param) {
  return param.param == Loss::Vanished ? "Vanished" : "Denied";
}

INSTANTIATE_TEST_SUITE_P(Ways, UnreadableFolderTest,
                         ::testing::Values(Loss::Vanished, Loss::Denied), LossName);

TEST_F(ChooserWindowTest, PickingADriveThatIsNotThereShowsOneMessageAndTheListsStay) {
  const QString gone = world_.MakeFolder("driveC");
  // Only two drives are offered, so one press of Down from drive A lands on the one about to
  // vanish.
  world_.SetDrives({world_.DriveA(), gone});
  RunChooser(cd_, [&](QelCDw& window) {
    const Controls c = ControlsOf(window);
    // Has to follow the opening of the window: the list is filled while the drive still exists.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    c.Drive1->setFocus();
    QTest::keyClick(c.Drive1, Qt::Key_Down);
    LetCommandsRun();
    // The drive list goes back to the drive it had, so it keeps matching the folder list and the
    // stored setting.
    EXPECT_EQ(c.Drive1->Drive(), world_.DriveA());
    EXPECT_EQ(c.Drive1->currentText(), world_.DriveA());
    EXPECT_EQ(c.Dir1->Folder(), world_.Home());
    EXPECT_EQ(world_.StoredSetting("Drive"), world_.DriveA());
    QTest::mouseClick(c.Command2, Qt::LeftButton);
  });
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_TRUE(messages_.Texts().first().contains(gone)) << messages_.Texts().first().toStdString();
}

}  // namespace
}  // namespace dravik::test
