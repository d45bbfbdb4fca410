#include "ui/chooser/qel_cd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include "ui/chooser/chooser_owner.h"
#include "ui/chooser/path_text.h"

namespace dravik {

QelCD::QelCD(ChooserOwner& owner) : owner_(owner) {
  if (filter_.isEmpty()) {
    filter_ = QStringLiteral("*.*");
  }
}

void QelCD::ShowOpen() {
  QEventLoop wait;
  bool closed = false;
  const auto finish = [&] {
    closed = true;
    wait.quit();
  };

  window_ = new QelCDw(owner_);
  QObject::connect(window_, &QelCDw::Closed, &wait, finish);
  QObject::connect(window_, &QObject::destroyed, &wait, finish);
  window_->show();
  // Keys go to the new window at once, even where no window manager hands it the focus.
  window_->activateWindow();

  fileName_.clear();
  filePath_.clear();

  if (!closed) {
    wait.exec();
  }
  // The loop also ends when the application quits; the window is closed
  // then all the same, so the owner comes back enabled.
  if (!closed && window_) {
    window_->close();
  }
  // Closing left a deferred deletion; do it now so no window outlives the call.
  delete window_.data();

  if (filePath_.isEmpty() || fileName_.isEmpty()) {
    filePath_.clear();
    fileName_.clear();
  }

  QWidget& ownerWindow = owner_.OwnerWindow();
  ownerWindow.show();
  ownerWindow.activateWindow();
  ownerWindow.setFocus();
  QCoreApplication::processEvents();
}

void QelCD::SetFilePath(const QString& Path) {
  if (StoresValue(Path, FolderSeparator())) {
    filePath_ = Path;
  }
}

QString QelCD::FilePath() const { return filePath_; }

void QelCD::SetFileName(const QString& Name) {
  if (StoresValue(Name, QLatin1Char('.'))) {
    fileName_ = Name;
  }
}

QString QelCD::FileName() const { return fileName_; }

void QelCD::SetFilter(const QString& Filter) {
  if (StoresValue(Filter, QLatin1Char('.'))) {
    filter_ = Filter;
  }
}

QString QelCD::Filter() const { return filter_; }

QelCDw* QelCD::ActiveWindow() const { return window_.data(); }

}  // namespace dravik
