/*
 * Changes process-wide or system state for the length of a scope and puts it back in the
 * destructor. The lock is held by a forked child, which reports over a pipe once it has it.
 */
#include "support/local_state.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tessaly::testing {

ScopedUmask::ScopedUmask(mode_t mask) : old_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(old_); }

LockHolder::LockHolder(const std::filesystem::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("no pipe for the lock holder");
  child_ = ::fork();
  if (child_ < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("the lock holder could not start");
  }
  if (child_ == 0) {
    // Only calls that are safe after a fork of a process with threads.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  // Waits for the child's byte. If the child exits without the lock, the pipe's last write end
  // closes and read gives 0.
  const bool locked = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!locked) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    throw std::runtime_error("the lock holder could not take the lock");
  }
}

// The child's death releases the lock, and waitpid makes sure it is gone on return.
LockHolder::~LockHolder() {
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

}  // namespace tessaly::testing
