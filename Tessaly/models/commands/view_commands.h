// How a server window's view commands change what it shows: the order a
// sort by a column gives, the order with folders first toggled, whether a
// search may start from the field, and the status under the field while a
// search's results show. Plain values; the window applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/browse.h"
#include "models/bridge/listing_records.h"

namespace tessaly::app {

// Sorting by `key`: the current key chosen again turns an ascending order
// into a descending one and a descending one back; another key starts
// ascending. Folders first stays as it is.
browse::Order sortedBy(const browse::Order& now, browse::OrderKey key);
// The same key and direction, folders first the other way.
browse::Order foldersFirstToggled(const browse::Order& now);

// What Refresh reads again: the trash when it is shown (and nothing else),
// else with a browser the folder the selection designates (the folder
// shown, a selected folder, a selected file's folder; none while results
// show).
struct ListAgain {
  bool trash = false;
  std::optional<Bytes> folder;
  bool operator==(const ListAgain&) const = default;
};
ListAgain listAgain(bool trashShown, bool hasBrowser, const std::optional<Bytes>& designated);

// Return in the search field starts a search only with a browser and a
// session, a folder the selection designates (none while results show) and
// a text typed.
struct SearchStart {
  bool hasBrowser = false;
  bool hasSession = false;
  bool resultsShown = false;
  std::optional<Bytes> designated;
  std::string filterText;
  bool inHome = false;
  Bytes home;
};
// The folder the search starts in, or none when it does not start.
std::optional<Bytes> searchStartFolder(const SearchStart& facts);

// The text under the field and whether the search still runs.
struct SearchStatus {
  bool running = false;
  std::string text;
  bool operator==(const SearchStatus&) const = default;
};
// `scope`: the home's title when the search runs in the home, else the
// title of its folder; `count`: the rows read so far.
SearchStatus searchStatusOf(const FolderLoadState& state, std::uint32_t count, const std::string& scope,
                            bool limitReached);

}  // namespace tessaly::app
