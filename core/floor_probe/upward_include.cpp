// Compiled against the ground floor alone: the session lives four floors up,
// so this include must not be found. Its test expects the build to fail.
#include "session/shared.h"
