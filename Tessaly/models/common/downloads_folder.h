// Where downloads go when the settings name no folder: one answer for the
// core, which sends them there, and for the settings, which name it.
#pragma once

#include <string>

namespace tessaly::app {

// The XDG download folder, made when it is missing; the home folder when
// it cannot be made.
std::string downloadsFolder();

}  // namespace tessaly::app
