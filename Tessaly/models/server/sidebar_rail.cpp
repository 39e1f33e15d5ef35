/*
 * Turns sidebar state into plain answers for the widgets: section texts and icons, the width a
 * toggle leads to, and what the rail and its popup show. The functions keep no state of their own,
 * so the caller supplies the current width, the kept width and the counts. Widening depends on the
 * width an earlier narrowing returned in keep.
 */
#include "models/server/sidebar_rail.h"

#include <algorithm>

#include "models/bridge/texts.h"

namespace tessaly::app {

std::string sectionTitle(SidebarSection section) {
  switch (section) {
    case SidebarSection::domains: return texts::serverSidebarDomains();
    case SidebarSection::sync: return texts::syncSidebar();
    case SidebarSection::bookmarks: return texts::serverSidebarBookmarks();
    case SidebarSection::server: return texts::serverSidebarServer();
    case SidebarSection::edits: return texts::serverSidebarEdits();
  }
  return {};
}

std::string sectionHelp(SidebarSection section) {
  switch (section) {
    case SidebarSection::domains: return texts::serverSidebarDomainsHelp();
    case SidebarSection::sync: return texts::syncSidebarHelp();
    case SidebarSection::bookmarks: return texts::serverSidebarBookmarksHelp();
    case SidebarSection::server: return texts::serverSidebarServerHelp();
    case SidebarSection::edits: return texts::serverSidebarEditsHelp();
  }
  return {};
}

const char* sectionIcon(SidebarSection section) {
  switch (section) {
    case SidebarSection::domains: return "globe";
    case SidebarSection::sync: return "arrow.triangle.2.circlepath";
    case SidebarSection::bookmarks: return "star";
    case SidebarSection::server: return "server.rack";
    case SidebarSection::edits: return "square.and.pencil";
  }
  return "";
}

// At width 300 this gives 88 and asks to keep 300; at 88 with 300 kept it gives 300. A kept width
// of 100 would still show as the rail after widening, so 220 is used.
SidebarToggle toggleSidebar(int width, bool collapsed, std::optional<double> kept) {
  if (collapsed) return {SIDEBAR_RAIL_WIDTH, std::nullopt};
  if (width < SIDEBAR_RAIL_BELOW) {
    const bool usable = kept && *kept >= SIDEBAR_RAIL_BELOW;
    return {usable ? static_cast<int>(*kept) : SIDEBAR_DEFAULT_WIDTH, std::nullopt};
  }
  return {SIDEBAR_RAIL_WIDTH, static_cast<double>(width)};
}

bool sidebarIsNarrow(int width, bool collapsed) { return collapsed || width < SIDEBAR_RAIL_BELOW; }

std::string toggleSidebarTitle(bool narrow) {
  return narrow ? texts::menu::serverMenuSidebarWiden() : texts::menu::serverMenuSidebarNarrow();
}

// Compares position by position, so a changed order counts too, while a changed count, tip or
// warning does not.
bool railNeedsNewButtons(const std::vector<SidebarSection>& buttons, const std::vector<RailEntry>& entries) {
  if (buttons.size() != entries.size()) return true;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] != entries[i].section) return true;
  }
  return false;
}

// No count and a count of 0 both hide the badge, though its text is then "0".
RailBadge railBadge(std::optional<int> count) {
  const int number = count.value_or(0);
  return {number != 0, std::to_string(number)};
}

std::string railSpokenLabel(SidebarSection section, std::optional<int> count) {
  if (!count) return sectionTitle(section);
  return sectionTitle(section) + texts::serverVoiceSeparator() + std::to_string(*count);
}

// A title of 30 with rows of 200 gives 254; with rows of 500 the sum is 554 and is held at 420.
int railPopupHeight(int titleHeight, int rowsHeight) {
  return std::min(titleHeight + 20 + 4 + rowsHeight, RAIL_POPUP_MOST_HEIGHT);
}

// The range is checked before the place is read, so −1 or a row past the end gives false.
bool railPlaceChoosable(const std::vector<SidebarPlace>& places, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < places.size() && places[static_cast<std::size_t>(row)].enabled;
}

}  // namespace tessaly::app
