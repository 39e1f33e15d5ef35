// The home folder of the test program's own user: what HOME names, else
// the account's. The program's environment stays as it started; a case
// that needs another home gives it to the check that takes one.
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace tessaly::testing {

inline std::string own_home() {
  if (const char* home = ::getenv("HOME"); home && *home) return home;
  const passwd* account = ::getpwuid(::getuid());
  return account && account->pw_dir ? account->pw_dir : "/";
}

}  // namespace tessaly::testing
