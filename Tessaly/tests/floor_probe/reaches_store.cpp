// A file of the interface layer that reaches past the core's api: the build
// refuses it (see Floors.TheInterfaceLayerReachesOnlyTheApi).
#include "api/core.h"
#include "store/store.h"
