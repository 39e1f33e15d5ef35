// Tessaly's program: opens the core once, then the Connections window; a
// core that cannot open ends in the fatal alert. A relaunch asked for in
// the settings starts the next run on the way out, once this run's core
// has closed. A start while another runs on the same app folder hands
// over to it, asking for the Connections window when the desktop entry's
// action started it.
#include <QApplication>
#include <QTimer>
#include <memory>

#include "models/common/user_defaults.h"
#include "models/desktop/app_start.h"
#include "shell/running_instance.h"
#include "windows/desktop/app_delegate.h"

int main(int argc, char** argv) {
  tessaly::app::giveLargeBlocksBack();
  QApplication app(argc, argv);
  app.setApplicationName(TESSALY_WINDOW_CLASS);
  // The launcher's and Wayland's name of its windows.
  app.setDesktopFileName(TESSALY_DESKTOP_ID);
  using tessaly::app::RunningInstance;
  auto options = tessaly::app::AppDelegate::standardOptions();
  // The desktop entry's Connections action asks for the Connections window.
  const bool connections = app.arguments().contains(RunningInstance::CONNECTIONS_ARGUMENT);
  // A second start on the same folder is the user opening the application
  // again: the running one answers it, and this one ends.
  auto instance = std::make_unique<RunningInstance>();
  const auto ask = connections ? RunningInstance::Ask::connections : RunningInstance::Ask::reopen;
  if (instance->start(QString::fromStdString(options.appFolder), ask) == RunningInstance::Start::handedOver) {
    return 0;
  }
  auto delegate = std::make_unique<tessaly::app::AppDelegate>(std::move(options));
  instance->onReopen([&delegate] {
    if (delegate) delegate->reopen();
  });
  instance->onShowConnections([&delegate] {
    if (delegate) delegate->presentConnectionsWindow(false);
  });
  QTimer::singleShot(0, delegate.get(), [&delegate, connections] {
    delegate->launched();
    // Asked for, it shows beside the windows brought back.
    if (connections && !delegate->launchError()) delegate->presentConnectionsWindow(false);
  });
  const int code = app.exec();
  // The next run reads what this one kept.
  tessaly::app::writeUserDefaultsNow();
  auto relaunch = delegate->takeRelaunch();
  delegate.reset();
  // The next run takes the name on the bus.
  instance.reset();
  if (relaunch) relaunch->startOnceClosed();
  return code;
}
