#include "rsync/errors.h"

#include <cerrno>
#include <cstring>

namespace tessaly::rsync {

Problem local_problem(std::string path, int error) {
  LocalIssue kind = LocalIssue::Other;
  switch (error) {
    case ENOENT:
      kind = LocalIssue::Missing;
      break;
    case EACCES:
      kind = LocalIssue::Denied;
      break;
    case EPERM:
      kind = LocalIssue::NotAllowed;
      break;
    case ENOSPC:
      kind = LocalIssue::Full;
      break;
    default:
      break;
  }
  return Problem::Local{std::move(path), kind, std::strerror(error)};
}

}  // namespace tessaly::rsync
