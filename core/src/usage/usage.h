// The anonymous count of the app's launches: one GET to the address that
// the build names, with the installation's random identifier kept in
// usage.json.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "store/news_usage.h"

namespace tessaly {

class Store;

namespace usage {

// The count's request.
inline constexpr std::uint32_t TIMEOUT_MS = 10'000;
inline constexpr std::uint32_t MAX_BODY = 65'536;
inline constexpr std::uint32_t MAX_REDIRECTS = 5;

// The count's address as the identity document compiled into the core
// names it: empty unless the build set one (TESSALY_USAGE_URL).
std::string address();
// The "usage" object's "address" of an identity document; empty when the
// document has none.
std::string address_in(std::string_view document);

// A new installation identifier: 32 lower-case hexadecimal digits.
std::string new_installation_id();

// The request of one count.
platform::HttpRequest count_request(std::string_view base, const UsageContext& context,
                                    std::string_view id);

// Counts one launch at `base`, unless the settings turned counting off or
// `base` is empty: the identifier is made and kept first when there is
// none, and nothing is sent when it cannot be kept. Whatever the answer,
// nothing of it is kept, and nothing fails.
asio::awaitable<void> count_use(Store& store, UsageContext context, std::string base);

}  // namespace usage
}  // namespace tessaly
