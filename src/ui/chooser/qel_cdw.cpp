#include "ui/chooser/qel_cdw.h"

#include "ui/form_font.h"
#include "ui/window_geometry.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <variant>

#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/chooser_settings.h"
#include "ui/chooser/drive_list.h"
#include "ui/chooser/file_list.h"
#include "ui/chooser/folder_list.h"
#include "ui/chooser/path_text.h"
#include "ui/chooser/qel_cd.h"
#include "ui/message.h"
#include "ui/queued_command.h"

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
      owner_(owner) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Qel Open"));
  const QScreen& screen = ScreenOf(owner_.OwnerWindow());
  setFixedSize(TwipsToPixels(6615, screen.logicalDotsPerInchX()),
               TwipsToPixels(5565, screen.logicalDotsPerInchY()));
  BuildWidgets(screen.logicalDotsPerInchX(), screen.logicalDotsPerInchY());
  setFont(FormFont([this](const QFont& font) {
    return CaptionFits(*Command1, font) && CaptionFits(*Command2, font);
  }));
  FormLoad();
}

// The window's design: every control, where it sits in twips, its caption
// and the handler of its event. The rows are in tab order, so the folder
// list, first, has the focus when the window is shown.
void QelCDw::BuildWidgets(qreal dpiX, qreal dpiY) {
  enum class Kind { FolderList, DriveList, FileList, Button, TextBox };
  using Field = std::variant<FolderList**, DriveList**, FileList**, QPushButton**, QLineEdit**>;
  struct Control {
    Kind kind;
    const char* name;
    Field field;
    int left, top, width, height;
    QString caption;
    void (QelCDw::*handler)();  // Change of a folder or drive list, Click of a file list or button
    QString accessibleName;     // what a screen reader calls a control without a caption
  };
  // One row per control, as in the design table.
  // clang-format off
  const Control controls[] = {
      {Kind::FolderList, "Dir1", &Dir1, 0, 0, 3975, 5265, {}, &QelCDw::Dir1Change, tr("Folders")},
      {Kind::DriveList, "Drive1", &Drive1, 3960, 0, 2655, 315, {}, &QelCDw::Drive1Change, tr("Drives")},
      {Kind::FileList, "File1", &File1, 3960, 360, 2655, 4770, {}, &QelCDw::File1Click, tr("Files")},
      {Kind::Button, "Command1", &Command1, 5400, 5160, 1095, 375, tr("Open"), &QelCDw::Command1Click, {}},
      {Kind::Button, "Command2", &Command2, 4080, 5160, 1095, 375, tr("Cancel"), &QelCDw::Command2Click, {}},
      {Kind::TextBox, "Text1", &Text1, 0, 5250, 3975, 285, {}, nullptr, tr("File name")},
  };
  // clang-format on

  QWidget* previous = nullptr;
  for (const Control& c : controls) {
    QWidget* made = nullptr;
    switch (c.kind) {
      case Kind::FolderList: {
        auto* list = *std::get<FolderList**>(c.field) = new FolderList(this);
        connect(list, &FolderList::Changed, this, c.handler);
        made = list;
        break;
      }
      case Kind::DriveList: {
        auto* list = *std::get<DriveList**>(c.field) = new DriveList(this);
        connect(list, &DriveList::Changed, this, c.handler);
        made = list;
        break;
      }
      case Kind::FileList: {
        auto* list = *std::get<FileList**>(c.field) = new FileList(this);
        connect(list, &FileList::Clicked, this, c.handler);
        connect(list, &FileList::DoubleClicked, this,
                [this] { QueueCommand(*this, [this] { File1DblClick(); }); });
        made = list;
        break;
      }
      case Kind::Button: {
        auto* button = *std::get<QPushButton**>(c.field) = new QPushButton(c.caption, this);
        // Enter on a focused button presses that button, as in any dialog.
        button->setAutoDefault(true);
        // A button's command closes the window or shows a message: not inside its click.
        connect(button, &QPushButton::clicked, this,
                [this, h = c.handler] { QueueCommand(*this, [this, h] { (this->*h)(); }); });
        made = button;
        break;
      }
      case Kind::TextBox: {
        auto* text = *std::get<QLineEdit**>(c.field) = new QLineEdit(this);
        text->setAlignment(Qt::AlignCenter);
        made = text;
        break;
      }
    }
    made->setObjectName(QString::fromLatin1(c.name));
    if (!c.accessibleName.isEmpty()) made->setAccessibleName(c.accessibleName);
    made->setGeometry(TwipsToPixels(c.left, c.top, c.width, c.height, dpiX, dpiY));
    if (previous) {
      setTabOrder(previous, made);
    }
    previous = made;
  }
  Command1->setDefault(true);
  Dir1->setFocus();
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

void QelCDw::FormUnload() { owner_.OwnerWindow().setEnabled(true); }

void QelCDw::closeEvent(QCloseEvent* event) {
  FormUnload();  // the close request never refuses the close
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
