// What a gesture does with names already there, as the window passes it, and
// the records of the question put when it asks (kept with the asker, which
// carries them to the window).
#pragma once

#include "ssh/conflict.h"

namespace tessaly {

// The rule of one gesture: ask each time, or one choice for every name.
enum class Conflicts { Ask, Replace, Skip, KeepBoth };

}  // namespace tessaly
