// The guard that keeps the site checks off this computer and private
// networks, from any text: whenever inet_aton reads the text as an IPv4
// address, as a resolver would, the guard names it private exactly when the
// address lies in a private block; so it does for the address mapped into
// IPv6 and inside brackets of a site address. The hosts of site addresses
// are the texts between their scheme and their port.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domains/site_checks.h"
#include "domains/witness.h"
#include "store_round_trip.h"

namespace {

using namespace tessaly;
using fuzzing::require;

constexpr const char* TARGET = "private_host";

bool in_block(std::uint32_t address, std::uint32_t block, unsigned prefix) {
  return (address >> (32 - prefix)) == (block >> (32 - prefix));
}

// This network, 10/8, shared address space, loopback, link-local, 172.16/12
// and 192.168/16.
bool private_block(std::uint32_t a) {
  return in_block(a, 0x00000000, 8) || in_block(a, 0x0A000000, 8) ||
         in_block(a, 0x64400000, 10) || in_block(a, 0x7F000000, 8) ||
         in_block(a, 0xA9FE0000, 16) || in_block(a, 0xAC100000, 12) ||
         in_block(a, 0xC0A80000, 16);
}

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

bool plain_text(std::string_view text) {
  for (char c : text)
    if (c == '\0' || std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool guarded = site::is_private_host(text);

  // inet_aton stops at white space; only a text it reads whole is compared.
  in_addr read{};
  if (plain_text(text) && ::inet_aton(text.c_str(), &read) == 1) {
    const std::uint32_t address = ntohl(read.s_addr);
    const bool expected = private_block(address);
    require(guarded == expected, TARGET, "an IPv4 address judged otherwise than its block");
    require(site::is_private_host(text + ".") == expected, TARGET, "a final dot changes it");
    require(site::is_private_host("::ffff:" + dotted(address)) == expected, TARGET,
            "a mapped address judged otherwise");
    require(site::is_private_host(site::host_of_site("https://[::ffff:" + dotted(address) +
                                                     "]:8443/x")) == expected,
            TARGET, "a mapped address in brackets judged otherwise");
  }

  // The host of a site address, with a port and a path after it.
  if (text.find_first_of(":/?#") == std::string::npos && !text.starts_with('[')) {
    require(site::host_of_site("http://" + text + ":8080/x?y#z") == text, TARGET,
            "the site's host is another text");
    require(site::host_of_site("https://" + text) == text, TARGET, "the bare host is another text");
    require(site::is_private_host(site::host_of_site("http://" + text + "/")) == guarded, TARGET,
            "a host in an address judged otherwise");
  }
  if (text.find(':') == std::string::npos) {
    require(domains::witness::host_of("https://" + text + ":443") == text, TARGET,
            "the witness's host is another text");
    require(domains::witness::host_of(text) == text, TARGET, "a host alone is another text");
  }
  (void)site::host_of_site(text);
  (void)domains::witness::host_of(text);
  return 0;
}
