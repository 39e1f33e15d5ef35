/*
 * Lists the threads that opened a path, by way of a fanotify descriptor. The constructor marks the
 * path, the kernel queues its notices, and openers() drains that queue and turns thread ids into
 * names. fd_ stays -1 when watching could not start, and openers() then returns an empty list.
 */
#include "support/openers.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace tessaly::testing {

OpenWatch::OpenWatch(const std::filesystem::path& path) {
  // FAN_REPORT_TID puts the opening thread's id in event->pid, which the lookup under
  // /proc/self/task needs; FAN_NONBLOCK lets openers() stop at an empty queue.
  fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_TID | FAN_CLOEXEC | FAN_NONBLOCK,
                        O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN | FAN_ONDIR, AT_FDCWD, path.c_str()) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> OpenWatch::openers() {
  std::vector<std::string> names;
  if (fd_ < 0) return names;
  alignas(fanotify_event_metadata) char buffer[8192];
  // Each opening was noted before its open returned: what is there is all.
  for (int round = 0; round < 10'000; ++round) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      // An event can bring an open descriptor of its own, which would leak if not closed here.
      if (event->fd >= 0) ::close(event->fd);
      std::ifstream comm("/proc/self/task/" + std::to_string(event->pid) + "/comm");
      std::string name;
      if (!std::getline(comm, name)) name = "?";
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace tessaly::testing
