#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace dravik {

class ChooserOwner;
class DriveList;
class FileList;
class FolderList;

// The chooser window "Qel Open". It is created by QelCD::ShowOpen, which is
// the only caller; its load step runs in the constructor. It reads the
// pattern from and writes the choice into the owner's CD, disables the owner
// window while it is open and destroys itself when it closes.
//
// The remembered drive and folder live in the per-user settings of
// application "QelOpen", section "Save", keys "Path" and "Drive". Tests call
// QelCDw::SetSettingsFile("/tmp/some/folder/QelOpen.ini") before the first
// ShowOpen so that the real user's settings stay untouched, and
// SetSettingsFile("") to return to the per-user store.
class QelCDw : public QWidget {
  Q_OBJECT

public:
  explicit QelCDw(ChooserOwner& owner);

  static void SetSettingsFile(const QString& iniPath);

signals:
  // Emitted by every close, whichever way it came, after the owner window
  // has been enabled again.
  void Closed();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildWidgets(qreal dpiX, qreal dpiY);

  // Handlers, one per event of the window, named by control and event.
  void Command1Click();
  void Command2Click();
  void Dir1Change();
  void Drive1Change();
  void File1Click();
  void File1DblClick();
  void FormLoad();
  void FormUnload();  // the close request

  void ComposeText1();

  ChooserOwner& owner_;
  FolderList* Dir1 = nullptr;
  DriveList* Drive1 = nullptr;
  FileList* File1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QLineEdit* Text1 = nullptr;
};

}  // namespace dravik
