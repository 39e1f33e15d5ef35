#include "operations/sensitive.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::sensitive {
namespace {

// At the top of the home, compared as bytes.
constexpr std::array<std::string_view, 3> MAIL_FOLDERS = {"mail", "etc", "Maildir"};
constexpr std::array<std::string_view, 4> SITE_FOLDERS = {"www", "htdocs", "httpdocs",
                                                          "public_html"};
// At the top of a site's folder, ASCII letters compared without case.
constexpr std::array<std::string_view, 4> HOME_PAGES = {"index.html", "index.htm", "index.php",
                                                        "index.shtml"};
constexpr std::array<std::string_view, 3> SITE_SETTINGS = {".htaccess", "wp-config.php",
                                                           "configuration.php"};
// The settings that hold a site's secrets: no visitor is to read them.
constexpr std::array<std::string_view, 2> PRIVATE_SETTINGS = {"wp-config.php", "configuration.php"};
constexpr std::string_view KEYS = ".ssh";
constexpr std::uint32_t OTHERS_WRITE = 022;

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The last component as the lists read it: UTF-8 (an invalid byte never
// matches an ASCII entry), ASCII capitals made small.
std::string listed_name(BytesView path) {
  std::string name = names::utf8_lossy(paths::last_name(path));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// A path as the server reads it: relative to the home (the SFTP server's
// start), normalised. Without a home it can only be normalised.
Bytes placed(BytesView path, const Bytes& home) {
  return home.empty() ? paths::normalize(path) : paths::absolute(path, home);
}

std::vector<Bytes> normalized(std::span<const Bytes> folders) {
  std::vector<Bytes> out;
  out.reserve(folders.size());
  for (const auto& folder : folders) out.push_back(paths::normalize(folder));
  return out;
}

bool site_folder(const Bytes& path, const Bytes& home, const std::vector<Bytes>& domains) {
  if (std::find(domains.begin(), domains.end(), path) != domains.end()) return true;
  auto rest = below_home(home, path);
  return rest && one_of(*rest, SITE_FOLDERS);
}

std::optional<Sensitive> kind(const Bytes& path, const Bytes& home,
                              const std::vector<Bytes>& domains) {
  if (auto rest = below_home(home, path)) {
    if (*rest == KEYS || rest->starts_with(std::string(KEYS) + "/")) return Sensitive::KeyAccess;
    if (one_of(*rest, MAIL_FOLDERS)) return Sensitive::Mail;
  }
  if (site_folder(path, home, domains)) return Sensitive::Site;
  auto parent = paths::parent_folder(path);
  if (parent && site_folder(*parent, home, domains)) {
    const std::string name = listed_name(path);
    if (one_of(name, HOME_PAGES)) return Sensitive::HomePage;
    if (one_of(name, SITE_SETTINGS)) return Sensitive::SiteSettings;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> below_home(BytesView home, BytesView path) {
  if (home.empty() || !paths::is_within(path, home)) return std::nullopt;
  const Bytes top = paths::trim(home);
  const Bytes inside = paths::trim(path);
  if (inside.size() <= top.size()) return Bytes();
  BytesView rest = BytesView(inside).substr(top.size());
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return Bytes(rest);
}

bool is_site_folder(BytesView path, BytesView home, std::span<const Bytes> domains) {
  const Bytes top = paths::normalize(home);
  return site_folder(placed(path, top), top, normalized(domains));
}

std::optional<Sensitive> kind_of(BytesView path, BytesView home, std::span<const Bytes> domains) {
  const Bytes top = paths::normalize(home);
  return kind(placed(path, top), top, normalized(domains));
}

std::optional<SensitiveItem> item_of(BytesView path, BytesView home,
                                     std::span<const Bytes> domains) {
  auto found = kind_of(path, home, domains);
  if (!found) return std::nullopt;
  return SensitiveItem{Bytes(path), names::text(paths::last_name(path)), *found};
}

std::vector<SensitiveItem> items_of(const std::vector<Bytes>& paths, BytesView home,
                                    std::span<const Bytes> domains) {
  const Bytes top = paths::normalize(home);
  const std::vector<Bytes> sites = normalized(domains);
  std::vector<SensitiveItem> items;
  for (const auto& path : paths)
    if (auto found = kind(placed(path, top), top, sites))
      items.push_back({path, names::text(paths::last_name(path)), *found});
  return items;
}

bool reaches_visitors(BytesView path, BytesView home, std::span<const Bytes> domains) {
  const Bytes top = paths::normalize(home);
  const Bytes item = placed(path, top);
  const std::vector<Bytes> sites = normalized(domains);
  if (one_of(listed_name(item), PRIVATE_SETTINGS)) return false;
  for (const auto& site : sites)
    if (paths::is_within(item, site) || paths::is_within(site, item)) return true;
  if (top.empty()) return false;
  // On the way to every site in the home.
  if (paths::is_within(top, item)) return true;
  auto rest = below_home(top, item);
  if (!rest || rest->empty()) return false;
  return one_of(BytesView(*rest).substr(0, rest->find('/')), SITE_FOLDERS);
}

bool opens_key_access(BytesView path, BytesView home, std::uint32_t mode) {
  if (home.empty()) return false;
  const Bytes top = paths::normalize(home);
  const bool keys = placed(path, top) == top || kind_of(path, home, {}) == Sensitive::KeyAccess;
  return keys && (mode & OTHERS_WRITE) != 0;
}

}  // namespace tessaly::sensitive
