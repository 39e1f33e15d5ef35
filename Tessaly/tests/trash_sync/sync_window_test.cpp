// Synchronising from a server window over the real core, against the real
// sshd of the core's test support, with rsync tunnelled through the relay
// program: a server folder of ten files linked to an empty folder of this
// computer, fetched, then six files deleted here and the synchronisation
// asking to confirm their removal, which sends them into the server's
// trash. Then a point whose local folder became a file, a label given in the
// inspector and the point removed. Each main state is saved as a PNG.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "api/records.h"
#include "models/folders/server_format.h"
#include "models/bridge/texts.h"
#include "models/common/commands.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/window_helpers.h"
#include "windows/common/plain_text.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "models/bridge/formats.h"
#include "models/bridge/sync_records.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_sidebar.h"
#include "windows/server/server_window.h"
#include "windows/common/symbol_line.h"
#include "windows/trash_sync/sync_link_dialog.h"
#include "windows/trash_sync/sync_preview_dialog.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;

constexpr int FILES = 10;
constexpr int RUN_MS = 60000;

std::size_t filesIn(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

class Syncing : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(false); }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
#ifndef TSY_RELAY_PROGRAM
    GTEST_SKIP() << "the relay program is not built";
#endif
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(localDir.isValid());
    local = fs::path(localDir.path().toStdString()) / "site";
    fs::create_directories(local);
    site = account_->home / ("site-" + std::to_string(++made_));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(site));
    for (int number = 0; number < FILES; ++number) {
      const std::string n = std::to_string(number);
      ASSERT_NO_FATAL_FAILURE(ownedFile(site / ("page-" + n + ".html"), "page " + n + "\n"));
    }
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!site.empty()) fs::remove_all(site);
  }

  // A window of a connection to the suite's account showing the site's
  // folder, nothing selected: the folder the commands act on.
  ServerWindow* openOnSite() {
    window = openSignedIn("Site");
    if (!window) return nullptr;
    window->showFolder(Bytes(site.string()));
    window->frame()->resize(900, 560);
    return window;
  }
  bool enabled(Command command) { return stateIn({window}, command).enabled; }
  std::vector<SyncPointSummary> points() { return window->sync().syncService()->syncPoints(); }
  // The point linked to the test's local folder through the point sheet.
  bool linked() {
    if (!performIn({window}, Command::linkSyncFolder)) return false;
    auto* sheet = shownWindow<SyncLinkDialog>();
    if (!sheet) return false;
    sheet->model().chose(local.string());
    QPointer<SyncLinkDialog> open(sheet);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    return testing::runUntil([&] { return !open && points().size() == 1; });
  }
  // The preview sheet once it read its preview.
  SyncPreviewDialog* previewRead() {
    auto* sheet = shownWindow<SyncPreviewDialog>();
    if (!sheet) return nullptr;
    if (!testing::runUntil([&] { return sheet->model().ready() != nullptr; }, RUN_MS)) return nullptr;
    testing::drain();
    return sheet;
  }
  // Presses the menus' item of that key, validated as its menu opening
  // would.
  bool pressKey(QKeySequence keys) {
    window->frame()->activateWindow();
    if (!QTest::qWaitForWindowActive(window->frame())) return false;
    for (QAction* entry : window->frame()->menuBar()->actions()) {
      if (QMenu* menu = entry->menu()) Q_EMIT menu->aboutToShow();
    }
    for (QAction* entry : window->frame()->menuBar()->actions()) {
      if (!entry->menu()) continue;
      for (QAction* item : entry->menu()->actions()) {
        if (item->shortcut() != keys || !item->isEnabled()) continue;
        item->trigger();
        return true;
      }
    }
    return false;
  }

  // The point fetched through its preview: every file of the server here.
  bool fetchedAll() {
    if (!testing::runUntil([&] { return enabled(Command::fetchSyncFolder); })) return false;
    if (!performIn({window}, Command::fetchSyncFolder)) return false;
    SyncPreviewDialog* preview = previewRead();
    if (!preview) return false;
    QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
    return testing::runUntil([&] { return filesIn(local) == std::size_t(FILES); }, RUN_MS);
  }
  // Whether a row of the sidebar says `text` to a screen reader.
  bool sidebarSays(const std::string& text) {
    QAbstractItemModel* model = window->sidebar()->outline()->model();
    std::vector<QModelIndex> rows{QModelIndex()};
    for (std::size_t at = 0; at < rows.size() && at < 1000; ++at) {
      for (int row = 0; row < model->rowCount(rows[at]); ++row) {
        const QModelIndex index = model->index(row, 0, rows[at]);
        if (model->data(index, Qt::AccessibleTextRole).toString().contains(qs(text))) return true;
        rows.push_back(index);
      }
    }
    return false;
  }

  inline static int made_ = 0;
  QTemporaryDir localDir;
  fs::path local;
  fs::path site;
  ServerWindow* window = nullptr;
};

TEST_F(Syncing, AFolderIsLinkedFetchedAndItsLocalRemovalsConfirmedIntoTheServersTrash) {
  ASSERT_TRUE(openOnSite());
  EXPECT_TRUE(enabled(Command::linkSyncFolder));
  EXPECT_FALSE(enabled(Command::synchronizeFolder)) << "no point yet";
  EXPECT_FALSE(enabled(Command::fetchSyncFolder));
  window->showFolder(window->session()->home());
  EXPECT_FALSE(enabled(Command::linkSyncFolder)) << "the home never becomes a point";
  window->showFolder(Bytes(site.string()));

  // The sheet: a folder to choose, confirming off until one is; the root
  // is too wide and says so.
  ASSERT_TRUE(performIn({window}, Command::linkSyncFolder));
  auto* sheet = shownWindow<SyncLinkDialog>();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  EXPECT_EQ(sheet->width(), 480);
  EXPECT_TRUE(sheet->isModal());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  EXPECT_EQ(sheet->confirmButton()->text().toStdString(), texts::syncLinkLink());
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return sheet->chooser() && sheet->chooser()->isVisible(); }));
  EXPECT_EQ(sheet->chooser()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->chooser()->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(sheet->chooser()->windowTitle().toStdString(), texts::syncLinkChooserTitle());
  EXPECT_EQ(sheet->chooser()->directory().absolutePath().toStdString(), QDir::homePath().toStdString()) << "nothing chosen yet: the home";
  screenshot(sheet->chooser(), "sync-link-chooser");
  sheet->chooser()->reject();
  EXPECT_EQ(sheet->model().local.get(), "") << "a cancelled chooser changes nothing";
  sheet->model().chose("/");
  testing::drain();
  auto* warning = sheet->findChild<SymbolLine*>("syncWarning");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->isVisible());
  EXPECT_EQ(warning->text()->text().toStdString(), texts::syncLinkLocalTooWide("/"));
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  QTest::keyClicks(sheet->exclusions(), "cache/");
  QTest::keyClick(sheet->exclusions(), Qt::Key_Return);
  QTest::keyClicks(sheet->exclusions(), "*.log");
  screenshot(sheet, "sync-point-too-wide");
  sheet->model().chose(local.string());
  testing::drain();
  EXPECT_FALSE(warning->isVisible());
  ASSERT_TRUE(sheet->confirmButton()->isEnabled());
  QPointer<SyncLinkDialog> open(sheet);
  QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open && points().size() == 1; }));
  const SyncPointSummary point = points()[0];
  EXPECT_EQ(point.local, local.string());
  EXPECT_EQ(point.excluded, (std::vector<std::string>{"cache/", "*.log"}));
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::fetchSyncFolder); }));

  // Fetch: ten files to fetch, then here.
  ASSERT_TRUE(performIn({window}, Command::fetchSyncFolder));
  SyncPreviewDialog* preview = previewRead();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->width(), 520);
  ASSERT_EQ(preview->model().ready()->toSend.size(), std::size_t(FILES));
  EXPECT_TRUE(preview->shownTexts().contains(qs(texts::syncFetchNote())));
  EXPECT_TRUE(preview->actionButton()->isDefault());
  EXPECT_EQ(preview->actionButton()->text().toStdString(), texts::syncFetchFetch());
  screenshot(preview, "sync-fetch-preview");
  QPointer<SyncPreviewDialog> shown(preview);
  QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !shown; }));
  ASSERT_TRUE(testing::runUntil([&] { return filesIn(local) == std::size_t(FILES); }, RUN_MS))
      << filesIn(local) << " files arrived";

  // Six deleted here: Synchronise (its key) asks to confirm six removals.
  for (int number = 0; number < 6; ++number) fs::remove(local / ("page-" + std::to_string(number) + ".html"));
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::synchronizeFolder); }, RUN_MS));
  ASSERT_TRUE(pressKey(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)));
  preview = previewRead();
  ASSERT_TRUE(preview);
  const SyncPreviewSummary& removals = *preview->model().ready();
  EXPECT_EQ(removals.toDelete.size(), 6u);
  EXPECT_TRUE(removals.asksDeletions);
  EXPECT_TRUE(removals.toSend.empty());
  ASSERT_TRUE(preview->confirmDeletions()->isVisible());
  EXPECT_EQ(preview->confirmDeletions()->text().toStdString(), texts::syncPreviewConfirmDeletions(6));
  EXPECT_FALSE(preview->actionButton()->isEnabled());
  EXPECT_FALSE(preview->actionButton()->isDefault());
  EXPECT_FALSE(preview->removalLines().empty());
  EXPECT_EQ(preview->removalsList()->height(), removalsListHeight(preview->removalLines().size()));
  screenshot(preview, "sync-preview-removals-to-confirm");
  QTest::mouseClick(preview->confirmDeletions(), Qt::LeftButton, {}, QPoint(8, preview->confirmDeletions()->height() / 2));
  ASSERT_TRUE(preview->actionButton()->isEnabled());
  // Return never runs removals.
  QTest::keyClick(preview, Qt::Key_Return);
  testing::drain();
  ASSERT_TRUE(preview->isVisible());
  EXPECT_EQ(filesIn(site), std::size_t(FILES));
  shown = preview;
  QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !shown; }));
  ASSERT_TRUE(testing::runUntil([&] { return filesIn(site) == std::size_t(FILES - 6); }, RUN_MS));
  const fs::path trash = window->session()->trash_folder();
  EXPECT_TRUE(testing::runUntil([&] { return filesIn(trash) >= 6; }, RUN_MS)) << "into the server's trash";
}

// The preview counts what the run then carries: every file, new or
// replacing one, with all their bytes, and the replacements among them,
// each in its singular or plural; fetched and sent, every byte arrives.
TEST_F(Syncing, ThePreviewCountsEveryFileTheRunCarriesAndItsBytes) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  ASSERT_TRUE(fetchedAll());

  // On the server: a new file of 18 bytes, and one of 11 that replaces
  // its older copy here.
  const std::string fresh = "a new page, 18 B.\n";
  const std::string changed = "page 0, v2\n";
  ASSERT_EQ(fresh.size(), 18u);
  ASSERT_EQ(changed.size(), 11u);
  ownedFile(site / "fresh.html", fresh);
  ownedFile(site / "page-0.html", changed);
  ASSERT_TRUE(performIn({window}, Command::fetchSyncFolder));
  SyncPreviewDialog* preview = previewRead();
  ASSERT_TRUE(preview);
  QStringList shown = preview->shownTexts();
  EXPECT_TRUE(shown.contains(qs(texts::syncFetchToFetch(2, formatBytes(29))))) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(qs(texts::syncFetchToReplace(1)))) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(qs("1 local file to replace"))) << "one, not files";
  screenshot(preview, "sync-fetch-preview-counts");
  QPointer<SyncPreviewDialog> open(preview);
  QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] { return fileText(local / "fresh.html") == fresh && fileText(local / "page-0.html") == changed; },
                                RUN_MS));
  // The replaced copy leaves the point's folder for the trash once the run has put it there.
  EXPECT_TRUE(testing::runUntil([&] { return filesIn(local) == std::size_t(FILES + 1); }, RUN_MS))
      << filesIn(local) << " files";

  // Here: two files of 140 bytes, one new, one replacing the server's.
  const std::string sent(140, 's');
  const std::string replacing(140, 'r');
  std::ofstream(local / "sent.html", std::ios::binary) << sent;
  std::ofstream(local / "page-1.html", std::ios::binary) << replacing;
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::synchronizeFolder); }, RUN_MS));
  ASSERT_TRUE(performIn({window}, Command::synchronizeFolder));
  preview = previewRead();
  ASSERT_TRUE(preview);
  shown = preview->shownTexts();
  EXPECT_TRUE(shown.contains(qs(texts::syncPreviewToSend(2, formatBytes(280))))) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(qs(texts::syncPreviewToReplace(1)))) << shown.join(" | ").toStdString();
  screenshot(preview, "sync-send-preview-counts");
  open = preview;
  QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_TRUE(testing::runUntil([&] { return fileText(site / "sent.html") == sent && fileText(site / "page-1.html") == replacing; },
                                RUN_MS));
  EXPECT_EQ(fileText(local / "sent.html"), sent);
  EXPECT_EQ(fileText(local / "page-1.html"), replacing);
  EXPECT_EQ(fileText(site / "fresh.html"), fresh);
  EXPECT_EQ(fileText(site / "page-0.html"), changed);
}

// What a point has to send is counted again when its run ends: the sidebar
// does not go on saying "1 to send" for what was just sent.
TEST_F(Syncing, APointsCountFollowsTheEndOfItsRun) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  ASSERT_TRUE(fetchedAll());

  std::ofstream(local / "new.html") << "new\n";
  const std::string point = points().at(0).id;
  window->session()->look_at_sync_point(point, [](api::Outcome<void>) {});
  ASSERT_TRUE(testing::runUntil([&] { return points().at(0).pending == 1; }, RUN_MS));
  ASSERT_TRUE(performIn({window}, Command::synchronizeFolder));
  SyncPreviewDialog* preview = previewRead();
  ASSERT_TRUE(preview);
  QTest::mouseClick(preview->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return fs::exists(site / "new.html"); }, RUN_MS));
  EXPECT_TRUE(testing::runUntil([&] { return points().at(0).pending == 0; }, RUN_MS))
      << "the point still counts " << points().at(0).pending.value_or(-1) << " to send";
  screenshot(window->frame(), "sync-point-sent");
}

// Files added here since the point was last counted: the preview before
// the run finds them, and from then on the sidebar says what it found,
// not what the last look counted.
TEST_F(Syncing, TheSidebarSaysWhatThePreviewFound) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  ASSERT_TRUE(fetchedAll());
  std::ofstream(local / "one.html") << "one\n";
  window->session()->look_at_sync_point(points().at(0).id, [](api::Outcome<void>) {});
  ASSERT_TRUE(testing::runUntil([&] { return points().at(0).pending == 1; }, RUN_MS));
  ASSERT_TRUE(testing::runUntil([&] { return sidebarSays(texts::syncStatePending(1)); }));

  std::ofstream(local / "two.html") << "two\n";
  std::ofstream(local / "three.html") << "three\n";
  ASSERT_TRUE(performIn({window}, Command::synchronizeFolder));
  SyncPreviewDialog* preview = previewRead();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->model().ready()->toSend.size(), 3u);
  EXPECT_TRUE(testing::runUntil([&] { return sidebarSays(texts::syncStatePending(3)); }))
      << "the sidebar says " << syncStateText(points().at(0)) << " beside a preview of 3";
  screenshot(window->frame(), "sync-sidebar-as-previewed");
  QPointer<SyncPreviewDialog> open(preview);
  QTest::keyClick(preview, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !open || !open->isVisible(); }));
  EXPECT_FALSE(fs::exists(site / "one.html")) << "the preview sent something";
}

// Counted while its folder here was still empty, a point has all the
// server's files to delete, which it says as pending, not as happening.
// Fetched, it is counted again and reads as synchronised: nothing to
// delete, no warning, the fetch as its last run.
TEST_F(Syncing, AFetchedPointIsCountedAgainAndReadsAsSynchronised) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  const std::string point = points().at(0).id;
  window->session()->look_at_sync_point(point, [](api::Outcome<void>) {});
  ASSERT_TRUE(testing::runUntil([&] { return points().at(0).pendingDeletions == FILES; }, RUN_MS))
      << points().at(0).pendingDeletions << " to delete";
  const std::string toDelete = std::to_string(FILES) + " to delete";
  EXPECT_EQ(syncStateText(points().at(0)), toDelete);
  EXPECT_TRUE(points().at(0).needsAttention());
  ASSERT_TRUE(testing::runUntil([&] { return sidebarSays(toDelete); })) << "the sidebar does not say " << toDelete;
  screenshot(window->frame(), "sync-point-to-delete");

  ASSERT_TRUE(fetchedAll());
  ASSERT_TRUE(testing::runUntil(
      [&] { return points().at(0).pendingDeletions == 0 && points().at(0).lastRun.has_value(); }, RUN_MS))
      << "after the fetch the point still counts " << points().at(0).pendingDeletions << " to delete";
  const SyncPointSummary fetched = points().at(0);
  EXPECT_EQ(fetched.pending, 0);
  EXPECT_FALSE(fetched.needsAttention());
  ASSERT_TRUE(fetched.lastResult);
  EXPECT_EQ(fetched.lastResult->sent, std::uint32_t(FILES));
  EXPECT_TRUE(fetched.lastResult->complete);
  const std::string state = syncStateText(fetched);
  EXPECT_EQ(state, texts::syncStateSent(relativeDateTime(dateOfSeconds(*fetched.lastRun))));
  EXPECT_TRUE(testing::runUntil([&] { return sidebarSays(state); })) << "the sidebar does not say " << state;
  screenshot(window->frame(), "sync-point-fetched");
}

// An alert over the window, a failure report say, is the user's to read:
// a synchronisation's sheets close only the sheets they showed.
TEST_F(Syncing, ItsSheetsLeaveAnAlertTheyDidNotShow) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::fetchSyncFolder); }));
  window->showProblem("Something failed", ServerProblem{"problem.permissionDenied"}, std::string("Read this."));
  QPointer<AlertDialog> alert = shownWindow<AlertDialog>();
  ASSERT_TRUE(alert);

  ASSERT_TRUE(performIn({window}, Command::fetchSyncFolder));
  QPointer<SyncPreviewDialog> preview = previewRead();
  ASSERT_TRUE(preview);
  EXPECT_TRUE(alert && alert->isVisible()) << "the preview sheet closed an alert it did not show";
  // Its own sheets still go one at a time: the next replaces the preview.
  ASSERT_TRUE(performIn({window}, Command::fetchSyncFolder));
  ASSERT_TRUE(testing::runUntil([&] { return !preview || !preview->isVisible(); }));
  EXPECT_TRUE(alert && alert->isVisible());
  if (SyncPreviewDialog* again = previewRead()) again->reject();
  if (alert) alert->done(QDialog::Rejected);
}

TEST_F(Syncing, APointWhoseLocalFolderIsAFileOpensItsSheetThenItIsLabelledAndRemoved) {
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(linked());
  const std::string id = points()[0].id;
  fs::remove_all(local);
  std::ofstream(local) << "not a folder\n";
  EXPECT_EQ(syncStateText(points()[0]), texts::syncStateLocalMissing());
  ASSERT_TRUE(testing::runUntil([&] { return enabled(Command::synchronizeFolder); }, RUN_MS));
  ASSERT_TRUE(performIn({window}, Command::synchronizeFolder));
  auto* sheet = shownWindow<SyncLinkDialog>();
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->model().isNew);
  EXPECT_EQ(sheet->confirmButton()->text().toStdString(), texts::syncEditSave());
  EXPECT_FALSE(sheet->confirmButton()->isEnabled());
  auto* warning = sheet->findChild<SymbolLine*>("syncWarning");
  ASSERT_TRUE(warning && warning->isVisible());
  EXPECT_EQ(warning->text()->text().toStdString(), texts::syncStateLocalMissing());
  EXPECT_EQ(shownWindow<SyncPreviewDialog>({}, 200), nullptr) << "no preview";
  screenshot(sheet, "sync-point-local-missing");
  QPointer<SyncLinkDialog> open(sheet);
  QTest::keyClick(sheet, Qt::Key_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));

  // The inspector's label is kept on the point.
  window->inspectorModel().actions.labelSync(id, "Shop");
  ASSERT_TRUE(testing::runUntil([&] { return !points().empty() && points()[0].label == "Shop"; }));

  // Removed after the question, named by its label; the files stay.
  ASSERT_TRUE(performIn({window}, Command::removeSyncFolder));
  auto* alert = shownWindow<AlertDialog>();
  ASSERT_TRUE(alert);
  auto* remove = alert->findChild<QPushButton*>("alertButton0");
  ASSERT_TRUE(remove);
  EXPECT_TRUE(remove->isDefault());
  EXPECT_EQ(remove->text().toStdString(), texts::syncRemoveRemove());
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return points().empty(); }));
  EXPECT_EQ(filesIn(site), std::size_t(FILES));
  EXPECT_FALSE(enabled(Command::removeSyncFolder));
}

TEST_F(Syncing, ANewPointOnAWordPressSiteOffersToLeaveItsMediaAndCacheOnTheServer) {
  std::ofstream(site / "wp-config.php") << "<?php\n";
  ASSERT_EQ(::chown((site / "wp-config.php").c_str(), account_->uid, account_->gid), 0);
  ASSERT_TRUE(openOnSite());
  ASSERT_TRUE(performIn({window}, Command::linkSyncFolder));
  auto* sheet = shownWindow<SyncLinkDialog>();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(testing::runUntil([&] { return sheet->model().suggestion.get().has_value(); }));
  const std::vector<std::string> suggested = sheet->model().suggestion.get()->patterns;
  ASSERT_FALSE(suggested.empty());
  auto* keeps = sheet->findChild<QCheckBox*>("syncKeepsSuggested");
  ASSERT_TRUE(keeps);
  testing::drain();
  EXPECT_TRUE(keeps->isVisible());
  EXPECT_TRUE(keeps->isChecked());
  sheet->model().chose(local.string());
  testing::drain();
  screenshot(sheet, "sync-point-wordpress-suggestion");
  QPointer<SyncLinkDialog> open(sheet);
  QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil([&] { return !open && points().size() == 1; }));
  EXPECT_EQ(points()[0].excluded, suggested) << "kept as the core gave them";
}

}  // namespace
}  // namespace tessaly::app
