#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/chooser/qel_cdw.h"

int main(int argc, char** argv) {
  // ctest sets the offscreen platform; this keeps a hand-run binary and
  // test discovery off the real display as well.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Nothing a test does may reach the real user's home or settings.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
  dravik::QelCDw::SetSettingsFile(home.path() + QStringLiteral("/QelOpen.ini"));

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
