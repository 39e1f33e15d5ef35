// Tessaly's program: opens the core once, then the Connections window; a
// core that cannot open ends in the fatal alert.
#include <QApplication>
#include <QTimer>

#include "windows/desktop/app_delegate.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Tessaly");
  tessaly::app::AppDelegate delegate(tessaly::app::AppDelegate::standardOptions());
  QTimer::singleShot(0, &delegate, [&delegate] { delegate.launched(); });
  return app.exec();
}
