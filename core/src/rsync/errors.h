// The Problems of the rsync module: a failed system call on this computer,
// and a failed run as the words rsync wrote make it known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "problem/problem.h"
#include "rsync/command.h"

namespace tessaly::rsync {

// Local with the path, the kind of the error number and the system's words.
Problem local_problem(std::string path, int error);

// A run that failed with `errors` on its standard error: what the writing
// side (rsync's receiver and generator) said of the destination, read as a
// shell command's words are (a full disk, a refusal, a missing folder, a
// missing tool), named after the destination as SFTP names it; a full disk
// of this computer names the folder written into. Anything else is
// CommandFailed with rsync's words.
Problem failure_problem(const RsyncJob& job, std::optional<std::uint32_t> code, std::string errors);

}  // namespace tessaly::rsync
