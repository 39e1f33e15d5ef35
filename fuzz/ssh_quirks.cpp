// The server's identification line, any bytes: the care it asks for is the
// default or the one known quirk, and the quirk comes only from a line that
// names dropbear in its software version, is kept when comments follow the
// version, and never comes when anything stands before "SSH-".
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ssh/quirks.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "ssh_quirks: %s\n", what);
    std::abort();
  }
}

// The software version as the protocol lays the line out: after
// "SSH-2.0-" (or the old "SSH-1.99-"), up to the first space.
std::string_view software_of(std::string_view line) {
  for (std::string_view start : {std::string_view("SSH-2.0-"), std::string_view("SSH-1.99-")})
    if (line.substr(0, start.size()) == start) {
      line.remove_prefix(start.size());
      return line.substr(0, line.find(' '));
    }
  return {};
}

bool names_dropbear(std::string_view software) {
  const std::string_view product = software.substr(0, software.find('_'));
  if (product.size() != 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (std::tolower(static_cast<unsigned char>(product[i])) != "dropbear"[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const ssh::ServerQuirks plain;
  const ssh::ServerQuirks quirks = ssh::quirks_of(line);
  require(quirks.command_permits == plain.command_permits || quirks.command_permits == 1,
          "a care no table entry gives");
  if (quirks == plain) return 0;
  require(names_dropbear(software_of(line)), "a quirk for a server not in the table");
  if (line.find(' ') == std::string_view::npos)
    require(ssh::quirks_of(std::string(line) + " a comment") == quirks,
            "a comment changed the care");
  require(ssh::quirks_of(" " + std::string(line)) == plain,
          "a quirk for a line not begun with SSH-");
  return 0;
}
