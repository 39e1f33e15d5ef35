/*
 * Splits the top of a local folder into paths to send and names held back, provided an entry bears
 * a home page's name. Entries are gathered and sorted before the split, so both lists come out in
 * byte order. Folders below the top are not opened.
 */
#include "transfer/site.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "names/names.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace fs = std::filesystem;

namespace {

bool is_home_page(const std::string& name) {
  return std::any_of(std::begin(HOME_PAGES), std::end(HOME_PAGES), [&](std::string_view page) {
    return name.size() == page.size() &&
           std::equal(name.begin(), name.end(), page.begin(), [](char a, char b) {
             // Only the local name is lowered, so HOME_PAGES must stay in lower case: "Index.HTML"
             // matches "index.html".
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  });
}

}  // namespace

std::optional<SiteContents> site_contents(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  const bool has_home = std::any_of(entries.begin(), entries.end(), [](const fs::path& entry) {
    return is_home_page(names::utf8_lossy(entry.filename().native()));
  });
  if (!has_home) return std::nullopt;
  SiteContents contents;
  for (const fs::path& entry : entries) {
    const Bytes name = server_name(entry.filename().native());
    struct stat info {};
    // lstat does not follow links, so a link to a folder gives false, as does a failed call.
    const bool is_folder = ::lstat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // Tested first, so such a name lands in neither list.
    if (never_sent(name, true)) continue;
    if (kept_private(name, is_folder))
      contents.left.push_back(names::utf8_lossy(name));
    else
      contents.items.push_back(names::utf8_lossy(entry.native()));
  }
  return contents;
}

}  // namespace tessaly::transfer
