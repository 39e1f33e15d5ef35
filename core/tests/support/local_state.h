// This computer's state as a test needs it for a while: the file mode mask,
// and another process holding a file's lock as a second copy of the app
// would.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tessaly::testing {

// The process's file mode mask for the length of a scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// A child process that holds the exclusive lock (flock) of the file, made
// when missing, from construction until it is destroyed. Throws
// std::runtime_error when the child cannot take the lock.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& file);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
};

}  // namespace tessaly::testing
