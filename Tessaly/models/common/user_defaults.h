// The user defaults of the interface: window frames and the like, kept in
// the user's configuration folder under the bundle's identifier. Tests point
// QSettings at a folder of their own before the first use.
#pragma once

#include <QSettings>
#include <memory>

namespace tessaly::app {

std::unique_ptr<QSettings> userDefaults();

}  // namespace tessaly::app
