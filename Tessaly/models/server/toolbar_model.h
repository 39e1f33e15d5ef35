// The server window's toolbar as data: the identifiers of its items, the
// default and the allowed sets, the user's arrangement kept under
// "server.toolbar" and shared by every server window, the one-time offer
// of the new-text-file item to arrangements older than it, the news
// button's pulse bookkeeping and the rule of when a pending post may open
// by itself. The toolbar widget only renders this. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/common/commands.h"
#include "models/common/observable.h"

namespace tessaly::app {

namespace toolbar {

inline constexpr const char* TOGGLE_SIDEBAR = "toggleSidebar";
inline constexpr const char* BACK = "server.back";
inline constexpr const char* FORWARD = "server.forward";
inline constexpr const char* CONNECTIONS = "server.connections";
inline constexpr const char* TAG = "server.tag";
inline constexpr const char* NEW_FOLDER = "server.newFolder";
inline constexpr const char* NEW_TEXT_FILE = "server.newTextFile";
inline constexpr const char* UPLOAD = "server.upload";
inline constexpr const char* DOWNLOAD = "server.download";
inline constexpr const char* TRANSFERS = "server.transfers";
inline constexpr const char* TOGGLE_INSPECTOR = "toggleInspector";
inline constexpr const char* NEWS = "server.news";
inline constexpr const char* SEARCH = "server.search";
inline constexpr const char* WEB_ADDRESS = "server.webAddress";
inline constexpr const char* DELETE = "server.delete";
inline constexpr const char* REFRESH = "server.refresh";
inline constexpr const char* PREVIEW = "server.preview";
inline constexpr const char* SYNCHRONIZE = "server.synchronize";
inline constexpr const char* BOOKMARK = "server.bookmark";
inline constexpr const char* SPACE = "space";
inline constexpr const char* FLEXIBLE_SPACE = "flexibleSpace";

// Where the arrangement is kept, and the mark of the offer made.
inline constexpr const char* ARRANGEMENT_KEY = "server.toolbar";
inline constexpr const char* OFFERED_KEY = "server.toolbar.newTextFileOffered";

}  // namespace toolbar

// What an item shows and does.
struct ToolbarItemLook {
  std::string label;
  std::string tip;
  std::string symbol;  // a name of the symbols' table; empty for none
  std::optional<Command> command;
};

class ToolbarModel {
 public:
  // The default items, in order (the desktop has no sidebar tracking
  // separator, so there is none).
  static const std::vector<std::string>& defaultItems();
  // The defaults, then the others the user may add: each once, but the
  // flexible space twice (the customise dialog offers each entry).
  static const std::vector<std::string>& allowedItems();
  static bool isAllowed(const std::string& id);
  // A space or a flexible space: these may stand more than once.
  static bool isSpace(const std::string& id);
  // The label, tip, symbol and command of a known item; none otherwise.
  static std::optional<ToolbarItemLook> look(const std::string& id);

  // The known identifiers of `items` in their order, each once but the
  // spaces, which may repeat.
  static std::vector<std::string> cleaned(const std::vector<std::string>& items);
  // The offer of the new-text-file item: none when nothing changes, else
  // the new list. `offered` is the mark kept, set when it is made.
  static std::optional<std::vector<std::string>> offerNewTextFile(const std::vector<std::string>& items,
                                                                  bool& offered);

  // The arrangement every server window shows: the one kept, cleaned, or
  // the defaults; the offer is made on it once, and kept.
  static std::vector<std::string> arrangement();
  // Keeps the user's arrangement (cleaned, the offer made when due) and
  // tells every window.
  static void setArrangement(const std::vector<std::string>& items);
  static void restoreDefaults();
  // Told after each change of the arrangement.
  static Observers& changed();
};

// The news button's bookkeeping in one window: what follows from the news
// model's state each time it changes.
struct NewsButtonChange {
  bool unseen = false;
  std::string label;
  // Start (true) or stop (false) the endless pulse; none: as it is.
  std::optional<bool> endless;
  // Pulse three times now.
  bool pulseThree = false;
};

class NewsPulses {
 public:
  static constexpr int REQUESTED_PULSES = 3;

  // `hasModel` false: no news model (nothing unseen, no pulse).
  NewsButtonChange follow(bool hasModel, bool unseen, bool pulsing, std::int64_t pulseRequests);
  bool pulsing() const { return pulsing_; }
  std::int64_t shown() const { return shown_; }

 private:
  bool pulsing_ = false;
  std::int64_t shown_ = 0;
};

// Whether a server window may open a pending post now.
struct PendingNewsFacts {
  bool hasModel = false;
  bool popoverOpen = false;
  bool itemVisible = false;
  bool keyWindow = false;
  bool dialogOpen = false;
};
bool presentsPendingNews(const PendingNewsFacts& facts);

// Whether the application may present it in its key window at all.
struct KeyWindowFacts {
  bool applicationActive = false;
  bool modalWindow = false;
  bool keyIsServerWindow = false;
};
bool keyWindowMayPresentNews(const KeyWindowFacts& facts);

// What the news command does when the news item is not in a toolbar shown:
// the news' home page, when it is a web address and the news were read.
std::optional<std::string> newsHomeToOpen(bool reading, const std::optional<std::string>& home);

}  // namespace tessaly::app
