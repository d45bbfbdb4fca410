#pragma once

#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/qel_cd.h"
#include "user_input.h"

class QAbstractItemView;
class QModelIndex;

namespace dravik::test {

// The owner window the main window will be: it holds the chooser object.
class TestOwner : public QWidget, public ChooserOwner {
public:
  TestOwner();
  QelCD& CD() override { return cd_; }
  QWidget& OwnerWindow() override { return *this; }

private:
  QelCD cd_;
};

// A world of its own for each test: two drives that are folders in a
// temporary folder, a home folder on the first, and a settings file. The
// chooser opens at that home folder.
class ChooserWorld {
public:
  ChooserWorld();
  ~ChooserWorld();

  QString DriveA() const;
  QString DriveB() const;
  QString Home() const;
  QString SettingsFile() const;

  QString StoredSetting(const QString& key) const;  // "<absent>" when missing
  void StoreSetting(const QString& key, const QString& value);
  void ForgetSetting(const QString& key);

  // Makes a folder (and its parents) or an empty file below the world.
  QString MakeFolder(const QString& path) const;
  QString MakeFile(const QString& path) const;

  void SetDrives(const QStringList& roots);

private:
  QTemporaryDir dir_;
};

// Runs ShowOpen and drives its window with the action from inside the wait.
// A window the action leaves open is closed after a while and the test fails.
void RunChooser(QelCD& cd, const std::function<void(QelCDw&)>& action);

// The texts of a folder list's entries, and the entry for one text.
QStringList EntryTexts(QAbstractItemView& view);
QModelIndex EntryNamed(QAbstractItemView& view, const QString& text);

// Closes the window the way its close box does, through the window system.
void PressCloseBox(QWidget& window);

QString Native(const QString& path);

}  // namespace dravik::test
