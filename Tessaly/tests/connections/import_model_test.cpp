/*
 * Takes the import model through scanning, offering, importing and reporting, with an importer
 * that answers from data set by the test. Replies are posted to the main thread, so a test starts
 * a step, may look at the phase in between, and then runs the loop until the expected phase comes.
 * The fixture's models share one core and one services object, so the counts of offers and imports
 * and the revision add up across the models of a test. The last tests check the plain functions
 * that turn reports, rows and dropped paths into what is shown.
 */
#include "models/connections/import_model.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/common/wait.h"
#include "models/bridge/demo_core.h"
#include "models/common/main_thread.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

// An importer whose scan, files and report the test sets, noting what the
// model asks of it.
class Importer : public DemoCore {
 public:
  LegacyScanResult found;
  std::map<std::string, LegacyProjectPreview> files;
  LegacyImportReport report;
  std::vector<std::pair<std::vector<std::string>, bool>> imports;
  int offers = 0;
  int scans = 0;

  // The result is copied when the scan is asked for, so changing found afterwards does not alter a
  // reply already posted.
  void scan(Reply<LegacyScanResult> done) override {
    ++scans;
    postToMain([done, found = found] { done(found); });
  }
  // A path with no entry in files is answered with a problem, which is how tests stand in for a
  // file that cannot be read.
  void readProject(std::string file, Reply<tl::expected<LegacyProjectPreview, ProblemText>> done) override {
    auto it = files.find(file);
    tl::expected<LegacyProjectPreview, ProblemText> read =
        it == files.end() ? tl::expected<LegacyProjectPreview, ProblemText>(tl::unexpected(ProblemText{"no project"}))
                          : it->second;
    postToMain([done, read] { done(read); });
  }
  // The request is noted at once and the report comes later, so a test can see the Importing phase
  // before the answer.
  void importProjects(std::vector<std::string> chosen, bool withSettings, Reply<LegacyImportReport> done) override {
    imports.emplace_back(chosen, withSettings);
    postToMain([done, report = report] { done(report); });
  }
  void markOffered(std::function<void()> done) override {
    ++offers;
    postToMain(done);
  }
};

// Builds a preview from a bare name: "shop" gives the file /old/shop.vlon and the host
// shop.example. The path is what the model's choice is keyed by, so names within a test must
// differ.
LegacyProjectPreview project(std::string file, bool already = false,
                             std::optional<LegacyProblem> problem = std::nullopt) {
  LegacyProjectPreview p;
  p.file = "/old/" + file + ".vlon";
  p.name = file;
  p.host = file + ".example";
  p.user = "me";
  p.auth = ConnectionAuth{};
  p.alreadyImported = already;
  p.problem = problem;
  // An unreadable project has no auth at all, unlike one whose key is merely missing.
  if (problem && problem->unreadable()) p.auth.reset();
  return p;
}

const LegacyProblem UNREADABLE{LegacyProblem::Unreadable{}};
const LegacyProblem KEY_MISSING{LegacyProblem::KeyMissing{"/home/me/.ssh/gone"}};

class Import : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  std::shared_ptr<ImportModel> model(ImportModel::Mode mode) {
    auto m = std::make_shared<ImportModel>(services, mode);
    m->sheet = SheetHandle([this] { ++closed; });
    return m;
  }
  // Runs the main loop until the phase equals the one given, payload included: Done must carry the
  // same report.
  static bool in(const std::shared_ptr<ImportModel>& m, const ImportModel::Phase& phase) {
    return testing::runUntil([&] { return m->phase() == phase; });
  }

  std::shared_ptr<Importer> core = std::make_shared<Importer>();
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>(core);
  int closed = 0;
};

TEST_F(Import, TheOfferChecksWhatCanComeOverAndHasNotCome) {
  core->found = {"/old", {project("fresh"), project("before", true), project("broken", false, UNREADABLE),
                          project("keyless", false, KEY_MISSING)}};
  auto m = model(ImportModel::Mode::asked);
  EXPECT_EQ(m->phase(), ImportModel::Phase{ImportModel::Scanning{}});
  m->load(std::nullopt);
  ASSERT_TRUE(in(m, ImportModel::Offer{}));
  // Of the four, "before" has already come over and "broken" cannot be read, so neither is
  // checked. A missing key does not keep "keyless" out; its row only carries a warning.
  EXPECT_EQ(m->chosen(), (std::set<std::string>{"/old/fresh.vlon", "/old/keyless.vlon"}));
  struct Case {
    std::size_t row;
    std::optional<ProjectRowStatus> status;
  };
  const Case cases[] = {
      {0, std::nullopt},
      {1, ProjectRowStatus{texts::importRowAlready(), "", false}},
      {2, ProjectRowStatus{texts::importRowUnreadable(), "/old/broken.vlon", true}},
      {3, ProjectRowStatus{texts::importRowKeyMissing(), "/home/me/.ssh/gone", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(projectStatus(m->projects()[c.row]), c.status) << c.row;
  EXPECT_EQ(projectAddress(*core, m->projects()[0]), "me@fresh.example");
}

TEST_F(Import, ProjectsAllImportedBeforeAreOfferedUnchecked) {
  core->found = {"/old", {project("one", true), project("two", true)}};
  auto m = model(ImportModel::Mode::firstLaunch);
  // Given a result, load reaches the offer at once, without the loop having to run.
  m->load(core->found);
  EXPECT_EQ(m->phase(), ImportModel::Phase{ImportModel::Offer{}});
  EXPECT_TRUE(m->chosen().empty());
  EXPECT_EQ(core->scans, 0);  // the scan given is not made again
  // Having been imported before only sets the starting choice; the user can still check the row.
  m->setChosen("/old/two.vlon", true);
  EXPECT_TRUE(m->isChosen("/old/two.vlon"));
}

TEST_F(Import, FilesChosenByHandThatCannotBeReadAreLeftOut) {
  // /a/two.vlon has no entry here, so reading it fails: the first case keeps one and three in
  // order, and the second is left with nothing.
  core->files = {{"/a/one.vlon", project("one")}, {"/a/three.vlon", project("three")}};
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"/a/one.vlon", "/a/two.vlon", "/a/three.vlon"}, {"one", "three"}},
      {{"/a/two.vlon"}, {}},
  };
  for (const auto& [files, shown] : cases) {
    auto m = model(ImportModel::Mode::asked);
    // The panel answers at once with the case's files. The capture makes its own copy, since a
    // structured binding cannot be captured by name in C++17.
    m->openPanel = [files = files](auto done) { done(files); };
    // found is empty, so the scan ends in None, the phase from which files are chosen by hand
    // here.
    m->load(std::nullopt);
    ASSERT_TRUE(in(m, ImportModel::None{}));
    m->chooseFiles();
    ASSERT_TRUE(in(m, shown.empty() ? ImportModel::Phase{ImportModel::None{}} : ImportModel::Phase{ImportModel::Offer{}}));
    std::vector<std::string> names;
    for (const auto& p : m->projects()) names.push_back(p.name);
    EXPECT_EQ(names, shown);
  }
}

TEST_F(Import, OnlyTheLaunchOfferTakesTheOlderSettingsAndAnImportRecordsTheOffer) {
  core->found = {"/old", {project("one"), project("two"), project("three")}};
  core->report.added = 2;
  for (auto mode : {ImportModel::Mode::firstLaunch, ImportModel::Mode::asked}) {
    auto m = model(mode);
    m->load(core->found);
    m->setChosen("/old/two.vlon", false);
    // Read before the import starts, so the later comparison proves that this import raised it and
    // not the round before.
    const auto revision = services->revision().get();
    m->importChosen();
    EXPECT_EQ(m->phase(), ImportModel::Phase{ImportModel::Importing{}});
    ASSERT_TRUE(in(m, ImportModel::Done{core->report}));
    EXPECT_EQ(core->imports.back().first, (std::vector<std::string>{"/old/one.vlon", "/old/three.vlon"}));
    // The flag is true for firstLaunch and false for asked, though both rounds choose the same
    // files.
    EXPECT_EQ(core->imports.back().second, mode == ImportModel::Mode::firstLaunch);
    EXPECT_GT(services->revision().get(), revision);
  }
  // One for each of the two modes: the offer is recorded whichever way the import was started.
  EXPECT_EQ(core->offers, 2);
}

// The sheet holds the model alone: closed while the import runs, it lets
// go of it, and the import still records the offer, has the lists read
// again and keeps its report, which is shown again on a new sheet. A sheet
// still there shows the report itself.
TEST_F(Import, AnImportOutlivesItsSheetAndHasItsReportShownAgain) {
  core->found = {"/old", {project("one"), project("two")}};
  core->report.added = 2;
  for (const bool sheetCloses : {true, false}) {
    auto m = model(ImportModel::Mode::asked);
    std::shared_ptr<ImportModel> shownAgain;
    int presented = 0;
    m->presentAgain = [&](std::shared_ptr<ImportModel> again) {
      ++presented;
      shownAgain = std::move(again);
    };
    m->load(core->found);
    // The core is shared by both rounds, so the count is compared with its value before this
    // import.
    const int offers = core->offers;
    const auto revision = services->revision().get();
    m->importChosen();
    // Watches the model without keeping it alive, so the test does not itself cause what it
    // checks.
    std::weak_ptr<ImportModel> held = m;
    if (sheetCloses) {
      m->close();
      // Drops the test's own hold while the reply is still waiting in the loop; from here the
      // running import has to keep the model alive.
      m.reset();
    }
    ASSERT_TRUE(testing::runUntil([&] { return services->revision().get() > revision; })) << sheetCloses;
    EXPECT_EQ(core->offers, offers + 1) << sheetCloses;
    auto ended = held.lock();
    ASSERT_TRUE(ended) << sheetCloses;
    EXPECT_EQ(ended->phase(), ImportModel::Phase{ImportModel::Done{core->report}}) << sheetCloses;
    // With the sheet closed, the same model is handed over once to be shown again; with the sheet
    // open, presentAgain is not called.
    EXPECT_EQ(presented, sheetCloses ? 1 : 0);
    EXPECT_EQ(shownAgain, sheetCloses ? ended : nullptr);
  }
}

TEST_F(Import, NeverRecordsTheOfferLaterAndCancelDoNot) {
  auto later = model(ImportModel::Mode::firstLaunch);
  later->close();
  // Closing twice reaches the sheet handle once, so closed is 1 here and 2 after the other model's
  // never().
  later->close();
  EXPECT_EQ(closed, 1);
  auto never = model(ImportModel::Mode::firstLaunch);
  never->never();
  EXPECT_EQ(closed, 2);
  ASSERT_TRUE(testing::runUntil([&] { return core->offers == 1; }));
}

TEST(ImportReport, EachCountHasItsLineOnlyWhenItIsAtLeastOne) {
  setCurrentTexts(Texts::forLanguage("en"));
  using K = NoteKind;
  // The counts stand in the order added, already imported, unreadable, password unreadable,
  // keychain failed, then the missing keys. Three added alone give no note; the second report
  // gives one info line, three warnings and one warning for each missing key, in that order.
  const std::pair<LegacyImportReport, std::vector<Note>> cases[] = {
      {{3, 0, 0, 0, 0, {}}, {}},
      {{1, 2, 1, 1, 1, {{"Shop", "/k/shop"}, {"Blog", "/k/blog"}}},
       {{K::info, texts::importAlready(2)},
        {K::warning, texts::importUnreadable(1)},
        {K::warning, texts::importPasswordUnreadable(1)},
        {K::warning, texts::importKeychainFailed(1)},
        {K::warning, texts::importKeyMissing("Shop", "/k/shop")},
        {K::warning, texts::importKeyMissing("Blog", "/k/blog")}}},
  };
  for (const auto& [report, notes] : cases) EXPECT_EQ(reportNotes(report), notes);
}

TEST(ImportRows, DetailsAndDroppedFiles) {
  setCurrentTexts(Texts::forLanguage("en"));
  LegacyProjectPreview p = project("shop");
  p.auth = ConnectionAuth{ConnectionAuth::KeyFile{"/k"}};
  p.bookmarks = 2;
  p.syncPoints = 1;
  // The parts are joined by a middle dot in a fixed order: auth, bookmarks, sync points.
  EXPECT_EQ(projectDetails(p), texts::importRowKey() + " \u00B7 " + texts::importRowBookmarks(2) + " \u00B7 " +
                                   texts::importRowSyncPoints(1));
  // An unreadable project has nothing to tell, so its details are empty.
  EXPECT_EQ(projectDetails(project("x", false, UNREADABLE)), "");
  // The ending is matched by case, so two.VLON is dropped, and so is .vlon, which has no name
  // before the ending. A relative path is kept as it is, and the order stays.
  EXPECT_EQ(legacyProjectFiles({"/a/one.vlon", "/a/two.VLON", "/a/notes.txt", "/a/.vlon", "three.vlon"}),
            (std::vector<std::string>{"/a/one.vlon", "three.vlon"}));
}

}  // namespace
}  // namespace tessaly::app
