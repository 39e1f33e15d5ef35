// The SSH layer of the core: what other modules include of it.
#pragma once

#include "ssh/agent.h"
#include "ssh/asker.h"
#include "ssh/client.h"
#include "ssh/commands.h"
#include "ssh/conflict.h"
#include "ssh/connection.h"
#include "ssh/errors.h"
#include "ssh/host_keys.h"
#include "ssh/quirks.h"
#include "ssh/settings.h"
#include "ssh/sign_in.h"
#include "ssh/tcp.h"
