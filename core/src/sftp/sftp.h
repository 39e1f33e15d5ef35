// The SFTP client of the core: what other modules include of it.
#pragma once

#include "sftp/client.h"
#include "sftp/replies.h"
#include "sftp/stream.h"
#include "sftp/wire.h"
