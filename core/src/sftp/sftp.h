// The SFTP client of the core: what other modules include of it. The wire
// format (sftp/wire.h) is the client's own.
#pragma once

#include "sftp/client.h"
#include "sftp/replies.h"
#include "sftp/stream.h"
