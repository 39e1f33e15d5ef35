// Names, labels and tidying of connection records.
#include "store/connection_rules.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "store/connection_checks.h"
#include "names/names.h"
#include "paths/paths.h"
#include "store/text_walk.h"

namespace tessaly {
namespace {

std::string trimmed(std::string_view text) { return std::string(names::trim_white(text)); }

// Two names are one when their folds are equal: letter case and composed or
// decomposed forms do not count, accents do ("Cafe" and "Café" are two).
std::string name_key(std::string_view name) {
  return names::fold(names::trim_white(name)).marked;
}

// Bytes of the first `count` scalar values of the word, and how many it has
// up to that count.
struct Prefix {
  std::size_t bytes = 0;
  std::size_t characters = 0;
};
Prefix prefix(std::string_view word, std::size_t count) {
  Prefix p;
  while (p.bytes < word.size() && p.characters < count) {
    p.bytes += store_text::next_scalar(word, p.bytes).length;
    ++p.characters;
  }
  return p;
}

}  // namespace

std::string short_label(std::string_view text) {
  const std::vector<std::string_view> words = store_text::white_words(text);
  if (words.empty()) return {};
  // One more than the limit tells a word that fits from one that does not.
  const Prefix first = prefix(words.front(), LABEL_MAX + 1);
  if (first.characters > LABEL_MAX) {
    return std::string(words.front().substr(0, prefix(words.front(), LABEL_MAX).bytes));
  }
  std::string label(words.front());
  std::size_t characters = first.characters;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::size_t room = LABEL_MAX - characters;  // the label so far always fits
    const Prefix word = prefix(words[i], room);
    // The word needs one character of room for the space before it.
    if (word.characters + 1 > room || word.bytes < words[i].size()) break;
    label += ' ';
    label += words[i];
    characters += word.characters + 1;
  }
  return label;
}

namespace connections {

bool name_taken(std::span<const Connection> list, std::string_view name, std::string_view id) {
  const std::string key = name_key(name);
  return std::any_of(list.begin(), list.end(), [&](const Connection& other) {
    return other.id != id && name_key(other.name) == key;
  });
}

std::string available_name(std::span<const Connection> list, std::string_view name,
                           std::string_view id) {
  std::unordered_set<std::string> taken;
  for (const Connection& other : list) {
    if (other.id != id) taken.insert(name_key(other.name));
  }
  const std::string base = trimmed(name);
  if (!taken.contains(name_key(base))) return base;
  // Different numbers give different folded names, and each taken one is
  // borne by another connection, so one of the first list.size() + 1
  // numbers is free.
  std::string candidate;
  for (std::size_t n = 2; n <= list.size() + 2; ++n) {
    candidate = base + " " + std::to_string(n);
    if (!taken.contains(name_key(candidate))) break;
  }
  return candidate;
}

bool update_domain_folders(Connection& connection, std::span<const Bytes> met,
                           std::span<const Bytes> lost) {
  std::vector<Bytes>& folders = connection.domain_folders;
  const std::vector<Bytes> before = folders;
  std::erase_if(folders, [&](const Bytes& folder) {
    return std::find(lost.begin(), lost.end(), folder) != lost.end();
  });
  for (const Bytes& folder : met) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  // std::string compares as unsigned bytes, a prefix first.
  std::sort(folders.begin(), folders.end());
  return folders != before;
}

Connection tidied(Connection connection) {
  connection.name = trimmed(connection.name);
  // The record passed the checks, so the host is clean; were it not, the
  // trimmed text is the nearest thing to what was typed.
  connection.host = clean_host(connection.host).value_or(trimmed(connection.host));
  connection.user = trimmed(connection.user);
  if (auto* key = std::get_if<Auth::KeyFile>(&connection.auth.value)) {
    key->file = trimmed(key->file);
  }
  if (connection.start_folder && connection.start_folder->empty()) connection.start_folder.reset();
  connection.label = short_label(connection.label);
  for (Bookmark& bookmark : connection.bookmarks) {
    bookmark.name = trimmed(bookmark.name);
    bookmark.label = short_label(bookmark.label);
  }
  return connection;
}

bool real_paths(Connection& connection, const PwdForm& form) {
  bool changed = false;
  auto move = [&](Bytes& path) {
    Bytes real = form.real_of(path);
    if (real != path) {
      path = std::move(real);
      changed = true;
    }
  };
  if (connection.start_folder) move(*connection.start_folder);
  if (connection.last_folder) move(*connection.last_folder);
  for (auto& bookmark : connection.bookmarks) move(bookmark.path);
  for (auto& point : connection.sync_points) move(point.server);
  for (auto& folder : connection.domain_folders) move(folder);
  for (auto& site : connection.confirmed_sites) move(site.folder);
  if (changed) std::sort(connection.confirmed_sites.begin(), connection.confirmed_sites.end());
  return changed;
}

bool keep_confirmed_site(Connection& connection, const ConfirmedSite& site) {
  ConfirmedSite kept{paths::trim(site.folder), site.url};
  auto& sites = connection.confirmed_sites;
  if (std::find(sites.begin(), sites.end(), kept) != sites.end()) return false;
  std::erase_if(sites, [&](const ConfirmedSite& s) { return s.folder == kept.folder; });
  sites.insert(std::upper_bound(sites.begin(), sites.end(), kept), kept);
  return true;
}

bool drop_confirmed_site(Connection& connection, BytesView folder) {
  const Bytes key = paths::trim(folder);
  return std::erase_if(connection.confirmed_sites,
                       [&](const ConfirmedSite& s) { return s.folder == key; }) > 0;
}

bool follow_move(Connection& connection, BytesView from, BytesView to) {
  const Bytes old_path = paths::trim(from);
  const Bytes new_path = paths::trim(to);
  bool changed = false;
  auto move = [&](Bytes& path) {
    if (!paths::is_within(path, old_path)) return;
    // What the path has after the old folder, its leading '/' dropped.
    const Bytes trimmed = paths::trim(path);
    BytesView rest = BytesView(trimmed).substr(old_path.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    Bytes moved = rest.empty() ? new_path : paths::join(new_path, rest);
    if (moved != path) {
      path = std::move(moved);
      changed = true;
    }
  };
  for (auto& point : connection.sync_points) move(point.server);
  for (auto& bookmark : connection.bookmarks) move(bookmark.path);
  if (connection.last_folder) move(*connection.last_folder);
  return changed;
}

}  // namespace connections
}  // namespace tessaly
