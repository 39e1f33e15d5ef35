// The inspector pane on a display, over its model fed from a live session
// of the real core against the real sshd: the folder shown, a folder and
// its size computed on the server, a file of mode 640, two files whose
// rights differ, a missing place, a bookmark's label edited in place and
// saved in the connection, a site whose test failed, and a shell's talk
// shown as it is. Each main state is saved as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/inspector/inspector_feed.h"
#include "models/inspector/inspector_sections.h"
#include "tests/bridge/live_bed.h"
#include "tests/common/window_helpers.h"
#include "windows/inspector/inspector_parts.h"
#include "windows/inspector/inspector_view.h"
#include "windows/inspector/place_label_field.h"
#include "windows/inspector/rights_grid.h"

namespace tessaly::app {
namespace {

using M = InspectorModel;

// Wider than INSPECTOR_WIDTH below: most tests run at this size, and only the German one takes the
// narrower width, where long words are likeliest to be cut.
constexpr int PANE_WIDTH = 300;
constexpr int PANE_HEIGHT = 760;
// The pane's width in a server window that keeps no split of its own.
constexpr int INSPECTOR_WIDTH = 260;

// The texts of the pane's labels, as shown.
std::vector<std::string> shownTexts(QWidget* pane) {
  std::vector<std::string> texts;
  // isVisibleTo(pane) asks whether the label would show if the pane did, so a block hidden inside
  // the pane is skipped whatever the state of the pane's own window. A label's text comes back as
  // it was set, markup included.
  for (QLabel* label : pane->findChildren<QLabel*>()) {
    if (label->isVisibleTo(pane) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
  }
  for (QTextEdit* text : pane->findChildren<QTextEdit*>()) {
    if (text->isVisibleTo(pane)) texts.push_back(text->toPlainText().toStdString());
  }
  return texts;
}

// Compares whole texts, not parts: a label with one more word does not match, so a caller passes
// the complete line as the pane composes it.
bool shows(QWidget* pane, const std::string& text) {
  for (const std::string& shown : shownTexts(pane)) {
    if (shown == text) return true;
  }
  return false;
}

// Searches the whole tree under the pane by object name and takes the first match that is not
// hidden. A null result therefore means absent or hidden, and the tests rely on it in both
// directions: to wait for a widget to appear and to check that one is gone.
template <class W>
W* named(QWidget* pane, const char* name) {
  for (W* widget : pane->findChildren<W*>(name)) {
    if (widget->isVisibleTo(pane)) return widget;
  }
  return nullptr;
}

// A button in pane_ calls an action in model_, the action calls feed_ or the session, and the
// answer comes back through model_ to the pane. The tests enter this loop at either end: through
// select(), or by writing a state straight into model_. feed_ is declared after model_ because it
// is initialised with it.
class InspectorPane : public LiveBed {
 protected:
  void SetUp() override {
    LiveBed::SetUp();
    // A skip raised in the base SetUp only leaves that function, so without this check the lines
    // below would run on a bed that was not set up.
    if (IsSkipped()) return;
    setCurrentTexts(Texts::forLanguage("en"));
    // This hook outlives a single test, and the test of the missing place turns motion on. Setting
    // it here gives each test of the fixture a pane that changes at once, with no fade caught in a
    // screenshot.
    InspectorView::motionAllowed() = [] { return false; };
    folder_ = own_folder();
    fs::create_directories(folder_ / "docs" / "inner");
    // Everything docs holds: two files and one inner folder, which are the counts the size test
    // expects.
    write(folder_ / "docs" / "a.txt", std::string(1000, 'a'));
    write(folder_ / "docs" / "inner" / "b.txt", std::string(500, 'b'));
    write(folder_ / "plain.txt", "hello");
    write(folder_ / "secret.txt", "x");
    ::chmod((folder_ / "plain.txt").c_str(), 0644);
    ::chmod((folder_ / "secret.txt").c_str(), 0640);
    // The iterator yields what lies below folder_, not folder_ itself. The entries are given to
    // the account because the rights tests depend on who owns them, and giving a file to another
    // user takes privileges.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      (void)::chown(entry.path().c_str(), account_->uid, account_->gid);
    }
    live_ = open(connection_);
    ASSERT_TRUE(live_);
    // Read straight after open(), so the last entry is the session live_ points to.
    // InspectorSource takes the shared pointer, while live_ serves for direct calls.
    shared_ = opened_.back();
    listing_ = live_->browser()->folder(folder_.string());
    ASSERT_TRUE(until<FolderLoadState::Ready>(*listing_));
    // What the window's binding does for the buttons these tests press.
    model_.actions.rightsText = [](std::uint32_t mode) { return rights_text(mode); };
    model_.actions.computeSize = [this] { feed_.computeSize(); };
    model_.actions.stopSize = [this] { feed_.stopSize(); };
    model_.actions.checkDomain = [this] { feed_.checkDomain(); };
    // The session is changed first, then the feed gets the same selection again, so that model_
    // takes over the label the session now holds. This is why select() has to keep selected_
    // current.
    model_.actions.labelBookmark = [this](const Bytes& path, const std::string& label) {
      live_->labelBookmark(path, label);
      feed_.update(source(selected_));
    };
    pane_ = std::make_unique<InspectorView>(model_);
    pane_->resize(PANE_WIDTH, PANE_HEIGHT);
    pane_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
  }
  void TearDown() override {
    // The view goes before the base takes its bed down, so no widget is left to react while the
    // session behind the model ends.
    pane_.reset();
    LiveBed::TearDown();
  }

  // Finds an entry of the listed folder by name and pairs it with its full path. Pending changes
  // are taken before the lookup and none between lookup and read, so the index still fits the
  // rows. An unknown name fails the test through EXPECT and gives an empty row, since ASSERT
  // cannot be used in a function that returns a value.
  InspectedRow row(const std::string& name) {
    listing_->takeChanges();
    auto index = listing_->indexOf(name);
    EXPECT_TRUE(index) << name;
    if (!index) return {};
    return {listing_->rows(*index, 1).at(0), folder_.string() + "/" + name};
  }
  // With no rows the subject is the shown folder itself. The test of a missing place starts from
  // this value and then fills in missingPlace.
  InspectorSource source(std::vector<InspectedRow> rows) {
    return {shared_, "Web", folder_.string(), std::move(rows), std::nullopt};
  }
  // The rows are copied into selected_ before they are moved into the source; the other order
  // would store an emptied list. Draining the events lets the pane catch up before the caller
  // looks at it.
  void select(std::vector<InspectedRow> rows) {
    selected_ = rows;
    feed_.update(source(std::move(rows)));
    testing::drain();
  }
  // Null while the selection is of another kind. The pointer leads into the value model_ holds, so
  // it is asked for again after each update rather than kept.
  const M::One* one() const { return std::get_if<M::One>(&model_.selection.get()); }

  fs::path folder_;
  ServerSession* live_ = nullptr;
  std::shared_ptr<ServerSession> shared_;
  std::shared_ptr<FolderListing> listing_;
  std::vector<InspectedRow> selected_;
  M model_;
  InspectorFeed feed_{model_};
  std::unique_ptr<InspectorView> pane_;
};

TEST_F(InspectorPane, AFolderItsSizeAFileOf640AndTwoFilesOfDifferentRights) {
  select({});
  EXPECT_TRUE(shows(pane_.get(), folder_.filename().string()));
  EXPECT_TRUE(shows(pane_.get(), account_->name)) << "the server's user";
  screenshot(pane_.get(), "inspector-folder-shown");

  select({row("docs")});
  // The details come from the server after the selection is already shown, hence the wait. one()
  // is tested first because the selection may not be a single entry yet.
  ASSERT_TRUE(testing::runUntil([&] { return one() && one()->details; }, WAIT_MS));
  testing::drain();
  EXPECT_TRUE(shows(pane_.get(), "docs"));
  auto* compute = named<QPushButton>(pane_.get(), "computeSize");
  ASSERT_TRUE(compute);
  EXPECT_TRUE(compute->isEnabled());
  screenshot(pane_.get(), "inspector-one-folder");
  QTest::mouseClick(compute, Qt::LeftButton);
  testing::drain();
  ASSERT_TRUE(testing::runUntil([&] { return named<QLabel>(pane_.get(), "sizeText") != nullptr; }, WAIT_MS));
  const auto& done = std::get<M::SizeState::Done>(model_.size.get().value).size;
  // docs itself is not counted: a.txt and inner/b.txt make two files, inner makes one folder.
  EXPECT_EQ(done.files, 2u);
  EXPECT_EQ(done.folders, 1u);
  EXPECT_EQ(named<QLabel>(pane_.get(), "sizeText")->text().toStdString(), sizeSummaryText(done));
  screenshot(pane_.get(), "inspector-size-done");
  // The other states of the size line, as the model would hold them.
  model_.size.set({M::SizeState::Computing{}});
  testing::drain();
  ASSERT_TRUE(named<QPushButton>(pane_.get(), "stopSize"));
  EXPECT_TRUE(shows(pane_.get(), texts::inspectorComputing()));
  screenshot(pane_.get(), "inspector-size-computing");
  // The computing state was written by hand, with no computation running in the feed. Stopping
  // must still bring the model back to its initial state, in which the compute button is offered
  // again.
  QTest::mouseClick(named<QPushButton>(pane_.get(), "stopSize"), Qt::LeftButton);
  testing::drain();
  EXPECT_EQ(model_.size.get(), M::SizeState{});
  EXPECT_TRUE(named<QPushButton>(pane_.get(), "computeSize"));
  model_.size.set({M::SizeState::Failed{"du: cannot read directory 'docs/inner': Permission denied"}});
  testing::drain();
  EXPECT_TRUE(shows(pane_.get(), "du: cannot read directory 'docs/inner': Permission denied"));
  screenshot(pane_.get(), "inspector-size-failed");

  select({row("secret.txt")});
  ASSERT_TRUE(named<QLabel>(pane_.get(), "rightsDigits"));
  EXPECT_EQ(named<QLabel>(pane_.get(), "rightsDigits")->text(), "640");
  EXPECT_EQ(named<QLabel>(pane_.get(), "rightsLetters")->text(), "rw-r-----");
  auto* grid = dynamic_cast<RightsGrid*>(named<QWidget>(pane_.get(), "rightsGrid"));
  ASSERT_TRUE(grid);
  ASSERT_TRUE(model_.rights.get());
  // Three boxes each for owner, group and others, in the order read, write, execute. For 640, 6
  // gives read and write (boxes 0 and 1), 4 gives read (box 3), and 0 leaves boxes 6 to 8 empty.
  const Qt::CheckState expected[9] = {Qt::Checked, Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Unchecked,
                                      Qt::Unchecked, Qt::Unchecked, Qt::Unchecked, Qt::Unchecked};
  for (int index = 0; index < 9; ++index) EXPECT_EQ(model_.rights.get()->boxes[static_cast<std::size_t>(index)], expected[index] == Qt::Checked);
  for (int index = 0; index < 9; ++index) {
    EXPECT_EQ(grid->box(index)->checkState(), expected[index]) << index;
    EXPECT_FALSE(grid->box(index)->isEnabled()) << "the inspector's grid only shows";
  }
  EXPECT_NE(named<QWidget>(pane_.get(), "sizeRow"), nullptr) << "a file's size is known";
  screenshot(pane_.get(), "inspector-one-file");

  select({row("plain.txt"), row("secret.txt")});
  EXPECT_TRUE(shows(pane_.get(), texts::inspectorMany(2)));
  EXPECT_EQ(named<QLabel>(pane_.get(), "rightsDigits"), nullptr) << "no digits for rights that differ";
  EXPECT_TRUE(named<QPushButton>(pane_.get(), "rightsEdit")) << "but still the edit button";
  // The grid is looked up again because the pane may have rebuilt it for the new kind of
  // selection, which would leave the earlier pointer dangling.
  grid = dynamic_cast<RightsGrid*>(named<QWidget>(pane_.get(), "rightsGrid"));
  ASSERT_TRUE(grid);
  // 644 and 640 differ in one bit only, the reading by others: index 2 * 3 + 0 = 6. The owner may
  // read both files, so box 0 is plainly checked.
  EXPECT_EQ(grid->box(6)->checkState(), Qt::PartiallyChecked) << "others read one of them";
  EXPECT_EQ(grid->box(0)->checkState(), Qt::Checked);
  screenshot(pane_.get(), "inspector-many");
}

TEST_F(InspectorPane, InGermanEveryLineShowsWholeAtTheWindowsWidth) {
  setCurrentTexts(Texts::forLanguage("de"));
  // Built anew after the language changed, so that its texts are German from the start. The model
  // and the feed stay the same.
  pane_ = std::make_unique<InspectorView>(model_);
  // As the server window sizes it.
  pane_->resize(std::max(INSPECTOR_WIDTH, InspectorView::leastWidth()), PANE_HEIGHT);
  pane_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
  select({row("secret.txt")});
  // The lines that depend on the details must be there before the labels are measured, or a cut
  // one among them would go unnoticed.
  ASSERT_TRUE(testing::runUntil([&] { return one() && one()->details; }, WAIT_MS));
  EXPECT_EQ(cutLabels(pane_.get()), std::vector<std::string>{});
  screenshot(pane_.get(), "inspector-one-file-german");
  // The current texts are shared by the whole process, and not every test below sets its own.
  setCurrentTexts(Texts::forLanguage("en"));
}

TEST_F(InspectorPane, AMissingPlaceOffersItsRemovalsThePointFirst) {
  const Bytes gone = folder_.string() + "/gone";
  live_->addBookmark(gone, std::nullopt);
  // The path was never created on the server. The bookmark added above is what gives the pane
  // something to remove.
  InspectorSource missing = source({});
  missing.missingPlace = gone;
  feed_.update(missing);
  testing::drain();
  EXPECT_TRUE(shows(pane_.get(), texts::inspectorMissing()));
  EXPECT_TRUE(named<QPushButton>(pane_.get(), "removeBookmark"));
  EXPECT_FALSE(named<QPushButton>(pane_.get(), "removePoint"));
  // A place that is both a point and a bookmark: the point's removal first.
  M::Missing both = std::get<M::Missing>(model_.selection.get());
  SyncPointSummary point;
  point.id = "p1";
  point.folder = gone;
  point.name = "gone";
  point.local = folder_.string();
  both.sync = point;
  model_.update(both);
  testing::drain();
  auto* removePoint = named<QPushButton>(pane_.get(), "removePoint");
  auto* removeBookmark = named<QPushButton>(pane_.get(), "removeBookmark");
  ASSERT_TRUE(removePoint && removeBookmark);
  EXPECT_EQ(removePoint->text().toStdString(), texts::syncRemove());
  // Both positions are mapped into the pane, since the buttons' own coordinates are relative to
  // their parents. The smaller x is the one further left.
  EXPECT_LT(removePoint->mapTo(pane_.get(), QPoint()).x(), removeBookmark->mapTo(pane_.get(), QPoint()).x());
  std::string removed;
  // Set after the pane was built, which works because the pane looks the action up when the button
  // is pressed.
  model_.actions.removePoint = [&](const std::string& id) { removed = id; };
  QTest::mouseClick(removePoint, Qt::LeftButton);
  EXPECT_EQ(removed, "p1");
  screenshot(pane_.get(), "inspector-missing");

  // Another subject fades in over 0.15 s, where the desktop wants motion.
  InspectorView::motionAllowed() = [] { return true; };
  model_.update(M::Many{3, 0});
  testing::drain();
  ASSERT_TRUE(pane_->column());
  // The effect is on the column only while it fades and is taken off at the end. The wait of 2000
  // ms leaves ample room for the 150 ms of the fade.
  EXPECT_NE(pane_->column()->graphicsEffect(), nullptr);
  EXPECT_TRUE(testing::runUntil([&] { return pane_->column()->graphicsEffect() == nullptr; }, 2000));
  EXPECT_TRUE(shows(pane_.get(), texts::inspectorMany(3)));
}

TEST_F(InspectorPane, ABookmarksLabelIsEditedInPlaceAndSavedInTheConnection) {
  const Bytes docs = folder_.string() + "/docs";
  live_->addBookmark(docs, std::nullopt);
  select({row("docs")});
  // Label fields are found by a key made of the kind of place and its path.
  PlaceLabelField* field = pane_->labelField("bookmark:" + docs);
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->checkmark()->isVisible());
  // A field takes the keyboard only in an active window, and the window system may grant that
  // later, so the focus is waited for before typing.
  QApplication::setActiveWindow(pane_.get());
  field->field()->setFocus();
  ASSERT_TRUE(testing::runUntil([&] { return field->field()->hasFocus(); }));
  // The blanks around the words are deliberate input: they stay in the field while it is edited,
  // and the saved label is "Site files" without them.
  QTest::keyClicks(field->field(), "  Site files ");
  EXPECT_TRUE(field->checkmark()->isVisible());
  screenshot(pane_.get(), "inspector-label-editing");

  // The model's label changes meanwhile: what is typed stays.
  const auto others = live_->bookmarks();
  // Changes a copy of the selection and puts it in the model alone; the session's bookmark keeps
  // its own label. The update reaches the field while it has the focus and unsaved text.
  model_.update([&] {
    M::One changed = *one();
    changed.bookmark->label = "Theirs";
    return changed;
  }());
  testing::drain();
  // Compares the pointers, because a field built anew would lose the focus, the cursor and the
  // typed text even if it looked the same.
  ASSERT_EQ(pane_->labelField("bookmark:" + docs), field) << "the same field, in place";
  EXPECT_EQ(field->field()->text(), "  Site files ");

  QTest::keyClick(field->field(), Qt::Key_Return);
  testing::drain();
  // Still one bookmark: saving a label changes the existing entry and adds none. The label is then
  // checked in the session and in the model, which got it through the feed's update.
  ASSERT_EQ(live_->bookmarks().size(), 1u);
  EXPECT_EQ(live_->bookmarks()[0].label, "Site files");
  EXPECT_EQ(one()->bookmark->label, "Site files");
  // Kept in the stored connection: a window opened now reads it.
  ASSERT_TRUE(testing::runUntil(
      [&] {
        auto stored = core_->connection(connection_.id);
        return stored && !stored->bookmarks.empty() && stored->bookmarks[0].label == "Site files";
      },
      WAIT_MS));
  // Leaving the field with the label saved commits nothing more.
  pane_->setFocus();
  testing::drain();
  EXPECT_EQ(live_->bookmarks()[0].label, "Site files");
  EXPECT_FALSE(field->checkmark()->isVisible());
  screenshot(pane_.get(), "inspector-label-saved");
}

TEST_F(InspectorPane, AnUntiedBookmarkedFolderOffersOneWayToTieItAndNamesItsLabelsSection) {
  const Bytes docs = folder_.string() + "/docs";
  live_->addBookmark(docs, std::nullopt);
  select({row("docs")});
  ASSERT_TRUE(testing::runUntil([&] { return model_.connected.get(); }, WAIT_MS));
  testing::drain();
  // No web address and no site of its own: both blocks offer the same tie,
  // in the same words as the menus'.
  std::vector<std::string> ties;
  // The buttons are picked by the first word of their English text, so this depends on the
  // language set in SetUp.
  for (QPushButton* button : pane_->findChildren<QPushButton*>()) {
    if (button->isVisibleTo(pane_.get()) && button->text().startsWith("Tie")) ties.push_back(button->text().toStdString());
  }
  // Checks number and wording together: exactly two buttons, both with the menu's text.
  EXPECT_EQ(ties, (std::vector<std::string>(2, texts::serverMenuAssociateDomain())));
  EXPECT_TRUE(shows(pane_.get(), "Label in \u201cBookmarks\u201d"));
  screenshot(pane_.get(), "inspector-untied-bookmark");
}

TEST_F(InspectorPane, ASiteWhoseTestFailedSaysItAndAShellsTalkShowsAsItIs) {
  const Bytes docs = folder_.string() + "/docs";
  std::optional<Expected<DomainSummary>> tied;
  live_->domains()->associate(docs, "http://127.0.0.1:1", [&](Expected<DomainSummary> summary) { tied = summary; });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied) << problemFromError(tied->error(), {}).code;
  select({row("docs")});
  ASSERT_TRUE(one() && one()->domain);
  auto* check = named<QPushButton>(pane_.get(), "checkDomain");
  ASSERT_TRUE(check);
  QTest::mouseClick(check, Qt::LeftButton);
  // Checked with no events processed since the click: the flag is up at once, so a second press
  // finds a test already running.
  EXPECT_TRUE(model_.domainChecking.get());
  ASSERT_TRUE(testing::runUntil([&] { return !model_.domainChecking.get(); }, WAIT_MS));
  testing::drain();
  ASSERT_TRUE(one()->domain->lastTest);
  EXPECT_FALSE(std::holds_alternative<DomainTestResult::Confirmed>(one()->domain->lastTest->value));
  // With why: nothing answers there.
  const std::string unverified = texts::domainUnverified() + " " + texts::domainTestNoAnswer("127.0.0.1:1");
  EXPECT_TRUE(shows(pane_.get(), unverified));
  screenshot(pane_.get(), "inspector-domain-failed");
  // While a test runs, whatever the last one found: its progress, and no
  // second test.
  model_.domainChecking.set(true);
  testing::drain();
  EXPECT_TRUE(named<QWidget>(pane_.get(), "domainTesting"));
  EXPECT_FALSE(shows(pane_.get(), unverified));
  EXPECT_FALSE(named<QPushButton>(pane_.get(), "checkDomain")->isEnabled()) << "one test at a time";
  screenshot(pane_.get(), "inspector-domain-testing");
  model_.domainChecking.set(false);

  // A read-only window: the rights, the test and the synchronisations wait.
  model_.actions.allows = [](InspectorCommand command) { return command == InspectorCommand::computeSize; };
  // Replacing a function in the actions tells the pane nothing, so connected is switched off and
  // on to make it ask again. It ends as true, so a disabled button comes from allows and not from
  // a lost connection.
  model_.connected.set(false);
  model_.connected.set(true);
  testing::drain();
  EXPECT_FALSE(named<QPushButton>(pane_.get(), "checkDomain")->isEnabled());
  EXPECT_FALSE(named<QPushButton>(pane_.get(), "rightsEdit")->isEnabled());
  EXPECT_TRUE(named<QPushButton>(pane_.get(), "computeSize")->isEnabled());

  std::string talk;
  for (int i = 0; talk.size() < 100'000; ++i) talk += "<b>line " + std::to_string(i) + "</b>\x01\x1b[31m\t";
  M::Here here = {"u", "/home/u", ServerSummary{"u", "example.org", 2222, "/home/u", "OpenSSH_9.2", talk}, "Web", {}, {}};
  model_.update(here);
  testing::drain();
  auto* shown = dynamic_cast<SymbolLabel*>(named<QWidget>(pane_.get(), "shellTalk"));
  ASSERT_TRUE(shown);
  QLabel* text = shown->text();
  // In Qt's automatic format the label could take the tags for rich text and show bold lines
  // instead of the characters the server sent.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(text->text().toStdString(), texts::inspectorShellTalk(talk));
  EXPECT_TRUE(shows(pane_.get(), "example.org:2222"));
  screenshot(pane_.get(), "inspector-shell-talk");
}

TEST(RightsGridAlone, AClickOnAMixedBoxAsksOnceForOnAndTheBoxWaitsForItsOwner) {
  setCurrentTexts(Texts::forLanguage("en"));
  std::vector<std::pair<int, bool>> asked;
  // No value means mixed. The callback is also what makes the boxes clickable: the grid without
  // one, at the end of this test, is disabled.
  RightsGrid grid({true, std::nullopt, false}, [&](int index, bool on) { asked.emplace_back(index, on); });
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_EQ(grid.box(1)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(grid.box(0)->checkState(), Qt::Checked);
  EXPECT_EQ(grid.box(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(grid.box(8)->checkState(), Qt::PartiallyChecked) << "beyond the boxes given: mixed";
  QTest::mouseClick(grid.box(1), Qt::LeftButton);
  QTest::mouseClick(grid.box(0), Qt::LeftButton);
  QTest::mouseClick(grid.box(2), Qt::LeftButton);
  // One request for each click, with the state wanted: mixed asks for on, checked for off,
  // unchecked for on.
  EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {2, true}}));
  EXPECT_EQ(grid.box(1)->checkState(), Qt::PartiallyChecked) << "until its owner changes it";
  // The grid never applies a click itself. Its owner answers by giving the boxes their new values,
  // and only then does box 1 leave the mixed state.
  grid.setBoxes({true, true, false});
  EXPECT_EQ(grid.box(1)->checkState(), Qt::Checked);

  RightsGrid shown({true}, {});
  EXPECT_FALSE(shown.box(0)->isEnabled());
}

// A path longer than its three lines keeps its last name in sight: cut in
// its middle, the whole path kept for copying.
TEST(WrappingTextAlone, APathLongerThanItsLinesIsCutInItsMiddle) {
  // 426 characters, far more than three lines of a frame 220 pixels wide can hold.
  const std::string path = "/srv/" + std::string(400, 'd') + "/quarterly-report.txt";
  struct Case {
    std::string text;
    bool cut;
  } cases[] = {{path, true}, {"/srv/www/index.html", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    auto* text = new WrappingText(c.text, 3, &frame);
    layout->addWidget(text);
    frame.resize(220, 200);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Where to cut depends on the width, which is settled only once the layout has run in the
    // shown frame.
    testing::drain();
    const QString shown = text->toPlainText();
    EXPECT_EQ(text->wholeText(), QString::fromStdString(c.text));
    // The ellipsis character marks a cut, so it must be missing from the short path. The checks on
    // both ends show that the cut fell in the middle, among the repeated letters.
    EXPECT_EQ(shown.contains(QChar(0x2026)), c.cut) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.cut ? "quarterly-report.txt" : "index.html")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/srv/"));
    EXPECT_LE(text->height(), 3 * text->fontMetrics().lineSpacing() + 1);
  }
}

}  // namespace
}  // namespace tessaly::app
