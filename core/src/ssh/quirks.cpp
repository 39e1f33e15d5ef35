#include "ssh/quirks.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <utility>

namespace tessaly::ssh {
namespace {

using Release = std::pair<std::uint64_t, std::uint64_t>;

// The software version of an identification line: what follows "SSH-2.0-"
// (or "SSH-1.99-") up to its comments.
std::string_view software_version(std::string_view line) {
  for (std::string_view start : {std::string_view("SSH-2.0-"), std::string_view("SSH-1.99-")}) {
    if (line.substr(0, start.size()) != start) continue;
    line.remove_prefix(start.size());
    return line.substr(0, line.find(' '));
  }
  return {};
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

std::optional<std::uint64_t> number_at(std::string_view text, std::size_t& at) {
  std::uint64_t n = 0;
  const std::size_t from = at;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - from < 9;
       ++at)
    n = n * 10 + static_cast<std::uint64_t>(text[at] - '0');
  if (at == from) return std::nullopt;
  return n;
}

// The release of a version named `product`, as "product_2022.83": none when
// the version names another product; {0, 0} when it tells no release.
std::optional<Release> release_of(std::string_view version, std::string_view product) {
  const std::size_t end = version.find('_');
  if (!same_letters(version.substr(0, end), product)) return std::nullopt;
  if (end == std::string_view::npos) return Release{0, 0};
  std::size_t at = end + 1;
  auto major = number_at(version, at);
  if (!major || at >= version.size() || version[at] != '.') return Release{0, 0};
  ++at;
  auto minor = number_at(version, at);
  return Release{*major, minor.value_or(0)};
}

// One entry of the table: the product, the first release without the
// fault, and the care the releases before it need.
struct Entry {
  std::string_view product;
  Release fixed_in;
  void (*apply)(ServerQuirks&);
};

constexpr std::array<Entry, 1> TABLE = {{
    // Opening an exec channel while another one closes trips an assertion
    // in the server, which drops the whole connection.
    {"dropbear", {2024, 86}, [](ServerQuirks& q) { q.command_permits = 1; }},
}};

}  // namespace

ServerQuirks quirks_of(std::string_view software) {
  ServerQuirks quirks;
  const std::string_view version = software_version(software);
  for (const Entry& entry : TABLE) {
    const auto release = release_of(version, entry.product);
    if (release && *release < entry.fixed_in) entry.apply(quirks);
  }
  return quirks;
}

}  // namespace tessaly::ssh
