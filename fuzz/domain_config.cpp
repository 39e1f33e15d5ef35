// The config.xml reader over any bytes: it never crashes and gives only
// UTF-8 values; and what the writer makes of any readable path reads back
// as that path (less the control characters XML cannot hold).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domains/marker.h"
#include "names/names.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;
namespace domains = tessaly::domains;

constexpr const char* TARGET = "domain_config";

std::string without_controls(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
      out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const domains::ConfigValues values = domains::read_config_xml(bytes);
  if (values.recorded_path)
    require(tessaly::names::is_utf8(*values.recorded_path), TARGET, "a path is not UTF-8");
  if (values.address)
    require(tessaly::names::is_utf8(*values.address), TARGET, "an address is not UTF-8");
  const domains::HomeForms home{"/home2/u", "/home/u"};
  const tessaly::Domain domain =
      domains::domain_from_config("/home2/u/www", std::string(bytes), home);
  require(domain.state == tessaly::DomainState::Damaged || !domain.url.empty(), TARGET,
          "a domain with an address is empty");

  const std::string recorded = tessaly::names::text(bytes);
  const std::string written = domains::config_xml(recorded, "https://example.org");
  const domains::ConfigValues back = domains::read_config_xml(written);
  require(back.recorded_path == without_controls(recorded), TARGET, "the path does not read back");
  require(back.address == std::string("https://example.org"), TARGET,
          "the address does not read back");
  return 0;
}
