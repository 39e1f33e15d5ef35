// The user defaults of the interface: window frames and the like, kept in
// the user's configuration folder under the bundle's identifier. Tests point
// QSettings at a folder of their own before the first use.
//
// What a caller changed is written once it lets go of its defaults, on a
// thread of the defaults' own: the file is written and flushed to the disk
// there, never on the caller's thread. On the window's thread every column
// resized or window moved waited for that flush, as long as a busy disk
// took. A change reads back at once from any defaults of the process.
#pragma once

#include <QSettings>
#include <memory>

namespace tessaly::app {

struct LetGoOfDefaults {
  void operator()(QSettings* defaults) const;
};
using UserDefaults = std::unique_ptr<QSettings, LetGoOfDefaults>;

UserDefaults userDefaults();

// Returns once every change let go of before it is in its file: before
// another process reads the file, or its folder goes. The application's end
// does the same.
void writeUserDefaultsNow();

}  // namespace tessaly::app
