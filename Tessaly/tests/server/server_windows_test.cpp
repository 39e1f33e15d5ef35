// The registry of server windows with windows that note what is done to
// them: opening, opening as a tab, the front window, closing; the hooks'
// defaults; the records a window leaves for the next launch and the
// windows they open again.
#include "models/server/server_windows.h"

#include <gtest/gtest.h>

#include <QCborMap>
#include <QObject>
#include <QVariantList>
#include <algorithm>
#include <map>
#include <sstream>

#include "models/common/user_defaults.h"
#include "models/folders/editors.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

// A window of the registry that writes what is done to it in the log.
class Controller : public ServerWindowController {
 public:
  // The log is taken by reference, so the windows of a test write into one list and their entries
  // keep the order across windows. The list has to outlive the controller.
  Controller(std::string id, std::string name, std::optional<Bytes> start, std::vector<std::string>& log)
      : id_(std::move(id)), name_(std::move(name)), start_(std::move(start)), log_(log) {}
  const std::string& connectionId() const override { return id_; }
  const std::string& connectionName() const override { return name_; }
  const std::optional<Bytes>& startFolder() const override { return start_; }
  bool hasWindow() const override { return window; }
  // A tab answers with the object of the window it joined, so two tabs of one window compare equal
  // here and two windows differ. The address is what matters; nothing is done with the object
  // itself.
  const QObject* windowObject() const override { return host_ ? &host_->object_ : &object_; }
  // The window it cascades from becomes part of the entry: "show b from a", or plain "show b" when
  // there is none.
  void showWindow(ServerWindowController* from) override {
    log_.push_back("show " + id_ + (from ? " from " + from->connectionId() : ""));
  }
  // Beyond the log entry, this chooses the tab in its window and reports the activation to the
  // registry, so that the registry's order of activation follows a window brought to the front.
  void bringToFront() override {
    log_.push_back("front " + id_);
    hostOrSelf().chosen_ = this;
    ServerWindows::serverWindowActivated(this);
  }
  bool isFront() const override { return front; }
  // The other joins this one's window, after this tab, and is chosen.
  void addTab(ServerWindowController& other) override {
    log_.push_back("tab " + other.connectionId() + " into " + id_);
    // The cast holds because the fixture's makeController makes nothing but Controllers.
    auto& joining = static_cast<Controller&>(other);
    Controller& host = hostOrSelf();
    // A window on its own keeps no list. The first tab to join makes the list start with the
    // holder itself, which gives the holder index 0.
    if (host.tabs_.empty()) host.tabs_.push_back(&host);
    const auto after = std::find(host.tabs_.begin(), host.tabs_.end(), this);
    // The newcomer goes right after the tab it was joined to, not at the end of the row. With [a,
    // b], c joined to b gives [a, b, c], while c joined to a gives [a, c, b]. If this tab is not
    // found, the newcomer goes last.
    host.tabs_.insert(after == host.tabs_.end() ? after : after + 1, &joining);
    // It points at the holder of the tabs, not at the tab joined: c joined to b, itself a tab of
    // a, gets a. One step from a tab to its holder is therefore enough in windowObject and
    // hostOrSelf.
    joining.host_ = &host;
    host.chosen_ = &joining;
  }
  int tabIndex() const override {
    const auto& tabs = hostOrSelf().tabs_;
    const auto found = std::find(tabs.begin(), tabs.end(), this);
    // A window without a list of tabs finds nothing and answers 0, as does the first tab.
    return found == tabs.end() ? 0 : int(found - tabs.begin());
  }
  bool isChosenTab() const override {
    const Controller& host = hostOrSelf();
    // Until a tab has been chosen the holder counts as the chosen one, so a window on its own
    // answers true.
    return host.chosen_ ? host.chosen_ == this : this == &host;
  }
  // An attempt that declines questions is logged as "quiet a", one that may ask as "connect a".
  void connect(bool declines) override { log_.push_back(std::string(declines ? "quiet " : "connect ") + id_); }
  std::optional<Bytes> restorationPath() const override { return restoreAt; }
  std::optional<Bytes> restorationFolder() const override { return shows; }
  void showAgainAt(Bytes folder) override { log_.push_back("again " + id_ + " at " + folder); }

  // The tests set these four directly to play a window that has gone, a key window, and the path
  // and folder to be written in the records.
  bool window = true;
  bool front = false;
  std::optional<Bytes> restoreAt;
  std::optional<Bytes> shows;

 private:
  std::string id_;
  std::string name_;
  std::optional<Bytes> start_;
  // The tabs and the chosen tab are kept by the holder alone, so code that reads or changes them
  // goes through here; those members of a joined tab are not used.
  Controller& hostOrSelf() { return host_ ? *host_ : *this; }
  const Controller& hostOrSelf() const { return host_ ? *host_ : *this; }

  std::vector<std::string>& log_;
  QObject object_;
  // The window's first tab holds its tabs, in their order, and the chosen one.
  Controller* host_ = nullptr;
  std::vector<const Controller*> tabs_;
  const Controller* chosen_ = nullptr;
};

// The registry and its hooks are static and outlive a test, so the fixture sets them up before
// each test and takes them down after it.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerWindows::resetHooks();
    // The records are in the user defaults, which also outlive a test; left there, they would be
    // opened by a later restoreSavedWindows.
    userDefaults()->remove(ServerWindows::RESTORATION_KEY);
    ServerWindows::makeController = [this](const std::string& id, const std::string& name, std::optional<Bytes> start) {
      return std::make_shared<Controller>(id, name, std::move(start), log);
    };
    // Telling the application becomes a log entry of its own, so its place among showing and
    // connecting can be checked.
    ServerWindows::serverWindowsDidChange = [this] { log.push_back("changed"); };
  }
  void TearDown() override {
    ServerWindows::resetHooks();
    // The function captures the fixture and writes into its log, so it must not stay set once the
    // fixture is gone.
    ServerWindows::makeController = nullptr;
    testing::drain();
  }
  // Gives null for an id that is not in the registry. The steps "key" and "windowless" use the
  // result at once, so they must name a window opened before.
  static Controller* of(const std::string& id) {
    for (const auto& controller : ServerWindows::registry())
      if (controller->connectionId() == id) return static_cast<Controller*>(controller.get());
    return nullptr;
  }
  static std::vector<std::string> ids() {
    std::vector<std::string> all;
    for (const auto& controller : ServerWindows::registry()) all.push_back(controller->connectionId());
    return all;
  }
  // Each step is a verb and a connection id.
  void run(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      // "open a" splits into the verb "open" and the id "a"; the id then serves as the
      // connection's name too.
      std::istringstream words(step);
      std::string verb, id;
      words >> verb >> id;
      if (verb == "open") ServerWindows::openServerWindow(id, id);
      else if (verb == "tab") ServerWindows::openAsTab(id, id);
      else if (verb == "activate") ServerWindows::serverWindowActivated(of(id));
      else if (verb == "key") {
        // The mark is taken from all windows first, so at most one is front. "activate" leaves the
        // marks alone and just tells the registry, while "key" does both.
        for (const auto& controller : ServerWindows::registry()) static_cast<Controller*>(controller.get())->front = false;
        of(id)->front = true;
        ServerWindows::serverWindowActivated(of(id));
      } else if (verb == "windowless") of(id)->window = false;
      else if (verb == "close") ServerWindows::serverWindowClosed(of(id));
      else ADD_FAILURE() << "no such step: " << step;
    }
  }
  std::vector<std::string> log;
};

// The log and the ids of the windows left in the registry are both expected whole and in order.
struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> log;
  std::vector<std::string> windows;
};

// The application is told of a new window once it shows: told before,
// it closed the Connections window while no window showed, which ended the
// program.
TEST_F(Registry, OpensTabsFrontsAndClosesWindows) {
  // A new window gives "show", "changed", "connect" in that order. A new tab gives "tab", "front",
  // "changed", "connect". When the connection already has a window, the one entry added is
  // "front": no change is told and no second connection is made.
  const std::vector<Case> cases = {
      {"opened twice, its window comes to the front", {"open a", "open a"},
       {"show a", "changed", "connect a", "front a"}, {"a"}},
      {"a tab of a connection with a window brings that window", {"open a", "tab a"},
       {"show a", "changed", "connect a", "front a"}, {"a"}},
      {"a tab with no server window is a window", {"tab a"}, {"show a", "changed", "connect a"}, {"a"}},
      {"a tab joins the window activated last", {"open a", "open b", "activate a", "tab c"},
       {"show a", "changed", "connect a", "show b", "changed", "connect b", "tab c into a", "front c", "changed",
        "connect c"},
       {"a", "b", "c"}},
      {"a tab with none activated joins the newest", {"open a", "open b", "tab c"},
       {"show a", "changed", "connect a", "show b", "changed", "connect b", "tab c into b", "front c", "changed",
        "connect c"},
       {"a", "b", "c"}},
      {"a front window whose window went takes no tab", {"open a", "windowless a", "tab b"},
       {"show a", "changed", "connect a", "show b", "changed", "connect b"}, {"a", "b"}},
      {"opened while a server window is key, it cascades from it", {"open a", "key a", "open b"},
       {"show a", "changed", "connect a", "show b from a", "changed", "connect b"}, {"a", "b"}},
      {"a window closed leaves the others in order, told once", {"open a", "open b", "open c", "close b"},
       {"show a", "changed", "connect a", "show b", "changed", "connect b", "show c", "changed", "connect c",
        "changed"},
       {"a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWindows::resetHooks();
    // Each case expects to start with no windows, since the ids repeat from case to case. Calling
    // SetUp again puts back the hooks that the reset took away, and the log is emptied last so
    // that it holds the steps of this case alone.
    SetUp();
    log.clear();
    run(c.steps);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(ids(), c.windows);
  }
}

TEST_F(Registry, TheFrontWindowIsTheOneActivatedLastWhileItIsOpen) {
  EXPECT_EQ(ServerWindows::frontServerWindow(), nullptr);
  // The order of activation differs from the order of opening: c, then a. Once a closes, the front
  // falls back to c, the one activated before it.
  run({"open a", "open b", "open c", "activate c", "activate a"});
  EXPECT_EQ(ServerWindows::frontServerWindow()->connectionId(), "a");
  run({"close a"});
  EXPECT_EQ(ServerWindows::frontServerWindow()->connectionId(), "c");
  EXPECT_EQ(ServerWindows::controllerForWindow(of("b")->windowObject()).get(), of("b"));
  EXPECT_EQ(ServerWindows::controllerForWindow(nullptr), nullptr);
}

TEST_F(Registry, HooksAnswerTheirDefaultsUntilSet) {
  // This drops the hooks that SetUp has just set, so the defaults themselves are seen.
  ServerWindows::resetHooks();
  EXPECT_EQ(ServerWindows::lookUpConnectionName("a"), std::nullopt);
  EXPECT_EQ(settingsEditorFor("a.txt"), std::nullopt);
  EXPECT_TRUE(ServerWindows::serverTrashEnabled());
  // These two are empty functions until set, so a caller has to test them before the call. The
  // three called below have defaults that can be called as they are.
  EXPECT_FALSE(ServerWindows::showConnectionEditor);
  EXPECT_FALSE(ServerWindows::serverConnector);
  ServerWindows::serverWindowsDidChange();
  ServerWindows::showConnectionsForNewTab();
  ServerWindows::noteConnectionOpened();
  // The lookup of the public address answers later, on the main thread.
  bool answered = false;
  // It starts with a value, so the null at the end can only have come from the answer.
  std::optional<std::string> address = "x";
  ServerWindows::lookUpPublicAddress([&](std::optional<std::string> found) {
    answered = true;
    address = found;
  });
  EXPECT_FALSE(answered);
  EXPECT_TRUE(testing::runUntil([&] { return answered; }));
  EXPECT_EQ(address, std::nullopt);
}

TEST(Restoration, TheWindowOpensAtItsSelectionElseItsFolderElseItsStart) {
  const std::optional<Bytes> none;
  struct Row {
    std::optional<Bytes> selected, shown, start, expected;
  };
  // The first of the three that has a value wins, in the order selection, folder shown, start;
  // with none of them the result is none as well.
  for (const Row& row : std::vector<Row>{
           {"/srv/www/a.html", "/srv/www", "/srv", "/srv/www/a.html"},
           {none, "/srv/www", "/srv", "/srv/www"},
           {none, none, "/srv", "/srv"},  // a search is shown
           {none, none, none, none},
       }) {
    EXPECT_EQ(restorationPathOf(row.selected, row.shown, row.start), row.expected);
  }
}

TEST(Restoration, ARecordReadsBackAsItWasWritten) {
  // The rows hold what is easily lost in writing: an empty name, a path left out, a name beyond
  // ASCII, path bytes that are not valid UTF-8, and a number 0, which must not read back as no
  // number.
  const std::vector<RestorationRecord> records = {
      {"7A0C-11", "Web", Bytes("/home/web/docs")},
      {"7A0C-12", "", std::nullopt},
      {"7A0C-13", "Büro", Bytes("/srv/\xff\xfe name")},
      {"7A0C-14", "Shop", Bytes("/srv/shop/index.html"), Bytes("/srv/shop"), 3u, true},  // the tab its window showed
      {"7A0C-15", "Shop", std::nullopt, std::nullopt, 0u, false},
      {"7A0C-16", "Root", Bytes("/"), Bytes("/")},
  };
  for (const RestorationRecord& record : records) {
    EXPECT_EQ(decodeRestoration(encodeRestoration(record)), record);
  }
}

TEST(Restoration, BytesThatAreNoRecordGiveNone) {
  QCborMap noConnection;
  noConnection.insert(QStringLiteral("name"), QStringLiteral("Web"));
  noConnection.insert(QStringLiteral("path"), QByteArray("/home"));
  QCborMap numberConnection;
  // The key is there but holds a number instead of a string, which is refused just as a missing
  // one is.
  numberConnection.insert(QStringLiteral("connection"), 12);
  QCborMap noName;
  noName.insert(QStringLiteral("connection"), QStringLiteral("a"));
  // 1 << 20 bytes is a path of 1 MiB, which has to be refused even though the record is otherwise
  // well formed.
  const QByteArray hugePath = encodeRestoration({"a", "A", Bytes(1 << 20, 'x')});
  for (const QByteArray& bytes : {QByteArray(), QByteArray("\x00\xff garbage \xa1\xb7", 14),
                                  noConnection.toCborValue().toCbor(), numberConnection.toCborValue().toCbor(),
                                  hugePath, QByteArray(4096, '\xbf')}) {
    // A failure prints at most the first 16 bytes in hex, since one of the inputs is over a
    // megabyte.
    EXPECT_EQ(decodeRestoration(bytes), std::nullopt) << bytes.left(16).toHex().toStdString();
  }
  // A record without a name still restores: the name comes from the connection.
  EXPECT_EQ(decodeRestoration(noName.toCborValue().toCbor()), (RestorationRecord{"a", "", std::nullopt}));
}

TEST_F(Registry, TheSavedWindowsOpenAgainOncePerKnownConnection) {
  ServerWindows::lookUpConnectionName = [](const std::string& id) -> std::optional<std::string> {
    static const std::map<std::string, std::string> names{{"a", "Web now"}, {"b", "Shop"}};
    auto found = names.find(id);
    return found == names.end() ? std::nullopt : std::optional(found->second);
  };
  // Of the six entries two can open. "gone" has no name in the lookup, the second "a" comes after
  // a record that already opened that connection, one entry is no record, and the 1 MiB path is
  // refused in decoding.
  QVariantList saved;
  saved.append(encodeRestoration({"a", "Web then", Bytes("/srv/www/index.html")}));
  saved.append(encodeRestoration({"gone", "Deleted", Bytes("/tmp")}));
  saved.append(encodeRestoration({"a", "Web then", Bytes("/srv")}));
  saved.append(QByteArray("not a record"));
  saved.append(encodeRestoration({"a", "Huge", Bytes(1 << 20, '/')}));
  saved.append(encodeRestoration({"b", "Shop", std::nullopt}));
  userDefaults()->setValue(ServerWindows::RESTORATION_KEY, saved);

  EXPECT_EQ(ServerWindows::restoreSavedWindows(), 2u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
  // Titled with the connection's name now, at the path saved, connecting
  // without asking; shown once all are made, each below the one before.
  EXPECT_EQ(of("a")->connectionName(), "Web now");
  EXPECT_EQ(of("a")->startFolder(), Bytes("/srv/www/index.html"));
  EXPECT_EQ(of("b")->startFolder(), std::nullopt);
  // Each window is announced and starts connecting as it is made; the two "show" entries come
  // after both are made.
  EXPECT_EQ(log, (std::vector<std::string>{"changed", "quiet a", "changed", "quiet b", "show a", "show b from a"}));
  // What did not open is no longer kept.
  EXPECT_EQ(userDefaults()->value(ServerWindows::RESTORATION_KEY).toList().size(), 2);
}

// Tabs are kept as tabs of their window, in their order, with the one the
// window showed, each at the folder it showed and its chosen row; they open
// again so.
TEST_F(Registry, TabsComeBackAsTabsOfTheirWindowInTheirOrderWithTheChosenOneInFront) {
  // Tab b joins a and is brought to the front, which activates it, so c joins b. The window then
  // holds [a, b, c] with c chosen, and d has a window of its own.
  run({"open a", "tab b", "tab c", "open d"});
  of("a")->restoreAt = Bytes("/home/a/site");
  of("a")->shows = Bytes("/home");
  of("b")->restoreAt = Bytes("/home/b");
  of("b")->shows = Bytes("/home/b");
  // a's window shows b: the user chose it again.
  of("b")->bringToFront();
  ServerWindows::saveRestoration();
  std::vector<RestorationRecord> records;
  for (const QVariant& bytes : userDefaults()->value(ServerWindows::RESTORATION_KEY).toList())
    records.push_back(decodeRestoration(bytes.toByteArray()).value());
  // The fifth value is shared by the tabs of one window, not counted per tab: a, b and c all have
  // 0. d, alone in its window, has no number and no chosen mark, although its isChosenTab answers
  // true.
  EXPECT_EQ(records,
            (std::vector<RestorationRecord>{{"a", "a", Bytes("/home/a/site"), Bytes("/home"), 0u, false},
                                            {"b", "b", Bytes("/home/b"), Bytes("/home/b"), 0u, true},
                                            {"c", "c", std::nullopt, std::nullopt, 0u, false},
                                            {"d", "d", std::nullopt, std::nullopt, std::nullopt, false}}));

  // The records are copied first because SetUp removes the key; they are put back after it, as if
  // the program had been started again.
  const QVariant kept = userDefaults()->value(ServerWindows::RESTORATION_KEY);
  ServerWindows::resetHooks();
  SetUp();
  userDefaults()->setValue(ServerWindows::RESTORATION_KEY, kept);
  ServerWindows::lookUpConnectionName = [](const std::string& id) -> std::optional<std::string> { return id; };
  log.clear();
  EXPECT_EQ(ServerWindows::restoreSavedWindows(), 4u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(of("a")->startFolder(), Bytes("/home/a/site"));
  EXPECT_EQ(of("b")->startFolder(), Bytes("/home/b"));
  // Being one window is checked by the object: a and c answer with the same one, a and d do not.
  EXPECT_EQ(of("a")->windowObject(), of("c")->windowObject());
  EXPECT_NE(of("a")->windowObject(), of("d")->windowObject());
  // The folder shown is handed over before the change is told and the connection starts; c had
  // none and gets no "again". Joining c to b rather than to a keeps the order [a, b, c]. "front"
  // comes once, for the chosen tab, after the tabs have joined.
  EXPECT_EQ(log, (std::vector<std::string>{"again a at /home", "changed", "quiet a", "again b at /home/b", "changed",
                                           "quiet b", "changed", "quiet c", "changed", "quiet d", "show a",
                                           "tab b into a", "tab c into b", "front b", "show d from a"}));
}

TEST_F(Registry, WindowsClosedByQuittingStayInTheRecordsAndOthersLeaveThem) {
  run({"open a", "open b"});
  of("a")->restoreAt = Bytes("/srv/www");
  ServerWindows::saveRestoration();
  // Reads the user defaults anew at each call, so it shows what is stored at that moment.
  const auto saved = [] {
    std::vector<RestorationRecord> records;
    for (const QVariant& bytes : userDefaults()->value(ServerWindows::RESTORATION_KEY).toList())
      records.push_back(decodeRestoration(bytes.toByteArray()).value());
    return records;
  };
  EXPECT_EQ(saved(), (std::vector<RestorationRecord>{{"a", "a", Bytes("/srv/www")}, {"b", "b", std::nullopt}}));
  // Closing b takes its record away at once, without another call of saveRestoration.
  run({"close b"});
  EXPECT_EQ(saved().size(), 1u);
  // This has to come before the windows close. From here on a closing window leaves the records as
  // they are, so a is still there to be opened at the next launch.
  ServerWindows::keepRestorationForQuit();
  run({"close a"});
  EXPECT_EQ(saved(), (std::vector<RestorationRecord>{{"a", "a", Bytes("/srv/www")}}));
}

}  // namespace
}  // namespace tessaly::app
