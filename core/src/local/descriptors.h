// Plain file-descriptor work that several modules share: retried on
// interruption by a signal, never spinning on a write that makes no progress.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace tessaly::local {

int open_retrying(const char* path, int flags, mode_t mode = 0);
// Writes every byte; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);
int fsync_retrying(int fd);

}  // namespace tessaly::local
