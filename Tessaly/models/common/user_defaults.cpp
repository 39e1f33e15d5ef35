#include "models/common/user_defaults.h"

#include "models/common/bundle.h"

namespace tessaly::app {

std::unique_ptr<QSettings> userDefaults() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QString::fromStdString(bundleIdentifier()));
}

}  // namespace tessaly::app
