/*
 * Runs the browser's tests under one QApplication, with the home folder, state and settings files
 * redirected into a temporary folder first.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/browser/browser_settings.h"
#include "ui/browser/mission_browser.h"
#include "ui/chooser/chooser_settings.h"

int main(int argc, char* argv[]) {
  // A platform already chosen in the environment wins, so the tests can also run on a real
  // display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nothing a test does may reach the real user's home or settings.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
  qputenv("LOCALAPPDATA", QDir::toNativeSeparators(home.path() + "/local").toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
  dravik::SetChooserSettingsFile(home.path() + "/QelOpen.ini");
  dravik::SetProgramSettingsFile(home.path() + "/Dravik.ini");
  dravik::MissionBrowser::UseNativeFileDialogs(false);

  // Built after the redirection, and destroyed before the temporary folder, which was declared
  // earlier.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
