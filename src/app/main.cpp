#include <QApplication>

#include "ui/application.h"
#include "ui/main/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  dravik::NameApplication();
  dravik::Form1 window;
  window.show();
  return QApplication::exec();
}
