/*
 * Gives the chooser tests a disk, a settings file and a way to work a window that blocks its
 * caller. ChooserWorld builds folders in a temporary directory and points the volume, home and
 * settings overrides at them, so it should exist before a chooser is opened. RunChooser then
 * queues the test's action and calls ShowOpen, which runs that action from its own wait. The
 * remaining helpers read the entries of a view or close a window.
 */
#include "chooser_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include "ui/chooser/folder_access.h"
#include "ui/chooser/qel_cdw.h"
#include "ui/chooser/volumes.h"

namespace dravik::test {

// The chooser object gets its owner while the owner is still being built; both base classes are
// complete by then, as members come after bases.
TestOwner::TestOwner() : cd_(*this) {
  resize(300, 200);
  show();
}

ChooserWorld::ChooserWorld() {
  MakeFolder(QStringLiteral("driveA/home"));
  MakeFolder(QStringLiteral("driveB"));
#ifdef Q_OS_WIN
  // Drive C is on every Windows machine, and a first window opens at its
  // root; so each test starts as a user who left the chooser at home.
  SetDrives({QStringLiteral("C:\\"), DriveA(), DriveB()});
  // StoreSetting opens the file by its path, so it works before SetSettingsFile is called below.
  StoreSetting(QStringLiteral("Path"), Home());
  StoreSetting(QStringLiteral("Drive"), DriveA());
#else
  SetDrives({DriveA(), DriveB()});
#endif
  OverrideHomeFolder(Home());
  QelCDw::SetSettingsFile(SettingsFile());
}

// The overrides live outside this object, so empty values take them back. The body runs before
// dir_ is destroyed, so they are gone before the folders are.
ChooserWorld::~ChooserWorld() {
  OverrideVolumeRoots({});
  OverrideHomeFolder({});
}

QString ChooserWorld::DriveA() const { return Native(dir_.filePath(QStringLiteral("driveA"))); }
QString ChooserWorld::DriveB() const { return Native(dir_.filePath(QStringLiteral("driveB"))); }
QString ChooserWorld::Home() const { return Native(dir_.filePath(QStringLiteral("driveA/home"))); }
QString ChooserWorld::SettingsFile() const { return dir_.filePath(QStringLiteral("QelOpen.ini")); }

// Opens the file afresh on each call. The key "Path" is read as "Save/Path", and the fallback text
// tells a missing key from one stored empty.
QString ChooserWorld::StoredSetting(const QString& key) const {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  return settings.value(QStringLiteral("Save/") + key, QStringLiteral("<absent>")).toString();
}

// The QSettings object writes its pending changes when it is destroyed, so the value is in the
// file once this returns.
void ChooserWorld::StoreSetting(const QString& key, const QString& value) {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("Save/") + key, value);
}

void ChooserWorld::ForgetSetting(const QString& key) {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.remove(QStringLiteral("Save/") + key);
}

QString ChooserWorld::MakeFolder(const QString& path) const {
  const QString full = dir_.filePath(path);
  EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
  return Native(full);
}

// Opening for writing creates the file or empties an existing one. It does not create folders, so
// the parent must be there already.
QString ChooserWorld::MakeFile(const QString& path) const {
  const QString full = dir_.filePath(path);
  QFile file(full);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
  return Native(full);
}

void ChooserWorld::SetDrives(const QStringList& roots) { OverrideVolumeRoots(roots); }

void RunChooser(QelCD& cd, const std::function<void(QelCDw&)>& action) {
  bool acted = false;
  // Queued before ShowOpen blocks, the zero timer fires once the event loop runs. A failed ASSERT
  // leaves only this lambda, and the guard below still ends the wait.
  QTimer::singleShot(0, [&] {
    acted = true;
    QelCDw* window = cd.ActiveWindow();
    ASSERT_NE(window, nullptr);
    action(*window);
  });
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    // The pointer is null if the window has already gone, so a late timeout does nothing.
    if (QPointer<QelCDw> window = cd.ActiveWindow()) {
      timedOut = true;
      window->close();
    }
  });
  guard.start(10000);
  cd.ShowOpen();
  // False here means ShowOpen returned without running the queued action.
  EXPECT_TRUE(acted);
  EXPECT_FALSE(timedOut) << "the chooser window was still open after the action";
  EXPECT_EQ(cd.ActiveWindow(), nullptr);
}

namespace {

// Goes depth first, a parent before its children: a row "a" holding "b", followed by "c", gives a,
// b, c. The starting parent itself is not listed.
void CollectTexts(const QAbstractItemModel& model, const QModelIndex& parent, QStringList& texts) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    texts.append(index.data().toString());
    CollectTexts(model, index, texts);
  }
}

// Searches in the same order as CollectTexts, so the first of several equal texts wins. An invalid
// index means no match.
QModelIndex FindText(const QAbstractItemModel& model, const QModelIndex& parent,
                     const QString& text) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    if (index.data().toString() == text) {
      return index;
    }
    if (QModelIndex inner = FindText(model, index, text); inner.isValid()) {
      return inner;
    }
  }
  return {};
}

}  // namespace

QStringList EntryTexts(QAbstractItemView& view) {
  QStringList texts;
  CollectTexts(*view.model(), view.rootIndex(), texts);
  return texts;
}

QModelIndex EntryNamed(QAbstractItemView& view, const QString& text) {
  return FindText(*view.model(), view.rootIndex(), text);
}

// The event goes to the native window and not to the widget, so the window must have been shown
// for a handle to exist.
void PressCloseBox(QWidget& window) {
  QCloseEvent close;
  QApplication::sendEvent(window.windowHandle(), &close);
}

// Also drops doubled and trailing separators, so paths made here compare equal as text.
QString Native(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }

}  // namespace dravik::test
