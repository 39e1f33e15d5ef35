#include "models/server/sidebar_rail.h"

#include <algorithm>

#include "api/browse.h"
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
  return narrow ? texts::serverMenuSidebarWiden() : texts::serverMenuSidebarNarrow();
}

namespace {

SidebarPlace folderPlace(std::string title, Bytes path, std::optional<std::string> symbol) {
  SidebarPlace place;
  place.look.title = title;
  place.look.voice = title;
  place.look.symbol = std::move(symbol);
  place.look.tip = display_path(path);
  place.path = std::move(path);
  return place;
}

}  // namespace

std::vector<SidebarSectionPlaces> sidebarSections(const SidebarSource& source) {
  std::vector<SidebarSectionPlaces> sections;
  SidebarSectionPlaces domains{SidebarSection::domains, {}};
  for (const auto& domain : source.domains) {
    SidebarPlace place = folderPlace(domain.name, domain.folder, "applications-internet");
    place.look.warning = domain.damaged;
    domains.places.push_back(std::move(place));
  }
  SidebarSectionPlaces sync{SidebarSection::sync, {}};
  for (const auto& point : source.syncPoints) {
    SidebarPlace place = folderPlace(point.name, point.folder, "folder-sync");
    // A point whose server folder is gone has nowhere to go.
    place.look.warning = point.missing;
    place.look.dimmed = point.missing;
    place.enabled = !point.missing;
    sync.places.push_back(std::move(place));
  }
  SidebarSectionPlaces bookmarks{SidebarSection::bookmarks, {}};
  for (const auto& [path, name] : source.bookmarks) bookmarks.places.push_back(folderPlace(name, path, "folder"));
  SidebarSectionPlaces server{SidebarSection::server, {}, false};
  if (!source.home.empty()) server.places.push_back(folderPlace(texts::serverSidebarHomeTitle(), source.home, "user-home"));
  if (!source.root.empty()) server.places.push_back(folderPlace(texts::serverSidebarRoot(), source.root, "drive-harddisk"));
  SidebarSectionPlaces edits{SidebarSection::edits, {}};
  for (const auto& [path, name] : source.edits) {
    // An edited file is shown in its folder.
    SidebarPlace place = folderPlace(name, parent_path(path).value_or(path), "text-x-generic");
    place.look.tip = display_path(path);
    edits.places.push_back(std::move(place));
  }
  for (auto* section : {&domains, &sync, &bookmarks, &server, &edits}) {
    if (!section->places.empty() || section->section == SidebarSection::server) sections.push_back(std::move(*section));
  }
  return sections;
}

std::optional<std::pair<std::size_t, std::size_t>> placeOf(const std::vector<SidebarSectionPlaces>& sections,
                                                           BytesView folder) {
  for (std::size_t s = 0; s < sections.size(); ++s) {
    // Edits go to a folder they do not stand for.
    if (sections[s].section == SidebarSection::edits) continue;
    for (std::size_t p = 0; p < sections[s].places.size(); ++p) {
      if (sections[s].places[p].path == folder) return std::pair{s, p};
    }
  }
  return std::nullopt;
}

std::vector<RailEntry> railEntries(const std::vector<SidebarSectionPlaces>& sections, BytesView folder) {
  const auto chosen = placeOf(sections, folder);
  std::vector<RailEntry> entries;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const auto& section = sections[s];
    RailEntry entry{section.section, sectionTitle(section.section) + "\n" + sectionHelp(section.section)};
    if (section.counted) entry.count = static_cast<int>(section.places.size());
    entry.warning = std::any_of(section.places.begin(), section.places.end(),
                                [](const SidebarPlace& place) { return place.look.warning; });
    entry.current = chosen && chosen->first == s;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool railNeedsNewButtons(const std::vector<SidebarSection>& buttons, const std::vector<RailEntry>& entries) {
  if (buttons.size() != entries.size()) return true;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] != entries[i].section) return true;
  }
  return false;
}

RailBadge railBadge(std::optional<int> count) {
  const int number = count.value_or(0);
  return {number != 0, std::to_string(number)};
}

std::string railSpokenLabel(SidebarSection section, std::optional<int> count) {
  if (!count) return sectionTitle(section);
  return sectionTitle(section) + texts::serverVoiceSeparator() + std::to_string(*count);
}

int railPopupHeight(int titleHeight, int rowsHeight) {
  return std::min(titleHeight + 20 + 4 + rowsHeight, RAIL_POPUP_MOST_HEIGHT);
}

bool railPlaceChoosable(const std::vector<SidebarPlace>& places, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < places.size() && places[static_cast<std::size_t>(row)].enabled;
}

}  // namespace tessaly::app
