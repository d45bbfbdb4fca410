#include <QApplication>
#include <QIcon>

#include "ui/application.h"
#include "ui/main/desktop_open.h"
#include "ui/main/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  dravik::NameApplication();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QString(":/icons/dravik-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);
  dravik::Form1 window;
  window.show();
  // "dravik ARCHIVE", as a file manager's "Open with" starts it; without an argument nothing opens.
  dravik::OpenOnceShown(window, dravik::ArchiveArgument(QCoreApplication::arguments()));
  return QApplication::exec();
}
