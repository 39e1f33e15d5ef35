// What the transfer engine's files share of this computer's file system:
// the problem of a failed system call.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "problem/problem.h"
#include "store/store_file.h"

namespace tessaly::transfer {

// Local naming the path, with the kind and words of the error number.
inline Problem local_problem(const std::string& path, int error) {
  return store::local_problem(path, std::error_code(error, std::system_category()));
}

// The same for a file being written: a full disk is told of the folder
// written into, since the file may stand under a partial name that is gone
// by the time the words are read.
inline Problem writing_problem(const std::string& file, int error) {
  if (error == ENOSPC || error == EDQUOT)
    return local_problem(std::filesystem::path(file).parent_path().string(), ENOSPC);
  return local_problem(file, error);
}

}  // namespace tessaly::transfer
