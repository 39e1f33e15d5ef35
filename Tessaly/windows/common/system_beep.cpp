#include "windows/common/system_beep.h"

#include <QApplication>

namespace tessaly::app {

std::function<void()>& systemBeepSound() {
  static std::function<void()> sound = [] { QApplication::beep(); };
  return sound;
}

}  // namespace tessaly::app
