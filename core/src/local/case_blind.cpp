// The look at how the disk of a local folder compares names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local/local.h"

namespace tessaly::local {

bool case_blind(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / ".tsy-case-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  struct stat seen {};
  const bool blind = ::lstat((folder / ".TSY-CASE-PROBE").c_str(), &seen) == 0;
  ::unlink(probe.c_str());
  return blind;
}

}  // namespace tessaly::local
