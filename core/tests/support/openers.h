// Which threads of this process open a file or a folder while a test watches
// it: fanotify's notice of each opening, with the thread that opened. Work
// that must stay off the core's workers (disk work on the blocking pool)
// shows there by its thread's name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::testing {

class OpenWatch {
 public:
  // Watches the path, which must exist. Watching needs the right to
  // (root, and a system that lets it): see watching().
  explicit OpenWatch(const std::filesystem::path& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return fd_ >= 0; }
  // The names of the threads that opened the path since the watch began,
  // or since the last call, in order; "?" for a thread that has ended.
  std::vector<std::string> openers();

 private:
  int fd_ = -1;
};

}  // namespace tessaly::testing
