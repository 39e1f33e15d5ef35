// Plain file-descriptor work that several modules share: retried on
// interruption by a signal, never spinning on a write that makes no progress.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace tessaly::local {

// An open descriptor, closed when it goes; it can be handed on.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes it now, if open.
  void reset();
  // Closes it now; false with errno set when the close reports a failure.
  bool close();

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0);
// Reads up to `size` bytes, fewer only at the end of the file; -1 with errno
// set when a read fails.
ssize_t read_full(int fd, char* into, std::size_t size);
// Writes every byte; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);
int fsync_retrying(int fd);

}  // namespace tessaly::local
