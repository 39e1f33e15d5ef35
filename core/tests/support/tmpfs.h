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

// A mount made for a test at the folder `at`, undone when it goes; `why`
// says why none could be made.
class ScopedMount {
 public:
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 protected:
  ScopedMount(std::filesystem::path at, const char* source, const char* type,
              unsigned long flags, const std::string& options, const char* failing)
      : at_(std::move(at)) {
    mounted_ = ::mount(source, at_.c_str(), type, flags,
                       options.empty() ? nullptr : options.c_str()) == 0;
    if (!mounted_) why_ = std::string(failing) + std::strerror(errno);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// A tmpfs of `size` (as mount takes it: "8m") at the folder `at`, which
// exists, its top folder belonging to `uid` and `gid`.
class Tmpfs : public ScopedMount {
 public:
  Tmpfs(std::filesystem::path at, const std::string& size, uid_t uid, gid_t gid)
      : ScopedMount(std::move(at), "tmpfs", "tmpfs", 0,
                    "size=" + size + ",mode=0755,uid=" + std::to_string(uid) +
                        ",gid=" + std::to_string(gid),
                    "no tmpfs can be mounted here: ") {}
};

// The folder `from` bound over the folder `at` (both existing), as the
// same file system seen at a second place.
class BindMount : public ScopedMount {
 public:
  BindMount(const std::filesystem::path& from, std::filesystem::path at)
      : ScopedMount(std::move(at), from.c_str(), nullptr, MS_BIND, std::string(),
                    "no folder can be bound here: ") {}
};

}  // namespace tessaly::testing
