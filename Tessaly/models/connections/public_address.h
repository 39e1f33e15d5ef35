// This computer's address as the internet sees it, from an echo service that
// answers a plain GET with the caller's address as its whole body. The
// service's address is a build setting, empty by default: then nothing is
// asked. Only https is used, redirections included, and at most 1 KiB of
// the answer is read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "api/records.h"

namespace tessaly::app {

// The line that shows, on demand, this computer's public address: in the
// connection editor, and where a server window says a connection failed.
struct PublicAddressState {
  struct Shown {
    std::string address;
    bool operator==(const Shown&) const = default;
  };
  struct Hidden {
    bool operator==(const Hidden&) const = default;
  };
  struct Asking {
    bool operator==(const Asking&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Shown, Hidden, Asking, Unknown> value = Hidden{};
  bool operator==(const PublicAddressState&) const = default;
};

inline constexpr std::uint32_t PUBLIC_ADDRESS_MAX_BODY = 1024;
inline constexpr std::uint32_t PUBLIC_ADDRESS_TIMEOUT_MS = 10'000;
inline constexpr std::uint32_t PUBLIC_ADDRESS_MAX_REDIRECTS = 5;

// The echo service of the bundle; none when it is not set or no https
// address.
std::optional<std::string> publicAddressService();
// The request asked of the service.
platform::HttpRequest publicAddressRequest(const std::string& service);
// Whether the text is an IPv4 address in dotted decimal or an IPv6 address
// in its standard text, and nothing else.
bool isAddressText(const std::string& text);
// The address an answer gives: a 200 whose body, trimmed of white space, is
// an IPv4 or IPv6 address; none otherwise.
std::optional<std::string> publicAddressOfAnswer(const platform::HttpResult& result);

}  // namespace tessaly::app
