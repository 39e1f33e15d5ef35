// HOME set for the length of a test, and put back as it was.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace tessaly::testing {

class ScopedHome {
 public:
  // None unsets HOME.
  explicit ScopedHome(const std::optional<std::string>& home) {
    if (const char* old = ::getenv("HOME")) old_ = old;
    set(home);
  }
  ~ScopedHome() { set(old_); }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  static void set(const std::optional<std::string>& home) {
    if (home)
      ::setenv("HOME", home->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  std::optional<std::string> old_;
};

}  // namespace tessaly::testing
