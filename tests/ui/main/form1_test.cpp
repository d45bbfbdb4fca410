/*
 * Drives the real main window with simulated mouse and keyboard input, then checks the two lists,
 * the bytes on disk and the messages shown. The fixture builds a new Form1 for each test, plus a
 * simulated user who answers the chooser. A typical test writes a PffBuilder archive to a
 * temporary folder, opens it through the chooser and presses controls found by object name,
 * letting queued commands finish before it looks. Where a command blocks in an event loop of its
 * own, the answer or a timer has to be set up before the command starts.
 */
#include "ui/main/form1.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <optional>

#include "formats/archive_file.h"
#include "support/pff_builder.h"
#include "ui/application.h"
#include "ui/chooser/chooser_settings.h"
#include "ui/form_font.h"
#include "ui/main/form_controls.h"
#include "ui/window_geometry.h"
#include "user_at_the_keyboard.h"

// GoogleTest finds a printer by argument-dependent lookup, so this one stands in the global
// namespace beside QString and not in dravik. With it a failed comparison prints quoted text
// instead of the object's raw form.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// Holds one window and one simulated user per test, with two temporary folders: one for the
// chooser's settings and one for the archives. The helpers look controls up again on each call and
// keep no pointers between calls.
class MainWindow : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which copes
  // with a form or user that was never made, as resetting an empty unique_ptr does nothing.
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    // Set before the window exists, so that nothing the window or its chooser does in the test can
    // use a settings file other than the one in the temporary folder.
    SetChooserSettingsFile(settingsDir.filePath("QelOpen.ini"));
    form = std::make_unique<Form1>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    user = std::make_unique<test::UserAtTheKeyboard>(form->CD());
  }
  // The user was built on the form's CD(), so it goes first and never outlives the object it works
  // on.
  void TearDown() override {
    user.reset();
    form.reset();
  }

  // Looks up by type as well as by name, so a control that exists but has another class also
  // counts as missing. The failure is not fatal and the result is then null; a caller that wants
  // to stop at that point needs an ASSERT of its own.
  template <class W>
  W* Find(const char* name) {
    W* w = form->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Returns once the command behind the button has run, so a test can check the lists on the next
  // line. For a command that opens the chooser, that means after the chooser has closed again.
  void Click(const char* name) {
    QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
    test::LetCommandsRun();
  }
  // Doesn't wait for commands as Click does, because a tick starts no scan: the lists change when
  // a later command rescans. The number is the suffix of the object name, so 1 means Check1_1,
  // Deathmatch.
  void Tick(int box) {
    QTest::mouseClick(Find<QCheckBox>(qPrintable(QString("Check1_%1").arg(box))), Qt::LeftButton);
  }

  QStringList Lines(const char* list) {
    QStringList out;
    QAbstractItemModel* model = Find<QListView>(list)->model();
    for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, 0).data().toString();
    return out;
  }
  // Cuts each line at its first space: "COOP.BMS -------- Cooperative" gives "COOP.BMS". It
  // therefore suits archives whose mission names hold no space, as all those built here do.
  QStringList Names(const char* list) {
    QStringList out;
    for (const QString& line : Lines(list)) out << line.section(' ', 0, 0);
    return out;
  }
  // Gives the row of the selected line, or -1 for none. The lists allow a single selection, so the
  // first index is the whole answer. The current line, which the keyboard acts on, can be another
  // one.
  int Selected(const char* list) {
    const auto rows = Find<QListView>(list)->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  void DoubleClickLine(const char* list, int row) {
    QListView* view = Find<QListView>(list);
    test::DoubleClickEntry(*view, view->model()->index(row, 0));
  }
  void ClickLine(const char* list, int row) {
    QListView* view = Find<QListView>(list);
    test::ClickEntry(*view, view->model()->index(row, 0));
  }

  // Opens an archive the way a user does: the chooser, the path typed, Enter.
  QString OpenThroughChooser(const Bytes& archive, const QString& name = "Missions.pff") {
    // The path comes back with forward slashes, as Qt writes it, while the chooser is given native
    // separators. That is why tests pass ArchivePath() through fromNativeSeparators before
    // comparing the two.
    const QString path = archiveDir.filePath(name);
    test::WriteBytes(Native(path), archive);
    // Has to come before the click, which doesn't return until the chooser is finished with.
    user->WillChoose(QDir::toNativeSeparators(path));
    Click("Command1");
    return path;
  }

  // Goes through UTF-16 so that a temporary folder with non-ASCII letters in its path keeps them,
  // whatever narrow encoding the platform uses.
  static std::filesystem::path Native(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
  }

  // Five missions in both states, whose last argument is a bit for each game type: 0x01
  // Cooperative, 0x02 Deathmatch, 0x10 Capture the Flag. COOPDM.BMS has 0x03, both of the first
  // two, which tells the filter modes apart. Tests compute byte offsets from this order and these
  // sizes, so a change here must be carried over to them.
  static Bytes Sample() {
    PffBuilder b;
    b.AddMission("COOP.BMS", "BMS", "Cooperative", 0x00, 0x01);
    b.AddMission("DM.BMS", "BMS", "Deathmatch", 0x00, 0x02);
    b.AddMission("OFF_CTF.BMS", "Qel", "Capture the flag", 0x00, 0x10);
    b.AddMission("COOPDM.BMS", "BMS", "Cooperative and Deathmatch", 0x00, 0x03);
    // No mission, so neither list may show it. Its 64 bytes also move the mission after it off the
    // 256-byte grid, so a switch that worked out positions by counting missions would write to the
    // wrong place.
    b.AddFile("NOTES.TXT", Bytes(64, 'x'));
    b.AddMission("OFF_COOP.BMS", "Qel", "Cooperative, off", 0x00, 0x01);
    return b.Build();
  }

  // Members are destroyed in reverse order, so both folders, which are deleted with their objects,
  // last longer than the window and the user.
  QTemporaryDir settingsDir;
  QTemporaryDir archiveDir;
  std::unique_ptr<Form1> form;
  std::unique_ptr<test::UserAtTheKeyboard> user;
};

TEST_F(MainWindow, StartsEmptyUnfilteredAndCentred) {
  EXPECT_EQ(form->windowTitle(), "Qel Talmo's Dravik");
  EXPECT_TRUE(Lines("List1").isEmpty());
  EXPECT_TRUE(Lines("List2").isEmpty());
  EXPECT_FALSE(Find<QPushButton>("Option2")->isChecked());
  EXPECT_FALSE(Find<QPushButton>("Option3")->isChecked());
  EXPECT_FALSE(Find<QGroupBox>("Frame1")->isEnabled());
  EXPECT_EQ(Find<QGroupBox>("Frame1")->title(), "Select Type(s):");
  EXPECT_EQ(form->ArchivePath(), "");
  const QStringList captions = {"Cooperative",
                                "Deathmatch",
                                "Team Deathmatch",
                                "King of the Hill",
                                "Team King of the Hill",
                                "Capture the Flag",
                                "Attack and Defend",
                                "Search and Destroy",
                                "Flagball"};
  for (int i = 0; i < 9; ++i) {
    auto* box = Find<QCheckBox>(qPrintable(QString("Check1_%1").arg(i)));
    EXPECT_EQ(box->text(), captions[i]);
    EXPECT_FALSE(box->isChecked());
  }
  const QRect screen = form->screen()->geometry();
  // Two pixels of slack, since halving odd sizes and adding the window frame can each shift the
  // centre by a pixel.
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - screen.center().y()), 2);
  // Adding 720, half of 1440, rounds the integer division to the nearest pixel. At 96 dpi this is
  // (900000 + 720) / 1440 = 625.
  EXPECT_EQ(form->width(), (9375 * form->logicalDpiX() + 720) / 1440);
}

TEST_F(MainWindow, ControlsSitWhereTheDesignPutsThem) {
  // Twips are 1/1440 inch, so pixels depend on the dpi of each axis: at 96 dpi a height of 255
  // twips is 17 pixels and the 5925 of the window are 395.
  const auto px = [](int twips, qreal dpi) { return twips * dpi / 1440.0; };
  const qreal dx = form->logicalDpiX(), dy = form->logicalDpiY();
  // One pixel either way, because the expected value stays a fraction while a widget's geometry is
  // whole pixels.
  const auto near = [](int pixels, double expected) { return std::abs(pixels - expected) <= 1.0; };
  EXPECT_TRUE(near(form->width(), px(9375, dx)));
  EXPECT_TRUE(near(form->height(), px(5925, dy)));
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the user could resize it";
  EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  // One row of the layout. Positions are in twips relative to the container, not the window; a
  // null container means the control sits directly on the form, and a null caption means there is
  // no text to check, as for the lists.
  struct Design {
    const char* name;
    const char* container;
    int left, top, width, height;
    const char* caption;
  };
  const Design designs[] = {
      {"Frame4", nullptr, 120, 120, 2055, 1095, "Menu:"},
      {"Command1", "Frame4", 120, 240, 1815, 375, "Open Pff File"},
      {"Command6", "Frame4", 120, 720, 855, 255, "Exit"},
      {"Command7", "Frame4", 1080, 720, 855, 255, "About"},
      {"Frame6", nullptr, 120, 1320, 2055, 855, "Show Options:"},
      {"Command9", "Frame6", 120, 240, 735, 495, "Show ALL"},
      {"Option2", "Frame6", 960, 240, 975, 255, "Filter Out"},
      {"Option3", "Frame6", 960, 480, 975, 255, "Show Only"},
      {"Frame1", nullptr, 120, 2280, 2055, 2535, "Select Type(s):"},
      {"Check1_0", "Frame1", 120, 240, 1815, 255, "Cooperative"},
      {"Check1_8", "Frame1", 120, 240 + 240 * 8, 1815, 255, "Flagball"},
      {"Frame5", nullptr, 120, 5160, 2055, 615, "Refresh:"},
      {"Command8", "Frame5", 120, 240, 1815, 255, "Refresh"},
      {"Frame3", nullptr, 2280, 120, 3495, 5655, "Enabled"},
      {"List1", "Frame3", 120, 240, 3255, 4935, nullptr},
      {"Command2", "Frame3", 120, 5280, 1575, 255, "Disable Selected"},
      {"Command3", "Frame3", 1800, 5280, 1575, 255, "Disable All on List"},
      {"Frame2", nullptr, 5760, 120, 3495, 5655, "Disabled"},
      {"List2", "Frame2", 120, 240, 3255, 4935, nullptr},
      {"Command4", "Frame2", 120, 5280, 1575, 255, "Enable Selected"},
      {"Command5", "Frame2", 1800, 5280, 1575, 255, "Enable All on List"},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    QWidget* w = Find<QWidget>(d.name);
    ASSERT_NE(w, nullptr);
    // The form itself has no object name, so a control placed directly on it is expected to have a
    // parent with an empty name.
    EXPECT_EQ(w->parentWidget()->objectName(), d.container ? d.container : "");
    const QRect g = w->geometry();
    EXPECT_TRUE(near(g.x(), px(d.left, dx)) && near(g.y(), px(d.top, dy))) << g.x() << "," << g.y();
    EXPECT_TRUE(near(g.width(), px(d.width, dx)) && near(g.height(), px(d.height, dy)))
        << g.width() << "x" << g.height();
    if (!d.caption) continue;
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(box->title(), d.caption);
    }
    // Covers check boxes as well as push buttons, as both derive from QAbstractButton. Group boxes
    // don't, hence the separate branch for their titles.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(button->text(), d.caption);
      // Every caption fits its control in whatever font this platform has,
      // on two lines where the control is tall enough for them.
      const QRect needed = QFontMetrics(button->font())
                               .boundingRect(QRect(QPoint(), g.size()),
                                             Qt::AlignCenter | Qt::TextWordWrap, button->text());
      EXPECT_LE(needed.width(), g.width());
      EXPECT_LE(needed.height(), g.height());
    }
  }
  EXPECT_TRUE(Find<QPushButton>("Option2")->isCheckable());
  EXPECT_EQ(Find<QListView>("List1")->selectionMode(), QAbstractItemView::SingleSelection);
}

// What a screen reader (and an end-to-end test over the accessibility bus) finds each control by.
TEST_F(MainWindow, EveryControlThatTakesTheFocusHasAnAccessibleName) {
  // Walks the widgets that exist instead of a list of names, so a control added later is checked
  // too. Helper widgets inside the views that take no focus are passed over, and so are separate
  // windows.
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus || w->isWindow()) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << w->objectName().toStdString();
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
  }
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(Find<QListView>("List1"))->text(QAccessible::Name),
      "Enabled");
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(Find<QListView>("List2"))->text(QAccessible::Name),
      "Disabled");
}

// Qt normally leaves one button of an exclusive group reachable by Tab and takes the others out of
// the ring. Option2 and Option3 exclude each other but both have to stay stops, so grouping them
// in the usual way would fail here.
TEST_F(MainWindow, TabVisitsTheControlsInTheDesignsOrderBothOptionButtonsIncluded) {
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QStringList boxes;
  // From 8 down to 0, since the design's order runs from Flagball up to Cooperative.
  for (int i = 8; i >= 0; --i) boxes << QString("Check1_%1").arg(i);
  const QStringList rest = {"List2",    "List1",    "Command2", "Command4", "Command3",
                            "Command5", "Command1", "Command6", "Command7", "Command8",
                            "Option2",  "Option3",  "Command9"};
  // The cases run in turn on one window, so the third starts in the mode the second left behind.
  // The ring has 13 stops without a filter and 22 with one, when the nine type boxes are enabled.
  struct Case {
    const char* title;
    const char* optionFirst;  // nullptr: no filter, the type boxes are off and take no focus
    QStringList ring;
  };
  const Case cases[] = {
      {"no filter", nullptr, rest},
      {"Filter Out", "Option2", boxes + rest},
      {"Show Only", "Option3", boxes + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.optionFirst) Click(c.optionFirst);
    Find<QWidget>(qPrintable(c.ring.first()))->setFocus();
    QStringList visited;
    // The name is noted before each Tab, so as many presses as there are stops visit each stop
    // once and end on the first one again. A control missing from the ring or an extra one shifts
    // all that follows.
    for (int i = 0; i < c.ring.size(); ++i) {
      visited << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, c.ring);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.ring.first())
        << "the ring did not close";
    // Backwards, the same ring.
    QStringList back;
    // Here the name is noted after the key and put in front: the first press lands on the last
    // stop and the final one on the first, so the list ends up in forward order and can be
    // compared with the same ring.
    for (int i = 0; i < c.ring.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      back.prepend(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(back, c.ring);
  }
}

TEST_F(MainWindow, TheOptionButtonsStayExclusiveByMouseAndByKeyboard) {
  auto* filterOut = Find<QPushButton>("Option2");
  auto* showOnly = Find<QPushButton>("Option3");
  const auto state = [&] { return std::make_pair(filterOut->isChecked(), showOnly->isChecked()); };
  Click("Option2");
  EXPECT_EQ(state(), std::make_pair(true, false));
  Click("Option2");  // pressing the selected one again keeps it selected
  EXPECT_EQ(state(), std::make_pair(true, false));
  EXPECT_EQ(Find<QGroupBox>("Frame1")->title(), "Filter Out Type(s):");
  showOnly->setFocus();
  QTest::keyClick(showOnly, Qt::Key_Space);
  test::LetCommandsRun();
  EXPECT_EQ(state(), std::make_pair(false, true));
  EXPECT_EQ(Find<QGroupBox>("Frame1")->title(), "Show Only Type(s):");
  // Show ALL leaves neither button checked, a state that pressing the option buttons themselves
  // doesn't lead back to.
  Click("Command9");
  EXPECT_EQ(state(), std::make_pair(false, false));
}

TEST_F(MainWindow, OpensAnArchiveThroughTheChooserAndListsBothStates) {
  const QString path = OpenThroughChooser(Sample());
  EXPECT_EQ(QDir::fromNativeSeparators(form->ArchivePath()), path);
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "DM.BMS", "COOPDM.BMS"}));
  EXPECT_EQ(Names("List2"), (QStringList{"OFF_CTF.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(Lines("List1")[0], "COOP.BMS -------- Cooperative");
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainWindow, FilterModesSetTheFrameAndRescan) {
  OpenThroughChooser(Sample());
  auto* frame = Find<QGroupBox>("Frame1");

  Click("Option2");  // Filter Out, nothing ticked yet
  EXPECT_TRUE(Find<QPushButton>("Option2")->isChecked());
  EXPECT_TRUE(frame->isEnabled());
  EXPECT_EQ(frame->title(), "Filter Out Type(s):");
  EXPECT_EQ(Names("List1").size(), 3);

  Tick(1);  // Deathmatch: takes effect at the next scan only
  EXPECT_EQ(Names("List1").size(), 3);
  Click("Command8");
  // COOPDM.BMS goes along with DM.BMS: its mask 0x03 contains the ticked Deathmatch bit 0x02, and
  // one ticked type is enough for Filter Out to hide a mission.
  EXPECT_EQ(Names("List1"), QStringList{"COOP.BMS"});

  Click("Option3");  // Show Only Deathmatch
  EXPECT_FALSE(Find<QPushButton>("Option2")->isChecked());
  EXPECT_TRUE(Find<QPushButton>("Option3")->isChecked());
  EXPECT_EQ(frame->title(), "Show Only Type(s):");
  // Show Only is not the reverse of Filter Out. COOPDM.BMS has the ticked type, yet stays hidden
  // because it also has Cooperative, which is not ticked. A mission is shown here only if none of
  // its types is unticked.
  EXPECT_EQ(Names("List1"), QStringList{"DM.BMS"});
  EXPECT_TRUE(Names("List2").isEmpty());

  Click("Command9");  // Show ALL keeps the tick
  EXPECT_FALSE(Find<QPushButton>("Option2")->isChecked());
  EXPECT_FALSE(Find<QPushButton>("Option3")->isChecked());
  EXPECT_FALSE(frame->isEnabled());
  EXPECT_EQ(frame->title(), "Select Type(s):");
  // The tick outlives the mode although it has no effect meanwhile: COOPDM.BMS and DM.BMS are back
  // in the list, and the next Filter Out hides them again without a new tick.
  EXPECT_TRUE(Find<QCheckBox>("Check1_1")->isChecked());
  EXPECT_EQ(Names("List1").size(), 3);
  EXPECT_EQ(Names("List2").size(), 2);

  Click("Option2");  // the tick applies again
  EXPECT_EQ(Names("List1"), QStringList{"COOP.BMS"});
}

TEST_F(MainWindow, DoubleClicksMoveAMissionAndSelectTheOtherListsFirstLine) {
  const QString path = OpenThroughChooser(Sample());
  DoubleClickLine("List1", 1);  // DM.BMS
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "COOPDM.BMS"}));
  // DM.BMS lands above OFF_CTF.BMS, not at the end, because the lists follow the order of the
  // archive's directory and not the order of switching.
  EXPECT_EQ(Names("List2"), (QStringList{"DM.BMS", "OFF_CTF.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(Selected("List2"), 0);

  DoubleClickLine("List2", 2);  // OFF_COOP.BMS
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "COOPDM.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(Selected("List1"), 0);
  // The list a mission leaves ends up with no selection, so a button pressed next can't act on
  // whichever line moved into its row.
  EXPECT_EQ(Selected("List2"), -1);

  const Bytes bytes = test::ReadBytes(Native(path));
  // The files start at byte 20 and a mission takes 256 bytes. DM.BMS is the second file, at 276;
  // OFF_COOP.BMS follows four missions and the 64 bytes of NOTES.TXT, at 1108.
  const std::size_t dm = 20 + 256, offCoop = 20 + 4 * 256 + 64;  // Sample()'s layout
  EXPECT_EQ(std::string(bytes.begin() + dm, bytes.begin() + dm + 3), "Qel");
  EXPECT_EQ(std::string(bytes.begin() + offCoop, bytes.begin() + offCoop + 3), "BMS");
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

TEST_F(MainWindow, DisableAllUnderShowOnlySwitchesOnlyTheListedMissions) {
  const Bytes original = Sample();
  const QString path = OpenThroughChooser(original);
  Tick(0);  // the boxes take no input without a filter mode
  EXPECT_FALSE(Find<QCheckBox>("Check1_0")->isChecked());
  Click("Option3");
  Tick(0);
  Click("Command8");  // Show Only Cooperative
  EXPECT_EQ(Names("List1"), QStringList{"COOP.BMS"});
  Click("Command3");
  EXPECT_TRUE(Names("List1").isEmpty());

  const Bytes after = test::ReadBytes(Native(path));
  const std::size_t coop = 20;  // the first packed file
  std::vector<std::size_t> expected;
  // "BMS" turns into "Qel", so bytes 0 to 2 all differ. The two mask bytes move from 122 and 123
  // to 126 and 127, but the first of them is 0 and leaves no trace; the 0x01 disappears from 123
  // and appears at 127. An exact list also proves that no byte of another mission was touched.
  for (int x : {0, 1, 2, 123, 127}) expected.push_back(coop + x);  // mask 00 01 moves
  EXPECT_EQ(test::DifferingOffsets(original, after), expected);

  Click("Command9");
  // DM.BMS and COOPDM.BMS were enabled but hidden by the filter, so "Disable All on List" had to
  // leave them alone.
  EXPECT_EQ(Names("List1"), (QStringList{"DM.BMS", "COOPDM.BMS"}));
  EXPECT_EQ(Names("List2"), (QStringList{"COOP.BMS", "OFF_CTF.BMS", "OFF_COOP.BMS"}));
}

TEST_F(MainWindow, ButtonsWorkOnTheSelection) {
  OpenThroughChooser(Sample());
  Click("Command2");  // nothing selected: nothing happens
  EXPECT_EQ(Names("List1").size(), 3);
  ClickLine("List1", 2);
  EXPECT_EQ(Names("List1").size(), 3);  // a single click does nothing by itself
  Click("Command2");
  // COOPDM.BMS was picked by row 2 of the enabled list and shows up between the two others, its
  // place in the directory.
  EXPECT_EQ(Names("List2"), (QStringList{"OFF_CTF.BMS", "COOPDM.BMS", "OFF_COOP.BMS"}));
  Click("Command5");
  EXPECT_TRUE(Names("List2").isEmpty());
  EXPECT_EQ(Names("List1").size(), 5);
  EXPECT_EQ(Selected("List1"), -1);
}

TEST_F(MainWindow, ARejectedFileShowsBothMessagesAndRefreshRepeatsTheScansOwn) {
  // Nine bytes are fewer than the 20 that precede the first packed file in a built archive, so the
  // scan can't get as far as a mission.
  const QString path = OpenThroughChooser(Bytes(9, 0), "short.pff");
  // The first message comes from the scan, the second from the opening around it. The second one
  // quotes ArchivePath(), so the window holds on to the rejected path, and this is what lets
  // Refresh fail on the same file again with the scan's message alone.
  EXPECT_EQ(user->watcher.Texts(),
            (QStringList{"Invalid File!",
                         "Error: OpenPffAndGetFileDescription(" + form->ArchivePath() + ")"}));
  EXPECT_TRUE(Lines("List1").isEmpty());
  EXPECT_TRUE(form->isEnabled());
  user->watcher.Clear();
  Click("Command8");
  EXPECT_EQ(user->watcher.Texts(), QStringList{"Invalid File!"});
}

TEST_F(MainWindow, CancellingTheChooserKeepsTheArchive) {
  const QString path = OpenThroughChooser(Sample());
  // Answers the next chooser with Cancel. The path, the lists and the enabled state must be just
  // as they were before the button was pressed.
  user->WillCancel();
  Click("Command1");
  EXPECT_EQ(QDir::fromNativeSeparators(form->ArchivePath()), path);
  EXPECT_EQ(Names("List1").size(), 3);
  EXPECT_TRUE(form->isEnabled());
  // Refresh rescans the same archive, which another program changed meanwhile.
  PffBuilder b;
  b.AddMission("NEW.BMS", "BMS", "new", 0, 1);
  test::WriteBytes(Native(path), b.Build());
  Click("Command8");
  EXPECT_EQ(Names("List1"), QStringList{"NEW.BMS"});
}

TEST_F(MainWindow, BeforeAnyArchiveOnlyTheFilterControlsChange) {
  // Option3 is the last filter button pressed, which decides the mode and title expected below.
  // The buttons that scan or switch must do nothing, without a message, as there is no archive
  // path yet.
  for (const char* button : {"Command8", "Command9", "Option2", "Option3", "Command2", "Command3",
                             "Command4", "Command5"})
    Click(button);
  for (const char* list : {"List1", "List2"}) {
    QListView* view = Find<QListView>(list);
    // Clicks the bare viewport at the place where a first line would be, as an empty list has no
    // index to aim at.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    test::LetCommandsRun();
  }
  EXPECT_TRUE(Find<QPushButton>("Option3")->isChecked());
  EXPECT_EQ(Find<QGroupBox>("Frame1")->title(), "Show Only Type(s):");
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
  EXPECT_TRUE(Lines("List1").isEmpty());
  EXPECT_TRUE(Lines("List2").isEmpty());
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainWindow, AboutShowsFourLinesInAModalBox) {
  Click("Command7");
  ASSERT_EQ(user->watcher.Texts().size(), 1);
  const QStringList lines = user->watcher.Texts()[0].split('\n');
  // Fatal, because the checks below index into the lines.
  ASSERT_EQ(lines.size(), 4);
  // The version is the one of project(VERSION ...), which the build passes to the test too.
  EXPECT_EQ(lines[0], QString("Qel Talmo's Dravik %1 by Qel Talmo").arg(DRAVIK_VERSION));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "Thanks! =)");
}

TEST_F(MainWindow, KeyboardFocusSurvivesCommandsAndTheChooser) {
  QApplication::setActiveWindow(form.get());
  // With no filter the type boxes are disabled, which makes List2 the first stop of the Tab order
  // and so the place where the focus starts.
  EXPECT_EQ(QApplication::focusWidget(), Find<QListView>("List2"));
  OpenThroughChooser(Sample());
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("Command1"));
  Find<QPushButton>("Command8")->setFocus();
  // A scan disables the window, and Qt takes the focus away from a widget that gets disabled.
  // Without restoring it afterwards, a keyboard user would lose their place after each Refresh.
  QTest::keyClick(Find<QPushButton>("Command8"), Qt::Key_Space);  // Refresh from the keyboard
  test::LetCommandsRun();
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>("Command8"));
}

TEST_F(MainWindow, ShowAllRescansEvenWithoutAFilter) {
  const QString path = OpenThroughChooser(Sample());
  PffBuilder b;
  b.AddMission("ONLY.BMS", "Qel", "changed on disk", 0, 1);
  test::WriteBytes(Native(path), b.Build());
  Click("Command9");
  // The new file has one disabled mission, so an empty List1 shows that the old contents were
  // replaced and not added to.
  EXPECT_TRUE(Lines("List1").isEmpty());
  EXPECT_EQ(Names("List2"), QStringList{"ONLY.BMS"});
}

TEST_F(MainWindow, ExitAndTheCloseBoxEndTheProgram) {
  // Each way has to end the event loop with exit code 0, so they run from inside it, through a
  // timer that fires once exec() has started.
  const std::function<void()> ways[] = {
      [this] { Click("Command6"); },
      [this] { form->close(); },
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(&way == &ways[0] ? "Exit" : "close box");
    // The first way leaves the window closed, so it is shown again before the second one.
    form->show();
    QTimer::singleShot(0, form.get(), way);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Without it a window that fails to end the program would hang the whole test run. Exit code 1
    // makes the check on exec() fail too. The timer is local to the round, so it can't fire during
    // a later one.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "the program did not end";
      QApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
  }
}

TEST_F(MainWindow, IsDisabledWhileTheChooserIsOpen) {
  // Starts as true and turns false for good at the first look that finds the window disabled with
  // the chooser visible. If the probe never got to see the chooser, the value would stay true and
  // the test would fail instead of passing unnoticed.
  bool enabledWhileChoosing = true;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (form->CD().ActiveWindow() && form->CD().ActiveWindow()->isVisible())
      enabledWhileChoosing = enabledWhileChoosing && form->isEnabled();
  });
  probe.start(1);
  OpenThroughChooser(Sample());
  probe.stop();
  EXPECT_FALSE(enabledWhileChoosing);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(Names("List1").size(), 3);
}

TEST_F(MainWindow, TheKeyboardAloneOpensAnArchiveAndSwitchesAMission) {
  const QString path = archiveDir.filePath("Missions.pff");
  test::WriteBytes(Native(path), Sample());
  // Makes the chooser start in the folder of the archive, so that the file list holds the one file
  // and no folder has to be picked by keyboard.
  WriteChooserSetting("Path", QDir::toNativeSeparators(archiveDir.path()));
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QWidget* start = QApplication::focusWidget();
  ASSERT_EQ(start, Find<QWidget>("List2"));

  // In the chooser: Tab from the folder list past the drive list to the file
  // list, Down onto the one file there (already the current entry), Enter.
  QStringList chooserFocus;
  QString composed;
  QTimer walker;
  QObject::connect(&walker, &QTimer::timeout, [&] {
    QelCDw* chooser = form->CD().ActiveWindow();
    // The last condition makes the walk happen once: the first key already fills chooserFocus, so
    // a tick that arrives while a key is being handled, or after the walk, returns at once.
    if (!chooser || !chooser->isVisible() || !chooserFocus.isEmpty()) return;
    QApplication::setActiveWindow(chooser);
    const auto key = [&](Qt::Key k) {
      // Noted before the key is sent, so the list tells which control received each key. File1
      // appears twice, once for Down and once for Return.
      chooserFocus << chooser->focusWidget()->objectName();
      QTest::keyClick(chooser->focusWidget(), k);
    };
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Down);
    // Read before Return, which finishes the chooser.
    composed = chooser->findChild<QLineEdit*>("Text1")->text();
    key(Qt::Key_Return);
  });
  // Started before Ctrl+O, as the chooser then runs inside the command and the test's own lines
  // wait until it has closed.
  walker.start(10);
  QTest::keyClick(start, Qt::Key_O, Qt::ControlModifier);
  test::LetCommandsRun();
  walker.stop();
  EXPECT_EQ(chooserFocus, (QStringList{"Dir1", "Drive1", "File1", "File1"}));
  EXPECT_EQ(QDir::fromNativeSeparators(composed), path);
  EXPECT_EQ(QDir::fromNativeSeparators(form->ArchivePath()), path);
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "DM.BMS", "COOPDM.BMS"}));
  ASSERT_EQ(QApplication::focusWidget(), start);

  // Tab to the enabled list, Down to its second line, Enter: DM.BMS moves.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Find<QWidget>("List1"));
  // Qt makes the first line current when a list without a current line takes the focus, so a
  // single Down reaches row 1, DM.BMS.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  test::LetCommandsRun();
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "COOPDM.BMS"}));
  EXPECT_EQ(Names("List2"), (QStringList{"DM.BMS", "OFF_CTF.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(Selected("List2"), 0);
  const Bytes bytes = test::ReadBytes(Native(path));
  EXPECT_EQ(std::string(bytes.begin() + 20 + 256, bytes.begin() + 20 + 256 + 3), "Qel");

  // F5 rescans the file, which another program has changed meanwhile.
  PffBuilder b;
  b.AddMission("NEW.BMS", "BMS", "new", 0, 1);
  test::WriteBytes(Native(path), b.Build());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  test::LetCommandsRun();
  EXPECT_EQ(Names("List1"), QStringList{"NEW.BMS"});
  EXPECT_TRUE(Names("List2").isEmpty());
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

TEST_F(MainWindow, EnterOnAListLineActsAsItsDoubleClick) {
  OpenThroughChooser(Sample());
  auto* list2 = Find<QListView>("List2");
  list2->setFocus();
  // NoUpdate makes row 1, OFF_COOP.BMS, the current line without selecting it, so the test shows
  // that Enter acts on the current line even when nothing is selected.
  list2->selectionModel()->setCurrentIndex(list2->model()->index(1, 0),
                                           QItemSelectionModel::NoUpdate);
  QTest::keyClick(list2, Qt::Key_Enter);  // the keypad's Enter as well as Return
  test::LetCommandsRun();
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "DM.BMS", "COOPDM.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(Selected("List1"), 0);
}

TEST_F(MainWindow, TypingTheFirstLettersOfANameSelectsItsLineAndSwitchesNothing) {
  const Bytes original = Sample();
  const QString path = OpenThroughChooser(original);
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* list1 = Find<QListView>("List1");
  auto* list2 = Find<QListView>("List2");
  // Letters typed within the toolkit's interval search as one prefix, in any letter case.
  const auto typeInto = [](QListView* list, const char* letters) {
    // Waits until the previous search has expired. Otherwise the "D" of the second call would be
    // added to "coopd" and search for "coopdD", which no name starts with.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    list->setFocus();
    QTest::keyClicks(list, letters);
  };
  typeInto(list1, "coopd");
  EXPECT_EQ(Selected("List1"), 2);  // COOPDM.BMS, not COOP.BMS before it
  // The match lies above the selected row 2, so the search has to wrap round past the end of the
  // list.
  typeInto(list1, "D");
  EXPECT_EQ(Selected("List1"), 1);  // DM.BMS
  typeInto(list2, "OFF_CO");
  EXPECT_EQ(Selected("List2"), 1);  // OFF_COOP.BMS
  typeInto(list2, "x");             // no name starts with it: the selection stays
  EXPECT_EQ(Selected("List2"), 1);
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "DM.BMS", "COOPDM.BMS"}));
  EXPECT_EQ(Names("List2"), (QStringList{"OFF_CTF.BMS", "OFF_COOP.BMS"}));
  EXPECT_EQ(test::ReadBytes(Native(path)), original) << "typing switched a mission";

  // Enter then moves the line found, as on any selected line.
  typeInto(list1, "dm");
  QTest::keyClick(list1, Qt::Key_Return);
  test::LetCommandsRun();
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "COOPDM.BMS"}));
  EXPECT_EQ(Names("List2"), (QStringList{"DM.BMS", "OFF_CTF.BMS", "OFF_COOP.BMS"}));
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

// A key typed while the window takes no commands waits for it, then runs.
TEST_F(MainWindow, ShortcutsTypedWhileTheWindowTakesNoCommandsPressTheirButtonsOnceItDoes) {
  const QString path = OpenThroughChooser(Sample());
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  PffBuilder b;
  // The file now differs from what the lists show, so it can be told from them whether the rescan
  // has happened: three names before it, NEW.BMS alone after.
  b.AddMission("NEW.BMS", "BMS", "new", 0, 1);
  test::WriteBytes(Native(path), b.Build());

  form->SetWindowEnabled(false);  // as during a scan
  QTest::keyClick(form.get(), Qt::Key_F5);
  // Gives a wrongly accepted F5 the chance to run, so that the check below can catch it.
  test::LetCommandsRun();
  EXPECT_EQ(Names("List1").size(), 3) << "F5 ran while the window was disabled";
  form->SetWindowEnabled(true);
  // The waiting key runs some time after the window is enabled, not within SetWindowEnabled, so
  // the test polls for up to three seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Names("List1") == QStringList{"NEW.BMS"}; }, 3000))
      << "the F5 typed meanwhile was lost";

  user->WillCancel();
  QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
  test::LetCommandsRun();
  EXPECT_EQ(QDir::fromNativeSeparators(form->ArchivePath()), path);  // the chooser came and went

  // Sent from a timer so that the key arrives while exec() is running; a request to quit has no
  // effect on an event loop that hasn't started.
  QTimer::singleShot(0, form.get(),
                     [this] { QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "Ctrl+Q did not end the program";
    QApplication::exit(1);
  });
  watchdog.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
}

// Alternates enabled E and disabled D missions with the same four-digit numbers, so each list gets
// perList lines and the two are interleaved in the directory. A mission that is switched then
// belongs in the middle of the other list and not at its end.
Bytes LargeArchive(int perList) {
  PffBuilder b;
  for (int i = 0; i < perList; ++i) {
    b.AddMission(QString("E%1.BMS").arg(i, 4, 10, QChar('0')).toStdString(), "BMS", "on", 0, 1);
    b.AddMission(QString("D%1.BMS").arg(i, 4, 10, QChar('0')).toStdString(), "Qel", "off", 0, 1);
  }
  return b.Build();
}

// The first line the user sees, once the view has laid out what it was given.
int TopRow(QListView& view) {
  // Views lay out changed contents later, through the event loop, so without this the position
  // could still be the one from before the change. An empty list gives -1.
  QCoreApplication::processEvents();
  return view.indexAt(QPoint(1, 1)).row();
}

TEST_F(MainWindow, ASwitchKeepsEachListWhereTheUserHadIt) {
  OpenThroughChooser(LargeArchive(3000));
  auto& list1 = *Find<QListView>("List1");
  auto& list2 = *Find<QListView>("List2");
  list1.scrollTo(list1.model()->index(1500, 0), QAbstractItemView::PositionAtTop);
  list2.scrollTo(list2.model()->index(2990, 0),
                 QAbstractItemView::PositionAtTop);  // as far as it goes
  // The last rows can't be brought to the top, so the row really reached depends on the list's
  // height and the font. It is measured here instead of being assumed to be 2990.
  const int end2 = TopRow(list2);
  ASSERT_EQ(TopRow(list1), 1500);
  ASSERT_GT(end2, 2900);

  // Five lines below the top one, so it is already in view and reaching it needs no scrolling that
  // would spoil the check.
  DoubleClickLine("List1", 1505);  // E1505 moves to the disabled list
  EXPECT_EQ(Names("List2").first(), "D0000.BMS");
  // D0000 to D1504 come before it in the directory, 1505 missions, which makes its row 1505.
  EXPECT_EQ(Names("List2")[1505], "E1505.BMS");  // in directory order among the disabled
  EXPECT_EQ(Names("List2").size(), 3001);
  EXPECT_EQ(Selected("List2"), 0) << "the first line is selected";
  EXPECT_EQ(TopRow(list1), 1500);
  // What is kept is the row number. The line inserted further up pushes the entries down by one,
  // so the same row now shows the entry that was just above the top.
  EXPECT_EQ(TopRow(list2), end2) << "selecting line 0 scrolled the list to it";

  // The other way, by button; and then a list that shrinks below the kept row.
  ClickLine("List2", end2 + 2);
  Click("Command4");
  EXPECT_EQ(TopRow(list1), 1500);
  EXPECT_EQ(TopRow(list2), end2);
  Click("Command3");  // every enabled mission goes: the enabled list is empty
  EXPECT_TRUE(Names("List1").isEmpty());
  EXPECT_EQ(TopRow(list2), end2);

  // A rescan that is no switch starts at the top.
  Click("Command8");
  EXPECT_EQ(TopRow(list2), 0);
  EXPECT_TRUE(user->watcher.Texts().isEmpty());
}

// Uses SetWindowEnabled directly, as a scan would, to control how long the window stays disabled.
TEST_F(MainWindow, ShowsTheBusyCursorOnlyForWorkThatTakesAWhile) {
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  form->SetWindowEnabled(false);
  form->PumpEvents();
  form->SetWindowEnabled(true);
  // Waits although the window is enabled again: a cursor timer that was left running would go off
  // in this time and be noticed.
  QTest::qWait(200);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a quick scan showed the busy cursor";

  form->SetWindowEnabled(false);
  QTest::qWait(200);  // the events a long scan pumps
  // Fatal, as the shape is read through this pointer on the next line.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  form->SetWindowEnabled(true);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Another program holds the archive's lock for a while: the switch waits,
// shows the busy cursor and, after half a second, a line that says why, while
// the window is still drawn and takes no command; then it goes ahead.
TEST_F(MainWindow, ASwitchThatWaitsForAnotherProgramSaysSoAndTakesNoOtherCommand) {
  const Bytes original = Sample();
  const QString path = OpenThroughChooser(original);
  // Plays the other program by holding the lock through a second handle on the same file. It is
  // optional so that the probe can end the hold in the middle of the wait by destroying the
  // handle.
  std::optional<ArchiveFile> other(std::in_place, Native(path), OpenMode::ReadWrite);
  ASSERT_TRUE(other->TryLock());
  auto* line = Find<QLabel>("WaitLine");
  ASSERT_FALSE(line->isVisible());
  // Counts real paint events of the line, because isVisible() would be true even if the waiting
  // window never got round to drawing it. Returning false lets the events through to the label.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints;
  line->installEventFilter(&paints);

  // Timed from the start of the wait, which disables the window, however slow the machine.
  bool shownEarly = true, shownLate = false, busy = false, clicked = false;
  // The flags beside it start with the values that fail the test, so a probe that never reaches
  // its two moments can't make it pass.
  QElapsedTimer waiting;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!other) return;
    if (!waiting.isValid()) {
      if (!form->isEnabled()) waiting.start();
      return;
    }
    // At 200 ms, well before the half second after which the line may appear, so it has to be
    // hidden still. The flag makes this happen once, although the probe ticks every 10 ms, and is
    // set before the click, which lets events run and the probe with them.
    if (!clicked && waiting.elapsed() >= 200) {
      clicked = true;
      shownEarly = line->isVisible();
      Click("Command3");  // "Disable All on List" while the window waits: dropped
    }
    // At 900 ms, well past the half second. The looks come before the release, since the line and
    // the cursor go away once the switch can proceed.
    if (waiting.elapsed() >= 900) {
      shownLate = line->isVisible();
      busy = QApplication::overrideCursor() &&
             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      other.reset();  // the other program is done
    }
  });
  // Running before the switch is asked for, as that click returns only after the probe has
  // released the lock.
  probe.start(10);
  ClickLine("List1", 1);  // DM.BMS
  Click("Command2");
  probe.stop();
  EXPECT_TRUE(clicked);

  EXPECT_FALSE(shownEarly);
  EXPECT_TRUE(shownLate);
  EXPECT_TRUE(busy);
  EXPECT_GT(paints.count, 0) << "the line was never drawn";
  EXPECT_EQ(line->text(),
            "Waiting for another program to finish switching missions in this archive...");
  EXPECT_FALSE(line->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const std::size_t dm = 20 + 256;  // Sample()'s layout
  std::vector<std::size_t> expected;
  for (int x : {0, 1, 2, 123, 127})
    expected.push_back(dm + static_cast<std::size_t>(x));  // mask 00 02 moves
  // Only the changes of DM.BMS, at 276, are allowed. Had the "Disable All on List" clicked during
  // the wait been kept for later, the bytes of COOP.BMS and COOPDM.BMS would differ as well.
  EXPECT_EQ(test::DifferingOffsets(original, test::ReadBytes(Native(path))), expected);
  EXPECT_EQ(Names("List1"), (QStringList{"COOP.BMS", "COOPDM.BMS"}));
  EXPECT_TRUE(user->watcher.Texts().isEmpty()) << user->watcher.Texts().join("|").toStdString();
}

TEST_F(MainWindow, AFocusedEmptyListShowsItsFocus) {
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* list1 = Find<QListView>("List1");
  const auto picture = [&] { return list1->viewport()->grab().toImage(); };
  // Puts the focus elsewhere first, so that the two pictures show the same empty list and differ
  // in nothing but the focus.
  Find<QWidget>("List2")->setFocus();
  const QImage unfocused = picture();
  list1->setFocus();
  ASSERT_TRUE(list1->hasFocus());
  EXPECT_NE(picture(), unfocused);
}

// The Windows styles pad a button's contents by four pixels on each side,
// which leaves a 17-pixel button of the layout less than one line.
class PaddingStyle : public QProxyStyle {
public:
  PaddingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    // Takes 8 pixels off the height: a button of 17 pixels, 255 twips at 96 dpi, keeps 9 for its
    // caption.
    if (element == SE_PushButtonContents) return option->rect.adjusted(4, 4, -4, -4);
    return QProxyStyle::subElementRect(element, option, widget);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_DefaultFrameWidth) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

TEST(FormButtons, AStyleThatPadsButtonsStillLeavesAShortButtonItsLine) {
  // Keeps the name and not the pointer, because QApplication owns its style and deletes the old
  // one when another is set. The style is put back by creating it anew from this name.
  const QString oldStyle = QApplication::style()->name();
  QApplication::setStyle(new PaddingStyle);
  {
    // Created after the style is set, and gone at the end of the block, before the style is
    // replaced. This is why the test does without the fixture, whose window would exist already.
    Form1 padded;
    EXPECT_EQ(padded.font().pointSizeF(), kFormPointSize);
    for (const char* name : {"Command6", "Command7", "Command8"}) {  // Exit, About, Refresh
      auto* button = padded.findChild<FormButton*>(name);
      ASSERT_NE(button, nullptr) << name;
      // The button must fit its caption by its use of the space and not by a smaller font, so its
      // font has to equal the window's.
      EXPECT_EQ(button->font(), padded.font());
      EXPECT_TRUE(button->CaptionFits(padded.font())) << name;
    }
  }
  QApplication::setStyle(QStyleFactory::create(oldStyle));
}

TEST_F(MainWindow, CaptionsAreTheWindowsOwnAndMessageBoxesShowTheApplicationsName) {
  NameApplication();
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Qel Talmo's Dravik");
  // Qt appends a display name that was set to every window caption; here the
  // display name only follows the application's name, so none was set.
  QCoreApplication::setApplicationName("probe");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "probe");
  // The application's name is shared by the whole process, so the probe value is replaced before
  // the window's title is checked and before later tests run.
  NameApplication();
  EXPECT_EQ(form->windowTitle(), "Qel Talmo's Dravik");

  QString chooserTitle;
  user->WillCancel();
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Read while the chooser is open, from a timer, because ActiveWindow() gives a chooser to ask
    // only for as long as there is one.
    if (QelCDw* chooser = form->CD().ActiveWindow()) chooserTitle = chooser->windowTitle();
  });
  probe.start(1);
  Click("Command1");
  EXPECT_EQ(chooserTitle, "Qel Open");

  // A message box sets no title of its own.
  user->watcher.Clear();
  Click("Command7");
  // Exactly one box was seen, and its own title is empty, which leaves the caption to the
  // application's display name.
  EXPECT_EQ(user->watcher.Titles(), QStringList{""});
}

}  // namespace
}  // namespace dravik
