// The records of the core that cross to the interface layer by value, and the
// free functions of the lower floors that it calls, with the call frame of
// the interface (completions, outcomes), gathered under the api:
// the interface layer includes this header, never the floors' own.
#pragma once

#include "api/constants.h"
#include "bridge/trial.h"
#include "bytes/bytes.h"
#include "local/descriptors.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "ssh/secret_kind.h"
#include "store/addresses.h"
#include "store/connection.h"
#include "store/keys.h"
#include "store/known_hosts.h"
#include "store/settings.h"
#include "store/sync_points.h"
