#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include "ui/chooser/chooser_settings.h"

namespace dravik::test {
// The desktop scale a run is for (--expect-scale=, which ctest passes); 1 by default.
double expectedScale = 1.0;
}  // namespace dravik::test

int main(int argc, char* argv[]) {
  // Taken out before Qt and GoogleTest read the arguments.
  const std::string scaleFlag = "--expect-scale=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind(scaleFlag, 0) != 0) continue;
    dravik::test::expectedScale = std::stod(argv[i] + scaleFlag.size());
    // As a desktop scaled by that much would show the windows.
    qputenv("QT_SCALE_FACTOR", QByteArray(argv[i] + scaleFlag.size()));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nothing a test does may reach the real user's home or settings.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  qputenv("XDG_STATE_HOME", (home.path() + "/state").toLocal8Bit());
  qputenv("LOCALAPPDATA", QDir::toNativeSeparators(home.path() + "/local").toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);
  dravik::SetChooserSettingsFile(home.path() + "/QelOpen.ini");

  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
