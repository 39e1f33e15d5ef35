// The text pasted in the connection editor's server field: parse_address
// must take any bytes, give a port only between 1 and 65535 and never an
// empty user, and read back the address shown for a connection made from
// its guess.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "names/names.h"
#include "store/addresses.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void check_guess(const tessaly::AddressGuess& guess) {
  check(!guess.port || *guess.port != 0);
  check(!guess.user || !guess.user->empty());
}

bool plain_host(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// A user an address can carry: one word (no Unicode white space, which
// would split or trim it) and no "/", after which no user is looked for.
bool one_word_user(std::string_view user) {
  if (user.find('/') != std::string_view::npos) return false;
  std::size_t at = 0;
  while (at < user.size()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(user.data() + at);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, user.size() - at));
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, window, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return false;
    at += static_cast<std::size_t>(offset);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const tessaly::AddressGuess guess = tessaly::connections::parse_address(text);
  check_guess(guess);
  check_guess(tessaly::connections::parse_destination(text));

  const auto split = tessaly::connections::split_host_port(text);
  check(split.host.size() <= text.size());
  check(tessaly::connections::percent_decode(text).size() <= text.size());
  const auto port = tessaly::connections::port_number(text);
  check(!port || *port != 0);
  (void)tessaly::port_of_text(text);

  const std::string user = guess.user.value_or("");
  if (plain_host(guess.host) && one_word_user(user)) {
    tessaly::Connection connection;
    connection.host = guess.host;
    connection.user = user;
    connection.port = guess.port.value_or(22);
    const std::string address = tessaly::connection_address(connection);
    const tessaly::AddressGuess back = tessaly::connections::parse_address(address);
    check(back.host == connection.host);
    check(back.user.value_or("") == connection.user);
    check(back.port.value_or(22) == connection.port);
    check(!back.folder);
  }
  return 0;
}
