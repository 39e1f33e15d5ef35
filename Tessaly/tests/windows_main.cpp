// The window tests' main: a widget application on the display the wrapper
// started (run_on_display.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "support/temp_dir.h"

#include "windows/inspector/inspector_view.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Tessaly");
  app.setQuitOnLastWindowClosed(false);
  // Every temporary folder of the run lies in one of its own.
  tessaly::testing::RunTempDir temp;
  // The windows' frames and other user defaults go to a folder of the run's own.
  QTemporaryDir defaults;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults.path());
  // A home of the run's own, taken once the display is reached: the keys
  // the tests make go to its SSH folder, never to the user's.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  // The inspector's pane shows at rest in the screenshots, not mid-fade.
  tessaly::app::InspectorView::motionAllowed() = [] { return false; };
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
