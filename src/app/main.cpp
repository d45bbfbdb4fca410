#include <QApplication>

#include "ui/main/form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Qel Talmo's Dravik");
  QApplication::setApplicationDisplayName("Qel Talmo's Dravik");
  dravik::Form1 window;
  window.show();
  return QApplication::exec();
}
