// The sidebar's model over hand-made records: its five sections, a reload
// that keeps the items of the same shape and resets another, what each
// place shows, the rows' heights, the folder picker's places, the mark of
// what the window shows, a place opened once per click, and the rail.
#include "models/server/server_sidebar.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/bridge/sync_records.h"

namespace tessaly::app {
namespace {

using S = SidebarSection;

// The window as the sidebar sees it: what it shows, and what it was asked.
class FakeWindow : public SidebarWindow {
 public:
  // Without a value the window has no session, and a reload then leaves the sidebar without
  // sections.
  std::optional<SidebarSource> source;
  bool trash = false;
  std::optional<Bytes> folder;
  // The path of the one selected row, if there is exactly one. Both the mark of an edited file and
  // the offer of an invitation depend on it.
  std::optional<Bytes> single;
  std::optional<Bytes> pending;
  std::optional<Bytes> missing;
  // What the sidebar asked the window to show, in order. The fake moves nowhere when asked, so a
  // test sets `folder`, `single` or `trash` itself to say where the window is.
  std::vector<std::string> asked;
  int focused = 0;
  // One entry for each time the toolbar was told, so a repeated call would show as an extra one.
  std::vector<bool> rails;

  std::optional<SidebarSource> sidebarSource() override { return source; }
  bool trashShown() const override { return trash; }
  std::optional<Bytes> folderForSelection() const override { return folder; }
  std::optional<Bytes> singleSelectedRow() const override { return single; }
  std::optional<Bytes> pendingRevealPath() const override { return pending; }
  std::optional<Bytes> missingPlace() const override { return missing; }
  void navigate(const Bytes& path, bool remember, bool place) override {
    // The suffix needs both flags, so one comparison of the text checks the path and both flags
    // together.
    asked.push_back("navigate " + path + (remember && place ? " remembered place" : ""));
  }
  void showHome(const Bytes& home) override { asked.push_back("home " + home); }
  void showRoot() override { asked.push_back("root"); }
  void showTrash() override { asked.push_back("trash"); }
  void focusFolderOutline() override { ++focused; }
  SidebarInvite sidebarInviteMenu(SidebarSection section) override {
    // The action just notes "bookmark", whatever the section. It captures this window, so an offer
    // must not be used after it.
    return sidebarInviteOffer(section, single, true, [this] { asked.push_back("bookmark"); });
  }
  void applySidebarRailToToolbar(bool rail) override { rails.push_back(rail); }
};

class Sidebar : public ::testing::Test {
 protected:
  // The texts are set first: the expected strings come from the same texts functions as the
  // sidebar's, so both have to read the same language.
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(local.isValid());
    sidebar.server = &window;
    window.source = empty();
  }

  // A session with no records of its own. The home, the root and the trash folder are enough for
  // the three places of the server section.
  static SidebarSource empty() {
    SidebarSource source;
    source.home = "/home/web";
    source.user = "web";
    source.root = "/";
    source.trashFolder = "/home/web/.tessaly-trash";
    return source;
  }
  // The local folder is the fixture's temporary one, which exists, so a point made here is not in
  // the "local folder missing" state unless a test changes `local`.
  SyncPointSummary point(std::string folder, std::string label = {}) const {
    SyncPointSummary point;
    point.id = "p-" + folder;
    point.folder = folder;
    point.name = display_path(name_of(folder));
    point.label = std::move(label);
    point.local = local.path().toStdString();
    return point;
  }
  static EditSummary edit(std::uint64_t id, std::string path) {
    EditSummary edit;
    edit.id = id;
    edit.path = path;
    edit.name = display_path(name_of(path));
    return edit;
  }
  // The section's enum value serves as the index, so SidebarSection has to keep the order of the
  // model's sections. It needs a session, as there are no sections without one, and the reference
  // is good only until a reload that resets the model.
  const SidebarItem& child(SidebarSection section, std::size_t row) {
    return *sidebar.model().sections()[static_cast<std::size_t>(section)]->children[row];
  }
  // Gives the title as the sidebar shows it, not the record's name: a bookmark of the home reads
  // "~". No selection gives no value.
  std::optional<std::string> selectedTitle() {
    const QModelIndexList rows = sidebar.selection().selectedIndexes();
    if (rows.isEmpty()) return std::nullopt;
    return sidebar.placeLook(*sidebar.model().itemAt(rows.front())).title;
  }
  // `pressing` is true just while the selection changes. A test that ties view.leftMouseDown to it
  // can so make the same change look like a mouse press or like a key.
  void select(const SidebarItem& item, bool byMouse) {
    pressing = byMouse;
    sidebar.selection().setCurrentIndex(sidebar.model().indexOf(&item), QItemSelectionModel::ClearAndSelect);
    pressing = false;
  }

  QTemporaryDir local;
  // Declared before the controller, which keeps a plain pointer to it, and so destroyed after it.
  FakeWindow window;
  ServerSidebarController sidebar;
  bool pressing = false;
};

TEST_F(Sidebar, AnEmptySessionShowsFiveHeadersFourInvitationsAndTheServersPlaces) {
  sidebar.reload();
  const auto& sections = sidebar.model().sections();
  ASSERT_EQ(sections.size(), 5u);
  const std::vector<S> order = {S::domains, S::sync, S::bookmarks, S::server, S::edits};
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(sections[i]->is<SidebarItem::Section>());
    EXPECT_EQ(std::get<SidebarItem::Section>(sections[i]->kind).section, order[i]);
    // The server section has places even in an empty session, so it holds no invitation; it is
    // checked on its own below.
    if (order[i] == S::server) continue;
    ASSERT_EQ(sections[i]->children.size(), 1u);
    EXPECT_EQ(std::get<SidebarItem::None>(sections[i]->children[0]->kind).section, order[i]);
  }
  const auto& server = sections[3]->children;
  ASSERT_EQ(server.size(), 3u);
  EXPECT_EQ(std::get<SidebarItem::Home>(server[0]->kind), (SidebarItem::Home{"/home/web", "web"}));
  EXPECT_EQ(std::get<SidebarItem::Root>(server[1]->kind).path, "/");
  EXPECT_EQ(std::get<SidebarItem::Trash>(server[2]->kind).path, "/home/web/.tessaly-trash");
  // Headers and invitations cannot be selected; places can.
  EXPECT_FALSE(sidebar.model().flags(sidebar.model().index(0, 0)) & Qt::ItemIsSelectable);
  EXPECT_FALSE(sidebar.model().flags(sidebar.model().indexOf(sections[0]->children[0].get())) & Qt::ItemIsSelectable);
  EXPECT_TRUE(sidebar.model().flags(sidebar.model().indexOf(server[0].get())) & Qt::ItemIsSelectable);
  // Without a session, nothing at all.
  window.source.reset();
  sidebar.reload();
  // The headers go too, not just the places.
  EXPECT_TRUE(sidebar.model().sections().empty());
}

TEST_F(Sidebar, TheSameShapeKeepsItsItemsAndANewBookmarkResetsAndExpands) {
  int resets = 0;
  int changes = 0;
  int expanded = 0;
  QObject::connect(&sidebar.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&sidebar.model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  sidebar.view.expandAll = [&] { ++expanded; };
  window.source->bookmarks = {{"/srv/www", "www", ""}};
  sidebar.reload();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(expanded, 1);
  // The address is kept to tell an item updated in place from a new one with equal contents. It is
  // good only until the next reset.
  const SidebarItem* before = &child(S::bookmarks, 0);
  window.folder = "/srv/www";
  sidebar.reload();
  // Nobody called markPlaceForPath(): the reload marks the place itself. The title is the whole
  // path, as the bookmark has no label and lies outside the home.
  ASSERT_EQ(selectedTitle(), "/srv/www");

  // A label and a trash read: the same rows, their contents new.
  window.source->bookmarks[0].label = "Site";
  window.source->trash = TrashSummary{};
  sidebar.reload();
  EXPECT_EQ(resets, 1);
  // The view hears of new contents through dataChanged; without it the old label would stay on
  // screen until something else repainted the row.
  EXPECT_GT(changes, 0);
  EXPECT_EQ(&child(S::bookmarks, 0), before);
  EXPECT_EQ(std::get<SidebarItem::Bookmark>(before->kind).bookmark.label, "Site");
  EXPECT_EQ(selectedTitle(), "Site");

  // A second bookmark: new items, every section open again.
  window.source->bookmarks.push_back({"/var/log", "log", ""});
  sidebar.reload();
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(expanded, 2);
  // The reset dropped the old indexes and the selection with them, so the reload has to mark the
  // bookmark again among the new items.
  EXPECT_EQ(selectedTitle(), "Site");
}

TEST_F(Sidebar, EachPlaceShowsItsLook) {
  const std::optional<Bytes> home = Bytes("/home/web");
  const std::string sep = texts::serverVoiceSeparator();
  // The label rule: the label as title and badge, the path below.
  const PlaceLook plain = placeLook(SidebarItem::Bookmark{{"/home/web/site", "site", ""}, 0}, home);
  // The title shortens the home /home/web to "~", while the tip keeps the full path.
  EXPECT_EQ(plain.title, "~/site");
  EXPECT_EQ(plain.badge, std::nullopt);
  EXPECT_EQ(plain.tip, "/home/web/site");
  EXPECT_EQ(plain.symbol, "star");
  const PlaceLook labelled = placeLook(SidebarItem::Bookmark{{"/srv/www", "www", "Live"}, 0}, home);
  EXPECT_EQ(labelled.title, "Live");
  EXPECT_EQ(labelled.badge, "Live");
  // This path is outside the home, so it is not shortened. The voice joins the title and this
  // detail.
  EXPECT_EQ(labelled.detail, "/srv/www");
  EXPECT_EQ(labelled.voice, "Live" + sep + "/srv/www");
  // Without a session, names and no tips.
  const PlaceLook away = placeLook(SidebarItem::Bookmark{{"/srv/www", "www", ""}, 0}, std::nullopt);
  // Without a home there is nothing to shorten the path against, so the title falls back to the
  // bookmark's name.
  EXPECT_EQ(away.title, "www");
  EXPECT_EQ(away.tip, std::nullopt);

  const PlaceLook house = placeLook(SidebarItem::Home{"/home/web", "web"}, home);
  EXPECT_EQ(house.title, texts::serverSidebarHomeTitle());
  EXPECT_EQ(house.voice, texts::serverSidebarHome("web"));
  EXPECT_EQ(house.symbol, "house");

  // A point whose folder here is there reads its state; one whose folder is
  // gone warns.
  SyncPointSummary fine = point("/home/web/site", "Blog");
  fine.pending = 3;
  const PlaceLook synced = placeLook(SidebarItem::Sync{fine}, home);
  EXPECT_EQ(synced.badge, "Blog");
  EXPECT_EQ(synced.detail, "~/site");
  // Three lines: the server's path, the linked local folder and the state. The detail has just the
  // path, so the pending files are read from the tip and the voice.
  EXPECT_EQ(synced.tip, "/home/web/site\n" + texts::syncLinked(fine.local) + "\n" + texts::syncStatePending(3));
  EXPECT_FALSE(synced.warning);
  EXPECT_EQ(synced.voice, "Blog" + sep + "~/site" + sep + texts::syncStatePending(3));
  SyncPointSummary lost = point("/srv/shop");
  // Nothing was made at this path, so the check of the disk finds no folder. The state's text then
  // takes the detail line in place of the path.
  lost.local = local.path().toStdString() + "/gone";
  const PlaceLook warned = placeLook(SidebarItem::Sync{lost}, home);
  EXPECT_EQ(warned.title, "/srv/shop");
  EXPECT_EQ(warned.detail, texts::syncStateLocalMissing());
  EXPECT_EQ(warned.state, "exclamationmark.triangle.fill");
  EXPECT_TRUE(warned.warning);

  // The trash: nothing before it was read, empty, or its size.
  EXPECT_EQ(placeLook(SidebarItem::Trash{"/t", std::nullopt}, home).detail, std::nullopt);
  EXPECT_EQ(placeLook(SidebarItem::Trash{"/t", TrashSummary{}}, home).detail, texts::serverSidebarTrashEmpty());
  TrashSummary full;
  full.lots.resize(1);
  // A trash that was read and is not empty shows its size through formatBytes, in the detail and
  // in the voice.
  full.bytes = 2'500'000;
  const PlaceLook trash = placeLook(SidebarItem::Trash{"/t", full}, home);
  EXPECT_EQ(trash.detail, formatBytes(2'500'000));
  EXPECT_EQ(trash.voice, texts::serverSidebarTrash() + sep + formatBytes(2'500'000));

  const PlaceLook none = placeLook(SidebarItem::None{S::bookmarks}, home);
  EXPECT_EQ(none.title, texts::serverSidebarBookmarksNone());
  EXPECT_TRUE(none.dimmed);
}

TEST_F(Sidebar, AnEditedFileShowsItsStatusASavedAsWarningAndAFailuresText) {
  using Plain = EditSummary::State::Plain;
  // One state and what the row should show for it; a `symbol` without a value means no mark beside
  // the row.
  struct Row {
    const char* name;
    EditSummary::State state;
    std::vector<std::string> savedAs;
    std::string detail;
    std::optional<std::string> symbol;
    bool warning;
  };
  const std::string warn = "exclamationmark.triangle.fill";
  for (const Row& row : std::vector<Row>{
           {"opening", {Plain::opening}, {}, texts::serverSidebarEditOpening(), std::nullopt, false},
           {"watching", {Plain::watching}, {}, texts::serverSidebarEditWatching(), std::nullopt, false},
           {"sending", {Plain::sending}, {}, texts::serverSidebarEditSending(), "arrow.up.circle", false},
           {"waiting", {Plain::waitingForConnection}, {}, texts::serverSidebarEditWaiting(), "wifi.exclamationmark", false},
           {"conflict", {Plain::conflict}, {}, texts::serverSidebarEditConflict(), warn, true},
           {"gone", {Plain::serverGone}, {}, texts::serverSidebarEditGone(), warn, true},
           {"emptied", {Plain::emptied}, {}, texts::serverSidebarEditEmptied(), warn, true},
           {"byte order mark", {Plain::byteOrderMark}, {}, texts::serverSidebarEditByteOrderMark(), warn, true},
           {"sending, saved as", {Plain::sending}, {"b.txt", "a.txt"}, texts::serverSidebarEditSavedAs("b.txt"), warn, true},
           {"conflict, saved as", {Plain::conflict}, {"b.txt"}, texts::serverSidebarEditConflict(), warn, true},
       }) {
    EditSummary file = edit(1, "/srv/www/index.html");
    file.state = row.state;
    // A name in savedAs outranks `sending` and brings a warning, but it does not outrank
    // `conflict`. Of several names the first is shown: {"b.txt", "a.txt"} reads as b.txt.
    file.savedAs = row.savedAs;
    const PlaceLook look = placeLook(SidebarItem::Edit{file}, Bytes("/home/web"));
    EXPECT_EQ(look.title, "index.html") << row.name;
    EXPECT_EQ(look.symbol, "square.and.pencil") << row.name;
    EXPECT_EQ(look.detail, row.detail) << row.name;
    EXPECT_EQ(look.state, row.symbol) << row.name;
    EXPECT_EQ(look.warning, row.warning) << row.name;
    EXPECT_EQ(look.voice, "index.html" + texts::serverVoiceSeparator() + row.detail) << row.name;
    // The saved-as warning explains itself in the tip, where the other rows have the file's path.
    // The conflict row with a saved name keeps the path, since its detail is the conflict's.
    if (row.detail != texts::serverSidebarEditSavedAs("b.txt")) {
      EXPECT_EQ(look.tip, "/srv/www/index.html") << row.name;
    } else {
      EXPECT_EQ(look.tip, texts::serverSidebarEditSavedAsHelp("b.txt", "index.html")) << row.name;
    }
  }
  EditSummary failed = edit(2, "/srv/www/a.css");
  failed.state = {EditSummary::State::Failed{ServerProblem{"some.problem", {}}}};
  const PlaceLook look = placeLook(SidebarItem::Edit{failed}, Bytes("/home/web"));
  // The row says just that it failed; the problem's own text is in the tip.
  EXPECT_EQ(look.detail, texts::serverSidebarEditFailed());
  EXPECT_EQ(look.tip, (ServerProblem{"some.problem", {}}.text()));
  EditSummary sent = edit(3, "/srv/www/b.css");
  sent.state = {EditSummary::State::Sent{1'700'000'000}};
  EXPECT_EQ(placeLook(SidebarItem::Edit{sent}, Bytes("/home/web")).detail,
            texts::serverSidebarEditSent(relativeDateTime(std::chrono::system_clock::time_point(
                std::chrono::seconds(1'700'000'000)))));
}

TEST_F(Sidebar, TwoLinePlacesAreHigherAndInvitationsFitTheirText) {
  window.source->bookmarks = {{"/a", "a", ""}, {"/b", "b", "B"}};
  window.source->syncPoints = {point("/c")};
  sidebar.reload();
  // Measures every text as 0 high. The rows checked with it are not invitations, so their heights
  // must come from their lines alone.
  const auto none = [](const std::string&) { return 0.0; };
  EXPECT_EQ(sidebar.rowHeight(&child(S::bookmarks, 0), 24, none), 24);
  // The label adds a second line of 14 for the path: 24 + 14 = 38. The unlabelled bookmark above
  // stays at 24.
  EXPECT_EQ(sidebar.rowHeight(&child(S::bookmarks, 1), 24, none), 24 + 14);
  EXPECT_EQ(sidebar.rowHeight(&child(S::sync, 0), 24, none), 24 + 14);
  EXPECT_EQ(sidebar.rowHeight(&child(S::server, 0), 24, none), 24);
  // The trash is given its second line although its summary has not been read here and its detail
  // is still without a value.
  EXPECT_EQ(sidebar.rowHeight(&child(S::server, 2), 24, none), 24 + 14);
  EXPECT_EQ(sidebar.rowHeight(sidebar.model().sections()[0].get(), 24, none), 24);
  // A null item gets the plain row height.
  EXPECT_EQ(sidebar.rowHeight(nullptr, 24, none), 24);
  // An invitation: its text's height and 6, never below the row's.
  const SidebarItem& invite = child(S::domains, 0);
  // 40.2 + 6 = 46.2, rounded up to 47, so the last line of the text is not cut.
  EXPECT_EQ(sidebar.rowHeight(&invite, 24, [](const std::string&) { return 40.2; }), 47);
  // 12 + 6 = 18 is below the row's 24, so 24 stands.
  EXPECT_EQ(sidebar.rowHeight(&invite, 24, [](const std::string&) { return 12.0; }), 24);
  EXPECT_EQ(inviteTextWidth(200, 1, 8), 200 - 8 - 28);
  // 20 - 8 - 28 would be -16; the width stops at 1, so that a text is never measured against zero
  // or a negative width.
  EXPECT_EQ(inviteTextWidth(20, 1, 8), 1);
}

TEST_F(Sidebar, ThePickersPlacesStartWithTheServerAndHoldNoTrashNorEdits) {
  window.source->bookmarks = {{"/srv/www", "www", "Live"}};
  window.source->edits = {edit(1, "/srv/www/index.html")};
  sidebar.reload();
  const std::vector<PickerSection> sections = sidebar.allPlaces(24);
  // The empty sections drop out with their invitations, and the edits are left out although there
  // is one. What remains is the server, put first here though it is fourth in the sidebar, and the
  // bookmarks.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].title, texts::serverSidebarServer());
  // The home and the root, without the trash.
  ASSERT_EQ(sections[0].places.size(), 2u);
  EXPECT_EQ(sections[0].places[0].path, "/home/web");
  EXPECT_EQ(sections[0].places[1].path, "/");
  EXPECT_EQ(sections[0].places[1].height, 24);
  EXPECT_EQ(sections[1].title, texts::serverSidebarBookmarks());
  ASSERT_EQ(sections[1].places.size(), 1u);
  EXPECT_EQ(sections[1].places[0].title, "Live");
  EXPECT_EQ(sections[1].places[0].height, 24 + 14);
}

TEST_F(Sidebar, TheMarkFollowsWhatTheWindowShows) {
  // The bookmark has the path of the home, so two places match the same folder and the mark has to
  // choose.
  window.source->bookmarks = {{"/home/web", "web", ""}};
  window.source->edits = {edit(7, "/srv/www/index.html")};
  sidebar.reload();
  // The home shown by other means: the bookmark comes first.
  window.folder = "/home/web";
  sidebar.markPlaceForPath();
  // "~" is the bookmark's title; the home place has a title of its own, so the text tells which of
  // the two was marked.
  EXPECT_EQ(selectedTitle(), "~");
  // The home chosen from the sidebar stays the home.
  sidebar.openPlace(&child(S::server, 0));
  // The controller remembers the place that was opened, and that one wins over the bookmark while
  // the folder shown is still its own.
  sidebar.markPlaceForPath();
  EXPECT_EQ(selectedTitle(), texts::serverSidebarHomeTitle());
  // A search: nothing.
  window.folder.reset();
  sidebar.markPlaceForPath();
  EXPECT_EQ(selectedTitle(), std::nullopt);
  // An edited file only while it is the one selected row.
  sidebar.openPlace(&child(S::edits, 0));
  // The window would now show the file's folder with the file selected. No place has /srv/www as
  // its path, so a mark can come only from the edited file.
  window.folder = "/srv/www";
  window.single = "/srv/www/index.html";
  sidebar.markPlaceForPath();
  EXPECT_EQ(selectedTitle(), "index.html");
  window.single = "/srv/www/other.html";
  sidebar.markPlaceForPath();
  // The folder is unchanged; another selected row is enough to take the mark away.
  EXPECT_EQ(selectedTitle(), std::nullopt);
  // The trash view selects the trash.
  window.trash = true;
  sidebar.markPlaceForPath();
  // `folder` and `single` still hold the values from before, so the trash view has to win over
  // them.
  EXPECT_EQ(selectedTitle(), texts::serverSidebarTrash());
  // None of the sidebar's own marks opened a place.
  EXPECT_EQ(window.asked, (std::vector<std::string>{"home /home/web", "navigate /srv/www/index.html remembered place"}));
}

TEST_F(Sidebar, AMouseDownOpensOnceAndAClickOnTheSelectedPlaceShowsItAgain) {
  window.source->bookmarks = {{"/srv/www", "www", ""}};
  sidebar.reload();
  // This is how the controller learns whether a selection change comes from a mouse press or from
  // a key.
  sidebar.view.leftMouseDown = [this] { return pressing; };
  const SidebarItem& mark = child(S::bookmarks, 0);
  // The order of a real click: the press, the selection change while the button is down, then the
  // click.
  sidebar.mouseWentDown();
  select(mark, true);
  sidebar.clicked(&mark);
  // The selection change and the click both reach the controller, yet the place must open once.
  EXPECT_EQ(window.asked, std::vector<std::string>{"navigate /srv/www remembered place"});
  EXPECT_EQ(window.focused, 1);
  // Again on the selected row: shown again.
  sidebar.mouseWentDown();
  sidebar.clicked(&mark);
  // This time the selection did not change, so the click alone has to open the place.
  EXPECT_EQ(window.asked.size(), 2u);
  // A key that moves the selection opens the place it lands on.
  select(child(S::server, 1), false);
  // No press and no click came with this change, so the selection change itself opened the root.
  EXPECT_EQ(window.asked.back(), "root");
  // The trash opens but leaves the keyboard where it is.
  const int focused = window.focused;
  sidebar.mouseWentDown();
  select(child(S::server, 2), true);
  sidebar.clicked(&child(S::server, 2));
  EXPECT_EQ(window.asked.back(), "trash");
  EXPECT_EQ(window.focused, focused);
  // An invitation row shows its offer.
  std::optional<SidebarInvite> shown;
  // Keeps the latest offer, so that the test can read it and run its action.
  sidebar.view.showInvitation = [&](const SidebarItem&, SidebarInvite offer) { shown = std::move(offer); };
  sidebar.clicked(&child(S::domains, 0));
  ASSERT_TRUE(shown);
  // With no single row selected there is nothing to offer, so the note asks for a choice.
  EXPECT_EQ(shown->note, texts::serverSidebarInviteChoose());
  window.single = "/srv/www/docs";
  sidebar.clicked(&child(S::domains, 0));
  // The button names the last part of the selected row's path: /srv/www/docs gives "docs".
  EXPECT_EQ(shown->button, texts::serverSidebarInviteDomain("docs"));
  shown->action();
  EXPECT_EQ(window.asked.back(), "bookmark");
}

TEST_F(Sidebar, Below120TheRailShowsWithCountsWarningsAndTheCurrentSection) {
  SyncPointSummary lost = point("/srv/shop");
  // A missing server folder needs attention, which the rail has to show as a warning on the sync
  // section.
  lost.serverMissing = true;
  window.source->syncPoints = {lost};
  window.source->bookmarks = {{"/srv/www", "www", ""}, {"/var/log", "log", ""}};
  window.folder = "/srv/www";
  std::vector<std::vector<RailEntry>> fed;
  std::vector<bool> faces;
  // Set before the reload and the first layout, so that the lists hold every call.
  sidebar.view.setRailEntries = [&](const std::vector<RailEntry>& entries) { fed.push_back(entries); };
  sidebar.view.showFace = [&](bool rail) { faces.push_back(rail); };
  sidebar.reload();
  sidebar.laidOut(120, 120);
  // The limit itself still shows the full sidebar; the rail starts at 119.
  EXPECT_EQ(sidebar.railShown(), false);
  // While the full sidebar is shown, the rail gets no entries.
  EXPECT_TRUE(fed.empty());
  sidebar.laidOut(119, 119);
  EXPECT_EQ(sidebar.railShown(), true);
  // The first layout reports its face too, even though it is the full one, and the toolbar hears
  // the same two values.
  EXPECT_EQ(faces, (std::vector<bool>{false, true}));
  EXPECT_EQ(window.rails, (std::vector<bool>{false, true}));
  ASSERT_FALSE(fed.empty());
  const std::vector<RailEntry>& entries = fed.back();
  ASSERT_EQ(entries.size(), 5u);
  // An empty section counts 0, as its invitation is not a place. The server section below has no
  // count at all.
  EXPECT_EQ(entries[0], (RailEntry{S::domains, texts::serverSidebarDomains() + "\n" + texts::serverSidebarDomainsHelp(),
                                   0, false, false}));
  EXPECT_EQ(entries[1].count, 1);
  EXPECT_TRUE(entries[1].warning);
  EXPECT_EQ(entries[2].count, 2);
  // The window shows /srv/www, which is a bookmark, so that section is the current one and the
  // server's is not.
  EXPECT_TRUE(entries[2].current);
  EXPECT_EQ(entries[3].count, std::nullopt);
  EXPECT_FALSE(entries[3].current);
  // The same width again tells nobody.
  sidebar.laidOut(100, 100);
  // 100 is another width but the same face as 119, so the toolbar is not told again.
  EXPECT_EQ(window.rails.size(), 2u);

  // A section's places for its popup; an empty one holds its dimmed line.
  std::optional<int> chosen;
  const auto marks = sidebar.railPlaces(S::bookmarks, 24, &chosen);
  ASSERT_EQ(marks.size(), 2u);
  // The index of the marked place within its section: /srv/www is the first bookmark.
  EXPECT_EQ(chosen, 0);
  const auto domains = sidebar.railPlaces(S::domains, 24, &chosen);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_FALSE(domains[0].enabled);
  EXPECT_TRUE(domains[0].look.dimmed);
  EXPECT_EQ(domains[0].look.title, texts::serverSidebarDomainsNone());
  // Reset by the call: otherwise the 0 left by the bookmarks would mark the dimmed line as chosen.
  EXPECT_EQ(chosen, std::nullopt);
  // The chosen index can be left out by passing null.
  EXPECT_EQ(sidebar.railPlaces(S::sync, 24, nullptr)[0].height, 24 + 14);
  sidebar.chooseRailPlace(S::bookmarks, 1);
  EXPECT_EQ(window.asked.back(), "navigate /var/log remembered place");
  EXPECT_EQ(window.focused, 1);
  sidebar.chooseRailPlace(S::bookmarks, 2);
  // There are two bookmarks, so index 2 is past the end and opens nothing. The count of 1 also
  // shows that the reload and the layouts opened no place.
  EXPECT_EQ(window.asked.size(), 1u);
}

TEST(SyncState, TheFirstCaseThatAppliesWins) {
  // This test does not use the fixture, so it sets the texts itself.
  setCurrentTexts(Texts::forLanguage("en"));
  QTemporaryDir here;
  ASSERT_TRUE(here.isValid());
  const std::string folder = here.path().toStdString();
  // Something that exists at the local path but is not a folder has to count as missing.
  const std::string file = folder + "/file";
  {
    QFile made(QString::fromStdString(file));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  }
  // Starts from a point whose local folder exists and changes just what the row names, so that the
  // difference alone explains the state.
  auto with = [&](auto change) {
    SyncPointSummary point;
    point.local = folder;
    change(point);
    return point;
  };
  const std::int64_t day = 1'700'000'000;
  const std::string date = relativeDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(day)));
  struct Row {
    const char* name;
    SyncPointSummary point;
    std::string text;
    bool attention;
  };
  // The rows run from the strongest case to the weakest. A missing local folder hides a missing
  // server folder, and removals come before files to send: 5 removals with 2 files give one text
  // with both numbers. A single removal is named instead of counted. With nothing pending the last
  // run decides, and without one the state is "never".
  for (const Row& row : std::vector<Row>{
           {"a file, not a folder", with([&](auto& p) { p.local = file; }), texts::syncStateLocalMissing(), true},
           {"both folders gone", with([&](auto& p) { p.local = folder + "/gone"; p.serverMissing = true; }),
            texts::syncStateLocalMissing(), true},
           {"server folder gone", with([](auto& p) { p.serverMissing = true; }), texts::syncStateServerMissing(), true},
           {"one removal", with([](auto& p) { p.pendingDeletion = "a.txt"; p.pendingDeletions = 1; }),
            texts::syncStateDeletingOne("a.txt"), true},
           {"one removal, files to send",
            with([](auto& p) { p.pendingDeletion = "a.txt"; p.pendingDeletions = 1; p.pending = 4; }),
            texts::syncStatePendingDeletingOne("a.txt", 4), true},
           {"removals", with([](auto& p) { p.pendingDeletions = 5; }), texts::syncStateDeletingMany(5), true},
           {"removals, files to send", with([](auto& p) { p.pendingDeletions = 5; p.pending = 2; }),
            texts::syncStatePendingDeletingMany(5, 2), true},
           {"files to send", with([](auto& p) { p.pending = 2; }), texts::syncStatePending(2), false},
           {"sent, no result", with([&](auto& p) { p.lastRun = day; }), texts::syncStateSent(date), false},
           {"partly sent", with([&](auto& p) { p.lastRun = day; p.lastResult = SyncDone{1, 0, 0, false}; }),
            texts::syncStateIncomplete(date), false},
           {"never", with([](auto&) {}), texts::syncStateNever(), false},
       }) {
    EXPECT_EQ(syncStateText(row.point), row.text) << row.name;
    // Missing folders and waiting removals need attention. Files to send do not, nor does a run
    // that was sent in part.
    EXPECT_EQ(row.point.needsAttention(), row.attention) << row.name;
  }
}

}  // namespace
}  // namespace tessaly::app
