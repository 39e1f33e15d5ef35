// The system's beep, which a gesture that has nothing to do sounds. One
// way for every window, so that a test can hear it where the display
// makes no sound.
#pragma once

#include <functional>

namespace tessaly::app {

// What sounds the beep: the platform's, unless a test puts its own.
std::function<void()>& systemBeepSound();
inline void systemBeep() { systemBeepSound()(); }

}  // namespace tessaly::app
