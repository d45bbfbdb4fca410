#include "ui/chooser/qel_cdw.h"

#include "ui/window_geometry.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/chooser_settings.h"
#include "ui/chooser/drive_list.h"
#include "ui/chooser/file_list.h"
#include "ui/chooser/folder_list.h"
#include "ui/message.h"
#include "ui/chooser/path_text.h"
#include "ui/chooser/qel_cd.h"

namespace dravik {
namespace {

const QString kPathKey = QStringLiteral("Path");
const QString kDriveKey = QStringLiteral("Drive");
const QString kPathAbsent = QStringLiteral("C:\\");
const QString kDriveAbsent = QStringLiteral("C");

}  // namespace

QelCDw::QelCDw(ChooserOwner& owner)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      owner_(owner),
      Dir1(new FolderList(this)),
      Drive1(new DriveList(this)),
      File1(new FileList(this)),
      Command1(new QPushButton(tr("Open"), this)),
      Command2(new QPushButton(tr("Cancel"), this)),
      Text1(new QLineEdit(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Qel Open"));
  setFont(FormFont());

  const QScreen& screen = ScreenOf(owner_.OwnerWindow());
  const qreal dpiX = screen.logicalDotsPerInchX();
  const qreal dpiY = screen.logicalDotsPerInchY();
  setFixedSize(TwipsToPixels(6615, dpiX), TwipsToPixels(5565, dpiY));

  struct Placement {
    QWidget* control;
    const char* name;
    int left, top, width, height;
  };
  const Placement placements[] = {
      {Dir1, "Dir1", 0, 0, 3975, 5265},          {Drive1, "Drive1", 3960, 0, 2655, 315},
      {File1, "File1", 3960, 360, 2655, 4770},   {Command1, "Command1", 5400, 5160, 1095, 375},
      {Command2, "Command2", 4080, 5160, 1095, 375}, {Text1, "Text1", 0, 5250, 3975, 285},
  };
  QWidget* previous = nullptr;
  for (const Placement& p : placements) {
    p.control->setObjectName(QString::fromLatin1(p.name));
    p.control->setGeometry(TwipsToPixels(p.left, p.top, p.width, p.height, dpiX, dpiY));
    if (previous) {
      setTabOrder(previous, p.control);
    }
    previous = p.control;
  }
  Command1->setDefault(true);
  // Enter on a focused button presses that button, as in any dialog.
  Command1->setAutoDefault(true);
  Command2->setAutoDefault(true);
  Text1->setAlignment(Qt::AlignCenter);
  Dir1->setFocus();

  connect(Command1, &QPushButton::clicked, this, &QelCDw::Command1Click);
  connect(Command2, &QPushButton::clicked, this, &QelCDw::Command2Click);
  connect(Dir1, &FolderList::Changed, this, &QelCDw::Dir1Change);
  connect(Drive1, &DriveList::Changed, this, &QelCDw::Drive1Change);
  connect(File1, &FileList::Clicked, this, &QelCDw::File1Click);
  connect(File1, &FileList::DoubleClicked, this, &QelCDw::File1DblClick);

  FormLoad();
}

void QelCDw::SetSettingsFile(const QString& iniPath) { SetChooserSettingsFile(iniPath); }

void QelCDw::Command1Click() {
  const QString text = Text1->text();
  const QChar separator = FolderSeparator();
  if (!IsOpenableText(text, separator)) {
    ShowModalMessage(this, QStringLiteral("Invalid Path/File"));
    return;
  }
  const PathParts parts = SplitAtLastSeparator(text, separator);
  QelCD& cd = owner_.CD();
  cd.SetFilePath(parts.folder);
  cd.SetFileName(parts.name);
  hide();
  close();
}

void QelCDw::Command2Click() { close(); }

void QelCDw::Dir1Change() {
  File1->SetFolder(Dir1->Folder());
  WriteChooserSetting(kPathKey, Dir1->Folder());
}

void QelCDw::Drive1Change() {
  Dir1->SetDrive(Drive1->Drive());
  WriteChooserSetting(kDriveKey, Drive1->Drive());
}

void QelCDw::File1Click() { ComposeText1(); }

void QelCDw::File1DblClick() {
  ComposeText1();
  Command1Click();
}

void QelCDw::ComposeText1() {
  Text1->setText(JoinFolderAndName(Dir1->Folder(), File1->SelectedName(), FolderSeparator()));
}

void QelCDw::FormLoad() {
  File1->SetFolder(ReadChooserSetting(kPathKey, kPathAbsent));
  Dir1->SetFolder(ReadChooserSetting(kPathKey, kPathAbsent));
  Drive1->SetDrive(ReadChooserSetting(kDriveKey, kDriveAbsent), Dir1->Folder());
  File1->SetPattern(owner_.CD().Filter());

  CentreOnScreen(*this, ScreenOf(owner_.OwnerWindow()));

  // Keeps the chooser above the owner while the owner is disabled.
  if (QWidget* ownerTop = owner_.OwnerWindow().window(); ownerTop->windowHandle()) {
    winId();
    windowHandle()->setTransientParent(ownerTop->windowHandle());
  }
  owner_.OwnerWindow().setEnabled(false);
}

void QelCDw::closeEvent(QCloseEvent* event) {
  owner_.OwnerWindow().setEnabled(true);
  event->accept();
  emit Closed();
}

void QelCDw::keyPressEvent(QKeyEvent* event) {
  // Keys no control took: Enter is the default button's and Escape is
  // "Cancel", as in a dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Command1->click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    Command2->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace dravik
