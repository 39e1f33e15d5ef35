// The table of server releases that need care, read from the server's
// identification line.
#include "ssh/quirks.h"

#include <gtest/gtest.h>

namespace tessaly::ssh {
namespace {

TEST(ServerQuirks, OldDropbearRunsOneCommandAtATimeEveryOtherServerFour) {
  const struct {
    const char* banner;
    std::size_t permits;
  } cases[] = {
      {"SSH-2.0-dropbear_2019.78", 1},
      {"SSH-2.0-dropbear_2022.83", 1},
      {"SSH-2.0-dropbear_2024.85", 1},
      {"SSH-2.0-dropbear_0.52", 1},
      {"SSH-2.0-dropbear", 1},  // no release told: the careful way
      {"SSH-2.0-Dropbear_2022.82 embedded", 1},
      {"SSH-2.0-dropbear_2024.86", 4},
      {"SSH-2.0-dropbear_2024.86.1", 4},
      {"SSH-2.0-dropbear_2025.87", 4},
      {"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3", 4},
      {"SSH-2.0-OpenSSH_for_Windows_8.1", 4},
      {"SSH-2.0-libssh_0.10.6", 4},
      {"SSH-2.0-mod_sftp", 4},
      {"SSH-2.0-Go", 4},
      {"SSH-1.99-dropbear_2012.55", 1},
      {"SSH-2.0-notdropbear_2012.55", 4},
      {"SSH-2.0-dropbearish", 4},
      {"", 4},
      {"not an identification line", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(quirks_of(c.banner).command_permits, c.permits) << c.banner;
}

}  // namespace
}  // namespace tessaly::ssh
