// The sidebar of a server window and its narrow face, the rail: the
// sections, what a place row shows, what Toggle Sidebar does to the
// sidebar's width, the rail's buttons (kept while the sections stay, their
// badges and spoken labels) and the places popup of a rail button. Plain
// values; the widgets only show them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace tessaly::app {

// The sections of the sidebar in the order they are shown.
enum class SidebarSection { domains, sync, bookmarks, server, edits };

std::string sectionTitle(SidebarSection section);
std::string sectionHelp(SidebarSection section);
// The symbol of the section's rail button.
const char* sectionIcon(SidebarSection section);

// Below this width the sidebar shows as the rail.
constexpr int SIDEBAR_RAIL_BELOW = 120;
constexpr bool railShownFor(int width) { return width < SIDEBAR_RAIL_BELOW; }
// The rail's width, which is also the narrowest the sidebar goes.
constexpr int SIDEBAR_RAIL_WIDTH = 88;
// The full sidebar's width when none was kept.
constexpr int SIDEBAR_DEFAULT_WIDTH = 220;
// Where the full sidebar's width is kept when it narrows to the rail.
inline constexpr const char* SIDEBAR_WIDTH_KEY = "server.sidebar.width";
// Where the divider positions of the window's split are kept.
inline constexpr const char* SPLIT_KEY = "server.split";
constexpr int INSPECTOR_MIN_WIDTH = 240;
constexpr int INSPECTOR_MAX_WIDTH = 420;
// The folder's and the inspector's widths in a window with no split kept:
// the folder's holds its columns as they first show.
constexpr int CONTENT_DEFAULT_WIDTH = 640;
constexpr int INSPECTOR_DEFAULT_WIDTH = 260;

// What Toggle Sidebar does: the sidebar's new width, and the width to keep
// when it keeps one.
struct SidebarToggle {
  int width = 0;
  std::optional<double> keep;
  bool operator==(const SidebarToggle&) const = default;
};
// A collapsed sidebar opens as the rail; the rail widens to the width kept
// (220 when none, or below 120); the full sidebar keeps its width and
// narrows to the rail.
SidebarToggle toggleSidebar(int width, bool collapsed, std::optional<double> kept);
bool sidebarIsNarrow(int width, bool collapsed);
// The title of the Toggle Sidebar item, its mnemonic marked.
std::string toggleSidebarTitle(bool narrow);

// What a place row shows.
struct PlaceLook {
  std::string title;
  std::optional<std::string> badge;
  std::optional<std::string> detail;
  std::optional<std::string> symbol;
  std::optional<std::string> state;
  bool warning = false;
  bool dimmed = false;
  std::string voice;
  std::optional<std::string> tip;
  bool operator==(const PlaceLook&) const = default;
};

// A place of a rail button's popup: what its row shows, whether it can be
// chosen (an invitation row cannot) and its row's height.
struct SidebarPlace {
  PlaceLook look;
  bool enabled = true;
  int height = 0;  // 0: the list's own row height
  bool operator==(const SidebarPlace&) const = default;
};

// One rail button's look.
struct RailEntry {
  SidebarSection section;
  std::string tip;
  std::optional<int> count;
  bool warning = false;
  bool current = false;
  bool operator==(const RailEntry&) const = default;
};
// Whether the buttons of these sections must be made again for the entries:
// a section added, removed or moved.
bool railNeedsNewButtons(const std::vector<SidebarSection>& buttons, const std::vector<RailEntry>& entries);

struct RailBadge {
  bool shown = false;
  std::string text;
  bool operator==(const RailBadge&) const = default;
};
RailBadge railBadge(std::optional<int> count);
// The title, and with a count the separator and the count.
std::string railSpokenLabel(SidebarSection section, std::optional<int> count);

// The places popup of a rail button.
constexpr int RAIL_POPUP_WIDTH = 280;
constexpr int RAIL_POPUP_MOST_HEIGHT = 420;
// Its height for a title this high and rows this high together.
int railPopupHeight(int titleHeight, int rowsHeight);
// Whether the row may be chosen: there, and its place enabled.
bool railPlaceChoosable(const std::vector<SidebarPlace>& places, int row);

}  // namespace tessaly::app
