// What a folder of the server is called in a window: its own words for the
// home folder and the server's root, the last name of any other.
#pragma once

#include <string>

#include "api/records.h"

namespace tessaly::app {

std::string titleForPath(BytesView path, BytesView home);

}  // namespace tessaly::app
