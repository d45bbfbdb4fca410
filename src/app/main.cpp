#include <csignal>

#include <QApplication>
#include <QIcon>

#include "ui/application.h"
#include "ui/colour_scheme.h"
#include "app/window_choice.h"

int main(int argc, char* argv[]) {
#ifndef _WIN32
  // Past a file-size limit a journal's write fails and is said, rather than ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  QApplication app(argc, argv);
  dravik::NameApplication();
  dravik::FollowSystemColourScheme();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QString(":/icons/dravik-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);
  // "dravik [--browser | --classic] [ARCHIVE]": the window used last unless one
  // is asked for; ARCHIVE, as a file manager's "Open with" passes it, opens once
  // the window is shown; without it nothing opens.
  dravik::ShowStartWindow(QCoreApplication::arguments());
  return QApplication::exec();
}
