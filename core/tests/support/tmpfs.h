// A tmpfs mounted for a test: a second file system inside a server account's
// home, as a site on a mount of its own is, which an SFTP rename cannot
// leave. Mounting needs root.
#pragma once

#include <sys/mount.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace tessaly::testing {

// A tmpfs of `size` (as mount takes it: "8m") at the folder `at`, which
// exists, its top folder the owner's; unmounted when it goes. `why` says why
// none could be mounted.
class Tmpfs {
 public:
  Tmpfs(std::filesystem::path at, const std::string& size, uid_t uid, gid_t gid)
      : at_(std::move(at)) {
    const std::string options = "size=" + size + ",mode=0755,uid=" + std::to_string(uid) +
                                ",gid=" + std::to_string(gid);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The folder `from` bound over the folder `at` (both existing), as the
// same file system seen at a second place; undone when it goes.
class BindMount {
 public:
  BindMount(const std::filesystem::path& from, std::filesystem::path at) : at_(std::move(at)) {
    mounted_ = ::mount(from.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!mounted_) why_ = std::string("no folder can be bound here: ") + std::strerror(errno);
  }
  ~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tessaly::testing
