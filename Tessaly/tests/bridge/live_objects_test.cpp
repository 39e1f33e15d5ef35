// A window's live browser, listings, domains and transfers over the real
// core and the real sshd of the core's test support, its session opened by
// the live connector with the window as asker and observer: a folder read
// page by page, searches found and stopped, a domain tied and tested against
// a web server on the loopback, files sent and fetched with the queue's
// notices, a copy from another server previewed and its preview stopped, and
// the tree's expanded folders kept for the connection's next window.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>

#include "models/bridge/live_browser.h"
#include "models/bridge/live_connector.h"
#include "models/common/user_defaults.h"
#include "tests/bridge/live_bed.h"
#include "tests/common/site_server.h"

namespace tessaly::app {
namespace {

// The live objects' tests over the shared bed.
class LiveObjects : public LiveBed {};

TEST_F(LiveObjects, AFolderOf250FilesIsReadPageByPageAfterItsDoorbell) {
  const fs::path folder = own_folder();
  for (int i = 0; i < 250; ++i) {
    char name[16];
    // The zero padding makes the order by name equal the order by number, which the row checks
    // below rely on. The longest text takes 12 characters and its end mark, so 16 bytes are
    // enough.
    std::snprintf(name, sizeof name, "file-%03d.txt", i);
    write(folder / name, "x");
  }
  ServerSession* opened = open(connection_);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->browser()->home(), account_->real_home.string());
  EXPECT_EQ(opened->browser()->root(), account_->real_home.string());
  EXPECT_EQ(opened->browser()->current(), account_->real_home.string()) << "where its windows open";

  std::shared_ptr<FolderListing> listing = opened->browser()->folder(folder.string());
  // As the window does: it reads the listing once its doorbell rang.
  ASSERT_TRUE(testing::runUntil([&] { return window().doorbells.count(listing->id()) > 0; }, WAIT_MS))
      << "the listing rang its window";
  // The change set and the listing must agree on the count: a window sizes its view from the first
  // and reads its rows from the second.
  std::optional<FolderChangeSet> changes = until<FolderLoadState::Ready>(*listing);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->count, 250u);
  EXPECT_EQ(listing->count(), 250u);
  EXPECT_EQ(listing->path(), folder.string());

  std::vector<FolderRow> all;
  // Pages start at 0, 100 and 200. The last one asks for 100 rows and gets the 50 that are left,
  // so a page shorter than asked marks the end and is no error.
  for (std::uint32_t start = 0; start < 250; start += 100) {
    std::vector<FolderRow> page = listing->rows(start, 100);
    EXPECT_EQ(page.size(), start == 200 ? 50u : 100u) << start;
    all.insert(all.end(), page.begin(), page.end());
  }
  // A start equal to the count is just past the last row and gives an empty page.
  EXPECT_TRUE(listing->rows(250, 10).empty());
  ASSERT_EQ(all.size(), 250u);
  for (int i = 0; i < 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "file-%03d.txt", i);
    EXPECT_EQ(all[static_cast<std::size_t>(i)].display, name);
    EXPECT_EQ(all[static_cast<std::size_t>(i)].kind, FolderRowKind::file);
    // A row in a folder's own listing carries no location, because its folder is the listing's
    // path. Search results below do carry one.
    EXPECT_EQ(all[static_cast<std::size_t>(i)].location, std::nullopt);
  }
  // Rows can be found by file name or by the id they carry. Both give the position in the whole
  // listing, not within a page.
  EXPECT_EQ(listing->indexOf("file-123.txt"), 123u);
  EXPECT_EQ(listing->indexOfId(all[7].id), 7u);

  // A filter reloads the listing: one reset, then the rows that match.
  listing->setFilter("-24");
  // "-24" matches file-240.txt to file-249.txt, which makes 10 rows. A name such as file-024.txt
  // is not among them, as its dash is followed by 02.
  std::optional<FolderChangeSet> filtered = until<FolderLoadState::Ready>(*listing);
  ASSERT_TRUE(filtered);
  // A reset tells the window that the rows and positions it holds are out of date and must be read
  // again.
  EXPECT_TRUE(filtered->reset);
  EXPECT_EQ(filtered->count, 10u);
  listing->stop();  // nothing to stop in a folder's listing
  EXPECT_EQ(listing->count(), 10u);
}

TEST_F(LiveObjects, ASearchFindsFilesWithTheirFoldersAndStopEndsOneAsStopped) {
  const fs::path folder = own_folder();
  write(folder / "needle-one.txt", "1");
  write(folder / "deep" / "down" / "needle-two.txt", "2");
  // A file that doesn't match, so a search that returned everything would give 3 rows instead of
  // 2.
  write(folder / "hay.txt", "3");
  ServerSession* opened = open(connection_);
  ASSERT_TRUE(opened);

  std::shared_ptr<FolderListing> found = opened->browser()->search(folder.string(), "needle", false);
  // For a search, Ready means that it has run to its end, with all its results in.
  std::optional<FolderChangeSet> ended = until<FolderLoadState::Ready>(*found);
  ASSERT_TRUE(ended) << "the search never ended";
  EXPECT_FALSE(ended->limitReached);
  ASSERT_EQ(found->count(), 2u);
  // A set, since the order in which a search finds its files is not part of the check.
  std::set<std::string> where;
  for (const FolderRow& row : found->rows(0, 10)) {
    // The location holds the folder where the file was found. It is asserted before it is read
    // below, because it may be absent.
    ASSERT_TRUE(row.location) << row.display;
    where.insert(*row.location + "/" + row.display);
  }
  EXPECT_EQ(where, (std::set<std::string>{(folder / "needle-one.txt").string(),
                                          (folder / "deep" / "down" / "needle-two.txt").string()}));

  std::shared_ptr<FolderListing> stopped = opened->browser()->search(folder.string(), "needle", false);
  // Stopped right after it began. It must end as Stopped and not as Ready, so that a window can
  // tell a broken-off search from a complete one.
  stopped->stop();
  EXPECT_TRUE(until<FolderLoadState::Stopped>(*stopped)) << "a stopped search reads stopped";
  EXPECT_EQ(stopped->state(), FolderLoadState{FolderLoadState::Stopped{}});
}

using testing::SiteServer;

TEST_F(LiveObjects, ADomainIsTiedTestedAgainstItsSiteAndItsTestGoesWithItsTie) {
  const fs::path folder = own_folder(true);
  write(folder / "index.html", "<p>home</p>");
  // The web server serves the very folder that is tied below, so a file put there through the
  // session can be fetched over the web. That is what allows the test to be confirmed.
  SiteServer site(folder);
  ASSERT_NE(site.port(), 0) << "no web server on the loopback";
  ServerSession* opened = open(connection_);
  ASSERT_TRUE(opened);
  DomainsManaging& domains = *opened->domains();
  const Bytes path = folder.string();

  // The outer optional tells whether the reply has come, the inner Expected whether it succeeded.
  // That is why the wait is followed by a second check on *tied.
  std::optional<Expected<DomainSummary>> tied;
  domains.associate(path, site.url(), [&](Expected<DomainSummary> summary) { tied = std::move(summary); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  EXPECT_EQ((*tied)->folder, path);
  // The port belongs to the name, so two sites on the same host stay apart.
  EXPECT_EQ((*tied)->name, "127.0.0.1:" + std::to_string(site.port()));
  EXPECT_EQ((*tied)->health, DomainSummary::Health{DomainSummary::Ok{}});
  // Tying a folder runs no test by itself.
  EXPECT_EQ((*tied)->lastTest, std::nullopt);
  // The news reaches the window apart from the reply to the call, so it is waited for on its own.
  EXPECT_TRUE(testing::runUntil([&] { return window().domainNews > 0; }, WAIT_MS));

  std::optional<DomainTestResult> result;
  domains.test(path, site.url(), [&](DomainTestResult r) { result = std::move(r); });
  ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }, WAIT_MS));
  EXPECT_EQ(*result, DomainTestResult{DomainTestResult::Confirmed{}});
  const std::vector<DomainSummary> listed = domains.domains();
  ASSERT_EQ(listed.size(), 1u);
  // The result is not only handed to the caller but kept with the domain, so a list read later
  // shows it too.
  EXPECT_EQ(listed[0].lastTest, result);
  // No folder css was made here: the lookup works on the path alone and finds the tied folder
  // above it.
  const std::optional<DomainSummary> above = opened->browser()->domainOf(path + "/css");
  ASSERT_TRUE(above);
  EXPECT_EQ(above->lastTest, result) << "the browser's lookup carries the window's test";
  const std::optional<WebAddress> page = opened->browser()->webAddress(path + "/index.html");
  ASSERT_TRUE(page);
  // The address is the tied one followed by what the path has below the tied folder.
  EXPECT_EQ(page->url, site.url() + "/index.html");

  // A test that cannot run is a result, remembered like any other.
  result.reset();
  // The text is no address, so the answer is NotWritten. It replaces the Confirmed remembered
  // before.
  domains.test(path, "not an address", [&](DomainTestResult r) { result = std::move(r); });
  ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }, WAIT_MS));
  EXPECT_TRUE(std::holds_alternative<DomainTestResult::NotWritten>(result->value));
  EXPECT_EQ(domains.lastTest(path), result);

  // Tied again, the folder keeps its test; untied, it loses it.
  tied.reset();
  // Tying a folder that is already tied succeeds and renews the tie instead of being refused as a
  // duplicate.
  domains.associate(path, site.url(), [&](Expected<DomainSummary> summary) { tied = std::move(summary); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  EXPECT_EQ((*tied)->lastTest, result);
  std::optional<Expected<void>> untied;
  domains.dissociate(path, [&](Expected<void> done) { untied = std::move(done); });
  ASSERT_TRUE(testing::runUntil([&] { return untied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*untied);
  EXPECT_EQ(domains.lastTest(path), std::nullopt);
  EXPECT_TRUE(domains.domains().empty());
  tied.reset();
  // The last tie shows that the test was really dropped with the old tie. Had it only been hidden,
  // it would come back here.
  domains.associate(path, site.url(), [&](Expected<DomainSummary> summary) { tied = std::move(summary); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied);
  EXPECT_EQ((*tied)->lastTest, std::nullopt);
}

// A line that ends before any snapshot showed it active gives no notice:
// the files are large enough to be seen on their way.
TEST_F(LiveObjects, AnUploadAndADownloadEndWithTheirNoticesAndLines) {
  // 16 MiB of filler. The different first lines let the content checks tell the two files apart.
  const std::string large(16 * 1024 * 1024, 'x');
  const fs::path folder = own_folder(true);
  write(folder / "on-server.txt", "from the server\n" + large);
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  const fs::path sent = fs::path(local.path().toStdString()) / "from-here.txt";
  write(sent, "from this computer\n" + large);
  const fs::path downloads = fs::path(local.path().toStdString()) / "Downloads";
  fs::create_directories(downloads);
  ServerSession* opened = open(connection_);
  ASSERT_TRUE(opened);
  TransfersQueueing& transfers = *opened->transfers();

  const std::vector<std::uint64_t> up = transfers.upload(
      {QUrl::fromLocalFile(QString::fromStdString(sent.string()))}, folder.string(), Conflicts::Replace);
  // One id comes back for the one file given. The same id marks its line in the snapshots later.
  ASSERT_EQ(up.size(), 1u);
  ASSERT_TRUE(testing::runUntil([&] { return !window().ended.empty(); }, WAIT_MS));
  EXPECT_EQ(window().ended.front(), EndedTransfers{EndedTransfers::Uploaded{"from-here.txt"}});
  // The content is read only after the notice of the end, when the file must be complete at its
  // final place.
  EXPECT_EQ(read(folder / "from-here.txt"), "from this computer\n" + large);

  const std::vector<std::uint64_t> down = transfers.download(
      {(folder / "on-server.txt").string()}, downloads.string(), Conflicts::Replace);
  ASSERT_EQ(down.size(), 1u);
  // The upload's notice is already in the list, so the download has ended once there are two. Its
  // notice is then at index 1.
  ASSERT_TRUE(testing::runUntil([&] { return window().ended.size() >= 2; }, WAIT_MS));
  const auto* fetched = std::get_if<EndedTransfers::Downloaded>(&window().ended[1].value);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->name, "on-server.txt");
  EXPECT_EQ(fetched->folder, downloads.string());
  EXPECT_EQ(read(downloads / "on-server.txt"), "from the server\n" + large);

  // The snapshot pulled now has both lines, ended, and no notice.
  const TransfersSnapshot now = transfers.snapshot();
  // Finished lines stay in the queue, in the order they were started, until clearFinished takes
  // them out.
  ASSERT_EQ(now.items.size(), 2u);
  EXPECT_EQ(now.items[0].id, up[0]);
  EXPECT_EQ(now.items[0].direction, TransferDirection::upload);
  EXPECT_EQ(now.items[1].id, down[0]);
  EXPECT_EQ(now.items[1].direction, TransferDirection::download);
  for (const TransferLine& line : now.items) {
    EXPECT_EQ(line.state, TransferLineState{TransferLineState::Done{}}) << line.name;
    // A plain arrival says nothing beyond its counts: no report is kept.
    EXPECT_FALSE(line.report) << line.name;
    EXPECT_FALSE(line.showsPreviewAgain);
  }
  // Active counts only lines still on their way, so it is 0 although two lines are listed.
  EXPECT_EQ(now.active, 0u);
  EXPECT_EQ(now.ended, std::nullopt);
  // Every pushed snapshot came over converted, the first with the upload active.
  ASSERT_FALSE(window().snapshots.empty());
  // The list of pushed snapshots starts with the upload, the first transfer of this window.
  EXPECT_EQ(window().snapshots.front().items.front().id, up[0]);

  EXPECT_TRUE(transfers.upload({}, folder.string(), Conflicts::Replace).empty()) << "no files, no line";
  transfers.clearFinished();
  EXPECT_TRUE(transfers.snapshot().items.empty());
}

TEST_F(LiveObjects, ACopyFromAnotherServerIsPreviewedAndItsPreviewStopsWithItsTask) {
  const fs::path folder = own_folder(true);
  write(folder / "there" / "site" / "a.txt", "aa");
  write(folder / "there" / "site" / "css" / "b.css", "bbb");
  fs::create_symlink("a.txt", folder / "there" / "site" / "current");
  fs::create_directories(folder / "here" / "site");
  // A second connection to the same sshd and account plays the other server. Two sessions are
  // enough, as the copy goes from one session to the other.
  auto other = save_trusted(connection_for(*account_, "Other", server_->port()), *server_,
                            server_->port());
  ASSERT_TRUE(other) << other.error().fmt();
  ServerSession* here = open(connection_);
  ServerSession* there = open(*other);
  ASSERT_TRUE(here && there);

  std::optional<Expected<CopyPreview>> preview;
  auto task = std::make_shared<Task>();
  // The call is made on the receiving side and is given the source's transfers. The task is the
  // handle through which the caller can stop the look at the source.
  here->transfers()->previewCopyFrom((folder / "there" / "site").string(), *there->transfers(),
                                  (folder / "here").string(), task,
                                  [&](Expected<CopyPreview> p) { preview = std::move(p); });
  ASSERT_TRUE(testing::runUntil([&] { return preview.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*preview) << problemFromError(preview->error(), {}).code;
  EXPECT_EQ((*preview)->name, "site");
  EXPECT_EQ((*preview)->kind, CopyPreview::Kind::folder);
  // Files are a.txt and css/b.css. Folders are site itself and css. The bytes are 2 + 3 = 5, so
  // the link adds to none of these.
  EXPECT_EQ((*preview)->files, 2u);
  EXPECT_EQ((*preview)->folders, 2u);
  EXPECT_EQ((*preview)->bytes, 5u);
  // The link is left out of the copy but reported by its path and the target it points to, so that
  // the user can be told.
  EXPECT_EQ((*preview)->skipped, (std::vector<TransferSkipped>{
                                     {(folder / "there" / "site" / "current").string(), "a.txt"}}));
  EXPECT_EQ((*preview)->existing, CopyPreview::Kind::folder) << "a folder of its name is here";

  // The task that waits for it is cancelled: the core's look stops, and the
  // answer is a problem of which nothing is said.
  preview.reset();
  // The second preview gets a task of its own, so cancelling it has nothing to do with the first.
  auto stopping = std::make_shared<Task>();
  here->transfers()->previewCopyFrom((folder / "there" / "site").string(), *there->transfers(),
                                  (folder / "here").string(), stopping,
                                  [&](Expected<CopyPreview> p) { preview = std::move(p); });
  // Cancelled before the test waits for anything. The reply must still come, or a caller waiting
  // for it would hang.
  stopping->cancel();
  ASSERT_TRUE(testing::runUntil([&] { return preview.has_value(); }, WAIT_MS));
  ASSERT_FALSE(*preview);
  EXPECT_EQ(problemFromError(preview->error(), {}).code, ServerProblem::cancelledCode());
}

TEST_F(LiveObjects, TheTreesExpandedFoldersAreKeptForTheConnectionsNextWindow) {
  const std::string key = expandedFoldersKey(connection_.id);
  // Leaves a root behind as an earlier session would have, so that its removal at the opening can
  // be seen.
  userDefaults()->setValue(QString::fromStdString(treeRootKey(connection_.id)), QByteArray("/old"));
  const Bytes a = account_->home.string() + "/a";
  const Bytes b = account_->home.string() + "/b";
  {
    ServerSession* first = open(connection_);
    ASSERT_TRUE(first);
    EXPECT_FALSE(userDefaults()->contains(QString::fromStdString(treeRootKey(connection_.id))))
        << "the tree's last root is forgotten at each opening";
    EXPECT_TRUE(first->browser()->expandedFolders().empty());
    // a is given twice. Its first place counts, so a, b is what gets kept.
    first->browser()->setExpandedFolders({a, b, a});
  }
  // Drops the first session and its window, so the next one has to find the folders in the stored
  // settings. The pointer first ended with its block and is not used after this.
  opened_.clear();
  windows_.clear();
  ServerSession* next = open(connection_);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->browser()->expandedFolders(), (std::vector<Bytes>{a, b})) << "repeats dropped";

  // What is not a list of folders' bytes reads as none, and is replaced.
  const QVariant malformed[] = {QVariant(QString("/a")), QVariant(QVariantList{QByteArray("/a"), 3}),
                                QVariant(42)};
  // A bare string, a list with one wrong element, and a number. The second shows that one bad
  // element makes the whole list count as none: "/a" is not rescued from it.
  for (const QVariant& value : malformed) {
    // Written behind the session's back. The session must read the stored value at each call, as a
    // copy kept from before would still give a and b.
    userDefaults()->setValue(QString::fromStdString(key), value);
    EXPECT_TRUE(next->browser()->expandedFolders().empty()) << value.toString().toStdString();
  }
  // The malformed number is still stored at this point, and saving must overwrite it.
  next->browser()->setExpandedFolders({b});
  EXPECT_EQ(next->browser()->expandedFolders(), std::vector<Bytes>{b});
}

}  // namespace
}  // namespace tessaly::app
