// The window tests' main: a widget application on the display the wrapper
// started (run_on_display.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "models/common/user_defaults.h"
#include "support/temp_dir.h"
#include "tests/common/state_keeper.h"

#include "windows/inspector/inspector_view.h"

int main(int argc, char** argv) {
  // Every temporary folder of the run lies in one of its own, and its home
  // (where the keys the tests make go, never to the user's SSH folder) is
  // named by the environment, once, before the application object starts
  // any thread (the display's reader, the buses').
  tessaly::testing::RunTempDir temp;
  tessaly::app::testing::settleHome(temp.path() / "home");
  QApplication app(argc, argv);
  app.setApplicationName("Tessaly");
  app.setQuitOnLastWindowClosed(false);
  // The windows' frames and other user defaults go to a folder of the run's own.
  QTemporaryDir defaults;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults.path());
  // The inspector's pane shows at rest in the screenshots, not mid-fade.
  tessaly::app::InspectorView::motionAllowed() = [] { return false; };
  ::testing::InitGoogleTest(&argc, argv);
  // Each suite and test as in a run of its own: a home, user defaults and
  // language of its own, whatever ran before it. What it copied goes from
  // the display's clipboard: another program that this one starts (a
  // relaunch, a child run) would wait on this one, busy waiting for it, to
  // answer what the clipboard holds. And no mouse button stays down: a
  // double click sent to a widget leaves its button pressed in QTest's
  // record, so that the next test's moves would drag.
  tessaly::app::testing::keepEachTestsState(defaults.path(), [] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard()) clipboard->clear(QClipboard::Clipboard);
    if (clipboard->ownsSelection()) clipboard->clear(QClipboard::Selection);
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
  });
  const int result = RUN_ALL_TESTS();
  // Written before the folder of defaults goes with the objects above.
  tessaly::app::writeUserDefaultsNow();
  return result;
}
