// The echo service's answer, from any bytes and any status. Beyond not
// crashing: an answer gives an address only from a 200, and then it is an
// IPv4 or IPv6 address alone (as the system's own reading of addresses
// takes it, written back the same way), which the body held, trimmed.
#include "models/connections/public_address.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "public_address: %s\n", what);
    std::abort();
  }
}

// The text of the address as the system writes it, or none.
std::string written(const std::string& text, int family) {
  unsigned char address[16];
  char back[INET6_ADDRSTRLEN];
  if (inet_pton(family, text.c_str(), address) != 1) return {};
  if (!inet_ntop(family, address, back, sizeof back)) return {};
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint16_t status = data[0] & 1 ? 200 : std::uint16_t(100 + data[0]);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const platform::HttpResult answer =
      platform::HttpResponse{status, "https://echo.example/", Bytes(body)};
  const auto address = app::publicAddressOfAnswer(answer);
  if (!address) return 0;
  require(status == 200, "an address from an answer that is no 200");
  require(!address->empty() && address->find('\0') == std::string::npos, "an empty address");
  require(body.find(*address) != std::string_view::npos, "an address the body did not hold");
  const std::string v4 = written(*address, AF_INET), v6 = written(*address, AF_INET6);
  require(!v4.empty() || !v6.empty(), "an address that is no address");
  require(written(v4.empty() ? v6 : v4, v4.empty() ? AF_INET6 : AF_INET) == (v4.empty() ? v6 : v4),
          "an address that does not read back");
  const platform::HttpResult failed = platform::HttpFailed{};
  require(!app::publicAddressOfAnswer(failed), "an address from a failure");
  return 0;
}
