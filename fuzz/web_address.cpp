// The web address rules over any text: they never crash, and every address
// they give is normalised already: it parses again to itself and is its own
// site.
#include "domains/web_address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;
namespace domains = tessaly::domains;

constexpr const char* TARGET = "web_address";

// Shared by the three sources of addresses below, so a parsed, derived or suggested address meets
// the same rules.
void check_normalised(const std::string& address) {
  require(address.starts_with("https://") || address.starts_with("http://"), TARGET,
          "an address without its scheme");
  require(tessaly::names::is_utf8(address), TARGET, "an address is not UTF-8");
  const auto again = domains::parse_web_address(address);
  require(again.has_value() && *again == address, TARGET, "an address does not parse to itself");
  // Equality with its own site means an address carries nothing beyond what site_of_url keeps.
  const auto site = domains::site_of_url(address);
  require(site.has_value() && *site == address, TARGET, "an address is not its own site");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view borrows the fuzzer's bytes with their length, so zero bytes inside the input stay
  // part of the text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto address = domains::parse_web_address(text);
  if (address) {
    check_normalised(*address);
  } else {
    // A failed parse must give UrlInvalid holding the whole input unchanged; the pointer is tested
    // before its text is read.
    const auto* invalid = address.error().as<tessaly::Problem::UrlInvalid>();
    require(invalid && invalid->text == text, TARGET, "the problem does not hold the text");
  }
  // Both run even when the parse above failed; an empty result is accepted.
  if (const auto site = domains::site_of_url(text)) check_normalised(*site);
  if (const auto proposal = tessaly::suggest_url(text)) check_normalised(*proposal);

  const std::vector<tessaly::Domain> domains_list = {
      {"/srv/www", "https://example.org", "/srv/www/", tessaly::DomainState::Ok}};
  // The parity of the size picks the flag without using up input: 4 bytes pass true, 5 pass false.
  if (const auto web = domains::web_address_of(text, size % 2 == 0, domains_list)) {
    require(web->url.starts_with("https://example.org/"), TARGET, "an item outside its site");
    require(tessaly::names::is_utf8(web->display), TARGET, "a display is not UTF-8");
  }
  return 0;
}
