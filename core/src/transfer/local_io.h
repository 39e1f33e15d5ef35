// What the transfer engine's files share of this computer's file system:
// the problem of a failed system call.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

#include "problem/problem.h"
#include "store/store_file.h"

namespace tessaly::transfer {

// Local naming the path, with the kind and words of the error number.
inline Problem local_problem(const std::string& path, int error) {
  return store::local_problem(path, std::error_code(error, std::system_category()));
}

}  // namespace tessaly::transfer
