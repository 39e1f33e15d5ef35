/*
 * Scans one folder for files that look like saves under another name, and turns such a name back
 * into a path. Both lookups at the end run the same scan, which drops entries test by test and
 * sorts what is left. One hands out the readable names; the other scans afresh, without an age
 * limit, and builds its path from the raw bytes of the match. Nothing is remembered between calls,
 * so a name listed earlier may give no file later.
 */
#include "edit/saved_as.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#include "names/names.h"
#include "runtime/constants.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

// Folds A to Z alone, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view name) {
  std::string low(name);
  std::transform(low.begin(), low.end(), low.begin(), ascii_lower);
  return low;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct Found {
  std::int64_t seconds;
  std::int64_t nanoseconds;
  std::string name;
  std::string raw;  // the name's own bytes
};

}  // namespace

bool kept_private_name(std::string_view name, bool in_content) {
  // These two are compared whole and with their case, inside a folder's content or not. A name
  // that merely ends in the partial suffix does not match here; the scan below tests for that
  // ending itself.
  if (name == partial_suffix() || name == names::DOMAIN_MARKER) return true;
  if (!in_content) return false;
  if (name.substr(0, 2) == "._") return true;
  const std::string low = lowered(name);
  return low == ".ds_store" || low == "thumbs.db" || low == "desktop.ini";
}

bool editor_leftover(std::string_view name, bool folder) {
  const std::string low = lowered(name);
  if (folder) return low == ".git" || low == ".svn" || low == ".hg";
  for (std::string_view end : {"~", ".swp", ".swo", ".bak", ".orig"}) {
    if (ends_with(low, end)) return true;
  }
  return false;
}

namespace {

// The files saved under another name, newest first.
std::vector<Found> found_saved_as(const fs::path& folder, const EditRecord& record,
                                  std::optional<std::chrono::nanoseconds> min_age) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string partial = partial_suffix();
  std::vector<Found> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    struct stat status;
    // With AT_SYMLINK_NOFOLLOW a link is seen as a link and fails the regular file test. An entry
    // removed since readdir gave it fails fstatat and is passed over.
    if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode))
      continue;
    std::string name = names::utf8_lossy(raw);
    if (name == record.name) continue;
    if (std::find(record.aside.begin(), record.aside.end(), name) != record.aside.end()) continue;
    // A partial file is a download or a copy cut short, never a save: sent
    // in place of the copy it would put a truncated file on the server.
    if (ends_with(name, partial)) continue;
    if (kept_private_name(name, true) || editor_leftover(name, false)) continue;
    if (min_age) {
      const auto modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                            std::chrono::nanoseconds(status.st_mtim.tv_nsec);
      // Without the first test, a time to come would give a negative age and count as too young.
      // With a minimum of 2 s, a file modified 1 s ago is skipped and one modified exactly 2 s ago
      // is kept.
      if (modified <= now && now - modified < *min_age) continue;
    }
    found.push_back({static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec), std::move(name),
                     std::string(raw)});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // The times are swapped between the two sides and the names are not: b at 9, c at 5 and a at 9
    // come out as a, b, c.
    return std::tie(b.seconds, b.nanoseconds, a.name) < std::tie(a.seconds, a.nanoseconds, b.name);
  });
  return found;
}

}  // namespace

std::vector<std::string> saved_as(const fs::path& folder, const EditRecord& record,
                                  std::optional<std::chrono::nanoseconds> min_age) {
  std::vector<Found> found = found_saved_as(folder, record, min_age);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& f : found) names.push_back(std::move(f.name));
  return names;
}

std::optional<fs::path> saved_as_file(const fs::path& folder, const EditRecord& record,
                                      std::string_view name) {
  // The name is matched against entries of the scan, and no directory entry holds a slash, so
  // "../x" gives nullopt and not a path outside the folder.
  for (const Found& f : found_saved_as(folder, record, std::nullopt))
    if (f.name == name) return folder / f.raw;
  return std::nullopt;
}

}  // namespace tessaly::edit
