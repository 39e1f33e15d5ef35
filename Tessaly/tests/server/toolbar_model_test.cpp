// The server toolbar's data: its sets of items, the arrangement kept and
// cleaned, the one-time offer of the new-text-file item, the news button's
// pulses and when a pending post opens by itself.
#include "models/server/toolbar_model.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"

namespace tessaly::app {
namespace {

using namespace toolbar;
using Items = std::vector<std::string>;

// The settings keep the arrangement as a QStringList while the model deals in std::string ids, so
// what a test saves is converted here and kept() turns it back.
QStringList listOf(const Items& items) {
  QStringList list;
  for (const std::string& id : items) list << QString::fromStdString(id);
  return list;
}

// Reads the settings directly, past ToolbarModel, so a test can tell what was written from what
// arrangement() makes of it. A missing key and a saved empty list both come back empty here,
// though the model treats them differently.
Items kept() {
  Items items;
  for (const QString& id : userDefaults()->value(ARRANGEMENT_KEY).toStringList()) items.push_back(id.toStdString());
  return items;
}

// A missing key reads as false, which is the state SetUp() leaves.
bool offered() { return userDefaults()->value(OFFERED_KEY, false).toBool(); }

class Toolbar : public ::testing::Test {
 protected:
  // The settings outlast a test, so both keys are removed before each one. Removing the
  // arrangement is not the same as saving an empty one: without the key the model shows its
  // defaults, while an empty list stays empty. Two tests also call this by hand to start over in
  // their middle.
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    auto defaults = userDefaults();
    defaults->remove(ARRANGEMENT_KEY);
    defaults->remove(OFFERED_KEY);
  }
  // Writes past setArrangement(), so unknown and repeated ids reach the settings uncleaned and no
  // cleaning on the way in can hide what reading does.
  void save(const Items& items) { userDefaults()->setValue(ARRANGEMENT_KEY, listOf(items)); }
};

TEST_F(Toolbar, TheDefaultAndAllowedSetsStandInTheirOrder) {
  const Items defaults{TOGGLE_SIDEBAR, BACK,     FORWARD,   CONNECTIONS,      TAG,  FLEXIBLE_SPACE, NEW_FOLDER,
                       NEW_TEXT_FILE,  UPLOAD,   DOWNLOAD,  TRANSFERS,        TOGGLE_INSPECTOR,   NEWS, SEARCH};
  EXPECT_EQ(ToolbarModel::defaultItems(), defaults);
  // The allowed set is the defaults followed by the items that must be added by hand. The flexible
  // space is in both parts, so it stands twice in the expected list.
  Items allowed = defaults;
  for (const char* id : {WEB_ADDRESS, DELETE, REFRESH, PREVIEW, BOOKMARK, SYNCHRONIZE, SPACE, FLEXIBLE_SPACE}) {
    allowed.push_back(id);
  }
  EXPECT_EQ(ToolbarModel::allowedItems(), allowed);
  // Every item has its label, and a command or a view of its own.
  for (const std::string& id : allowed) {
    const auto look = ToolbarModel::look(id);
    // An assertion that ends the test, because the lines after it dereference the look.
    ASSERT_TRUE(look) << id;
    EXPECT_FALSE(look->label.empty()) << id;
    // A dotted id such as "server.gone" shown in place of its text would be caught here.
    EXPECT_EQ(look->label.find('.'), std::string::npos) << id << ": " << look->label;
  }
  EXPECT_EQ(ToolbarModel::look(REFRESH)->command, Command::refresh);
  EXPECT_EQ(ToolbarModel::look(WEB_ADDRESS)->tip, texts::serverMenuOpenWebAddress());
  EXPECT_FALSE(ToolbarModel::look("server.unknown"));
}

TEST_F(Toolbar, AnArrangementKeepsItsKnownItemsInOrderEachOnceButTheSpaces) {
  // Of the eleven ids six stay. The first place of a repeated item counts, so the later NEWS and
  // BACK go, as do the unknown ids and the empty one, while both spaces and both flexible spaces
  // remain.
  EXPECT_EQ(ToolbarModel::cleaned({NEWS, "server.gone", BACK, NEWS, SPACE, SPACE, "", FLEXIBLE_SPACE, BACK,
                                   FLEXIBLE_SPACE, "toggleSidebarTrackingSeparator"}),
            (Items{NEWS, BACK, SPACE, SPACE, FLEXIBLE_SPACE, FLEXIBLE_SPACE}));
  save({SEARCH, "server.gone", SEARCH, REFRESH});
  // With the offer marked as made, no new-text-file item can be added, and the result below comes
  // from cleaning alone.
  userDefaults()->setValue(OFFERED_KEY, true);
  EXPECT_EQ(ToolbarModel::arrangement(), (Items{SEARCH, REFRESH}));
  ToolbarModel::setArrangement({REFRESH, "nonsense", REFRESH, NEWS});
  // Cleaning happens on writing too: the settings themselves no longer hold the unknown id or the
  // second REFRESH.
  EXPECT_EQ(kept(), (Items{REFRESH, NEWS}));
  // Everything taken out stays out.
  ToolbarModel::setArrangement({});
  EXPECT_EQ(ToolbarModel::arrangement(), Items{});
}

TEST_F(Toolbar, TheNewTextFileItemIsOfferedOnce) {
  struct Case {
    const char* name;
    // No value means that the key is missing, which differs from a saved empty list.
    std::optional<Items> saved;
    Items shown;
    bool offeredAfter;
  };
  for (const Case& row : std::vector<Case>{
           {"no saved arrangement: the defaults, which hold it", std::nullopt, ToolbarModel::defaultItems(), true},
           {"saved with the new-folder item: just after it", Items{BACK, NEW_FOLDER, UPLOAD},
            Items{BACK, NEW_FOLDER, NEW_TEXT_FILE, UPLOAD}, true},
           {"saved with the new-folder item last", Items{NEW_FOLDER}, Items{NEW_FOLDER, NEW_TEXT_FILE}, true},
           {"saved with both: nothing twice", Items{NEW_TEXT_FILE, BACK, NEW_FOLDER},
            Items{NEW_TEXT_FILE, BACK, NEW_FOLDER}, true},
           {"saved without the new-folder item: nothing, not offered", Items{BACK, UPLOAD}, Items{BACK, UPLOAD},
            false},
       }) {
    // Each row must begin with neither key set, since the flag left by one row would stop the
    // offer in the next.
    SetUp();
    if (row.saved) save(*row.saved);
    EXPECT_EQ(ToolbarModel::arrangement(), row.shown) << row.name;
    EXPECT_EQ(offered(), row.offeredAfter) << row.name;
    // The next window shows the same, once.
    EXPECT_EQ(ToolbarModel::arrangement(), row.shown) << row.name;
    // Where the item was put in, the longer list must also have been written back, or the flag
    // would keep it from being added again at the next reading.
    if (row.saved && row.shown != *row.saved) {
      EXPECT_EQ(kept(), row.shown) << row.name;
    }
  }
}

TEST_F(Toolbar, TheOfferedItemRemovedStaysRemovedAndTheNewFolderItemAddedLaterBringsIt) {
  save({BACK, NEW_FOLDER});
  EXPECT_EQ(ToolbarModel::arrangement(), (Items{BACK, NEW_FOLDER, NEW_TEXT_FILE}));
  // The reading above has used up the offer, so this list without the item is taken as the user's
  // choice.
  ToolbarModel::setArrangement({BACK, NEW_FOLDER});
  EXPECT_EQ(ToolbarModel::arrangement(), (Items{BACK, NEW_FOLDER}));
  EXPECT_EQ(kept(), (Items{BACK, NEW_FOLDER}));

  // Never offered while the new-folder item was missing: adding it offers.
  SetUp();
  save({BACK});
  // Reading an arrangement without the new-folder item leaves the offer open, as the flag below
  // shows.
  EXPECT_EQ(ToolbarModel::arrangement(), Items{BACK});
  EXPECT_FALSE(offered());
  int told = 0;
  const auto token = ToolbarModel::changed().observe([&] { ++told; });
  ToolbarModel::setArrangement({NEW_FOLDER, BACK});
  // The observer holds a reference to a local counter, so it must be taken out before the test
  // ends.
  ToolbarModel::changed().forget(token);
  EXPECT_EQ(told, 1);
  // The offered item goes right behind the new-folder item, not to the end: BACK moves from second
  // to third place.
  EXPECT_EQ(ToolbarModel::arrangement(), (Items{NEW_FOLDER, NEW_TEXT_FILE, BACK}));
  EXPECT_TRUE(offered());

  ToolbarModel::restoreDefaults();
  EXPECT_EQ(ToolbarModel::arrangement(), ToolbarModel::defaultItems());
}

TEST(NewsButtonPulses, TheButtonPulsesThreeTimesOncePerChangeOfTheRequestsAndEndlesslyWhilePulsing) {
  setCurrentTexts(Texts::forLanguage("en"));
  struct Step {
    const char* name;
    bool hasModel;
    bool unseen;
    bool pulsing;
    std::int64_t requests;
    // No value means that the endless pulse stays as it is; true starts it and false stops it, so
    // a value comes only at a change.
    std::optional<bool> endless;
    bool pulseThree;
    bool unseenShown;
  };
  // One object goes through all the steps and remembers the last state, so the rows depend on
  // their order. The request count goes 0, 1, 1, 4: pulses come at the first 1 and at 4, and none
  // at the repeated 1.
  NewsPulses pulses;
  for (const Step& step : std::vector<Step>{
           {"no model", false, true, true, 4, std::nullopt, false, false},
           {"nothing asked", true, false, false, 0, std::nullopt, false, false},
           {"a post unseen", true, true, false, 0, std::nullopt, false, true},
           {"the endless pulse starts", true, true, true, 0, true, false, true},
           {"and goes on", true, true, true, 0, std::nullopt, false, true},
           {"the endless pulse stops", true, true, false, 0, false, false, true},
           {"a request: three pulses", true, true, false, 1, std::nullopt, true, true},
           {"the same count: none", true, true, false, 1, std::nullopt, false, true},
           {"a jump of three: three pulses once", true, false, false, 4, std::nullopt, true, false},
       }) {
    const NewsButtonChange change = pulses.follow(step.hasModel, step.unseen, step.pulsing, step.requests);
    EXPECT_EQ(change.endless, step.endless) << step.name;
    EXPECT_EQ(change.pulseThree, step.pulseThree) << step.name;
    EXPECT_EQ(change.unseen, step.unseenShown) << step.name;
    EXPECT_EQ(change.label, step.unseenShown ? texts::newsUnseen() : texts::newsTitle()) << step.name;
  }
  // This is the last request count taken into account, not the number of times the button pulsed.
  EXPECT_EQ(pulses.shown(), 4);
  // A window whose button comes after requests were counted pulses at once.
  EXPECT_TRUE(NewsPulses().follow(true, false, false, 2).pulseThree);
}

TEST(NewsPresentation, APendingPostOpensOnlyInTheKeyServerWindowWithNothingElseOpen) {
  struct Case {
    const char* name;
    KeyWindowFacts app;
    PendingNewsFacts window;
    bool presented;
  };
  // With these two sets of facts the post opens. Each later row changes a single fact in one of
  // them, so a failing row points at the condition that was not heeded.
  const KeyWindowFacts front{true, false, true};
  const PendingNewsFacts ready{true, false, true, true, false};
  // The facts are taken by value, so the shared starting set stays unchanged for the following
  // rows.
  auto with = [](PendingNewsFacts facts, bool PendingNewsFacts::*field, bool value) {
    facts.*field = value;
    return facts;
  };
  for (const Case& row : std::vector<Case>{
           {"the key server window, nothing open", front, ready, true},
           {"a dialog on the window", front, with(ready, &PendingNewsFacts::dialogOpen, true), false},
           {"its news popup open", front, with(ready, &PendingNewsFacts::popoverOpen, true), false},
           {"not the key window", front, with(ready, &PendingNewsFacts::keyWindow, false), false},
           {"the news item not shown", front, with(ready, &PendingNewsFacts::itemVisible, false), false},
           {"no news model", front, with(ready, &PendingNewsFacts::hasModel, false), false},
           {"another application in front", {false, false, true}, ready, false},
           {"a modal window runs", {true, true, true}, ready, false},
           {"the key window is no server window", {true, false, false}, ready, false},
       }) {
    // Both the application's facts and the window's own must allow it; either one alone can hold
    // the post back.
    EXPECT_EQ(keyWindowMayPresentNews(row.app) && presentsPendingNews(row.window), row.presented) << row.name;
  }
}

TEST(NewsPresentation, TheNewsCommandOpensOnlyAWebHomeOnceTheNewsWereRead) {
  EXPECT_EQ(newsHomeToOpen(false, std::string("https://blog.example/")), "https://blog.example/");
  EXPECT_EQ(newsHomeToOpen(false, std::string("http://blog.example/")), "http://blog.example/");
  // The first argument tells that news are still unseen, and then even a good address gives
  // nothing to open.
  EXPECT_FALSE(newsHomeToOpen(true, std::string("https://blog.example/")));
  EXPECT_FALSE(newsHomeToOpen(false, std::nullopt));
  // Schemes other than http and https give no address, so a feed's home cannot lead to a local
  // file or a script.
  EXPECT_FALSE(newsHomeToOpen(false, std::string("file:///etc/passwd")));
  EXPECT_FALSE(newsHomeToOpen(false, std::string("javascript:alert(1)")));
}

}  // namespace
}  // namespace tessaly::app
