// The sidebar's place menus over hand-made rows: the lines of each kind's
// menu with the values they carry, the versions of an edit with their
// dates and sizes, and actions that take only a value of their own type.
#include "models/server/place_menus.h"

#include <gtest/gtest.h>

#include <chrono>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "tests/server/recorded_place_actions.h"

namespace tessaly::app {
namespace {

using K = SidebarItem::Kind;

// A menu as lines: "-" a separator, a title, "title > (lines)" a submenu,
// "(off)" after a disabled item.
std::vector<std::string> linesOf(const std::vector<PlaceMenuItem>& items) {
  std::vector<std::string> lines;
  for (const PlaceMenuItem& item : items) {
    // A separator is settled first, so its title, state and action are never looked at.
    if (item.separator) {
      lines.push_back("-");
      continue;
    }
    std::string line = item.title + (item.enabled ? "" : " (off)");
    // An item without an action counts as a submenu. Its lines come from the same function, each
    // in its own brackets, so two versions read "title > (first) (second)".
    if (!item.action) {
      line += " >";
      for (const std::string& inner : linesOf(item.submenu)) line += " (" + inner + ")";
    }
    lines.push_back(line);
  }
  return lines;
}

// The id is fixed at 7, the number the value checks look for. Without the failed flag the state
// stays as EditSummary sets it by default.
EditSummary editOf(std::vector<std::string> savedAs, std::vector<EditSummary::Version> versions, bool failed) {
  EditSummary edit;
  edit.id = 7;
  edit.path = "/home/u/site/index.html";
  edit.name = "index.html";
  edit.savedAs = std::move(savedAs);
  edit.versions = std::move(versions);
  if (failed) edit.state.value = EditSummary::State::Failed{};
  return edit;
}

SyncPointSummary pointOf() {
  SyncPointSummary point;
  point.id = "p-1";
  point.folder = "/home/u/docs";
  point.local = "/tmp/docs";
  return point;
}

// Ages are counted back from the moment of the call, so relative dates stay the same distance away
// whenever the test runs.
std::int64_t secondsAgo(std::int64_t seconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count() - seconds;
}

class PlaceMenus : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(PlaceMenus, EachKindOfRowHasItsOwnLines) {
  const std::string stop = texts::serverMenuStopEditing();
  const std::string resend = texts::editSendFailedResend();
  EditSummary::Version opened{1, secondsAgo(60), 1200, EditSummary::Version::Origin::opened};
  // Written by hand in the form linesOf gives a submenu holding a single version.
  const std::string restore = texts::serverMenuRestoreVersion() + " > (" + versionTitle(opened) + ")";
  // An edit's lines keep one order: saved files, versions, separator, stop, resend. The separator
  // comes only when something stands above it, so a plain edit has just the stop line, and resend
  // appears only for a failed edit.
  const struct {
    const char* name;
    K kind;
    bool emptyTrash;
    // An empty list stands for a row that has no menu at all.
    std::vector<std::string> lines;
  } cases[] = {
      {"header", SidebarItem::Section{SidebarSection::bookmarks}, true, {}},
      {"invitation", SidebarItem::None{SidebarSection::bookmarks}, true, {}},
      {"home", SidebarItem::Home{"/home/u", "u"}, true, {}},
      {"root", SidebarItem::Root{"/"}, true, {}},
      {"domain", SidebarItem::Domain{}, true, {}},
      {"trash", SidebarItem::Trash{"/home/u/.tessaly-trash", std::nullopt}, true, {texts::serverMenuEmptyTrash()}},
      {"empty trash refused", SidebarItem::Trash{"/home/u/.tessaly-trash", std::nullopt}, false,
       {texts::serverMenuEmptyTrash() + " (off)"}},
      {"bookmark", SidebarItem::Bookmark{{"/home/u/logs", "logs", ""}, 0}, true, {texts::serverMenuRemoveBookmark()}},
      {"point", SidebarItem::Sync{pointOf()}, true,
       {"-", texts::syncSynchronize(), texts::syncFetch(), texts::syncEdit(), texts::syncRemove()}},
      {"plain edit", SidebarItem::Edit{editOf({}, {}, false)}, true, {stop}},
      {"failed edit", SidebarItem::Edit{editOf({}, {}, true)}, true, {stop, resend}},
      {"saved as", SidebarItem::Edit{editOf({"index copy.html", "index 2.html"}, {}, false)}, true,
       {texts::serverMenuSendSavedAs("index copy.html"), texts::serverMenuSendSavedAs("index 2.html"), "-", stop}},
      {"versions", SidebarItem::Edit{editOf({}, {opened}, true)}, true, {restore, "-", stop, resend}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(linesOf(placeMenuItems(each.kind, each.emptyTrash)), each.lines) << each.name;
  }
}

TEST_F(PlaceMenus, ItemsCarryTheValuesTheirActionsTake) {
  // The byte \xff is never valid in UTF-8, so a path passed through a text type would not come
  // back unchanged. The hyphen after it also ends the hex escape; a hex digit there would be read
  // as part of it.
  const auto bookmark = placeMenuItems(SidebarItem::Bookmark{{"/home/u/\xff-logs", "logs", ""}, 3}, true);
  ASSERT_EQ(bookmark.size(), 1u);
  EXPECT_EQ(bookmark[0].action, PlaceAction::removeBookmark);
  EXPECT_EQ(bookmark[0].value.toByteArray().toStdString(), "/home/u/\xff-logs") << "any bytes travel";

  const auto point = placeMenuItems(SidebarItem::Sync{pointOf()}, true);
  // Five is the leading separator plus four actions, which is why the loop below reads from i + 1.
  ASSERT_EQ(point.size(), 5u);
  const PlaceAction actions[] = {PlaceAction::synchronizePoint, PlaceAction::fetchPoint, PlaceAction::editPoint,
                                 PlaceAction::removePoint};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(point[i + 1].action, actions[i]);
    EXPECT_EQ(point[i + 1].value.toString(), "p-1");
  }

  // One saved file, one submenu of versions, the separator, stop and resend make five items; the
  // last is there because the edit is marked as failed.
  const auto edit = editMenuItems(editOf({"b.html"}, {{4, 0, 10, EditSummary::Version::Origin::sent}}, true));
  ASSERT_EQ(edit.size(), 5u);
  EXPECT_EQ(edit[0].value.value<SavedAsChoice>(), (SavedAsChoice{7, "b.html"}));
  // A choice names both the edit and the version, here version 4 of edit 7, so it can be acted on
  // without knowing which row the menu was built for.
  EXPECT_EQ(edit[1].submenu.at(0).value.value<VersionChoice>(), (VersionChoice{7, 4}));
  EXPECT_EQ(edit[3].action, PlaceAction::stopEditing);
  EXPECT_EQ(edit[3].value.value<quint64>(), 7u);
  EXPECT_EQ(edit[4].action, PlaceAction::resend);
}

TEST_F(PlaceMenus, VersionsComeInTheEditsOrderWithTheirDatesAndSizes) {
  using O = EditSummary::Version::Origin;
  // The ages are 30 seconds, 25 hours and 10 days, and the sizes fall into three different units.
  const std::vector<EditSummary::Version> versions = {
      {3, secondsAgo(30), 2'500, O::sent},
      {2, secondsAgo(90'000), 1'200'000, O::server},
      {1, secondsAgo(10 * 86'400), 999, O::opened},
  };
  const auto items = editMenuItems(editOf({}, versions, false));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, texts::serverMenuRestoreVersion());
  // The restore item does nothing itself; only the versions inside it carry values.
  EXPECT_FALSE(items[0].action);
  ASSERT_EQ(items[0].submenu.size(), 3u);
  // Expected dates go through relativeDateTime as well, so what is tested is the title around the
  // date, not the date's wording.
  auto date = [](std::int64_t at) {
    return relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(at)));
  };
  // Sizes count in thousands: 2,500 is 2.5 KB and 1,200,000 is 1.2 MB, while 999 stays in bytes.
  EXPECT_EQ(items[0].submenu[0].title, texts::editVersionSent(date(versions[0].at), "2.5 KB"));
  EXPECT_EQ(items[0].submenu[1].title, texts::editVersionServer(date(versions[1].at), "1.2 MB"));
  EXPECT_EQ(items[0].submenu[2].title, texts::editVersionOpened(date(versions[2].at), "999 bytes"));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[0].submenu[i].value.value<VersionChoice>().number, versions[i].number);
  }
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].title, texts::serverMenuStopEditing());
}

// What the actions asked of the window.
using FakeActions = testing::RecordedPlaceActions;

TEST_F(PlaceMenus, AnActionTakesOnlyAValueOfItsOwnType) {
  using A = PlaceAction;
  // A path and a point's id are both text, yet each is refused where the other is expected, so the
  // two must stay different types inside the QVariant.
  const QVariant path = pathValue("/home/u/logs");
  const QVariant id = pointValue("p-1");
  // editValue wraps the number in the type the actions accept. QVariant(7) holds an int and is
  // refused below, although Qt could convert it.
  const QVariant number = editValue(7);
  const QVariant saved = QVariant::fromValue(SavedAsChoice{7, "b.html"});
  const QVariant version = QVariant::fromValue(VersionChoice{7, 2});
  const struct {
    A action;
    QVariant value;
    std::string asked;  // empty: nothing
  } cases[] = {
      {A::emptyTrash, {}, "empty trash"},
      {A::removeBookmark, path, "remove /home/u/logs"},
      {A::removeBookmark, id, ""},
      {A::synchronizePoint, id, "synchronize p-1"},
      {A::fetchPoint, id, "fetch p-1"},
      {A::editPoint, id, "edit p-1"},
      {A::removePoint, id, "remove point p-1"},
      {A::removePoint, path, ""},
      {A::stopEditing, number, "stop 7"},
      {A::stopEditing, id, ""},
      {A::stopEditing, QVariant(7), ""},
      {A::resend, number, "resend 7"},
      {A::sendSavedAs, saved, "send 7 b.html"},
      {A::sendSavedAs, version, ""},
      {A::restoreVersion, version, "restore 7 2"},
      {A::restoreVersion, number, ""},
  };
  for (const auto& each : cases) {
    // A new recorder for each case keeps earlier calls out of the comparison.
    FakeActions window;
    // The result tells whether the action was carried out, and it has to agree with what was
    // recorded: a refused value gives false and leaves the list empty.
    EXPECT_EQ(performPlaceAction(each.action, each.value, window), !each.asked.empty()) << each.asked;
    EXPECT_EQ(window.asked, each.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{each.asked});
  }
}

}  // namespace
}  // namespace tessaly::app
