// The folder picker with no display, over a scripted server's folders: the
// start folder revealed level by level as the listings arrive (or its
// deepest folder still there), doorbells read in one pass, going to a typed
// path, new folders shown at once and then in their listed place, accepting,
// the places, read-only windows, and the keys; and the go-to sheet's model.
#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "models/folders/folder_picker.h"
#include "models/folders/server_format.h"
#include "models/folders/go_to_folder.h"
#include "tests/common/wait.h"
#include "tests/folders/scripted_folders.h"

namespace tessaly::app {
namespace {

using testing::ScriptedBrowser;
using testing::ScriptedEntry;
using testing::ScriptedOperations;

// This is both the server's home folder and the default root of the outline, so a test that passes
// no root gets an outline that cannot show `/etc` without changing its root.
const Bytes HOME = "/home/u";

// The picker's dialog as far as the controller sees it.
class RecordingView : public FolderPickerView {
 public:
  // Paths are recorded rather than nodes, because a change of root can drop the nodes while the
  // record is still to be compared.
  void expandNode(const PickerNode& node) override { expanded.push_back(node.path); }
  void collapseNode(const PickerNode& node) override { collapsed.push_back(node.path); }
  void selectNode(const PickerNode& node) override { shownSelected = node.path; }
  void focusOutline() override { ++focus; }
  void refresh() override { ++refreshes; }
  // A sheet and an alert count alike here, so one answer covers both things that can lie over the
  // picker.
  bool presenting() const override { return sheetShown || alert.has_value(); }
  void presentGoTo(std::shared_ptr<GoToFolderModel> sheet) override {
    goTo = std::move(sheet);
    sheetShown = true;
  }
  // `goTo` is kept on purpose: the tests read `busy()` and `problem()` from the model after its
  // sheet has closed.
  void dismissPresented() override {
    sheetShown = false;
    alert.reset();
  }
  // One alert is remembered at a time, so a test answers it before it causes the next one.
  void askAlert(const AlertSpec& spec, std::function<void(const AlertOutcome&)> reply) override {
    alert = spec;
    answer = std::move(reply);
  }
  // The alert ends with its button chosen and its field holding `name`.
  void answerAlert(int button, const std::string& name) {
    // The alert goes first, so that `presenting()` is already false while the reply runs. An alert
    // must have been asked before, since calling an empty `std::function` throws.
    alert.reset();
    // The reply is moved out before it is called, so a reply that asks another alert can store a
    // new `answer` without destroying the function that is running.
    auto reply = std::move(answer);
    reply({button, false, {name}});
  }

  std::vector<Bytes> expanded;
  std::vector<Bytes> collapsed;
  std::optional<Bytes> shownSelected;
  int focus = 0;
  int refreshes = 0;
  std::shared_ptr<GoToFolderModel> goTo;
  bool sheetShown = false;
  std::optional<AlertSpec> alert;
  std::function<void(const AlertOutcome&)> answer;
};

// Fixture for the picker's tests: one scripted tree serves both the listings and the operations,
// and nothing arrives by itself. A test opens a picker, calls `appeared()`, then delivers each
// listing with `list()`.
class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected texts are fetched from `texts::` in the tests, so both text sources are set to one
    // language before a picker is built.
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    // `ghost` is named in the home's listing but has no entry of its own, which makes it a folder
    // deleted after its parent was listed. `site` is a link with an entry, so it can be opened
    // like a folder.
    browser->tree = {
        {"/", {{"home"}, {"etc"}}},
        {"/home", {{"u"}}},
        {"/etc", {{"hosts", FolderRowKind::file}}},
        {HOME,
         {{"a"},
          {"notes.txt", FolderRowKind::file},
          {"to-notes", FolderRowKind::linkToFile},
          {"broken", FolderRowKind::brokenLink},
          {"site", FolderRowKind::linkToFolder},
          {"ghost"}}},
        {HOME + "/a", {{"b"}}},
        {HOME + "/a/b", {{"c"}, {"readme", FolderRowKind::file}}},
        {HOME + "/a/b/c", {}},
        {HOME + "/site", {}},
    };
  }
  void TearDown() override {
    // The picker holds a pointer to `view`, a plain member of this fixture. Should another shared
    // owner keep the picker alive longer, it must not reach a destroyed view. The check covers a
    // test that opened no picker.
    if (picker) picker->setView(nullptr);
  }

  // Builds the picker and connects it, but leaves `appeared()` to the caller. A second call in one
  // test replaces the picker, while the scripted server and the view's records carry on.
  FolderPickerController& open(Bytes start, Bytes root = HOME, bool readOnly = false,
                               std::vector<PickerSection> sections = {}) {
    PickerServer server;
    server.browser = browser;
    server.operations = operations;
    server.home = HOME;
    server.readOnly = readOnly;
    // Paths resolve to themselves, so a link such as `site` keeps its own path and expected paths
    // can be written as they appear in the tree.
    server.realPath = [](BytesView path) { return Bytes(path); };
    // The suffix is fixed, which lets a test tell that the name in the alert's field came through
    // this call and not straight from the default name.
    server.suggestName = [](BytesView, const std::string& base, bool) { return base + " 2"; };
    server.completePath = [this](std::string text, Bytes current,
                                 std::function<void(std::vector<std::string>)> done) {
      // The request is recorded with the folder it starts from, then answered at once with no
      // completions, so the typed text stays as it was.
      completions.emplace_back(text, current);
      done({});
    };
    picker = std::make_shared<FolderPickerController>("Restore “x”", "Restore", std::move(start),
                                                      std::move(root), server, sections);
    picker->setView(&view);
    // Stands for whoever opened the picker. `acceptAnswer` is read at the moment of the call, so a
    // test can change it between two accepts: no value means the folder was taken, a text is the
    // reason it was not.
    picker->accept = [this](Bytes folder, std::function<void(std::optional<std::string>)> done) {
      accepted.push_back(folder);
      done(acceptAnswer);
    };
    return *picker;
  }
  // The folder's listing ends as the scripted server holds it; its
  // doorbell rings and its flush runs.
  void list(const Bytes& path) {
    std::optional<std::uint64_t> view = browser->list(path);
    // A failed ASSERT returns from this helper alone and the calling test runs on, so the message
    // names the path to explain the failures that follow.
    ASSERT_TRUE(view) << "the picker holds no listing of " << path;
    picker->listingRang(*view);
    // The doorbell only queues the reading of the rows. Without this drain the caller would still
    // see the outline as it was before the listing.
    testing::drain();
  }
  static std::vector<std::string> titles(const PickerNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) out.push_back(child->title);
    return out;
  }
  const PickerNode* find(const Bytes& path) const {
    // Walks the loaded nodes with an explicit stack, starting at the root. A folder whose parent
    // has not been listed is not found, and the result points into the live tree, so a change of
    // root can leave it dangling.
    std::vector<const PickerNode*> todo{&picker->root()};
    while (!todo.empty()) {
      const PickerNode* node = todo.back();
      todo.pop_back();
      if (node->path == path) return node;
      for (const auto& child : node->children) todo.push_back(child.get());
    }
    return nullptr;
  }
  std::optional<Bytes> selectedPath() const {
    if (!picker->selected()) return std::nullopt;
    return picker->selected()->path;
  }
  bool hasChildren(const Bytes& path) {
    // `find` is dereferenced unchecked: the path must already be in the outline.
    return picker->tree().hasChildren(picker->tree().indexOf(*find(path)));
  }
  // Expects the key to be taken. A test of a refused key calls `keyPressed` itself.
  void pressCtrlShift(int key) { EXPECT_TRUE(picker->keyPressed(key, Qt::ControlModifier | Qt::ShiftModifier)); }

  // Declared before `operations`, which is built from it: members are initialised in this order,
  // and both must work on the same tree.
  std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>(HOME);
  std::shared_ptr<ScriptedOperations> operations = std::make_shared<ScriptedOperations>(browser);
  RecordingView view;
  std::shared_ptr<FolderPickerController> picker;
  std::vector<std::pair<std::string, Bytes>> completions;
  std::vector<Bytes> accepted;
  std::optional<std::string> acceptAnswer;
};

TEST_F(Picker, TheOutlineHasOneTopRowTitledForItsFolderAndShowsOnlyFolders) {
  open(HOME).appeared();
  EXPECT_EQ(picker->tree().rowCount(), 1);
  EXPECT_EQ(picker->root().title, texts::serverSidebarHomeTitle());
  EXPECT_EQ(picker->root().look, PickerNode::Look::home);
  // Never listed: it may hold folders.
  EXPECT_TRUE(hasChildren(HOME));
  list(HOME);
  // Files, links to files and broken links never show; a link to a folder
  // does, and so does a folder that is gone by now.
  EXPECT_EQ(titles(picker->root()), (std::vector<std::string>{"a", "site", "ghost"}));
  EXPECT_TRUE(hasChildren(HOME + "/site"));
  // `find` returns const nodes, while the picker's handlers take the node they may change. The
  // `list` that follows also proves that expanding started a listing, since it fails when none is
  // held.
  picker->nodeExpanded(const_cast<PickerNode&>(*find(HOME + "/site")));
  list(HOME + "/site");
  // Once listed and found empty, the folder is known to hold no folders, unlike a moment ago when
  // that was still open.
  EXPECT_FALSE(hasChildren(HOME + "/site"));

  open("/", "/").appeared();
  EXPECT_EQ(picker->root().title, texts::serverSidebarRoot());
  EXPECT_EQ(picker->root().look, PickerNode::Look::root);
}

// One start folder and the listings that lead to it. `chosen` is the folder that must end up
// selected, which differs from `start` when the way down breaks off.
struct RevealCase {
  std::string name;
  // Makes a failing case print its name instead of a dump of its bytes.
  friend void PrintTo(const RevealCase& c, std::ostream* out) { *out << c.name; }
  Bytes start;
  std::vector<Bytes> listings;  // in the order they arrive
  Bytes chosen;
};

class Revealing : public Picker, public ::testing::WithParamInterface<RevealCase> {};

// The start is followed down as each listing arrives; until the last one,
// nothing is chosen.
TEST_P(Revealing, TheStartIsReachedLevelByLevelOrItsDeepestFolderStillThere) {
  const RevealCase& c = GetParam();
  open(c.start).appeared();
  // The checks come before each delivery, so they see the state in which the next level is still
  // missing. With no listings the loop is skipped, and the choice must have been made by
  // `appeared()` alone.
  for (const Bytes& folder : c.listings) {
    EXPECT_TRUE(picker->revealing().has_value()) << "before " << folder;
    EXPECT_FALSE(picker->selected());
    list(folder);
  }
  EXPECT_FALSE(picker->revealing().has_value());
  EXPECT_EQ(selectedPath(), c.chosen);
  EXPECT_EQ(view.shownSelected, c.chosen);
  EXPECT_EQ(picker->pathText(), display_path(c.chosen));
  // Only the folders on the way were listed.
  EXPECT_EQ(browser->heldCount(), std::max<std::size_t>(1, c.listings.size()));
}

// In GoneBelowAFolder, the listing of `a` names `b` but not `gone`, so the way ends at `a`. The
// ghost differs: its parent still names it, so it is reached and stays chosen though its own
// listing fails. `/etc` does not lie under the home, so the root is chosen without waiting for a
// listing.
INSTANTIATE_TEST_SUITE_P(
    Picker, Revealing,
    ::testing::Values(RevealCase{"ThreeLevelsDown", HOME + "/a/b/c", {HOME, HOME + "/a", HOME + "/a/b"}, HOME + "/a/b/c"},
                      RevealCase{"GoneBelowAFolder", HOME + "/a/gone/deeper", {HOME, HOME + "/a"}, HOME + "/a"},
                      RevealCase{"AFolderWhoseListingIsGone", HOME + "/ghost/x", {HOME, HOME + "/ghost"}, HOME + "/ghost"},
                      RevealCase{"TheRootItself", HOME, {}, HOME},
                      RevealCase{"OutsideTheRoot", "/etc", {}, HOME}),
    [](const auto& info) { return info.param.name; });

TEST_F(Picker, DoorbellsOfViewsItDoesNotHoldChangeNothingAndManyGiveOneFlush) {
  open(HOME).appeared();
  const std::shared_ptr<testing::ScriptedListing> listing = browser->held(HOME);
  ASSERT_TRUE(listing);
  const int before = listing->takes;
  // An id that belongs to no listing held here. The ring must neither read the held listing nor
  // add rows.
  picker->listingRang(listing->id() + 1000);
  testing::drain();
  EXPECT_EQ(listing->takes, before);
  EXPECT_TRUE(picker->root().children.empty());

  browser->list(HOME);
  // The five rings come before the queue runs, so they must share one flush: `takes` rises by 1,
  // not by 5.
  for (int i = 0; i < 5; ++i) picker->listingRang(listing->id());
  testing::drain();
  EXPECT_EQ(listing->takes, before + 1);
  EXPECT_EQ(titles(picker->root()), (std::vector<std::string>{"a", "site", "ghost"}));
}

TEST_F(Picker, ARootChangeLetsGoOfEveryListing) {
  open(HOME + "/a/b/c").appeared();
  list(HOME);
  list(HOME + "/a");
  // Two listings have arrived, and the third is that of `a/b`, requested on the way to `c` and
  // still open. The root change must therefore drop an unfinished listing as well as finished
  // ones.
  EXPECT_EQ(browser->heldCount(), 3u);
  picker->revealFolder("/etc");
  EXPECT_EQ(picker->root().path, "/");
  // The count is checked from the server's side and then from the picker's, so neither may keep a
  // listing the other has let go of.
  EXPECT_EQ(browser->heldCount(), 1u);
  EXPECT_EQ(picker->listingsHeld(), 1u);
}

TEST_F(Picker, APathPastAFolderThatCannotBeListedIsRevealedFromItsOwnFolder) {
  // As the folder of homes often is: its users pass through it, nobody
  // lists it.
  browser->unreadable.insert("/home");
  open(HOME).appeared();
  list(HOME);
  // `/etc` lies outside the home, so this moves the root up to `/`. From there the way back down
  // to the home has to pass through `/home`.
  picker->revealFolder("/etc");
  list("/");
  picker->revealFolder(HOME + "/a/b");
  // This listing fails, so the way from `/` is blocked. The picker takes the parent of the wanted
  // path, `/home/u/a`, as its new root and finds `b` in that folder's listing.
  list("/home");
  EXPECT_EQ(picker->root().path, HOME + "/a") << "from the path's own folder";
  list(HOME + "/a");
  EXPECT_EQ(selectedPath(), HOME + "/a/b");

  // The folder that cannot be listed is the path's own: the path is the top.
  picker->revealFolder("/etc");
  list("/");
  // Here the parent of the wanted path is `/home`, the very folder that failed. Taking it as the
  // root would fail again, so the path itself becomes the root and is chosen with no further
  // listing.
  picker->revealFolder(HOME);
  list("/home");
  EXPECT_EQ(picker->root().path, HOME);
  EXPECT_EQ(selectedPath(), HOME);
}

// One typed path and what must come of it. `root` is the outline's root afterwards, and `listings`
// are those still needed before the choice can be checked.
struct GoToCase {
  std::string name;
  friend void PrintTo(const GoToCase& c, std::ostream* out) { *out << c.name; }
  std::string typed;
  std::optional<std::string> answer;  // none: the sheet closed and the picker went there
  Bytes root;
  std::vector<Bytes> listings;
  std::optional<Bytes> chosen;
  bool asked = true;  // the server was asked about the path
};

class GoingTo : public Picker, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoingTo, ATypedPathIsGoneToOrRefusedInTheSheet) {
  const GoToCase& c = GetParam();
  open(HOME).appeared();
  // Leaves the home selected, which is the folder that relative paths such as `notes.txt` start
  // from.
  list(HOME);
  pressCtrlShift(Qt::Key_G);
  ASSERT_TRUE(view.goTo);
  ASSERT_TRUE(view.sheetShown);
  view.goTo->setText(c.typed);
  view.goTo->go();
  // The answer arrives through the event queue, so the sheet's model is waited for before anything
  // is compared.
  EXPECT_TRUE(testing::runUntil([&] { return !view.goTo->busy(); }));
  EXPECT_EQ(view.goTo->problem(), c.answer);
  EXPECT_EQ(view.sheetShown, c.answer.has_value());
  EXPECT_EQ(picker->root().path, c.root);
  for (const Bytes& folder : c.listings) list(folder);
  if (c.chosen) {
    EXPECT_EQ(selectedPath(), *c.chosen);
  }
  // Tells a path refused on its own form from one the server was asked about; both can show the
  // same text in the sheet.
  EXPECT_EQ(!operations->infoAsked.empty(), c.asked);
}

// `~/a` needs no further listing because the home's rows already hold `a`, while `/etc` moves the
// root to `/` and waits for that listing. The last two are refused without asking the server. The
// path with a NUL is built with its length, 7: a plain literal would end at the NUL and become
// `/etc`, a folder that exists.
INSTANTIATE_TEST_SUITE_P(
    Picker, GoingTo,
    ::testing::Values(
        GoToCase{"AFile", "notes.txt", texts::pickerNotFolder(), HOME, {}, HOME},
        GoToCase{"AMissingPath", "nowhere/at/all", texts::serverGoToMissing(), HOME, {}, HOME},
        GoToCase{"AFolderUnderTheHome", "~/a", std::nullopt, HOME, {}, HOME + "/a"},
        GoToCase{"AFolderOutsideTheRoot", "/etc", std::nullopt, "/", {"/"}, "/etc"},
        GoToCase{"ALongPath", "/" + std::string(10000, 'x'), texts::serverGoToMissing(), HOME, {}, HOME, false},
        GoToCase{"APathWithANul", std::string("/etc\0/x", 7), texts::serverGoToMissing(), HOME, {}, HOME,
                 false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Picker, TheGoToSheetCompletesFromTheSelectedFolder) {
  open(HOME + "/a").appeared();
  list(HOME);
  pressCtrlShift(Qt::Key_G);
  ASSERT_TRUE(view.goTo);
  view.goTo->setText("b");
  view.goTo->complete();
  // The typed text goes out unchanged, with the selected folder beside it; joining the two is left
  // to the completer.
  EXPECT_EQ(completions, (std::vector<std::pair<std::string, Bytes>>{{"b", HOME + "/a"}}));
  // A second sheet is not opened over the first, nor by the key.
  EXPECT_FALSE(picker->keyPressed(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier));
  view.goTo->cancel();
  EXPECT_FALSE(view.sheetShown);
}

TEST_F(Picker, ANewFolderShowsAtOnceAtTheEndThenInItsListedPlace) {
  open(HOME).appeared();
  list(HOME);
  ASSERT_EQ(selectedPath(), HOME);
  pressCtrlShift(Qt::Key_N);
  ASSERT_TRUE(view.alert);
  EXPECT_EQ(view.alert->message, texts::pickerNewFolderTitle(texts::serverSidebarHomeTitle()));
  ASSERT_EQ(view.alert->fields.size(), 1u);
  EXPECT_EQ(view.alert->fields[0].text, texts::serverNewFolderName() + " 2");
  EXPECT_EQ(view.alert->buttons, (std::vector<std::string>{texts::pickerNewFolderCreate(), texts::commonCancel()}));
  view.answerAlert(0, "b-new");
  // Creation is answered later, so the test waits for the selection, which moves to the new folder
  // once it is shown.
  ASSERT_TRUE(testing::runUntil([&] { return selectedPath() == HOME + "/b-new"; }));
  EXPECT_EQ(operations->madeFolders, (std::vector<std::pair<Bytes, std::string>>{{HOME, "b-new"}}));
  EXPECT_EQ(titles(picker->root()), (std::vector<std::string>{"a", "site", "ghost", "b-new"}));
  // Kept as a pointer, so that the comparison below is about the node itself and not merely about
  // an equal path.
  const PickerNode* made = picker->selected();

  // The server lists it in its own place; its node stays, chosen.
  auto& entries = browser->tree[HOME];
  // The scripted server put the new folder last. It is copied to the second place and the last one
  // removed, so the folder stays listed exactly once.
  entries.insert(entries.begin() + 1, entries.back());
  entries.pop_back();
  list(HOME);
  EXPECT_EQ(titles(picker->root()), (std::vector<std::string>{"a", "b-new", "site", "ghost"}));
  // A node replaced by a new one with the same path would lose its expanded state and its
  // children, so the merge must move the existing node.
  EXPECT_EQ(picker->selected(), made);

  // Cancelled, nothing is made.
  pressCtrlShift(Qt::Key_N);
  ASSERT_TRUE(view.alert);
  // Button 1 is Cancel, as the list of buttons above shows. The typed name must be ignored even
  // though the field held one.
  view.answerAlert(1, "other");
  testing::drain();
  EXPECT_EQ(operations->madeFolders.size(), 1u);
}

TEST_F(Picker, ANewFolderGoesIntoTheSelectedFolder) {
  open(HOME + "/a/b").appeared();
  list(HOME);
  list(HOME + "/a");
  ASSERT_EQ(selectedPath(), HOME + "/a/b");
  picker->newFolder();
  ASSERT_TRUE(view.alert);
  EXPECT_EQ(view.alert->message, texts::pickerNewFolderTitle("b"));
  view.answerAlert(0, "inner");
  // `b` is selected but its own listing has not arrived. The new folder must show under it all the
  // same.
  ASSERT_TRUE(testing::runUntil([&] { return selectedPath() == HOME + "/a/b/inner"; }));
  EXPECT_EQ(operations->madeFolders, (std::vector<std::pair<Bytes, std::string>>{{HOME + "/a/b", "inner"}}));
}

TEST_F(Picker, ANameTheCoreRefusesIsSaidAndNotSent) {
  open(HOME).appeared();
  list(HOME);
  // Each of these names is refused before the queue runs: the problem is read straight after the
  // answer, with no drain between.
  for (const auto& [name, issue] : std::vector<std::pair<std::string, NameIssue>>{
           {"", NameIssue::Empty}, {"..", NameIssue::Dots}, {"a/b", NameIssue::Slash}}) {
    picker->newFolder();
    ASSERT_TRUE(view.alert);
    view.answerAlert(0, name);
    EXPECT_EQ(picker->problem(), ServerProblem::fromCore(Problem::InvalidName{issue}, {}).text()) << name;
  }
  // Lets a request that was queued by mistake run, so that the empty list below means something.
  testing::drain();
  EXPECT_TRUE(operations->madeFolders.empty());

  // The server's refusal names the folder, then says why.
  operations->makeRefusal = ServerProblem{"problem.denied"};
  picker->newFolder();
  view.answerAlert(0, "locked");
  // The scripted server records the attempt even when it refuses it, so the count of 1 shows that
  // the name was sent this time.
  ASSERT_TRUE(testing::runUntil([&] { return operations->madeFolders.size() == 1u && picker->problem(); }));
  testing::drain();
  EXPECT_EQ(picker->problem(), texts::opCreateFolderFailedTitle("locked") + " " +
                                   ServerProblem{"problem.denied"}.text());
}

TEST_F(Picker, AReadOnlyWindowMakesNoFolderButTakesTheKey) {
  open(HOME, HOME, true).appeared();
  list(HOME);
  EXPECT_FALSE(picker->newFolderEnabled());
  pressCtrlShift(Qt::Key_N);
  // Called directly as well, because a disabled button alone would not stop another caller.
  picker->newFolder();
  EXPECT_FALSE(view.alert);
}

TEST_F(Picker, AcceptingAwaitsTheOpenerOnceAndSaysWhyNot) {
  open(HOME + "/a").appeared();
  // Nothing chosen yet: nothing happens.
  picker->acceptSelected();
  EXPECT_TRUE(operations->infoAsked.empty());
  list(HOME);
  ASSERT_EQ(selectedPath(), HOME + "/a");

  // A second accept while one runs does nothing.
  operations->holdInfo = true;
  acceptAnswer = "Not in here.";
  picker->acceptSelected();
  EXPECT_FALSE(picker->acceptEnabled());
  picker->acceptSelected();
  // One held question proves that the second accept stopped before it reached the server.
  ASSERT_EQ(operations->heldInfo.size(), 1u);
  // Running the held answer carries the accept through to the opener and back in the same call, so
  // the results can be checked without a drain.
  operations->heldInfo.front()();
  EXPECT_EQ(accepted, std::vector<Bytes>{HOME + "/a"});
  EXPECT_TRUE(picker->acceptEnabled());
  EXPECT_EQ(picker->problem(), "Not in here.");

  // Taken: the line goes.
  operations->holdInfo = false;
  acceptAnswer.reset();
  picker->acceptSelected();
  ASSERT_TRUE(testing::runUntil([&] { return accepted.size() == 2u; }));
  EXPECT_FALSE(picker->problem());

  // Deleted meanwhile: said, and the button is enabled again.
  browser->tree.erase(HOME + "/a");
  std::erase_if(browser->tree[HOME], [](const ScriptedEntry& entry) { return entry.name == "a"; });
  picker->acceptSelected();
  ASSERT_TRUE(testing::runUntil([&] { return picker->problem().has_value(); }));
  EXPECT_EQ(picker->problem(), texts::serverGoToMissing());
  EXPECT_TRUE(picker->acceptEnabled());
  // The opener was not asked again: the check with the server comes before it.
  EXPECT_EQ(accepted.size(), 2u);
}

TEST_F(Picker, ChoosingAPlaceReRootsThereAndHeadersDoNothing) {
  std::vector<PickerSection> sections{
      {"Server", {{"Home", std::nullopt, std::nullopt, HOME, 0}, {"Server Root", std::nullopt, std::nullopt, "/", 0}}},
      {"Bookmarks", {}}};
  open(HOME + "/a", HOME, false, sections).appeared();
  list(HOME);
  // Headers and places share one list of rows: Server is 0, Home 1, Server Root 2 and Bookmarks 3.
  // A section with no places still gives its header a row.
  ASSERT_EQ(picker->placeRows().size(), 4u);
  EXPECT_EQ(picker->placeRows()[3], PlaceRow{PlaceRow::Header{"Bookmarks"}});
  // Two headers and an index past the end. Choosing Home would have moved the selection up from
  // `a`, so an unchanged selection shows that nothing was done.
  for (std::size_t row : {std::size_t(0), std::size_t(3), std::size_t(9)}) {
    picker->placeChosen(row);
    EXPECT_EQ(picker->root().path, HOME);
    EXPECT_EQ(selectedPath(), HOME + "/a");
  }
  picker->placeChosen(2);
  EXPECT_EQ(picker->root().path, "/");
  // The new root is chosen at once, before its listing arrives.
  EXPECT_EQ(selectedPath(), "/");
  EXPECT_EQ(browser->heldCount(), 1u);
}

TEST_F(Picker, ADoubleClickOpensOrClosesAFolderAndNeverAccepts) {
  open(HOME).appeared();
  list(HOME);
  // The reference stays usable through the test because the root does not change, so the node is
  // not replaced.
  auto& a = const_cast<PickerNode&>(*find(HOME + "/a"));
  picker->doubleClicked(a);
  EXPECT_TRUE(a.expanded);
  EXPECT_TRUE(browser->held(HOME + "/a"));
  picker->doubleClicked(a);
  EXPECT_FALSE(a.expanded);
  EXPECT_EQ(view.collapsed, std::vector<Bytes>{HOME + "/a"});
  // Accepting would begin by asking the server about the folder. The drain gives such a question
  // time to show up before its absence is checked.
  testing::drain();
  EXPECT_TRUE(operations->infoAsked.empty());
  // Collapsed, its listing stays held.
  EXPECT_TRUE(browser->held(HOME + "/a"));
}

// The keypad flag says where a key sits and is ignored, while Alt makes a different chord and is
// refused. An open sheet or alert turns the shortcuts off.
TEST(PickerKeys, OnlyCtrlShiftWithGOrNAndNotOverASheet) {
  const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool presenting;
    PickerShortcut shortcut;
  } cases[] = {
      {Qt::Key_G, ctrlShift, false, PickerShortcut::goToFolder},
      {Qt::Key_N, ctrlShift, false, PickerShortcut::newFolder},
      {Qt::Key_N, ctrlShift | Qt::KeypadModifier, false, PickerShortcut::newFolder},
      {Qt::Key_G, ctrlShift | Qt::AltModifier, false, PickerShortcut::none},
      {Qt::Key_G, Qt::ControlModifier, false, PickerShortcut::none},
      {Qt::Key_G, ctrlShift, true, PickerShortcut::none},
      {Qt::Key_H, ctrlShift, false, PickerShortcut::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickerShortcut(c.key, c.modifiers, c.presenting), c.shortcut) << c.key << " " << c.modifiers;
  }
}

TEST(PickerPaths, TheFoldersBelowATopDownToAPath) {
  EXPECT_EQ(pathsBelow("/home/u", "/home/u/a/b"), (std::vector<Bytes>{"/home/u/a", "/home/u/a/b"}));
  // The root already ends in a slash, so the first path below it must not become `//etc`.
  EXPECT_EQ(pathsBelow("/", "/etc"), std::vector<Bytes>{"/etc"});
  EXPECT_TRUE(pathsBelow("/home/u", "/home/u").empty());
  // `/home/uu/a` begins with the same bytes as `/home/u`, yet lies in another folder. The
  // comparison has to end at a slash.
  EXPECT_TRUE(pathsBelow("/home/u", "/home/uu/a").empty());
  EXPECT_TRUE(pathsBelow("/home/u", "/etc").empty());
}

// --- The go-to sheet's model ---------------------------------------------------------

struct CompletionCase {
  std::string name;
  friend void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }
  // `typed` is the field before completing and `after` the field once the given completions have
  // been applied.
  std::string typed;
  std::vector<std::string> completions;
  std::string after;
};

class Completing : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completing, TabCompletesOneOrTheirCommonBeginning) {
  const CompletionCase& c = GetParam();
  // The completer answers inside the call, so the text can be compared at once. The other two
  // callbacks do nothing, since no case here goes or cancels.
  auto sheet = std::make_shared<GoToFolderModel>(
      [&](std::string, std::function<void(std::vector<std::string>)> done) { done(c.completions); },
      [](std::string, std::function<bool()>, std::function<void(std::optional<std::string>)>) {}, [] {});
  sheet->setText(c.typed);
  sheet->complete();
  EXPECT_EQ(sheet->text(), c.after);
}

// `/home/` and `/hosts/` share `/ho`, which extends `/h` but adds nothing to a typed `/ho`.
// `/home/` and `/Home/` share just `/`, which is shorter than the typed text, so that text stays.
// In UTF-8, `é` and `è` begin with the same byte, and a beginning cut after it would hold half a
// letter, so it is cut back to `/`.
INSTANTIATE_TEST_SUITE_P(
    GoToFolder, Completing,
    ::testing::Values(CompletionCase{"One", "/ho", {"/home/"}, "/home/"},
                      CompletionCase{"SeveralLonger", "/h", {"/home/", "/hosts/"}, "/ho"},
                      CompletionCase{"SeveralNoLonger", "/ho", {"/home/", "/hosts/"}, "/ho"},
                      CompletionCase{"DifferingInCaseOnly", "/ho", {"/home/", "/Home/"}, "/ho"},
                      CompletionCase{"None", "/x", {}, "/x"},
                      CompletionCase{"NeverHalfALetter", "/", {"/é1/", "/è2/"}, "/"}),
    [](const auto& info) { return info.param.name; });

TEST(GoToFolder, LateCompletionsAreDroppedAndEditingClearsTheProblem) {
  // Both callbacks are stored instead of called, so the test decides when an answer arrives and
  // what is edited before it does.
  std::function<void(std::vector<std::string>)> pending;
  std::function<void(std::optional<std::string>)> going;
  int cancels = 0;
  auto sheet = std::make_shared<GoToFolderModel>(
      [&](std::string, std::function<void(std::vector<std::string>)> done) { pending = std::move(done); },
      [&](std::string, std::function<bool()>, std::function<void(std::optional<std::string>)> done) {
        going = std::move(done);
      },
      [&] { ++cancels; });
  // Nothing has been typed yet, and an empty field has nowhere to go.
  EXPECT_FALSE(sheet->canGo());
  sheet->setText("/ho");
  sheet->complete();
  sheet->setText("/hom");
  // The answer belongs to `/ho`, but the field now holds `/hom`. Applying it would overwrite what
  // was typed since.
  pending({"/home/"});
  EXPECT_EQ(sheet->text(), "/hom");

  sheet->go();
  EXPECT_TRUE(sheet->busy());
  EXPECT_FALSE(sheet->canGo());
  // A text ends the go as a refusal: the sheet can be used again and shows the reason.
  going("No folder is at this path.");
  EXPECT_FALSE(sheet->busy());
  EXPECT_EQ(sheet->problem(), "No folder is at this path.");
  sheet->setText("/home");
  EXPECT_FALSE(sheet->problem());
  sheet->cancel();
  EXPECT_EQ(cancels, 1);
}

// Return goes even while a go runs (the button does not); the newest go
// wins: the opener hears that the older one was overtaken, and its answer
// is dropped.
TEST(GoToFolder, ReturnGoesWhileAGoRunsAndTheNewestWins) {
  // Each go hands over its text and a function that says whether it is still the newest, which an
  // opener can ask before it acts on a slow reply.
  std::vector<std::pair<std::string, std::function<bool()>>> asked;
  std::vector<std::function<void(std::optional<std::string>)>> answers;
  auto sheet = std::make_shared<GoToFolderModel>(
      [](std::string, std::function<void(std::vector<std::string>)>) {},
      [&](std::string text, std::function<bool()> newest, std::function<void(std::optional<std::string>)> done) {
        asked.emplace_back(std::move(text), std::move(newest));
        answers.push_back(std::move(done));
      },
      [] {});
  sheet->setText("/slow");
  sheet->go();
  sheet->setText("/srv");
  sheet->go();
  EXPECT_EQ(asked.size(), 1u) << "the button waits for the go under way";
  sheet->goOnReturn();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].first, "/srv");
  EXPECT_FALSE(asked[0].second()) << "the older go is overtaken";
  EXPECT_TRUE(asked[1].second());
  // The older answer arrives first and is a refusal. Were it applied, the sheet would show a
  // problem with `/slow` while `/srv` is still being looked up.
  answers[0]("No folder is at this path.");
  EXPECT_TRUE(sheet->busy()) << "the overtaken answer is dropped";
  EXPECT_FALSE(sheet->problem());
  // An answer with no text is success, and coming from the newest go it ends the wait.
  answers[1](std::nullopt);
  EXPECT_FALSE(sheet->busy());
  sheet->setText("");
  sheet->goOnReturn();
  EXPECT_EQ(asked.size(), 2u) << "an empty field goes nowhere";
}

}  // namespace
}  // namespace tessaly::app
