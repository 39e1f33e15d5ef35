// A server window over the real core, against the real sshd of the core's
// test support: the path bar and the inspector follow the selection (a
// file, a folder, two files, nothing), a click on a segment shows its
// folder, the session's password question cancelled is one sheet answered
// once, and the banners of an edit that failed and of a failing site, a
// long cause cut to one line. Each main state is saved as a PNG.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "api/browse.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/folders/server_paths.h"
#include "models/server/server_windows.h"
#include "models/server/window_news.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "tests/folders/outline_rows.h"
#include "windows/common/public_address_link.h"
#include "windows/common/question_sheets.h"
#include "windows/folders/folder_content.h"
#include "windows/server/server_frame.h"
#include "windows/folders/server_overlays.h"
#include "windows/folders/server_path_bar.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using M = InspectorModel;
using Banner = ServerViewState::Banner;


// Counts the questions put on screen and the answers they gave.
class CountingPresenter : public QuestionPresenting {
 public:
  explicit CountingPresenter(std::shared_ptr<QuestionPresenting> inner) : inner_(std::move(inner)) {}
  void present(ServerQuestion question, QWidget* window, std::function<void(ServerAnswer)> reply) override {
    ++presented;
    // The reply is wrapped to be counted on its way back. The wrapper uses this presenter, which
    // must therefore live until the answer comes; the fixture holds it for that. The count goes up
    // before the reply runs, because the reply may lead straight to the next question.
    inner_->present(std::move(question), window, [this, reply = std::move(reply)](ServerAnswer answer) {
      ++answered;
      reply(std::move(answer));
    });
  }
  int presented = 0;
  int answered = 0;

 private:
  std::shared_ptr<QuestionPresenting> inner_;
};

class WindowNews : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    // A skip or a failure in the base only returns from the base's own function, so it has to be
    // checked here. The folder and the kept presenter then stay empty, which the teardown looks at
    // before it touches either.
    if (IsSkipped() || HasFatalFailure()) return;
    // The counter is static because each test gets a new fixture; a plain member would give every
    // test the same folder name.
    docs = account_->home / ("docs-" + std::to_string(++made_));
    fs::create_directories(docs / "inner");
    // The sizes are expected again below: 1500 for the single file, and 1500 + 2500 = 4000 for
    // both. The stream is a temporary, so the file is written and closed by the end of the
    // statement.
    std::ofstream(docs / "a.bin") << std::string(1500, 'a');
    std::ofstream(docs / "b.bin") << std::string(2500, 'b');
    ASSERT_NO_FATAL_FAILURE(ownedTree(docs));
    // The presenter is shared by the application. The one in place is kept both to do the real
    // showing behind the counter and to be put back afterwards.
    kept = questionPresenter();
    counting = std::make_shared<CountingPresenter>(kept);
    questionPresenter() = counting;
  }
  void TearDown() override {
    if (kept) questionPresenter() = kept;
    LiveWindowBed::TearDown();
    // The folder goes last, after the base has taken its part down.
    if (!docs.empty()) fs::remove_all(docs);
  }

  // Opens a window of a connection to the suite's account and answers the
  // server's key; the password sheet is left to the test.
  QuestionSheet* openAskingPassword() {
    // The connection is saved, then opened by its id, and the first question about the server's
    // key is confirmed. Any step that does not come about in time gives null, which the tests
    // assert on.
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = "Docs";
    record.host = "127.0.0.1";
    record.port = server_->port();
    record.user = account_->name;
    std::optional<ConnectionRecord> done;
    // The result is delivered to a callback, so the loop is turned until it is there. The callback
    // writes to a local, which stays alive during that wait.
    delegate->services()->connections().save(record, [&](auto result) {
      if (result) done = *result;
    });
    if (!testing::runUntil([&] { return done.has_value(); })) return nullptr;
    // Kept with the id the store gave it, so that a test can later save the same connection under
    // a new name.
    stored = *done;
    delegate->services()->open(done->id, OpenPlacement::front);
    window = shownServerWindow();
    if (!window) return nullptr;
    // A fixed width makes the banner tests repeatable, as they check which titles fit on the line.
    window->frame()->resize(ServerFrame::WIDTH, 600);
    if (!confirm(sheetTitled(texts::connectHostKeyNewTitle("127.0.0.1")))) return nullptr;
    return sheetTitled(texts::connectPasswordTitle(record.name));
  }
  ServerWindow* openOnDocs() {
    QuestionSheet* password = openAskingPassword();
    if (!password || !confirm(password, PASSWORD)) return nullptr;
    if (!testing::runUntil([&] { return window->session() && window->folderShown(); })) return nullptr;
    window->showFolder(Bytes(docs.string()));
    // Three rows are the folder inner and the two files; only then is the listing complete enough
    // to select from.
    if (!testing::runUntil([&] { return rowCount() == 3; })) return nullptr;
    return window;
  }
  static int sheetsShown() {
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Only visible sheets count, so one that is hidden but not yet deleted is left out.
      if (dynamic_cast<QuestionSheet*>(widget) && widget->isVisible()) ++shown;
    }
    return shown;
  }

  int rowCount() const {
    const QAbstractItemModel* model = window->rows()->model();
    // The entries lie beneath the first top row, which stands for the folder shown, so its
    // children are counted and not the top rows themselves.
    return model->rowCount(model->index(0, 0));
  }
  void selectOnly(const std::vector<QString>& names) {
    // The old selection is cleared first because the names are then added one by one; an empty
    // list leaves nothing selected.
    window->rows()->selectionModel()->clearSelection();
    for (const QString& name : names) testing::selectRowNamed(window->rows(), name);
    testing::drain();
  }
  std::vector<std::string> segmentTitles() const {
    std::vector<std::string> titles;
    for (const auto& segment : window->pathBar()->segments()) titles.push_back(segment.title);
    return titles;
  }
  // This refers into the model's current value. A pointer taken from it is good only until the
  // selection changes, so the tests fetch it anew after each step.
  const M::Selection& inspected() { return window->inspectorModel().selection.get(); }
  Bytes path(const std::string& name) const { return docs.string() + "/" + name; }

  static inline int made_ = 0;
  std::shared_ptr<QuestionPresenting> kept;
  std::shared_ptr<CountingPresenter> counting;
  ServerWindow* window = nullptr;
  ConnectionRecord stored;
  fs::path docs;
};

// Hears what the window would have read out.
class HeardAnnouncements : public Announcer {
 public:
  void announce(QObject*, const std::string& text, AnnouncementPriority priority) override {
    // The object an announcement is made for is dropped; the tests compare only the text and its
    // priority, in the order they came.
    heard.emplace_back(text, priority);
  }
  std::vector<std::pair<std::string, AnnouncementPriority>> heard;
};

TEST_F(WindowNews, ThePathBarAndTheInspectorFollowAFileAFolderTwoFilesAndNothing) {
  ASSERT_TRUE(openOnDocs());
  ServerPathBar* bar = window->pathBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->height(), ServerPathBar::HEIGHT);
  const std::string top = docs.filename().string();
  EXPECT_EQ(segmentTitles(), std::vector<std::string>{top});

  // A file: the bar runs down to it, with its own icon; the inspector shows
  // it and reads its details once.
  selectOnly({"a.bin"});
  EXPECT_EQ(segmentTitles(), (std::vector<std::string>{top, "a.bin"}));
  ASSERT_EQ(bar->segmentButtons().size(), 2u);
  EXPECT_FALSE(bar->segmentButtons()[1]->icon().isNull());
  EXPECT_TRUE(bar->segmentButtons()[1]->isVisible());
  const auto* file = std::get_if<M::One>(&inspected());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, path("a.bin"));
  EXPECT_EQ(file->row.size, 1500u);
  EXPECT_EQ(window->inspectorModel().rightsField.get(), "644");
  // The details come from the server after the row is already shown. The selection is fetched
  // again on every turn, since their arrival may replace the value the earlier pointer looked at.
  ASSERT_TRUE(testing::runUntil([&] {
    const auto* one = std::get_if<M::One>(&inspected());
    return one && one->details;
  }));
  testing::drain();
  screenshot(window->frame(), "path-bar-file");

  // A folder.
  selectOnly({"inner"});
  EXPECT_EQ(segmentTitles(), (std::vector<std::string>{top, "inner"}));
  const auto* inner = std::get_if<M::One>(&inspected());
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->row.kind, FolderRowKind::folder);
  EXPECT_TRUE(inner->linkable);

  // Two files: their count and bytes; the bar ends at the folder shown.
  selectOnly({"a.bin", "b.bin"});
  // Two selected rows are summed up, not listed: a count of 2 and 4000 bytes.
  EXPECT_EQ(inspected(), (M::Selection{M::Many{2, 4000}}));
  EXPECT_EQ(segmentTitles(), std::vector<std::string>{top});

  // Nothing: the folder shown with the server's summary.
  selectOnly({});
  const auto* here = std::get_if<M::Here>(&inspected());
  ASSERT_TRUE(here);
  EXPECT_EQ(here->folder, top);
  EXPECT_EQ(here->connection, "Docs");
  // With nothing selected the inspector falls back to the folder shown, so the summary of the
  // signed-in server must already be there.
  ASSERT_TRUE(here->summary);
  EXPECT_EQ(here->summary->user, account_->name);
  EXPECT_EQ(segmentTitles(), std::vector<std::string>{top});
  screenshot(window->frame(), "path-bar-nothing");

  // A click on the file's segment shows it selected in its folder; on the
  // top one, the folder again.
  selectOnly({"b.bin"});
  ASSERT_EQ(bar->segmentButtons().size(), 2u);
  // Segment 0 is the folder shown and segment 1 the selected file, so the last button is the
  // file's.
  QTest::mouseClick(bar->segmentButtons()[1], Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return rowCount() == 3 && window->singleSelectedRow() == path("b.bin"); }));
  EXPECT_EQ(window->folderShown(), Bytes(docs.string()));
  // The buttons are asked for again instead of reusing earlier ones, because the bar may have been
  // rebuilt by the click before.
  QTest::mouseClick(window->pathBar()->segmentButtons()[0], Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return rowCount() == 3; }));
  EXPECT_EQ(window->folderShown(), Bytes(docs.string()));
  EXPECT_EQ(segmentTitles(), std::vector<std::string>{top});
}

TEST_F(WindowNews, CopyPathPutsTheSelectedPathsOnLinesAndSaysSo) {
  ASSERT_TRUE(openOnDocs());
  selectOnly({"a.bin", "b.bin", "inner"});
  // The copy is started from the inspector's action, which has to reach the whole selection of the
  // window and not one row.
  window->inspectorModel().actions.copyPath();
  const QString copied = QApplication::clipboard()->text();
  // Three paths need two line breaks between them and none after the last, so a paste does not end
  // in an empty line.
  EXPECT_EQ(copied.count('\n'), 2);
  EXPECT_FALSE(copied.endsWith('\n'));
  EXPECT_TRUE(copied.contains(QString::fromStdString(path("inner"))));
  EXPECT_EQ(window->viewState()->toast(), texts::serverPathCopied());
}

TEST_F(WindowNews, APasswordQuestionCancelledIsOneSheetAnsweredOnce) {
  QuestionSheet* password = openAskingPassword();
  ASSERT_TRUE(password);
  EXPECT_EQ(counting->presented, 2) << "the server's key, then the password";
  EXPECT_EQ(sheetsShown(), 1);
  // The sheet deletes itself after it is rejected, so its end is watched through a guarded
  // pointer; the plain one must not be used from here on.
  QPointer<QuestionSheet> open(password);
  password->reject();
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] {
    const auto& center = window->viewState()->center.get();
    return center && center->is<ServerViewState::Center::Disconnected>();
  }));
  // The condition never holds, so this simply turns the event loop for half a second. A second
  // password question would have time to appear and be counted.
  testing::runUntil([] { return false; }, 500);
  EXPECT_EQ(counting->presented, 2);
  // One answer for the confirmed key and one for the cancelled password. A higher number would
  // mean that the cancelled sheet had replied twice.
  EXPECT_EQ(counting->answered, 2);
  EXPECT_EQ(sheetsShown(), 0);
  EXPECT_FALSE(window->session());
}

TEST_F(WindowNews, TheBannersOfAnEditThatFailedAndOfAFailingSite) {
  ASSERT_TRUE(openOnDocs());
  ServerBannerView* banner = window->overlays()->banner();
  // An edit whose last send failed, as the session lists it.
  EditSummary failed;
  // The failed edit is made by hand and the session knows nothing of it. That is what lets the
  // window's own review remove the banner further down.
  failed.id = 4;
  failed.name = "index.html";
  ServerProblem full;
  full.code = "No space is left on the server.";
  failed.state.value = EditSummary::State::Failed{full};
  // The banner is worked out from the list of edits and set directly, past the session, so only
  // its showing is tested here.
  window->viewState()->banner.set(bannerForEdits(std::nullopt, true, {failed}));
  testing::drain();
  ASSERT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->title()->text().toStdString(), texts::editSendFailedTitle("index.html"));
  screenshot(window->frame(), "banner-edit-failed");
  // With no failed edit in the session the window's review takes it away.
  window->editFailed();
  EXPECT_EQ(window->viewState()->banner.get(), std::nullopt);

  const Bytes site = docs.string();
  window->siteFailed({site, "https://www.example.test/", 500, "index.html"});
  testing::drain();
  ASSERT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->title()->text().toStdString(), texts::siteFailedTitle("500", "index.html"))
      << "a window of the usual width shows the whole title";
  screenshot(window->frame(), "banner-site-failed");
  // A recovery counts only for the folder that failed. A path below it is another site, so the
  // failure stays on screen until the exact folder is reported.
  window->siteRecovered(site + "/other");
  EXPECT_TRUE(window->viewState()->banner.get()->is<Banner::SiteFailed>());
  window->siteRecovered(site);
  EXPECT_TRUE(window->viewState()->banner.get()->is<Banner::SiteRecovered>());
  // The good news is not dismissed by anyone; the banner has to go by itself within six seconds.
  ASSERT_TRUE(testing::runUntil([&] { return !window->viewState()->banner.get(); }, 6000));

  // A cause of ten thousand characters and no status: one line, cut.
  window->siteFailed({site, "https://www.example.test/", 0, std::string(10 * 1024, 'w')});
  testing::drain();
  ASSERT_TRUE(banner->isVisible());
  const QLabel* title = banner->title();
  // One and a half line heights leave room for the label's margins but not for a second line of
  // text.
  EXPECT_LE(title->height(), title->fontMetrics().height() * 3 / 2);
  // The cut must be visible as an ellipsis, and the text itself must be shortened, not just
  // clipped at the label's edge.
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
  EXPECT_LT(title->text().size(), 200);
  EXPECT_LE(banner->height(), 80);
  screenshot(window->frame(), "banner-site-failed-long");
}

TEST_F(WindowNews, EndedTransfersAreReadOutInFrontAndARenamedConnectionRetitlesTheWindow) {
  ASSERT_TRUE(openOnDocs());
  auto heard = std::make_shared<HeardAnnouncements>();
  const std::shared_ptr<Announcer> silent = announcer();
  // The announcer is shared by the application, so it is swapped for one that listens and put back
  // once the snapshots have been handed in.
  announcer() = heard;
  window->bringToFront();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->frame()));
  ASSERT_TRUE(window->isFront());
  TransferLine line;
  line.id = 41;
  line.direction = TransferDirection::upload;
  line.name = "a.bin";
  line.state.value = TransferLineState::Running{};
  TransfersSnapshot running;
  running.items = {line};
  // The running state is given first because an end is recognised by comparing: transfer 41 was
  // running in the last snapshot and is done in this one.
  window->transfersChanged(running);
  TransfersSnapshot ended = running;
  ended.items.edit(0).state.value = TransferLineState::Done{};
  window->transfersChanged(ended);
  // The same snapshot again brings no change of state, so nothing more may be read out.
  window->transfersChanged(ended);
  announcer() = silent;
  ASSERT_EQ(heard->heard.size(), 1u) << "once, when it ended";
  EXPECT_EQ(heard->heard[0].first, texts::transferNotifyUploadedText("a.bin", "Docs"));
  EXPECT_EQ(heard->heard[0].second, AnnouncementPriority::medium);
  EXPECT_EQ(window->transfersModel().snapshot.get(), ended);

  // The stored connection renamed: the window, its panel and its tab follow.
  stored.name = "Docs on the test server";
  std::optional<ConnectionRecord> saved;
  delegate->services()->connections().save(stored, [&](auto result) {
    if (result) saved = *result;
  });
  // Both are waited for, since the save's answer and the window's news of the change may come at
  // different moments.
  ASSERT_TRUE(testing::runUntil([&] { return saved && window->connectionName() == "Docs on the test server"; }));
  EXPECT_TRUE(window->frame()->windowTitle().contains("Docs on the test server"));
  EXPECT_EQ(window->transfersModel().connectionName.get(), "Docs on the test server");
  // Nothing is selected here, so the inspector shows the folder together with the connection's
  // name, which has to be the new one too.
  const auto* here = std::get_if<M::Here>(&inspected());
  ASSERT_TRUE(here);
  EXPECT_EQ(here->connection, "Docs on the test server");
}

}  // namespace
}  // namespace tessaly::app
