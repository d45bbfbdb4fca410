// Undo in the main window: Ctrl+Z and the lists' context menu, a batch made
// by another front end, and an interrupted switch found on opening.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <memory>

#include "catalogue/journal_store.h"
#include "catalogue/mission_switch.h"
#include "catalogue/window_commands.h"
#include "formats/archive_file.h"
#include "catalogue/switch_record.h"
#include "support/pff_builder.h"
#include "support/recording_window.h"
#include "ui/main/form1.h"
#include "user_input.h"

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

class WindowUndo : public ::testing::Test {
protected:
  void SetUp() override {
    PffBuilder b;
    for (int i = 0; i < 300; ++i) {
      b.AddMission(QString("E%1.BMS").arg(i, 3, 10, QChar('0')).toStdString(), "BMS", "on", 0, 1);
      b.AddMission(QString("D%1.BMS").arg(i, 3, 10, QChar('0')).toStdString(), "Qel", "off", 0, 2);
    }
    original = b.Build();
    path = std::filesystem::path(dir.filePath("Missions.pff").toStdU16String());
    test::WriteBytes(path, original);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.OpenArchive(dir.filePath("Missions.pff"));
    ASSERT_EQ(Rows("List1"), 300);
  }

  QListView& List(const char* name) { return *form.findChild<QListView*>(name); }
  int Rows(const char* name) { return List(name).model()->rowCount(); }
  int TopRow(const char* name) {
    QCoreApplication::processEvents();
    return List(name).indexAt(QPoint(1, 1)).row();
  }
  // The menu as the keyboard opens it, on the focused list.
  QMenu* OpenMenu(const char* name) {
    QListView& list = List(name);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = form.ListMenu();
    EXPECT_NE(menu, nullptr);
    return menu;
  }
  // Escape closes it, and the window is the active one again.
  void CloseMenu(QMenu* menu) {
    QTest::keyClick(menu, Qt::Key_Escape);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  QAction* UndoAction(QMenu& menu) {
    for (QAction* a : menu.actions())
      if (a->text() == "Undo Last Switch") return a;
    ADD_FAILURE() << "no Undo Last Switch in the menu";
    return nullptr;
  }
  Bytes OnDisk() const { return test::ReadBytes(path); }

  QTemporaryDir dir;
  Bytes original;
  std::filesystem::path path;
  Form1 form;
  test::MessageWatcher watcher;
};

TEST_F(WindowUndo, CtrlZAndTheMenuTakeBackTheLastSwitchWhereTheListsWere) {
  QMenu* menu = OpenMenu("List1");
  ASSERT_TRUE(menu);
  EXPECT_FALSE(UndoAction(*menu)->isEnabled()) << "nothing to undo yet";
  CloseMenu(menu);

  List("List1").scrollTo(List("List1").model()->index(200, 0), QAbstractItemView::PositionAtTop);
  List("List2").scrollTo(List("List2").model()->index(100, 0), QAbstractItemView::PositionAtTop);
  form.findChild<QPushButton*>("Command3")->click();  // Disable All on List
  test::LetCommandsRun();
  ASSERT_EQ(Rows("List1"), 0);
  ASSERT_EQ(Rows("List2"), 600);
  const Bytes switched = OnDisk();

  // Ctrl+Z: back as it was, each list where the user had it.
  List("List2").setFocus();
  QTest::keyClick(&List("List2"), Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  EXPECT_EQ(OnDisk(), original);
  EXPECT_EQ(Rows("List1"), 300);
  EXPECT_EQ(TopRow("List2"), 100);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();

  // Nothing left to undo: greyed out in the menu, and Ctrl+Z says so.
  menu = OpenMenu("List2");
  ASSERT_TRUE(menu);
  EXPECT_FALSE(UndoAction(*menu)->isEnabled());
  CloseMenu(menu);
  QTest::keyClick(&List("List2"), Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  EXPECT_EQ(watcher.Texts(), QStringList{"There is no switch of this archive to undo."});

  // The same through the menu, after a double-click.
  watcher.Clear();
  test::DoubleClickEntry(List("List1"), List("List1").model()->index(5, 0));
  ASSERT_EQ(Rows("List2"), 301);
  menu = OpenMenu("List1");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(UndoAction(*menu)->isEnabled());
  test::ChooseInPopup("Undo Last Switch");
  EXPECT_EQ(OnDisk(), original);
  EXPECT_EQ(Rows("List2"), 300);
  EXPECT_NE(switched, original);
}

// A Ctrl+Z typed while the switch that Enter asked for still runs (here it
// waits for another program's lock) runs once the switch has ended; and the
// Ctrl+Z the lists' menu shows works while the menu is open.
TEST_F(WindowUndo, CtrlZTypedWhileASwitchRunsUndoesItAfterwardAndWorksInTheMenu) {
  QListView& list1 = List("List1");
  list1.setFocus();
  list1.setCurrentIndex(list1.model()->index(3, 0));
  auto holder = std::make_unique<ArchiveFile>(path, OpenMode::ReadWrite);
  ASSERT_TRUE(holder->TryLock());
  bool typedWhileDisabled = false;
  QTimer::singleShot(100, [&] {
    typedWhileDisabled = !form.isEnabled();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Z,
                    Qt::ControlModifier);
  });
  QTimer::singleShot(300, [&] { holder->Close(); });
  QTest::keyClick(&list1, Qt::Key_Return);
  test::LetCommandsRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return OnDisk() == original && Rows("List1") == 300; }, 3000))
      << "the Ctrl+Z was lost";
  EXPECT_TRUE(typedWhileDisabled);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();

  // Enter and Ctrl+Z given at once, before the switch has begun to wait.
  holder = std::make_unique<ArchiveFile>(path, OpenMode::ReadWrite);
  ASSERT_TRUE(holder->TryLock());
  QTimer::singleShot(300, [&] { holder->Close(); });
  list1.setFocus();
  list1.setCurrentIndex(list1.model()->index(3, 0));
  QTest::keyClick(&list1, Qt::Key_Return);
  QTest::keyClick(&list1, Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return OnDisk() == original && Rows("List1") == 300; }, 3000))
      << "the Ctrl+Z typed with the Enter was lost";
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();

  // Switched again; Ctrl+Z with the menu open.
  list1.setFocus();
  list1.setCurrentIndex(list1.model()->index(3, 0));
  QTest::keyClick(&list1, Qt::Key_Return);
  test::LetCommandsRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows("List1") == 299; }, 3000));
  QMenu* menu = OpenMenu("List1");
  ASSERT_TRUE(menu);
  QTest::keyClick(menu, Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return OnDisk() == original; }, 3000));
  EXPECT_EQ(form.ListMenu(), nullptr);
}

// The menu's choice runs its command after the menu, deleted once closed, has
// gone; the rescan it starts pumps events. By mouse and by keyboard, again and
// again: the window lives on and each undo writes the bytes back.
TEST_F(WindowUndo, TheMenusUndoByMouseAndByKeyboardLeavesTheWindowRunning) {
  QListView& list1 = List("List1");
  for (const bool mouse : {true, false}) {
    SCOPED_TRACE(mouse ? "mouse" : "keyboard");
    for (int round = 0; round < 4; ++round) {
      test::DoubleClickEntry(list1, list1.model()->index(round, 0));
      ASSERT_NE(OnDisk(), original);
      form.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
      list1.setFocus();
      if (mouse) {
        test::RightClick(*list1.viewport(), list1.visualRect(list1.model()->index(3, 0)).center());
        test::ClickInPopup("Undo Last Switch");
      } else {
        QTest::keyClick(&list1, Qt::Key_F10, Qt::ShiftModifier);
        test::ChooseInPopup("Undo Last Switch");
      }
      EXPECT_EQ(OnDisk(), original);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(form.ListMenu(), nullptr) << "the closed menu was kept";
      EXPECT_TRUE(form.isVisible());
      EXPECT_TRUE(form.isEnabled());
      EXPECT_EQ(Rows("List1"), 300);
    }
  }
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();
}

// Two switches taken back one after the other and made again with Ctrl+Y and
// Redo Last Switch, each writing the bytes of its step; with nothing left to
// redo it is greyed and Ctrl+Y says so in the window's box.
TEST_F(WindowUndo, CtrlZStepsBackThroughTheHistoryAndCtrlYAndTheMenuRedo) {
  QListView& list1 = List("List1");
  test::DoubleClickEntry(list1, list1.model()->index(0, 0));
  const Bytes one = OnDisk();
  test::DoubleClickEntry(list1, list1.model()->index(0, 0));
  const Bytes two = OnDisk();
  ASSERT_NE(one, original);
  ASSERT_NE(two, one);
  const auto key = [&](Qt::Key k) {
    form.activateWindow();
    list1.setFocus();
    QTest::keyClick(&list1, k, Qt::ControlModifier);
    test::LetCommandsRun();
  };
  key(Qt::Key_Z);
  EXPECT_EQ(OnDisk(), one);
  key(Qt::Key_Z);
  EXPECT_EQ(OnDisk(), original);
  key(Qt::Key_Y);
  EXPECT_EQ(OnDisk(), one);
  QMenu* menu = OpenMenu("List1");
  ASSERT_TRUE(menu);
  test::ChooseInPopup("Redo Last Switch");
  EXPECT_EQ(OnDisk(), two);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();
  menu = OpenMenu("List1");
  ASSERT_TRUE(menu);
  for (QAction* a : menu->actions()) {
    if (a->text() == "Redo Last Switch") {
      EXPECT_FALSE(a->isEnabled());
    }
  }
  CloseMenu(menu);
  key(Qt::Key_Y);
  EXPECT_EQ(watcher.Texts(), QStringList{"There is no undone switch of this archive to redo."});
  EXPECT_EQ(OnDisk(), two);
}

TEST_F(WindowUndo, TakesBackABatchAnotherFrontEndMade) {
  // The command-line tool's way: the core's batch straight on the file.
  MissionWorkspace other;
  other.archivePath = path;
  test::RecordingWindow quiet;
  ASSERT_TRUE(OpenPffAndGetFileDescription(path, other, quiet));
  EnableAllOnList(other, quiet);
  ASSERT_NE(OnDisk(), original);

  form.findChild<QPushButton*>("Command8")->click();  // Refresh
  test::LetCommandsRun();
  ASSERT_EQ(Rows("List2"), 0);
  QTest::keyClick(&List("List1"), Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  EXPECT_EQ(OnDisk(), original);
  EXPECT_EQ(Rows("List2"), 300);
}

TEST_F(WindowUndo, AnInterruptedSwitchIsPutBackAndToldOnceOnOpening) {
  // A switch of E000.BMS that ended after its magic: written down, half made.
  ArchiveFile archive(path, OpenMode::ReadOnly);
  SwitchRecord record;
  record.archivePath = ArchiveKey(path);
  record.identity = archive.Identity();
  record.length = archive.Length();
  archive.Close();
  std::uint64_t at = 0;
  // The first mission's data offset, from the directory entry the scan read.
  {
    MissionWorkspace w;
    test::RecordingWindow null;
    ASSERT_TRUE(OpenPffAndGetFileDescription(path, w, null));
    at = w.catalogue.enabled[0].dataOffset;
  }
  RecordedMission m;
  m.dataOffset = at;
  m.name = "E000.BMS";
  for (int i = 0; i < 3; ++i) m.before[static_cast<std::size_t>(i)] = original[at + i];
  m.before[3] = original[at + 122];
  m.before[4] = original[at + 123];
  m.before[5] = original[at + 126];
  m.before[6] = original[at + 127];
  m.after = SwitchedBytes(m.before, SwitchDirection::Disable);
  record.missions.push_back(m);
  const std::vector<std::uint8_t> bytes = EncodeRecord(record);
  UserJournal()->Write(PendingRecordName(record.identity), bytes);
  Bytes torn = original;
  torn[at] = 'Q';
  torn[at + 1] = 'e';
  torn[at + 2] = 'l';
  test::WriteBytes(path, torn);

  form.findChild<QPushButton*>("Command8")->click();  // Refresh
  test::LetCommandsRun();
  EXPECT_EQ(watcher.Texts(),
            QStringList{"A switch of this archive was interrupted and has been undone. The lists "
                        "show the archive as it was before it."});
  EXPECT_EQ(OnDisk(), original);
  EXPECT_EQ(Rows("List1"), 300);
  watcher.Clear();
  form.findChild<QPushButton*>("Command8")->click();
  test::LetCommandsRun();
  EXPECT_TRUE(watcher.Texts().isEmpty());
}

}  // namespace
}  // namespace dravik
