// Presets in the main window: saved and applied through the lists' context
// menu and the file dialog, with the command-line tool's rules.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest/QTest>

#include "catalogue/switch_undo.h"
#include "support/pff_builder.h"
#include "ui/main/form1.h"
#include "user_input.h"

inline void PrintTo(const QFont& font, std::ostream* out) { *out << font.toString().toStdString(); }

namespace dravik {
namespace {

using test::Bytes;
using test::PffBuilder;

// Runs presets against an archive of five missions, numbered 0 to 4 in the order they are added.
// ALPHA, BRAVO and FOXTROT start enabled, CHARLIE and DELTA disabled.
class WindowPresets : public ::testing::Test {
protected:
  void SetUp() override {
    // These two settings are static and shared by every Form1 in the process, which is why
    // TearDown puts them back for the tests that follow.
    Form1::SetPresetSettingsFile(dir.filePath("presets.ini"));
    Form1::UseNativeFileDialogs(false);
    builder.AddMission("ALPHA.BMS", "BMS", "a", 0x00, 0x01);
    builder.AddMission("BRAVO.BMS", "BMS", "b", 0x00, 0x02);
    builder.AddMission("CHARLIE.BMS", "Qel", "c", 0x00, 0x10);
    builder.AddMission("FOXTROT.BMS", "BMS", "types no list shows", 0x01, 0x00);
    builder.AddMission("DELTA.BMS", "Qel", "d", 0x00, 0x08);
    original = builder.Build();
    path = std::filesystem::path(dir.filePath("Missions.pff").toStdU16String());
    test::WriteBytes(path, original);
    // QFile creates no folders, so this one must exist before WritePreset or a save can put a file
    // in it.
    QDir(dir.path()).mkdir("presets");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.OpenArchive(dir.filePath("Missions.pff"));
  }
  void TearDown() override {
    Form1::SetPresetSettingsFile({});
    Form1::UseNativeFileDialogs(true);
  }

  QListView& List(const char* name) { return *form.findChild<QListView*>(name); }
  // From the keyboard: Shift+F10 on a list, then the item.
  void Choose(const char* list, const QString& item) {
    QListView& view = List(list);
    // Key presses reach the list and its menu reliably only in the active window, so activation is
    // awaited before the focus is set.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    test::ChooseInPopup(item);
  }
  QString WritePreset(const QString& name, const QByteArray& text) {
    const QString file = dir.filePath("presets/" + name);
    QFile out(file);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    return file;
  }
  // The archive with exactly these missions (by their place) enabled.
  Bytes With(std::initializer_list<std::size_t> enabled) const {
    Bytes bytes = original;
    for (std::size_t i = 0; i < 5; ++i) {
      const bool on = std::find(enabled.begin(), enabled.end(), i) != enabled.end();
      const std::size_t d = builder.DataOffset(i);
      // The first letter of the tag tells the state: "BMS" is enabled, "Qel" disabled.
      const bool wasOn = original[d] == 'B';
      if (on == wasOn) continue;
      // The two mask bytes sit at 122 while a mission is enabled and at 126 while it is disabled,
      // with zeros in the other place. Switching BRAVO off thus moves 00 02 from 122-123 to
      // 126-127 and clears the source.
      const std::size_t from = d + (on ? 126 : 122), to = d + (on ? 122 : 126);
      std::copy_n(on ? "BMS" : "Qel", 3, bytes.begin() + static_cast<std::ptrdiff_t>(d));
      bytes[to] = original[from];
      bytes[to + 1] = original[from + 1];
      bytes[from] = bytes[from + 1] = 0;
    }
    return bytes;
  }
  Bytes OnDisk() const { return test::ReadBytes(path); }

  QTemporaryDir dir;
  PffBuilder builder;
  Bytes original;
  std::filesystem::path path;
  // Built together with the fixture, so it already exists when SetUp changes the static settings.
  // It is destroyed after the watcher and the dialog driver but before the temporary folder.
  Form1 form;
  test::MessageWatcher watcher;
  test::FileDialogDriver dialogs;
};

TEST_F(WindowPresets, SaveWritesEveryEnabledMissionAndTheFolderIsRemembered) {
  const QString saved = dir.filePath("presets/my co-op set.txt");
  // The answer is queued first, because Choose opens the dialog that will need it.
  dialogs.WillChoose(saved);
  Choose("List1", "Save Enabled Missions as Preset...");
  EXPECT_TRUE(dialogs.Done());
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // FOXTROT.BMS too: enabled, though its types keep it off the lists.
  EXPECT_EQ(file.readAll(), QByteArray("ALPHA.BMS\nBRAVO.BMS\nFOXTROT.BMS\n"));
  EXPECT_EQ(OnDisk(), original);

  // The cancelled dialog serves only to record the folder it opened in, which must be the one the
  // save used.
  dialogs.WillChoose({});  // cancelled
  Choose("List2", "Apply Preset...");
  ASSERT_EQ(dialogs.OpenedIn().size(), 2);
  EXPECT_EQ(dialogs.OpenedIn()[1], QDir(dir.filePath("presets")).absolutePath());
  EXPECT_EQ(OnDisk(), original);
  EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("|").toStdString();
}

// The menu, the file dialog and the question in the window's own face and
// size, not the toolkit's larger default one; and no column of the file
// dialog cuts what it shows.
TEST_F(WindowPresets, WhatTheMenuOpensShowsTheWindowsFaceAndWholeColumns) {
  const QString preset = WritePreset("co-op set.txt", "ALPHA.BMS\nGHOST.BMS\n");
  // The dialog opens where the preset is, so its lines have sizes, types and dates to show.
  QSettings(dir.filePath("presets.ini"), QSettings::IniFormat)
      .setValue("Presets/Folder", dir.filePath("presets"));
  std::vector<std::pair<int, int>> columns;  // each column's width and what its lines need
  int looks = 0;
  QString seen;
  dialogs.InspectWith([&](QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>();
    if (!details || !details->isVisible()) return true;  // a platform's own dialog
    // Still reading the folder, for a second at most.
    const int rows = details->model()->rowCount(details->rootIndex());
    seen = QString("%1 lines in %2").arg(rows).arg(dialog.directory().absolutePath());
    if (rows == 0) return ++looks > 200;
    const QAbstractItemView& view = *details;  // where the measure is public
    for (int c = 1; c < details->model()->columnCount(details->rootIndex()); ++c)
      columns.emplace_back(details->header()->sectionSize(c), view.sizeHintForColumn(c));
    return true;
  });
  dialogs.WillChoose(preset);
  List("List1").setFocus();
  QTest::keyClick(&List("List1"), Qt::Key_F10, Qt::ShiftModifier);
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->font(), form.font());
  test::ChooseInPopup("Apply Preset...");
  ASSERT_EQ(dialogs.Fonts().size(), 1);
  EXPECT_EQ(dialogs.Fonts()[0], form.font());
  ASSERT_EQ(watcher.Fonts().size(), 1) << "the question about GHOST.BMS";
  EXPECT_EQ(watcher.Fonts()[0], form.font());
  EXPECT_FALSE(columns.empty()) << seen.toStdString();
  for (const auto& [width, needed] : columns) EXPECT_GE(width, needed);
  EXPECT_EQ(OnDisk(), original);  // No to the question
}

TEST_F(WindowPresets, ApplyEnablesExactlyThePresetAndUndoTakesItBackWhole) {
  dialogs.WillChoose(WritePreset("co-op.txt", "# my co-op set\r\ncharlie.bms\n  ALPHA.BMS \n"));
  Choose("List1", "Apply Preset...");
  EXPECT_EQ(OnDisk(), With({0, 2}));  // BRAVO, FOXTROT (never listed) and DELTA off
  // No list shows FOXTROT change, so the report names it.
  ASSERT_EQ(watcher.Texts().size(), 1) << watcher.Texts().join("|").toStdString();
  EXPECT_EQ(watcher.Texts()[0],
            "The preset also disabled a mission that no list shows, as its game types cannot be "
            "decoded: FOXTROT.BMS.");
  EXPECT_EQ(List("List1").model()->rowCount(), 2);
  // The history tells the batch by this window and the preset's file name.
  const std::vector<HistoryEntry> history = ArchiveHistory(path);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].origin.frontEnd, FrontEnd::ClassicWindow);
  EXPECT_EQ(history[0].origin.preset, "co-op.txt");

  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&List("List1"), Qt::Key_Z, Qt::ControlModifier);
  test::LetCommandsRun();
  EXPECT_EQ(OnDisk(), original);
}

TEST_F(WindowPresets, MissingNamesAreAskedAboutOnceNoWritesNothingYesAppliesTheRest) {
  const QString preset = WritePreset("set.txt", "ALPHA.BMS\nGHOST.BMS\nbravo\n");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    watcher.Clear();
    watcher.Answer(yes ? QMessageBox::Yes : QMessageBox::No);
    dialogs.WillChoose(preset);
    Choose("List1", "Apply Preset...");
    // Yes: the rest disables FOXTROT too, which no list shows, and the window says so.
    ASSERT_EQ(watcher.Texts().size(), yes ? 2 : 1) << watcher.Texts().join("|").toStdString();
    EXPECT_EQ(watcher.Texts()[0],
              "The preset names missions that this archive does not have:\nGHOST.BMS\nbravo "
              "(did you mean BRAVO.BMS?)\n\nApply the rest of the preset?");
    if (yes) {
      EXPECT_TRUE(watcher.Texts()[1].endsWith("cannot be decoded: FOXTROT.BMS."))
          << watcher.Texts()[1].toStdString();
    }
    EXPECT_EQ(OnDisk(), yes ? With({0}) : original);
  }
}

TEST_F(WindowPresets, AFileThatIsNoPresetIsRefusedAndNothingChanges) {
  struct Case {
    const char* name;
    QByteArray text;
    const char* says;
  };
  // The binary text needs its length given, 10 bytes for the first line plus 3, or it would end at
  // the NUL. In the Latin-1 text, C9 opens a two-byte UTF-8 sequence that the following dot cannot
  // complete.
  const Case cases[] = {
      {"empty.txt", "# nothing but a comment\n\n", "names no mission. Nothing was changed."},
      {"binary.txt", QByteArray("ALPHA.BMS\n\0\1\2", 13), "line 2 holds a NUL byte"},
      {"latin1.txt", "CAF\xC9.BMS\n", "line 1 is not UTF-8 text"},
      {"nothing here.txt", "NOT.BMS\n", "names no mission of this archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    watcher.Clear();
    dialogs.WillChoose(WritePreset(c.name, c.text));
    Choose("List1", "Apply Preset...");
    ASSERT_EQ(watcher.Texts().size(), 1);
    EXPECT_TRUE(watcher.Texts()[0].contains(c.says)) << watcher.Texts()[0].toStdString();
    EXPECT_EQ(OnDisk(), original);
  }
}

}  // namespace
}  // namespace dravik
