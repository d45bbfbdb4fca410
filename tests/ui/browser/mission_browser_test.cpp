// The Mission Browser as a user drives it: clicks and keys on the table,
// batches checked byte by byte, undo, the header's sort, an archive changed
// by another program, the wait for another switch, the remembered layout and
// the way to and from the main window.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest/QTest>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "app/window_choice.h"
#include "formats/archive_file.h"
#include "support/pff_builder.h"
#include "ui/browser/browser_settings.h"
#include "ui/browser/history_dialog.h"
#include "ui/browser/mission_browser.h"
#include "ui/browser/mission_table_model.h"
#include "ui/browser/mission_table_proxy.h"
#include "ui/browser/mission_table_view.h"
#include "ui/main/form1.h"
#include "user_input.h"
#include "wait_for.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// Even, so that the archive splits into 30 enabled and 30 disabled missions. The count lines in
// the tests are written out from these numbers.
constexpr int kMissions = 60;

// Two digits with a leading zero, M07.BMS for 7, so that the order by name is also the order of
// the directory.
QString Name(int i) { return QString("M%1.BMS").arg(i, 2, 10, QChar('0')); }

// Even missions enabled, odd ones disabled; one description holds "Canyon".
PffBuilder Archive(bool withNewFirst = false) {
  PffBuilder b;
  // The extra mission goes in front of the others, so every entry number moves up by one: M05 is
  // entry 5 without it and entry 6 with it. A view that still goes by old numbers then points at
  // the wrong missions.
  if (withNewFirst) b.AddMission("NEW.BMS", "BMS", "added by the updater", 0, 1);
  for (int i = 0; i < kMissions; ++i) {
    const std::string description =
        i == 37 ? "The Grand Canyon at dusk" : "Mission " + std::to_string(i);
    // The magic BMS marks an enabled mission and Qel a disabled one. The type mask runs 1, 2, 3
    // and round again, so each mask falls to 20 missions.
    b.AddMission(Name(i).toStdString(), i % 2 == 0 ? "BMS" : "Qel", description, 0,
                 static_cast<std::uint8_t>(1 + i % 3));
  }
  return b;
}

// Writes a fresh archive for each test and opens it in a visible browser. The tests act through
// clicks and keys, then compare the file with the bytes kept in original; builder stays alive
// because it knows where each mission's data begins. Message boxes are gathered by watcher, so a
// test can also check that none came up.
class Browser : public ::testing::Test {
protected:
  void SetUp() override {
    builder = Archive();
    original = builder.Build();
    path = std::filesystem::path(dir.filePath("Missions.pff").toStdU16String());
    test::WriteBytes(path, original);
    // Each case starts with the layout and view of a first start.
    for (const char* key : {"Browser/View", "Browser/Columns", "Browser/Splitter", "Browser/Geometry"})
      ProgramSettings()->remove(key);
    browser = std::make_unique<MissionBrowser>();
    browser->show();
    browser->activateWindow();
    // The helpers send keys to the widget that has the focus, and there is none until the window
    // is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser.get()));
    ASSERT_TRUE(browser->OpenArchive(dir.filePath("Missions.pff")));
    ASSERT_EQ(table().model()->rowCount(), kMissions);
    table().setFocus();
  }

  MissionTableView& table() { return browser->Table(); }
  QString Counts() { return browser->findChild<QLabel*>("Counts")->text(); }
  QString Status() { return browser->statusBar()->currentMessage(); }
  // The row on show now of a mission.
  int RowOf(int mission) {
    // A mission number is its directory entry. It is mapped to the model's row and then to the
    // proxy's, anew on each call, because a sort or a search moves the rows.
    const int source = browser->Model().RowOfEntry(static_cast<std::uint64_t>(mission));
    return browser->Proxy().RowOf(source);
  }
  QModelIndex Cell(int mission, int column = MissionTableModel::NameColumn) {
    return table().model()->index(RowOf(mission), column);
  }
  void Click(int mission, Qt::KeyboardModifiers mods = {}) {
    const QModelIndex cell = Cell(mission);
    // The click goes to a point in the viewport, so the row must be scrolled into it before its
    // rectangle is asked for.
    table().scrollTo(cell);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, mods, table().visualRect(cell).center());
  }
  void Key(int key, Qt::KeyboardModifiers mods = {}) {
    // Keys go where a real keyboard would send them. That lets the tests find out whether a
    // shortcut works from the table and from the search box alike.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), mods);
  }
  // Queued commands have run.
  void Settle() {
    // One turn of the event loop comes first, so that a command still in the queue can start;
    // asking Busy at once could find the browser idle before the work began. The last round of
    // events lets the views catch up.
    QTest::qWait(1);
    WAIT_UNTIL(!browser->Busy());
    QCoreApplication::processEvents();
  }
  std::string Magic(int mission, const Bytes& bytes) const {
    // The first three bytes of a mission's data are its magic. The offset comes from the fixture's
    // builder, so this holds only for the archive that builder made.
    const std::size_t at = builder.DataOffset(static_cast<std::size_t>(mission));
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 3));
  }
  std::vector<std::size_t> Changed() const {
    // The comparison needs two byte strings of equal length, so it suits switches, which patch in
    // place, but not an archive replaced by a longer one.
    return test::DifferingOffsets(original, test::ReadBytes(path));
  }
  // Every changed byte lies in the patch bytes of these missions (the magic
  // and the two mask places; a zero mask byte stays zero), and each changed.
  void ExpectOnlyHeadersChanged(std::initializer_list<int> missions) const {
    std::set<int> touched;
    for (const std::size_t at : Changed()) {
      bool inPatch = false;
      for (const int m : missions) {
        const std::size_t d = builder.DataOffset(static_cast<std::size_t>(m));
        // Unsigned: for a byte in front of the mission the difference wraps to a huge number, and
        // the test below asks at >= d as well. Offsets 0 to 2 are the magic, 122 to 123 and 126 to
        // 127 the mask places.
        const std::size_t x = at - d;
        if (at >= d && (x < 3 || (x >= 122 && x < 124) || (x >= 126 && x < 128))) {
          inPatch = true;
          touched.insert(m);
        }
      }
      EXPECT_TRUE(inPatch) << "byte " << at << " changed";
    }
    // The other half of the check: a listed mission of which no byte changed is missing from
    // touched, and the sets differ.
    EXPECT_EQ(touched, std::set<int>(missions));
  }
  int SelectedRows() { return static_cast<int>(table().selectionModel()->selectedRows().size()); }
  void Replace(const Bytes& bytes) {
    // As an updater does: a new file renamed over the old one.
    const auto fresh = path.parent_path() / "Missions.pff.new";
    test::WriteBytes(fresh, bytes);
    std::filesystem::rename(fresh, path);
  }

  // Declared first and so destroyed last: the folder goes only after the browser and its hold on
  // the archive are gone.
  QTemporaryDir dir;
  PffBuilder builder;
  Bytes original;
  std::filesystem::path path;
  std::unique_ptr<MissionBrowser> browser;
  test::MessageWatcher watcher;
};

TEST_F(Browser, ShowsTheArchiveWithItsTitleAndCounts) {
  EXPECT_EQ(browser->windowTitle(), "Missions.pff - Mission Browser");
  EXPECT_EQ(Counts(), "60 missions, 30 enabled, 30 disabled, 60 shown, 0 selected");
  EXPECT_EQ(table().accessibleName(), "Missions");
  EXPECT_EQ(browser->findChild<QLineEdit*>("Search")->placeholderText(),
            "Search names, descriptions and game types");
}

// A mission left half switched is named in the details, and no switch loses its game types.
TEST_F(Browser, TheDetailsNameAHalfSwitchedMission) {
  Bytes half = original;
  const std::size_t d = builder.DataOffset(4);  // M04, enabled
  // Moves the mask of M04 from one place to the other and leaves its magic at BMS. The magic now
  // says enabled while the mask lies where a disabled mission has it, as if a switch had stopped
  // halfway.
  half[d + 126] = half[d + 122];
  half[d + 127] = half[d + 123];
  half[d + 122] = half[d + 123] = 0;
  test::WriteBytes(path, half);
  // Opened again because the fixture opened the file before it was altered.
  ASSERT_TRUE(browser->OpenArchive(dir.filePath("Missions.pff")));
  Click(4);
  QLabel* state = nullptr;
  // The label that holds the value carries its caption as a property, so it is found by that and
  // not by its text, which is what is under test.
  for (QLabel* label : browser->findChildren<QLabel*>())
    if (label->property("caption").toString() == "State") state = label;
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->text().startsWith("Enabled, half switched")) << state->text().toStdString();
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  // The refused switch must leave even the half switched header exactly as it was; the reason
  // comes in a message box.
  EXPECT_EQ(test::ReadBytes(path), half);
  EXPECT_TRUE(watcher.Texts().join("\n").contains("its header is half switched"))
      << watcher.Texts().join("\n").toStdString();
}

TEST_F(Browser, ClicksSelectARangeAndCtrlDDisablesItAsOneBatchThatCtrlZTakesBack) {
  Click(0);
  Click(4, Qt::ShiftModifier);
  Click(10, Qt::ControlModifier);
  // Rows 0 to 4 make five and row 10 the sixth. Only 0, 2, 4 and 10 of them are enabled, so the
  // batch below switches four missions, not six.
  EXPECT_EQ(SelectedRows(), 6);
  EXPECT_EQ(Counts(), "60 missions, 30 enabled, 30 disabled, 60 shown, 6 selected");

  // A rescan would reset the proxy, and with it lose selection and scroll position. The spy counts
  // resets over both the switch and its undo.
  QSignalSpy resets(&browser->Proxy(), &QAbstractItemModel::modelReset);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  const Bytes after = test::ReadBytes(path);
  for (int i = 0; i < kMissions; ++i) {
    const bool switched = i == 0 || i == 2 || i == 4 || i == 10;
    EXPECT_EQ(Magic(i, after), switched ? "Qel" : (i % 2 == 0 ? "BMS" : "Qel")) << i;
  }
  ExpectOnlyHeadersChanged({0, 2, 4, 10});
  EXPECT_EQ(Status(), "Disabled 4 missions. Ctrl+Z undoes it.");
  EXPECT_EQ(resets.count(), 0) << "rows are updated in place, not rescanned";
  EXPECT_EQ(SelectedRows(), 6);
  // Four missions went from one side to the other: 30 - 4 = 26 enabled and 30 + 4 = 34 disabled.
  EXPECT_EQ(Counts(), "60 missions, 26 enabled, 34 disabled, 60 shown, 6 selected");
  EXPECT_EQ(Cell(2, MissionTableModel::OnColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_EQ(Counts(), "60 missions, 30 enabled, 30 disabled, 60 shown, 6 selected");
  EXPECT_EQ(resets.count(), 0) << "the undo, too, updates its rows in place";
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("\n").toStdString();

  // The selection outlived the undo: Ctrl+E enables its two disabled missions.
  Key(Qt::Key_E, Qt::ControlModifier);
  Settle();
  const Bytes enabled = test::ReadBytes(path);
  EXPECT_EQ(Magic(1, enabled), "BMS");
  EXPECT_EQ(Magic(3, enabled), "BMS");
  // Measured against the original bytes, so this also shows that nothing of the undone switch is
  // left in 0, 2, 4 and 10.
  ExpectOnlyHeadersChanged({1, 3});
  EXPECT_EQ(Status(), "Enabled 2 missions. Ctrl+Z undoes it.");
}

// Edit > Undo and Redo say what they will do from the history, greyed when
// there is nothing; the keys step through it, and with nothing to do the
// status bar says so, never a box.
TEST_F(Browser, EditUndoAndRedoSayWhatTheyWillDoAndStepThroughTheHistory) {
  QMenu* edit = nullptr;
  for (QAction* a : browser->menuBar()->actions())
    if (a->text() == "&Edit") edit = a->menu();
  ASSERT_NE(edit, nullptr);
  QAction* undo = edit->actions().at(0);
  QAction* redo = edit->actions().at(1);
  // The two items get their text and state when the menu is about to show. Sending that signal
  // refreshes them without a popup that would take the keys; the aboutToHide sent after each look
  // ends it as a closed menu would.
  const auto shown = [&] {
    Q_EMIT edit->aboutToShow();
    return (undo->isEnabled() ? "" : "grey ") + undo->text() + " | " +
           (redo->isEnabled() ? "" : "grey ") + redo->text();
  };
  EXPECT_EQ(shown(), "grey &Undo | grey &Redo");
  Q_EMIT edit->aboutToHide();
  Click(0);
  Click(4, Qt::ShiftModifier);
  Click(10, Qt::ControlModifier);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  const Bytes disabled = test::ReadBytes(path);
  // The text counts the missions that were switched, four, and not the six that were selected.
  EXPECT_EQ(shown(), "&Undo Disable 4 Missions | grey &Redo");
  Q_EMIT edit->aboutToHide();

  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_EQ(Status(), "Undid the last switch: 4 missions restored. Ctrl+Y redoes it.");
  // The undone switch has moved from one item to the other: with nothing older in the history,
  // Undo turns grey.
  EXPECT_EQ(shown(), "grey &Undo | &Redo Disable 4 Missions");
  Q_EMIT edit->aboutToHide();
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  // One undo more than there are switches. It must write nothing and say so in the status bar.
  EXPECT_EQ(Status(), "There is no switch of this archive to undo.");
  EXPECT_EQ(test::ReadBytes(path), original);

  // Ctrl+Shift+Z redoes as Ctrl+Y does. The second redo below finds nothing left, and a further
  // undo and redo show that the history can be walked to and fro.
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), disabled);
  EXPECT_EQ(Status(), "Redid the switch: 4 missions switched again. Ctrl+Z undoes it.");
  Key(Qt::Key_Y, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Status(), "There is no undone switch of this archive to redo.");
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  Key(Qt::Key_Y, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), disabled);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("\n").toStdString();
}

// Edit > History... (Ctrl+H) lists the history newest first; going back to
// an entry takes it and every later one not undone back as one batch, after
// one question that gives the counts, and a No leaves the archive alone.
TEST_F(Browser, HistoryGoesBackToAnEntryAsOneBatchAfterOneQuestion) {
  Click(0);
  Click(4, Qt::ShiftModifier);
  Click(10, Qt::ControlModifier);
  Key(Qt::Key_D, Qt::ControlModifier);  // disables 0, 2, 4 and 10
  Settle();
  Click(1);
  Key(Qt::Key_Return);  // enables 1
  Settle();
  // The state after two switches that stand. The third, on mission 7, is undone, so the file must
  // come back to exactly these bytes.
  const Bytes second = test::ReadBytes(path);
  Click(7);
  Key(Qt::Key_Return);  // enables 7, then taken back
  Settle();
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  ASSERT_EQ(test::ReadBytes(path), second);

  // Drives the dialog once it opens: the rows as shown, Down from the top
  // `downs` times, then Enter or a click on the button.
  const auto goBack = [&](int downs, bool enter, QStringList& rows, QStringList& buttonStates) {
    // The dialog is modal, so the steps have to run from inside the event loop that serves it. The
    // timer looks every 10 ms until the dialog is the active modal widget and then stops, so that
    // the steps run only once.
    QTimer drive;
    drive.setInterval(10);
    QObject::connect(&drive, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<HistoryDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      drive.stop();
      QTreeWidget& list = dialog->List();
      for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list.topLevelItem(r);
        // Column 5 is left out; the expected rows below are made of columns 1 to 4 and 6.
        rows << QStringList{item->text(1), item->text(2), item->text(3), item->text(4),
                            item->text(6)}
                    .join(" | ");
      }
      QPushButton* button = nullptr;
      for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == "&Go Back to This") button = b;
      ASSERT_NE(button, nullptr);
      QTest::keyClick(&list, Qt::Key_Home);
      // Noted twice, on the top row and again after the moves down, because the button depends on
      // the entry that is current.
      buttonStates << (button->isEnabled() ? "on" : "grey");
      for (int i = 0; i < downs; ++i) QTest::keyClick(&list, Qt::Key_Down);
      buttonStates << (button->isEnabled() ? "on" : "grey");
      if (enter)
        QTest::keyClick(&list, Qt::Key_Return);
      else
        QTest::mouseClick(button, Qt::LeftButton);
    });
    drive.start();
    Key(Qt::Key_H, Qt::ControlModifier);
    Settle();
    // The offscreen platform gives the window no activation back after a modal dialog.
    browser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser.get()));
  };

  // goBack appends to both lists, so they must be emptied before it is used a second time.
  QStringList rows, states;
  goBack(2, true, rows, states);  // answered No
  // Newest first. Two rows down from the top is the oldest entry, the batch of four.
  EXPECT_EQ(rows, (QStringList{"Enable 1 Mission | 1 | 0 | Mission Browser | undone",
                               "Enable 1 Mission | 1 | 0 | Mission Browser | done",
                               "Disable 4 Missions | 0 | 4 | Mission Browser | done"}));
  // The undone entry is back already: nothing to go back to.
  EXPECT_EQ(states, (QStringList{"grey", "on"}));
  // Going back to the oldest entry takes back the enabling of 1 and the disabling of 0, 2, 4 and
  // 10: two switches, 1 + 4 = 5 missions. The undone switch of 7 is not counted.
  EXPECT_EQ(watcher.Texts(),
            QStringList{"Take back the last 2 switches (5 missions) as one batch?"});
  EXPECT_EQ(test::ReadBytes(path), second);

  watcher.Clear();
  // The first question was answered No and the file stayed as it was. This time the answer is Yes,
  // and the button is used instead of Enter.
  watcher.Answer(QMessageBox::Yes);
  rows.clear();
  states.clear();
  goBack(2, false, rows, states);
  EXPECT_EQ(watcher.Texts(),
            QStringList{"Take back the last 2 switches (5 missions) as one batch?"});
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_EQ(Status(),
            "Took back the last 2 switches: 5 missions restored. Ctrl+Y redoes them "
            "one by one.");
  // The one selected mission is 7, the last one clicked; the batch left the selection alone.
  EXPECT_EQ(Counts(), "60 missions, 30 enabled, 30 disabled, 60 shown, 1 selected");

  // The two steps were one batch, and each can be redone.
  Key(Qt::Key_Y, Qt::ControlModifier);
  Settle();
  // The redo goes forward from the oldest switch: the first one disables 0, 2, 4 and 10 again
  // while M01 is still disabled, and the second enables M01.
  EXPECT_EQ(Magic(0, test::ReadBytes(path)), "Qel");
  EXPECT_EQ(Magic(1, test::ReadBytes(path)), "Qel");
  Key(Qt::Key_Y, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), second);
}

TEST_F(Browser, SpaceMovesTheSelectionToTheStateTheCurrentRowLacksAndEnterTheCurrentRowAlone) {
  Click(1);  // disabled: Space enables
  // Select All leaves the current row at mission 1, which is disabled. Space therefore means
  // enable for the whole selection, and only the 30 disabled missions need a write.
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedRows(), kMissions);
  Key(Qt::Key_Space);
  Settle();
  const Bytes all = test::ReadBytes(path);
  for (int i = 0; i < kMissions; ++i) EXPECT_EQ(Magic(i, all), "BMS") << i;
  EXPECT_EQ(Status(), "Enabled 30 missions. Ctrl+Z undoes it.");

  Click(7);
  // Mission 7 was enabled by the batch above, so Enter now disables it: 60 - 1 = 59 stay enabled.
  Key(Qt::Key_Return);
  Settle();
  EXPECT_EQ(Magic(7, test::ReadBytes(path)), "Qel");
  EXPECT_EQ(Status(), "Disabled 1 mission. Ctrl+Z undoes it.");
  EXPECT_EQ(Counts(), "60 missions, 59 enabled, 1 disabled, 60 shown, 1 selected");
  // The current row stays in view after the switch.
  EXPECT_TRUE(table().viewport()->rect().intersects(table().visualRect(Cell(7))));
}

TEST_F(Browser, AClickOnARowsBoxSwitchesThatMissionAlone) {
  // Rows 3 to 5 are selected and the box clicked is that of row 4, in the middle, so a switch of
  // the whole selection would show up in the changed bytes.
  Click(3);
  Click(5, Qt::ShiftModifier);
  const QModelIndex box = Cell(4, MissionTableModel::OnColumn);
  QStyleOptionViewItem option;
  option.initFrom(table().viewport());
  option.rect = table().visualRect(box);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  // The style decides where in the cell the box is drawn. Asking it for the rectangle puts the
  // click on the box itself and not elsewhere in the cell, whatever style is in use.
  const QRect indicator =
      table().style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &table());
  QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, indicator.center());
  Settle();
  const Bytes after = test::ReadBytes(path);
  EXPECT_EQ(Magic(4, after), "Qel");
  ExpectOnlyHeadersChanged({4});
  EXPECT_EQ(Status(), "Disabled 1 mission. Ctrl+Z undoes it.");
}

TEST_F(Browser, TheSearchFindsTextAnywhereAndEscClearsIt) {
  Key(Qt::Key_F, Qt::ControlModifier);
  auto* search = browser->findChild<QLineEdit*>("Search");
  ASSERT_EQ(QApplication::focusWidget(), search);
  // Typed in lower case, while the only match, in the description of mission 37, has a capital.
  // The name M37.BMS does not contain the text at all.
  QTest::keyClicks(search, "canyon");
  EXPECT_EQ(table().model()->rowCount(), 1);
  EXPECT_EQ(Cell(37).data().toString(), "M37.BMS");
  // A search changes only the number shown; the totals still speak of the whole archive.
  EXPECT_EQ(Counts(), "60 missions, 30 enabled, 30 disabled, 1 shown, 0 selected");
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(table().model()->rowCount(), kMissions);
}

TEST_F(Browser, AHeaderClickSortsAndASecondReversesKeepingTheSelection) {
  Click(12);
  QHeaderView* header = table().horizontalHeader();
  // Clicks just inside the left edge of a column's heading, wherever that column stands at the
  // moment.
  const auto clickHeader = [&](int section) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  };
  clickHeader(MissionTableModel::NameColumn);
  EXPECT_EQ(table().model()->index(0, MissionTableModel::NameColumn).data().toString(), "M00.BMS");
  clickHeader(MissionTableModel::NameColumn);
  // The second click turns the order round, so mission 12 moves from row 12 to row 59 - 12 = 47.
  // Selection and current row have to follow the mission and not keep the row number.
  EXPECT_EQ(table().model()->index(0, MissionTableModel::NameColumn).data().toString(), "M59.BMS");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  ASSERT_EQ(SelectedRows(), 1);
  EXPECT_EQ(table().selectionModel()->selectedRows().first().row(), RowOf(12));
  EXPECT_EQ(table().currentIndex().row(), RowOf(12));
  clickHeader(MissionTableModel::OnColumn);
  // Enabled first, each state in directory order.
  EXPECT_EQ(table().model()->index(0, MissionTableModel::NameColumn).data().toString(), "M00.BMS");
  // The 30 enabled missions fill rows 0 to 29, so row 30 holds the first disabled one.
  EXPECT_EQ(table().model()->index(30, MissionTableModel::NameColumn).data().toString(), "M01.BMS");
}

TEST_F(Browser, AnArchiveReplacedByAnotherProgramIsReadAgainKeepingTheSelectionByName) {
  browser->SetChangePollInterval(50);
  Click(5);
  Click(6, Qt::ControlModifier);
  // With a mission put in front, entries 5 and 6 are now M04 and M05. A selection kept by number
  // would show those two names, so the check below tells it from one kept by name.
  Replace(Archive(true).Build());
  WAIT_FOR_EQ_WITHIN(table().model()->rowCount(), kMissions + 1, 3000);
  EXPECT_EQ(Status(), "The archive was changed by another program; it has been read again.");
  QStringList selected;
  for (const QModelIndex& row :
       table().selectionModel()->selectedRows(MissionTableModel::NameColumn))
    selected.append(row.data().toString());
  selected.sort();
  EXPECT_EQ(selected, QStringList({"M05.BMS", "M06.BMS"}));
  EXPECT_TRUE(watcher.Texts().isEmpty());
}

TEST_F(Browser, ASwitchOnAStaleViewIsRefusedAndTheArchiveReadAgain) {
  // An interval this long keeps the poll out of the test: it must be the switch itself that finds
  // out that the file is another one.
  browser->SetChangePollInterval(1000000);
  Click(0);
  const Bytes replaced = Archive(true).Build();
  Replace(replaced);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  // The rows still showed the old file, whose offsets mean nothing in the new one. The refusal has
  // to come before the first byte is written.
  EXPECT_EQ(test::ReadBytes(path), replaced) << "nothing written to the new file";
  WAIT_FOR_EQ(watcher.Texts().size(), 1);
  EXPECT_EQ(watcher.Texts().first(),
            "The archive has changed since it was read. The lists now show it as it is.");
  EXPECT_EQ(table().model()->rowCount(), kMissions + 1);
  EXPECT_EQ(Status(), "The archive had changed since it was read; it has been read again.");
}

TEST_F(Browser, WhileAnotherSwitchHoldsTheArchiveTheStatusBarSaysSoAndTheBatchGoesOn) {
  auto holder = std::make_unique<ArchiveFile>(path, OpenMode::ReadWrite);
  // A second opening of the archive holds the lock, as another program's switch would. Closing it
  // 400 ms later lets the browser's batch go on.
  ASSERT_TRUE(holder->TryLock());
  QStringList said;
  bool greyedWhileWaiting = false;
  QObject::connect(browser->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
    said.append(text);
    // The table is looked at while the waiting line goes up, since it is enabled again by the time
    // Settle returns.
    if (text.startsWith("Waiting")) greyedWhileWaiting = !table().isEnabled();
  });
  QTimer::singleShot(400, [&] { holder->Close(); });
  Click(0);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  ASSERT_GE(said.size(), 2);
  EXPECT_EQ(said.first(),
            "Waiting for another program to finish switching missions in this archive...");
  EXPECT_EQ(said.last(), "Disabled 1 mission. Ctrl+Z undoes it.");
  EXPECT_TRUE(greyedWhileWaiting);
  EXPECT_TRUE(table().isEnabled());
  EXPECT_EQ(Magic(0, test::ReadBytes(path)), "Qel");
}

TEST_F(Browser, RemembersItsSizeSplitterAndColumnsInTheSettings) {
  // A size the window can take: its minimum is made from the face in use.
  const QSize size(std::max(700, browser->minimumWidth()), std::max(450, browser->minimumHeight()));
  browser->resize(size);
  QHeaderView* header = table().horizontalHeader();
  // Description is moved to the second place from the left. The checks go by visual position,
  // because the column's own number does not change when it is moved.
  header->moveSection(header->visualIndex(MissionTableModel::DescriptionColumn), 1);
  // "Game Types" hidden from the header's context menu.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 5),
                          header->mapToGlobal(QPoint(10, 5)));
  QApplication::sendEvent(header->viewport(), &event);
  // The header's menu opens as a popup, and its items can be reached only once it is up.
  WAIT_UNTIL(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  for (QAction* action : menu->actions())
    if (action->text().remove('&') == "Game Types") action->trigger();
  menu->close();
  ASSERT_TRUE(header->isSectionHidden(MissionTableModel::TypesColumn));
  // A search and a sort keep the columns as they are.
  Key(Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "M1");
  // M10 to M19 match. The descriptions do not, as they begin with \"Mission\".
  ASSERT_EQ(table().model()->rowCount(), 10);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(MissionTableModel::NameColumn) + 5,
                           header->height() / 2));
  EXPECT_TRUE(header->isSectionHidden(MissionTableModel::TypesColumn));
  EXPECT_EQ(header->visualIndex(MissionTableModel::DescriptionColumn), 1);
  browser->close();
  // The first window is closed and gone before the next one is made, so the new one can know the
  // layout only from the settings.
  browser.reset();

  MissionBrowser again;
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.size(), size);
  QHeaderView* restored = again.Table().horizontalHeader();
  EXPECT_TRUE(restored->isSectionHidden(MissionTableModel::TypesColumn));
  EXPECT_EQ(restored->visualIndex(MissionTableModel::DescriptionColumn), 1);
  // The layout is restored but no archive is opened: the title has no file name, though the list
  // of recent archives has it.
  EXPECT_EQ(again.windowTitle(), "Mission Browser");
  EXPECT_EQ(RecentArchives().value(0), dir.filePath("Missions.pff"));
}

TEST_F(Browser, ADroppedArchiveOpensAndOpenRecentListsOnlyArchivesThatExist) {
  const QString other = dir.filePath("Other.pff");
  test::WriteBytes(std::filesystem::path(other.toStdU16String()), Archive(true).Build());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(other)});
  const QPoint at = browser->rect().center();
  // The events are made by hand and sent to the window, which accepts the drag for the file's URL.
  // Below, plain text is refused even though it spells the name of an archive.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(browser.get(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(browser.get(), &drop);
  // The drop only asks for the archive to be opened. The title changes once the handler has
  // returned and events run again.
  EXPECT_EQ(browser->windowTitle(), "Missions.pff - Mission Browser") << "not inside the drop";
  WAIT_FOR_EQ(browser->windowTitle(), QString("Other.pff - Mission Browser"));
  EXPECT_EQ(table().model()->rowCount(), kMissions + 1);

  // Text is no archive.
  QMimeData text;
  text.setText("Missions.pff");
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(browser.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());

  // The newest comes first. Only the first two are compared, as the settings outlive a test and
  // older entries may follow.
  EXPECT_EQ(RecentArchives().mid(0, 2),
            QStringList({QDir::toNativeSeparators(other), dir.filePath("Missions.pff")}));
  std::filesystem::remove(std::filesystem::path(other.toStdU16String()));
  // The list leaves out a file that is no longer there, so the next archive moves to the front.
  EXPECT_EQ(RecentArchives().value(0), dir.filePath("Missions.pff"));
}

// Another program's write that lands right after the browser's own batch let
// go of the archive (as a second switch waiting for the lock does).
class WriteAfterClose : public FileHandle {
public:
  // Keeps a reference to the caller's function and not a copy. All handles made with it share the
  // one function, which must outlive them.
  WriteAfterClose(std::unique_ptr<FileHandle> inner, std::function<void()>& after)
      : inner_(std::move(inner)), after_(after) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    return inner_->WrittenAt();
  }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override { inner_->Flush(); }
  bool TryLock() override { return inner_->TryLock(); }
  void Close() override {
    inner_->Close();
    // Emptied before it is called, so it runs once however many handles are closed. The test reads
    // the empty function as proof that the write took place. It runs after the inner Close, when
    // the archive has been let go.
    if (after_) std::exchange(after_, nullptr)();
  }

private:
  std::unique_ptr<FileHandle> inner_;
  std::function<void()>& after_;
};

TEST_F(Browser, AChangeAnotherProgramMakesJustAfterTheBrowsersSwitchIsShown) {
  browser->SetChangePollInterval(50);
  std::function<void()> otherProgram = [this] {
    // Past the file system's clock tick, so that the write is a new time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(builder.DataOffset(10)));
    file.write("Qel", 3);
    if (!file) ADD_FAILURE() << "the other program could not write";
  };
  // Set after the fixture has opened the archive, so it serves only what comes later. Handles
  // opened for reading are not wrapped: a scan must not set off the other program, only the end of
  // a batch.
  browser->Workspace().opener = [&otherProgram](const std::filesystem::path& p, OpenMode mode) {
    std::unique_ptr<FileHandle> inner = OpenSystemFile(p, mode);
    if (mode == OpenMode::ReadOnly) return inner;
    return std::unique_ptr<FileHandle>(new WriteAfterClose(std::move(inner), otherProgram));
  };
  Click(0);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  ASSERT_FALSE(otherProgram) << "the other program did not write";
  // The browser disabled mission 0 and the other program mission 10, so 30 - 2 = 28 stay enabled.
  // Without the reread the line would say 29.
  WAIT_FOR_EQ_WITHIN(Counts(), QString("60 missions, 28 enabled, 32 disabled, 60 shown, 1 selected"),
                            3000);
  EXPECT_EQ(Status(), "The archive was changed by another program; it has been read again.");
}

// A switch or an undo must not hide, behind the rows it updates in place, a
// change that another program made just before it: the batch found another
// file than the rows show. (Where the system gives the time of the last write
// in whole seconds, the second look after a batch finds it.)
TEST_F(Browser, AChangeAnotherProgramMakesJustBeforeASwitchOrUndoIsShown) {
  browser->SetChangePollInterval(600000);  // no poll comes to the rescue
  std::function<void()> otherProgram;
  const auto writeMagic = [this](int mission, const char* magic) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a new time of the last write
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(builder.DataOffset(static_cast<std::size_t>(mission))));
    file.write(magic, 3);
    if (!file) ADD_FAILURE() << "the other program could not write";
  };
  // Just before the batch opens the archive, after the browser last looked at it.
  browser->Workspace().opener = [&otherProgram](const std::filesystem::path& p, OpenMode mode) {
    // Runs before the file is opened, so the batch already meets the changed bytes. Reads are
    // passed over, otherwise the browser's own look at the file would set it off too early.
    if (mode != OpenMode::ReadOnly && otherProgram) std::exchange(otherProgram, nullptr)();
    return OpenSystemFile(p, mode);
  };
  // Reads the box as the table shows it and not the file, because the rows are what could hide the
  // change.
  const auto on = [this](int mission) {
    return Cell(mission, MissionTableModel::OnColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  };

  // Ctrl+D disables mission 0 while another program disables 10; Ctrl+Z
  // enables it again while the other program disables 20.
  const struct {
    int key;
    int otherMission;
    bool firstOn;
  } steps[] = {{Qt::Key_D, 10, false}, {Qt::Key_Z, 20, true}};
  // One click serves both rounds: mission 0 stays selected, and Ctrl+Z needs no selection.
  Click(0);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.otherMission);
    // Armed anew for each round, and emptied by the opener when it fires.
    otherProgram = [&] { writeMagic(step.otherMission, "Qel"); };
    Key(step.key, Qt::ControlModifier);
    Settle();
    ASSERT_FALSE(otherProgram) << "the other program did not write";
    // The same line fits both rounds. After the first, 0 and 10 are disabled; after the second, 0
    // is back and 10 and 20 are disabled. Each time that is two of the 30.
    WAIT_FOR_EQ_WITHIN(Counts(), QString("60 missions, 28 enabled, 32 disabled, 60 shown, 1 selected"),
                       3000);
    EXPECT_EQ(on(0), step.firstOn);
    EXPECT_FALSE(on(step.otherMission)) << "the other program's switch is hidden";
  }
}

TEST_F(Browser, OfTwoMissionsOfOneNameOnlyTheOneClickedStaysSelectedAndIsSwitched) {
  PffBuilder twins;
  twins.AddMission("B.BMS", "BMS", "first", 0, 1);
  // Entries 1 and 2 share a name and differ in description and type mask. Neither the name nor the
  // row can tell which one was clicked; sorting by name moves them to rows 2 and 3, behind A and
  // B.
  twins.AddMission("M00002.BMS", "BMS", "one of two", 0, 1);
  twins.AddMission("M00002.BMS", "BMS", "the other", 0, 2);
  twins.AddMission("A.BMS", "BMS", "last", 0, 1);
  const Bytes before = twins.Build();
  const auto twinsPath = std::filesystem::path(dir.filePath("Twins.pff").toStdU16String());
  test::WriteBytes(twinsPath, before);
  ASSERT_TRUE(browser->OpenArchive(dir.filePath("Twins.pff")));
  table().setFocus();
  Click(2);
  // A sort, a search and a reread each rebuild the rows.
  QTest::mouseClick(table().horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(table().horizontalHeader()->sectionViewportPosition(
                               MissionTableModel::NameColumn) + 5, 5));
  // The reread builds the rows again from the file. The selection has to come back on one twin
  // alone, though a search by name would find two.
  Key(Qt::Key_F5);
  Settle();
  const QModelIndexList selected = table().selectionModel()->selectedRows(MissionTableModel::DescriptionColumn);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().data().toString(), "the other");
  EXPECT_EQ(table().currentIndex().siblingAtColumn(MissionTableModel::DescriptionColumn).data().toString(),
            "the other");
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  const Bytes after = test::ReadBytes(twinsPath);
  for (std::size_t i = 0; i < 4; ++i) {
    // The offsets come from this archive's own builder; the fixture's describes the file with 60
    // missions.
    const std::size_t at = twins.DataOffset(i);
    EXPECT_EQ(std::string(after.begin() + static_cast<std::ptrdiff_t>(at),
                          after.begin() + static_cast<std::ptrdiff_t>(at + 3)),
              i == 2 ? "Qel" : "BMS")
        << i;
  }
  EXPECT_EQ(Status(), "Disabled 1 mission. Ctrl+Z undoes it.");
}

TEST_F(Browser, AfterAFailedRereadTheRestoredArchiveShowsAgain) {
  browser->SetChangePollInterval(50);
  // Only the first 3000 bytes, too little to be read as an archive. The poll finds the new file
  // and the reread fails.
  Replace(Bytes(original.begin(), original.begin() + 3000));
  // value(0) gives an empty string while no box has come up, so the wait can go on asking without
  // a check of the size.
  WAIT_FOR_EQ_WITHIN(watcher.Texts().value(0), QString("Invalid File!"), 3000);
  WAIT_FOR_EQ(table().model()->rowCount(), 0);
  EXPECT_EQ(Status(), "Missions.pff cannot be read as an archive.");
  EXPECT_EQ(table().EmptyText(), "Missions.pff cannot be read as an archive.");
  EXPECT_EQ(Counts(), "0 missions, 0 enabled, 0 disabled, 0 shown, 0 selected");
  Replace(original);
  // The poll must go on after the failure: nobody opens the archive again here, and the rows come
  // back by themselves once the file is whole.
  WAIT_FOR_EQ_WITHIN(table().model()->rowCount(), kMissions, 1500);
  EXPECT_EQ(Status(), "The archive was changed by another program; it has been read again.");
  EXPECT_EQ(browser->windowTitle(), "Missions.pff - Mission Browser");
}

TEST_F(Browser, ADeletedArchiveIsSaidAndABadDropNamesTheFileItCannotRead) {
  browser->SetChangePollInterval(50);
  std::filesystem::remove(path);
  WAIT_FOR_EQ_WITHIN(table().model()->rowCount(), 0, 3000);
  EXPECT_EQ(Status(), "Missions.pff is gone: no file is at its place any more.");
  EXPECT_EQ(table().EmptyText(), Status());
  // A file that is gone is told in the status bar and in the empty table, without a box. When it
  // comes back, the poll reads it again.
  EXPECT_TRUE(watcher.Texts().isEmpty());
  test::WriteBytes(path, original);
  WAIT_FOR_EQ_WITHIN(table().model()->rowCount(), kMissions, 1500);
  EXPECT_EQ(table().EmptyText(), "");

  const QString bad = dir.filePath("Bad.pff");
  // Nine zero bytes are no archive. No box was up before this, so the two waited for belong to
  // what follows.
  test::WriteBytes(std::filesystem::path(bad.toStdU16String()), Bytes(9, 0));
  browser->OpenSoon(bad);
  WAIT_FOR_EQ(watcher.Texts().size(), 2);
  // The window takes the name of the file it was asked to open, even though that cannot be read,
  // so title and message speak of the same file.
  EXPECT_EQ(browser->windowTitle(), "Bad.pff - Mission Browser");
  EXPECT_EQ(table().model()->rowCount(), 0);
  EXPECT_EQ(table().EmptyText(), "Bad.pff cannot be read as an archive.");
}

TEST_F(Browser, FromTheSearchBoxTheWindowsKeysSwitchAndUndo) {
  Click(1);
  QLineEdit* search = browser->findChild<QLineEdit*>("Search");
  search->setFocus();
  QTest::keyClicks(search, "M01");
  // The search leaves the selected mission on show, so the switch still has something to work on
  // while the keyboard stays in the box.
  ASSERT_EQ(table().model()->rowCount(), 1);
  Key(Qt::Key_E, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Magic(1, test::ReadBytes(path)), "BMS");
  EXPECT_EQ(QApplication::focusWidget(), search);
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), original);
  // A line edit has an undo of its own on Ctrl+Z. Here the key must reach the archive and leave
  // the typed text alone.
  EXPECT_EQ(search->text(), "M01");
  // Select All stays the box's own.
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(search->selectedText(), "M01");
}

TEST_F(Browser, HomeAndEndMoveBetweenRowsAndShiftEndSelectsToTheLastRow) {
  Click(50);
  Key(Qt::Key_End, Qt::ShiftModifier);
  // Rows 50 to 59 are ten. The odd ones among them were disabled before, so the batch changes the
  // five even ones.
  EXPECT_EQ(SelectedRows(), 10);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  const Bytes after = test::ReadBytes(path);
  for (int i = 50; i < kMissions; ++i) EXPECT_EQ(Magic(i, after), "Qel") << i;
  // The nearest enabled mission above the range; it shows that the selection did not begin too
  // early.
  EXPECT_EQ(Magic(48, after), "BMS");
  Key(Qt::Key_Home);
  EXPECT_EQ(table().currentIndex().row(), 0);
  // Home goes to the first row and stays in the column that was clicked, where a plain table view
  // would go to the first column.
  EXPECT_EQ(table().currentIndex().column(), MissionTableModel::NameColumn);
  Key(Qt::Key_End);
  EXPECT_EQ(table().currentIndex().row(), kMissions - 1);
}

TEST_F(Browser, TheWaitingLineGoesWhenTheWaitGivesUp) {
  // The lock is held until the end of the test, so after 300 ms the switch has to give up.
  browser->SetLockPatience(std::chrono::milliseconds(300));
  auto holder = std::make_unique<ArchiveFile>(path, OpenMode::ReadWrite);
  ASSERT_TRUE(holder->TryLock());
  bool waited = false;
  QObject::connect(browser->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
    // Remembered here because the line should be gone again when the test looks at the status bar.
    waited = waited || text.startsWith("Waiting");
  });
  Click(0);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  WAIT_FOR_EQ(watcher.Texts().size(), 1);
  EXPECT_TRUE(waited);
  EXPECT_FALSE(Status().startsWith("Waiting")) << Status().toStdString();
  EXPECT_EQ(test::ReadBytes(path), original);
  holder->Close();
}

TEST_F(Browser, TheCountsTakeInTheMissionsWhoseTypesNoRowCanShow) {
  PffBuilder b;
  for (int i = 0; i < 10; ++i)
    b.AddMission(Name(i).toStdString(), i < 5 ? "BMS" : "Qel", "listed", 0, 1);
  // These two have a mask the browser cannot show as game types, so they get no row, yet they are
  // enabled missions of the archive.
  b.AddMission("ODD1.BMS", "BMS", "unreadable types", 0xFF, 0xFF);
  b.AddMission("ODD2.BMS", "BMS", "unreadable types", 0xFF, 0xFF);
  test::WriteBytes(path, b.Build());
  ASSERT_TRUE(browser->OpenArchive(dir.filePath("Missions.pff")));
  // 5 listed and 2 without a row make 7 enabled; with the 5 disabled that is 12 missions, of which
  // 10 are shown.
  EXPECT_EQ(Counts(), "12 missions, 7 enabled, 5 disabled, 10 shown, 0 selected, "
                      "2 of unreadable game types");
  table().setFocus();
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  // Select All reaches only rows, so the batch disables the 5 listed enabled missions. The 2
  // without a row stay enabled, and 5 + 5 = 10 are disabled.
  EXPECT_EQ(Counts(), "12 missions, 2 enabled, 10 disabled, 10 shown, 10 selected, "
                      "2 of unreadable game types");
}

// A disk that takes its time: each flush, and the first read of each opening.
class SlowFile : public FileHandle {
public:
  explicit SlowFile(std::unique_ptr<FileHandle> inner) : inner_(std::move(inner)) {}
  std::uint64_t Size() override { return inner_->Size(); }
  FileIdentity Identity() override { return inner_->Identity(); }
  std::optional<std::filesystem::file_time_type> WrittenAt() override {
    return inner_->WrittenAt();
  }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // The flag belongs to the handle, so each opening is slow once. Later reads run at full speed
    // and the test stays short.
    if (!readOnce_) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    readOnce_ = true;
    return inner_->ReadAt(offset, buffer);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    inner_->WriteAt(offset, bytes);
  }
  void Flush() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    inner_->Flush();
  }
  bool TryLock() override { return inner_->TryLock(); }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<FileHandle> inner_;
  bool readOnce_ = false;
};

TEST_F(Browser, LongWorkShowsTheBusyCursorAndSaysWhatItDoes) {
  PffBuilder many;
  for (int i = 0; i < 1200; ++i) many.AddMission("L" + std::to_string(i) + ".BMS", "BMS", "", 0, 1);
  test::WriteBytes(path, many.Build());
  ASSERT_TRUE(browser->OpenArchive(dir.filePath("Missions.pff")));
  // Put in place only now, so the first reading of the large archive is not slowed.
  browser->Workspace().opener = [](const std::filesystem::path& p, OpenMode mode) {
    return std::unique_ptr<FileHandle>(new SlowFile(OpenSystemFile(p, mode)));
  };
  QStringList busyLines;
  QObject::connect(browser->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
    // Keeps only the lines that go up while the wait cursor is shown, so the lists below check
    // both at once: the text, and that the cursor was there with it.
    if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
      busyLines.append(text);
  });
  table().setFocus();
  Key(Qt::Key_A, Qt::ControlModifier);
  // The first batch tells the window how slow this disk is.
  Key(Qt::Key_D, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Status(), "Disabled 1,200 missions. Ctrl+Z undoes it.");
  // What the first batch showed is dropped: the window had no measure of this disk then, so the
  // test does not say what should appear.
  busyLines.clear();
  Key(Qt::Key_E, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(busyLines, QStringList{"Enabling 1,200 missions..."});
  EXPECT_EQ(Status(), "Enabled 1,200 missions. Ctrl+Z undoes it.");
  // A null cursor means that each override was taken back. One left over would keep the whole
  // program looking busy.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  busyLines.clear();
  Key(Qt::Key_F5);
  Settle();
  EXPECT_EQ(busyLines, QStringList{"Reading Missions.pff..."});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(table().isEnabled());
}

// Ctrl+Z pressed right behind F5 comes up while the reread pumps events: it
// runs once the reread is done, and is not lost.
TEST_F(Browser, AKeyPressedBehindAReadingRunsOnceTheReadingIsDone) {
  PffBuilder many;
  for (int i = 0; i < 1200; ++i) many.AddMission("L" + std::to_string(i) + ".BMS", "BMS", "", 0, 1);
  const Bytes before = many.Build();
  test::WriteBytes(path, before);
  ASSERT_TRUE(browser->OpenArchive(dir.filePath("Missions.pff")));
  table().setFocus();
  Key(Qt::Key_Home);
  // The current row is the first, so Space disables that mission alone. This makes the one switch
  // that Ctrl+Z will take back.
  Key(Qt::Key_Space);
  Settle();
  // Without a changed file the last check would pass even if the undo never ran.
  ASSERT_NE(test::ReadBytes(path), before);
  browser->Workspace().opener = [](const std::filesystem::path& p, OpenMode mode) {
    return std::unique_ptr<FileHandle>(new SlowFile(OpenSystemFile(p, mode)));
  };
  QStringList busyLines;
  QObject::connect(browser->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
    if (QApplication::overrideCursor()) busyLines.append(text);
  });
  // No Settle between the two keys: the undo has to arrive while the reread is still held up by
  // the slow disk.
  Key(Qt::Key_F5);
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  WAIT_FOR_EQ(Status(), QString("Undid the last switch: 1 mission restored. Ctrl+Y redoes it."));
  // Shows that the reading was long enough to show its busy line, so the second key was put to the
  // test as meant.
  EXPECT_TRUE(busyLines.contains("Reading Missions.pff...")) << "the reread did not pump";
  EXPECT_EQ(test::ReadBytes(path), before);
}

TEST_F(Browser, AfterASortTheTopOfTheListAndTheCurrentRowAreInSight) {
  browser->resize(600, 300);
  Click(3);
  table().scrollToBottom();
  QCoreApplication::processEvents();
  // Makes sure that the current row, 3, has scrolled out at the top; otherwise the checks after
  // the sort would show nothing.
  ASSERT_GT(table().TopRow(), 3);
  QHeaderView* header = table().horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(MissionTableModel::NameColumn) + 5, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(table().TopRow(), 0);
  // Reversed: the current row, now near the end, is in sight.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(MissionTableModel::NameColumn) + 5, 5));
  QCoreApplication::processEvents();
  const QRect current = table().visualRect(table().currentIndex());
  EXPECT_TRUE(table().viewport()->rect().contains(current)) << current.y();
  // Reversed, mission 3 stands at row 59 - 3 = 56, far below the top of so small a window.
  EXPECT_EQ(table().currentIndex().row(), kMissions - 1 - 3);
}

TEST_F(Browser, TheTypeFilterShowsItselfStaysOpenWhileTickingAndTheSearchFindsTypes) {
  QLineEdit* search = browser->findChild<QLineEdit*>("Search");
  // Masks 1, 2, 3 in turn: Cooperative, Deathmatch, both.
  QTest::keyClicks(search, "deathMATCH");
  // Masks 2 and 3 contain Deathmatch, two of every three missions, so 40 of the 60. The odd
  // capitals show that case does not matter.
  EXPECT_EQ(table().model()->rowCount(), 40);
  search->clear();

  auto* button = browser->findChild<QPushButton*>("GameTypes");
  EXPECT_EQ(button->text(), "Game Types");
  QMenu* menu = button->menu();
  // Alt+G opens it, whatever its caption.
  bool opened = false;
  // Set before the key is sent, because the code after the key may not run until the menu is
  // closed. It notes whether the button's menu is the open popup and closes it.
  QTimer::singleShot(50, [&] {
    opened = QApplication::activePopupWidget() == menu;
    menu->close();
  });
  Key(Qt::Key_G, Qt::AltModifier);
  WAIT_UNTIL(!menu->isVisible());
  EXPECT_TRUE(opened);
  QAction* showOnly = nullptr;
  std::vector<QAction*> boxes;
  for (QAction* a : menu->actions()) {
    if (a->text().remove('&') == "Show Only") showOnly = a;
    // The game types can be ticked independently of each other, so they are the checkable items
    // without an action group. Checkable items that belong to a group are passed over.
    if (a->isCheckable() && a->actionGroup() == nullptr) boxes.push_back(a);
  }
  ASSERT_NE(showOnly, nullptr);
  ASSERT_EQ(boxes.size(), 9u);
  showOnly->trigger();
  EXPECT_EQ(button->text(), "Show Only: no types");
  // With Show Only and no type ticked, no mission passes. The table has to explain its emptiness,
  // or it would look like an empty archive.
  EXPECT_EQ(table().model()->rowCount(), 0);
  EXPECT_TRUE(table().EmptyText().startsWith("Show Only with no game type ticked"))
      << table().EmptyText().toStdString();

  // Ticked with the mouse, the menu stays for the next type.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(boxes[0]).center());
    EXPECT_TRUE(menu->isVisible()) << "the menu closed after one tick";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(boxes[1]).center());
    menu->close();
  });
  menu->exec(button->mapToGlobal(QPoint(0, button->height())));
  EXPECT_TRUE(boxes[0]->isChecked() && boxes[1]->isChecked());
  EXPECT_EQ(button->text(), "Show Only: 2 types");
  // Each mission has mask 1, 2 or 3, so the two ticked types between them let all 60 through.
  EXPECT_EQ(table().model()->rowCount(), kMissions);
  EXPECT_EQ(table().EmptyText(), "");
}

TEST_F(Browser, AWiderWindowGivesTheGameTypesColumnItsShare) {
  browser->resize(1100, 400);
  QCoreApplication::processEvents();
  QHeaderView* header = table().horizontalHeader();
  const int types = header->sectionSize(MissionTableModel::TypesColumn);
  const int description = header->sectionSize(MissionTableModel::DescriptionColumn);
  browser->resize(1600, 400);
  QCoreApplication::processEvents();
  const int grewTypes = header->sectionSize(MissionTableModel::TypesColumn) - types;
  const int grewDescription = header->sectionSize(MissionTableModel::DescriptionColumn) - description;
  // Of the 500 pixels gained, the types column must get more than 40, and the description more
  // than the types. The sizes are taken before and after, so the starting widths do not matter.
  EXPECT_GT(grewTypes, 40);
  EXPECT_GT(grewDescription, grewTypes);
}

TEST_F(Browser, AScreenReaderReadsTheDetailsWithTheirCaptionsAndEachRowAsOneSentence) {
  Click(37);
  QWidget* details = browser->findChild<QWidget*>("Details");
  QStringList spoken;
  for (QLabel* label : details->findChildren<QLabel*>())
    if (label->buddy() == nullptr && !label->accessibleName().isEmpty())
      spoken << label->accessibleName();
  // Mission 37 is odd and so disabled, and 1 + 37 % 3 = 2 is the mask for Deathmatch. The offset
  // is written as the user's locale groups digits, so the expected text is made the same way.
  EXPECT_EQ(spoken, (QStringList{"Name: M37.BMS", "State: Disabled",
                                 "Game Types: Deathmatch",
                                 "Description: The Grand Canyon at dusk",
                                 "Place in the archive: directory entry 37, data at offset " +
                                     QLocale().toString(static_cast<qulonglong>(
                                         builder.DataOffset(37)))}));
  // The whole sentence hangs on every column, so it is heard whichever cell of the row is current.
  for (int column = 0; column < MissionTableModel::ColumnCount; ++column)
    EXPECT_EQ(Cell(37, column).data(Qt::AccessibleDescriptionRole).toString(),
              QString("M37.BMS, disabled, Deathmatch, The Grand Canyon at dusk"));
}

// A menu item by its text, as a click on it chooses it.
QAction* MenuItem(QMainWindow& window, const QString& text) {
  // Looks at the items directly inside each top menu, not in submenus. The text must match with
  // its ampersand; if nothing does, the failure is recorded and null returned.
  for (QAction* top : window.menuBar()->actions())
    if (top->menu())
      for (QAction* a : top->menu()->actions())
        if (a->text() == text) return a;
  ADD_FAILURE() << "no menu item " << text.toStdString();
  return nullptr;
}

TEST_F(Browser, EveryMenuItemHasAnAccessKeyOfItsMenuAlone) {
  // A named std::function, because the lambda calls itself for submenus. Each call has its own
  // list of keys, so one letter may serve in two menus but not twice in one.
  std::function<void(QMenu&)> check = [&](QMenu& menu) {
    emit menu.aboutToShow();  // the menus filled as they open
    QStringList keys;
    for (QAction* a : menu.actions()) {
      // Separators have no text, and an item that is greyed at the moment is not asked for a key.
      if (a->isSeparator() || !a->isEnabled()) continue;
      const qsizetype amp = a->text().indexOf('&');
      EXPECT_GE(amp, 0) << menu.title().toStdString() << " > " << a->text().toStdString();
      if (amp < 0) continue;
      // The access key is the character behind the ampersand, in lower case so that &S and &s
      // count as the same key.
      const QString key = a->text().mid(amp + 1, 1).toLower();
      EXPECT_FALSE(keys.contains(key)) << menu.title().toStdString() << " > " << a->text().toStdString();
      keys << key;
      if (a->menu()) check(*a->menu());
    }
  };
  for (QAction* top : browser->menuBar()->actions())
    if (top->menu()) check(*top->menu());
}

TEST_F(Browser, TheOpenDialogShowsItsColumnsWhole) {
  test::FileDialogDriver dialogs;
  bool looked = false;
  // The look happens while the dialog is open; no file is chosen, so the archive on show is not
  // replaced.
  dialogs.InspectWith([&](QFileDialog& dialog) {
    for (QTreeView* details : dialog.findChildren<QTreeView*>()) {
      QHeaderView* header = details->header();
      for (int c = 1; c < header->count(); ++c)
        EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::ResizeToContents) << c;
      // Without this flag a dialog with no such view would pass, as the loop would check nothing.
      looked = true;
    }
    return true;
  });
  dialogs.WillChoose(QString());
  Key(Qt::Key_O, Qt::ControlModifier);
  WAIT_UNTIL(dialogs.Done());
  Settle();
  EXPECT_TRUE(looked);
}

TEST_F(Browser, AtItsSmallestTheSearchTheCountsAndTheDetailsStayReadable) {
  // Smaller than the window allows, so it stops at its own minimum size, and that is what the
  // checks measure.
  browser->resize(100, 100);
  QCoreApplication::processEvents();
  QLabel* counts = browser->findChild<QLabel*>("Counts");
  const QFontMetrics metrics = counts->fontMetrics();
  // Widths are compared with text measured in the font in use, so the test holds on systems with
  // other fonts. The counts line must have room for numbers of five digits.
  EXPECT_GE(counts->width(),
            metrics.horizontalAdvance("32,767 missions, 32,767 enabled, 32,767 disabled, 32,767 "
                                      "shown, 32,767 selected"));
  EXPECT_GE(browser->findChild<QLineEdit*>("Search")->width(), metrics.averageCharWidth() * 18);
  EXPECT_GE(browser->findChild<QWidget*>("Details")->width(), metrics.averageCharWidth() * 16);
  EXPECT_GE(table().viewport()->height(), table().verticalHeader()->defaultSectionSize() * 4);
}

TEST_F(Browser, PresetsSaveTheEnabledMissionsAndApplyAsOneBatchThatUndoTakesBack) {
  test::FileDialogDriver dialogs;
  const QString saved = dir.filePath("enabled.txt");
  dialogs.WillChoose(saved);
  MenuItem(*browser, "&Save Enabled Missions as Preset...")->trigger();
  Settle();
  WAIT_UNTIL(dialogs.Done());
  Settle();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A preset is plain text with one name to a line. Empty parts are skipped so that a line break
  // at the end does not count as a name.
  const QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(names.size(), 30);
  EXPECT_EQ(names.value(0), "M00.BMS");
  file.close();

  const QString preset = dir.filePath("two.txt");
  QFile two(preset);
  ASSERT_TRUE(two.open(QIODevice::WriteOnly));
  // Of the two, M01 is disabled and M02 enabled. Applying the preset enables M01 and disables the
  // other 29 even missions, 30 changes that one undo has to take back.
  two.write("M01.BMS\nM02.BMS\n");
  two.close();
  dialogs.WillChoose(preset);
  // Another switch holds the archive for a moment.
  auto holder = std::make_unique<ArchiveFile>(path, OpenMode::ReadWrite);
  bool waitedForLock = false;
  QObject::connect(browser->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
    if (text.startsWith("Waiting")) waitedForLock = true;
  });
  // The lock is taken while the file dialog is up and not before, so that the preset meets a held
  // archive. It is let go 400 ms later.
  dialogs.InspectWith([&](QFileDialog&) {
    if (!holder->TryLock()) ADD_FAILURE() << "no lock";
    QTimer::singleShot(400, [&] { holder->Close(); });
    return true;
  });
  MenuItem(*browser, "&Apply Preset...")->trigger();
  WAIT_UNTIL(dialogs.Done());
  Settle();
  const Bytes applied = test::ReadBytes(path);
  for (int i = 0; i < kMissions; ++i)
    EXPECT_EQ(Magic(i, applied), i == 1 || i == 2 ? "BMS" : "Qel") << i;
  EXPECT_EQ(Counts(), "60 missions, 2 enabled, 58 disabled, 60 shown, 0 selected");
  EXPECT_TRUE(waitedForLock) << "no waiting line while the preset waited for the lock";
  // The browser knows its own batch: no other program is said to have changed the file.
  browser->SetChangePollInterval(50);
  // Time for several polls at 50 ms. If the browser took its own batch for a foreign change, it
  // would read the archive again and the status line would be another.
  QTest::qWait(300);
  EXPECT_EQ(Status(), "Applied the preset. Ctrl+Z undoes it.");
  // Back from the dialog, as a window manager gives the window the keyboard again.
  browser->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(browser.get()));
  table().setFocus();
  Key(Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(test::ReadBytes(path), original);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("\n").toStdString();
}

// The way between the two windows, and the choice of the one to start with.
TEST(WindowChoice, TheMainWindowsMenuOpensTheBrowserAndClassicWindowComesBack) {
  QTemporaryDir dir;
  PffBuilder b;
  // One mission enabled and one disabled, so each list of the classic window has exactly one row
  // to wait for.
  b.AddMission("A.BMS", "BMS", "a", 0, 1);
  b.AddMission("B.BMS", "Qel", "b", 0, 2);
  const QString archive = dir.filePath("Two.pff");
  test::WriteBytes(std::filesystem::path(archive.toStdU16String()), b.Build());
  const auto shown = [] {
    QList<QWidget*> windows;
    // Hidden windows are passed over: one that was left may still exist for a while after the
    // other has taken its place.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && (qobject_cast<Form1*>(w) || qobject_cast<MissionBrowser*>(w)))
        windows.append(w);
    return windows;
  };

  ShowStartWindow({"dravik", "--classic", archive});
  ASSERT_EQ(shown().size(), 1);
  auto* form = qobject_cast<Form1*>(shown().first());
  ASSERT_NE(form, nullptr);
  // The choice is written down as soon as the window is shown, not when the program ends.
  EXPECT_EQ(LastWindow(), StartWindow::Classic);
  WAIT_FOR_EQ(form->findChild<QListView*>("List1")->model()->rowCount(), 1);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  auto* list = form->findChild<QListView*>("List1");
  list->setFocus();
  // Shift+F10 is the keyboard's way to the context menu, so the list needs the focus and the
  // window must be active.
  QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = form->ListMenu();
  ASSERT_NE(menu, nullptr);
  QAction* open = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Open in Mission Browser") open = a;
  ASSERT_NE(open, nullptr);
  menu->setActiveAction(open);
  QTest::keyClick(menu, Qt::Key_Return);

  // Both parts matter: the browser has to be there and the classic window gone, as only one of the
  // two is on show at a time.
  WAIT_UNTIL(shown().size() == 1 && qobject_cast<MissionBrowser*>(shown().first()));
  auto* browser = qobject_cast<MissionBrowser*>(shown().first());
  WAIT_FOR_EQ(browser->Table().model()->rowCount(), 2);
  EXPECT_EQ(browser->windowTitle(), "Two.pff - Mission Browser");
  EXPECT_EQ(LastWindow(), StartWindow::Browser);

  QAction* classic = nullptr;
  for (QAction* top : browser->menuBar()->actions())
    if (top->menu())
      for (QAction* a : top->menu()->actions())
        if (a->text() == "&Classic Window") classic = a;
  ASSERT_NE(classic, nullptr);
  classic->trigger();
  WAIT_UNTIL(shown().size() == 1 && qobject_cast<Form1*>(shown().first()));
  form = qobject_cast<Form1*>(shown().first());
  WAIT_FOR_EQ(form->findChild<QListView*>("List2")->model()->rowCount(), 1);
  // The archive came along through both changes of window, though the user opened it only once, on
  // the command line.
  EXPECT_EQ(form->ArchivePath(), QDir::toNativeSeparators(archive));
  EXPECT_EQ(LastWindow(), StartWindow::Classic);

  // Without a flag the program starts with the window used last.
  RememberWindow(StartWindow::Browser);
  form->hide();
  form->deleteLater();
  // The window used last in this test was the classic one, so the browser had to be written down
  // above for this start to tell the memory from a fixed choice.
  ShowStartWindow({"dravik"});
  WAIT_UNTIL(shown().size() == 1 && qobject_cast<MissionBrowser*>(shown().first()));
  QWidget* last = shown().first();
  // Without an argument, the archive opened last.
  WAIT_FOR_EQ(last->windowTitle(), QString("Two.pff - Mission Browser"));
  last->hide();
  // Deleted through the event loop, which the short wait below gives a turn before the folder of
  // the archive goes.
  last->deleteLater();
  QTest::qWait(1);
}

// The order, the state shown and the type filter come back after the classic
// window, and at the next start with the last archive.
TEST(WindowChoice, TheBrowsersViewComesBackAfterTheClassicWindowAndAtTheNextStart) {
  QTemporaryDir dir;
  PffBuilder b;
  b.AddMission("MP142.BMS", "BMS", "a", 0, 0x01);   // Cooperative
  b.AddMission("MP1158.BMS", "BMS", "b", 0, 0x02);  // Deathmatch
  b.AddMission("MP9.BMS", "BMS", "c", 0, 0x01);
  b.AddMission("MP20.BMS", "Qel", "d", 0, 0x01);
  const QString archive = QDir::toNativeSeparators(dir.filePath("View.pff"));
  test::WriteBytes(std::filesystem::path(archive.toStdU16String()), b.Build());
  // Another test's view would hide some of the four missions before this one has set its own.
  ProgramSettings()->remove("Browser/View");
  const auto browserShown = []() -> MissionBrowser* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* browser = qobject_cast<MissionBrowser*>(w); browser && browser->isVisible())
        return browser;
    return nullptr;
  };
  const auto names = [](MissionBrowser& browser) {
    QStringList out;
    for (int r = 0; r < browser.Proxy().rowCount(); ++r)
      out << browser.Proxy().index(r, MissionTableModel::NameColumn).data().toString();
    return out;
  };

  ShowBrowser(archive);
  WAIT_UNTIL(browserShown() && browserShown()->Table().model()->rowCount() == 4);
  MissionBrowser* browser = browserShown();
  // Leaves MP142, MP1158 and MP9, since MP20 is disabled. The type filter then drops MP1158, the
  // only Deathmatch mission.
  browser->findChild<QComboBox*>("State")->setCurrentIndex(1);  // Enabled
  QMenu* types = browser->findChild<QPushButton*>("GameTypes")->menu();
  for (QAction* a : types->actions())
    if (a->text().remove('&') == "Show Only" || a->text().remove('&') == "Cooperative")
      a->trigger();
  QHeaderView* header = browser->Table().horizontalHeader();
  // The first click sorts upwards, the second downwards.
  for (int click = 0; click < 2; ++click)
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(MissionTableModel::NameColumn) + 5, 5));
  // The numbers in the names count as numbers: downwards, 142 comes before 9. Compared as text,
  // MP9 would come first.
  const QStringList view = {"MP142.BMS", "MP9.BMS"};
  ASSERT_EQ(names(*browser), view);

  MenuItem(*browser, "&Classic Window")->trigger();
  Form1* form = nullptr;
  // Waits for the browser to go and the classic window to come, and keeps the window found in form
  // for the lines below.
  WAIT_UNTIL(!browserShown() && (form = [] {
               for (QWidget* w : QApplication::topLevelWidgets())
                 if (auto* f = qobject_cast<Form1*>(w); f && f->isVisible()) return f;
               return static_cast<Form1*>(nullptr);
             }()));
  WAIT_FOR_EQ(form->ArchivePath(), archive);
  // Sends the signal by which the classic window asks for the browser, without going through its
  // menu again.
  emit form->BrowserRequested();
  WAIT_UNTIL(browserShown() && browserShown()->Table().model()->rowCount() > 0);
  browser = browserShown();
  // This browser never had its filters set by the test, so the order, the state and the types can
  // only come from what was remembered.
  EXPECT_EQ(names(*browser), view);
  EXPECT_EQ(browser->Proxy().SortColumn(), MissionTableModel::NameColumn);
  EXPECT_EQ(browser->Proxy().Order(), Qt::DescendingOrder);
  EXPECT_EQ(browser->findChild<QComboBox*>("State")->currentIndex(), 1);

  // Closed, and started again with no archive named.
  browser->close();
  QTest::qWait(1);
  // With no archive named, the start below takes the first of the recent ones, so it must be this
  // one.
  ASSERT_EQ(RecentArchives().value(0), archive);
  ShowStartWindow({"dravik"});

  WAIT_UNTIL(browserShown() && browserShown()->Table().model()->rowCount() > 0);
  browser = browserShown();
  EXPECT_EQ(browser->ArchivePath(), archive);
  // The same two names in the same order show that the view was kept across closing too, not only
  // across the change of window.
  EXPECT_EQ(names(*browser), view);
  browser->hide();
  browser->deleteLater();
  QTest::qWait(1);
}

}  // namespace
}  // namespace dravik
