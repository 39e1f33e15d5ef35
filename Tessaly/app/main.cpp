// Tessaly's program: opens the core once, then the Connections window; a
// core that cannot open ends in the fatal alert. A relaunch asked for in
// the settings starts the next run on the way out, once this run's core
// has closed.
#include <QApplication>
#include <QTimer>
#include <memory>

#include "windows/desktop/app_delegate.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(TESSALY_WINDOW_CLASS);
  // The launcher's and Wayland's name of its windows.
  app.setDesktopFileName(TESSALY_DESKTOP_ID);
  auto delegate = std::make_unique<tessaly::app::AppDelegate>(tessaly::app::AppDelegate::standardOptions());
  QTimer::singleShot(0, delegate.get(), [&delegate] { delegate->launched(); });
  const int code = app.exec();
  auto relaunch = delegate->takeRelaunch();
  delegate.reset();
  if (relaunch) relaunch->startOnceClosed();
  return code;
}
