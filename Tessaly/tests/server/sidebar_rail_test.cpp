// The sidebar's narrow face: what Toggle Sidebar does to its width, the
// rail's buttons kept or made again, badges, spoken labels and the
// places popup's height and choices.
#include "models/server/sidebar_rail.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

class Rail : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(Rail, ToggleSidebarNarrowsKeepingTheWidthAndWidensToIt) {
  // Expected holds the new width and the width to remember, in that order. An empty second value
  // means nothing is kept any more.
  struct Row {
    const char* name;
    int width;
    bool collapsed;
    std::optional<double> kept;
    SidebarToggle expected;
  };
  // A width of 120 or more counts as full. Narrower than that, the kept width is used if it is at
  // least 120, otherwise 220: kept 100 gives 220, kept 120 gives 120. A collapsed sidebar opens as
  // the rail whatever was kept.
  for (const Row& row : std::vector<Row>{
           {"full narrows and keeps its width", 250, false, std::nullopt, {SIDEBAR_RAIL_WIDTH, 250.0}},
           {"the rail widens to the width kept", SIDEBAR_RAIL_WIDTH, false, 250.0, {250, std::nullopt}},
           {"no width kept", SIDEBAR_RAIL_WIDTH, false, std::nullopt, {220, std::nullopt}},
           {"a kept width below 120", SIDEBAR_RAIL_WIDTH, false, 100.0, {220, std::nullopt}},
           {"a kept width of 120", 100, false, 120.0, {120, std::nullopt}},
           {"collapsed opens as the rail", 0, true, 250.0, {SIDEBAR_RAIL_WIDTH, std::nullopt}},
       }) {
    EXPECT_EQ(toggleSidebar(row.width, row.collapsed, row.kept), row.expected) << row.name;
  }
  // 250 → rail → 250.
  const SidebarToggle narrowed = toggleSidebar(250, false, std::nullopt);
  // The width kept by the first toggle is passed to the second, as the caller has to do.
  EXPECT_EQ(toggleSidebar(narrowed.width, false, narrowed.keep).width, 250);
}

TEST_F(Rail, TheMenuItemSaysWidenWhileNarrowOrCollapsed) {
  EXPECT_TRUE(sidebarIsNarrow(SIDEBAR_RAIL_WIDTH, false));
  // Collapsed counts as narrow even at a width of 300.
  EXPECT_TRUE(sidebarIsNarrow(300, true));
  EXPECT_FALSE(sidebarIsNarrow(120, false));
  // The title names what the next toggle will do, not the present state.
  EXPECT_EQ(toggleSidebarTitle(true), texts::menu::serverMenuSidebarWiden());
  EXPECT_EQ(toggleSidebarTitle(false), texts::menu::serverMenuSidebarNarrow());
}

TEST_F(Rail, ButtonsStayWhileTheSectionsDoAndAreMadeAgainOtherwise) {
  using S = SidebarSection;
  // Only the sections and their order are compared with the buttons there are. The counts are not
  // part of the first list, so a changed count alone cannot cause new buttons.
  const std::vector<RailEntry> entries = {{S::sync, "", 1}, {S::bookmarks, "", 2}, {S::server, ""}};
  EXPECT_FALSE(railNeedsNewButtons({S::sync, S::bookmarks, S::server}, entries));
  EXPECT_TRUE(railNeedsNewButtons({S::sync, S::server}, entries));                        // added
  EXPECT_TRUE(railNeedsNewButtons({S::domains, S::sync, S::bookmarks, S::server}, entries));  // removed
  EXPECT_TRUE(railNeedsNewButtons({S::bookmarks, S::sync, S::server}, entries));            // moved
}

TEST_F(Rail, ABadgeHidesAtZeroAndWithoutCountTheLabelKeepsItsZero) {
  // The text is "0" even while the badge is hidden, both for a zero and for no count. Speech tells
  // the two apart: a zero is spoken after the section's name, a missing count leaves the name
  // alone.
  EXPECT_EQ(railBadge(0), (RailBadge{false, "0"}));
  EXPECT_EQ(railBadge(std::nullopt), (RailBadge{false, "0"}));
  EXPECT_EQ(railBadge(12), (RailBadge{true, "12"}));
  EXPECT_EQ(railSpokenLabel(SidebarSection::bookmarks, 0),
            texts::serverSidebarBookmarks() + texts::serverVoiceSeparator() + "0");
  EXPECT_EQ(railSpokenLabel(SidebarSection::server, std::nullopt), texts::serverSidebarServer());
}

TEST_F(Rail, ThePopupIsNeverTallerThan420AndChoosesOnlyEnabledPlaces) {
  // The sum is 100, below the limit, so it is returned unchanged; with 5000 the limit takes over.
  EXPECT_EQ(railPopupHeight(16, 60), 16 + 20 + 4 + 60);
  EXPECT_EQ(railPopupHeight(16, 5000), RAIL_POPUP_MOST_HEIGHT);
  const std::vector<SidebarPlace> points = {{{}, false}};
  const std::vector<SidebarPlace> bookmarks = {{{}, true}, {{}, true}};
  EXPECT_TRUE(railPlaceChoosable(bookmarks, 1));
  EXPECT_FALSE(railPlaceChoosable(points, 0));
  // The list has two places, so 2 is one past the end. It and -1 are refused rather than used as
  // an index.
  EXPECT_FALSE(railPlaceChoosable(bookmarks, 2));
  EXPECT_FALSE(railPlaceChoosable(bookmarks, -1));
}

}  // namespace
}  // namespace tessaly::app
