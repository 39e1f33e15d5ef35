// The Problem of a failed system call on this computer, as the rsync module
// reports it.
#pragma once

#include <string>

#include "problem/problem.h"

namespace tessaly::rsync {

// Local with the path, the kind of the error number and the system's words.
Problem local_problem(std::string path, int error);

}  // namespace tessaly::rsync
