// A window's live session over the real core and the real sshd of the
// core's test support: its opening and the ways it fails, every kind of
// operation on the server with the window's records, the connection's
// bookmarks kept and seen by its other windows, a synchronisation point
// saved and previewed, a read-only connection's refusal, and the close. The
// bookmark edits themselves are tables on plain lists.
#include "models/bridge/live_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include "models/bridge/texts.h"
#include "tests/bridge/live_bed.h"

namespace tessaly::app {
namespace {

// --- Bookmark edits -------------------------------------------------------------------

std::vector<Bookmark> three() {
  // Each bookmark has its path, its name and its label. Only /srv/b has a label, so a lost or
  // misplaced one would show.
  return {{"/srv/a", "a", ""}, {"/srv/b", "b", "B"}, {"/srv/c", "c", ""}};
}

// An absent list and an empty one both come out as no paths, so the tests check has_value()
// separately.
std::vector<Bytes> pathsOf(const std::optional<std::vector<Bookmark>>& list) {
  std::vector<Bytes> paths;
  if (list)
    for (const Bookmark& each : *list) paths.push_back(each.path);
  return paths;
}

TEST(Bookmarks, AddingPutsTheFolderAtItsPlaceAtMostAtTheEndAndAPathThereSavesNothing) {
  // No index means at the end. No saved list means that there is nothing to write.
  struct Case {
    const char* name;
    Bytes path;
    std::optional<std::size_t> index;
    std::optional<std::vector<Bytes>> saved;
  };
  // Index 2 puts /srv/d before the old third entry, /srv/c. Index 99 is brought down to the
  // length, 3. A path already in the list is not moved even when another place is asked for:
  // /srv/b stays where it is.
  const Case cases[] = {
      {"already there", "/srv/b", 0, std::nullopt},
      {"at the end without a place", "/srv/d", std::nullopt, {{"/srv/a", "/srv/b", "/srv/c", "/srv/d"}}},
      {"at 99 in a list of 3", "/srv/d", 99, {{"/srv/a", "/srv/b", "/srv/c", "/srv/d"}}},
      {"first", "/srv/d", 0, {{"/srv/d", "/srv/a", "/srv/b", "/srv/c"}}},
      {"between", "/srv/d", 2, {{"/srv/a", "/srv/b", "/srv/d", "/srv/c"}}},
  };
  for (const Case& c : cases) {
    const auto list = addingBookmark(three(), c.path, c.index);
    EXPECT_EQ(list.has_value(), c.saved.has_value()) << c.name;
    if (c.saved) {
      EXPECT_EQ(pathsOf(list), *c.saved) << c.name;
    }
  }
  // The path keeps its raw byte e9, because that is the folder's real name on the server. Only the
  // name to show is turned into UTF-8, where the same letter takes two bytes.
  const auto added = addingBookmark({}, "/srv/caf\xe9", std::nullopt);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->front(), (Bookmark{"/srv/caf\xe9", "caf\xc3\xa9", ""})) << "named by its last name";
}

TEST(Bookmarks, MovingTakesTheBookmarkOutAndPutsItBeforeThePositionGiven) {
  struct Case {
    std::size_t from;
    std::size_t to;
    std::optional<std::vector<Bytes>> saved;
  };
  // The target is a position in the list before the bookmark is taken out. Moving 0 to 2 puts a
  // before c and gives b, a, c. A move onto itself still returns a list, and a target of 99 means
  // the end. A source of 3 is the first one past the end and gives nothing.
  const Case cases[] = {
      {0, 3, {{"/srv/b", "/srv/c", "/srv/a"}}},
      {2, 0, {{"/srv/c", "/srv/a", "/srv/b"}}},
      {0, 2, {{"/srv/b", "/srv/a", "/srv/c"}}},
      {1, 1, {{"/srv/a", "/srv/b", "/srv/c"}}},
      {0, 99, {{"/srv/b", "/srv/c", "/srv/a"}}},
      {5, 0, std::nullopt},
      {3, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto list = movingBookmark(three(), c.from, c.to);
    EXPECT_EQ(list.has_value(), c.saved.has_value()) << c.from << " to " << c.to;
    if (c.saved) {
      EXPECT_EQ(pathsOf(list), *c.saved) << c.from << " to " << c.to;
    }
  }
}

TEST(Bookmarks, LabellingChangesTheFirstOfThePathAndRemovingEveryOne) {
  // The same path stands at 0 and at 3, to set the two edits apart: a label goes to one entry, a
  // removal takes both.
  std::vector<Bookmark> twice = three();
  twice.push_back({"/srv/a", "a", ""});
  const auto labelled = labellingBookmark(twice, "/srv/a", "Work");
  ASSERT_TRUE(labelled);
  EXPECT_EQ((*labelled)[0].label, "Work");
  EXPECT_EQ((*labelled)[3].label, "") << "only the first";
  EXPECT_EQ(labellingBookmark(three(), "/srv/none", "Work"), std::nullopt) << "nothing to save";
  EXPECT_EQ(pathsOf(removingBookmark(twice, "/srv/a")), (std::vector<Bytes>{"/srv/b", "/srv/c"}));
  EXPECT_EQ(removingBookmark(three(), "/srv/none"), three()) << "saved all the same";
}

// --- Against the real core -------------------------------------------------------------------

class LiveSessions : public LiveBed {
 protected:
  // A folder of the test's own that the account owns, with what it holds.
  fs::path ownedFolder() {
    // Files made by the test belong to the user running it, while the session acts as the account.
    // Without the change of owner the account might not be able to write here.
    const fs::path folder = own_folder();
    own(folder);
    return folder;
  }
  // Changes this one path, not what lies in it or above it, so each file and folder needs its own
  // call. Handing a file to another user takes the privilege to do so, and a failure is noted here
  // instead of surfacing later as a refused operation.
  void own(const fs::path& path) const { EXPECT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0); }
  void writeOwned(const fs::path& path, const std::string& content) {
    write(path, content);
    own(path);
  }

  // Notes a failure with its code and lets the test go on with an empty value. The result is a
  // reference into the argument, so when that is a temporary the value must be copied or used
  // within the same statement, as the calls below do.
  template <class T>
  static const T& ok(const Expected<T>& result) {
    EXPECT_TRUE(result) << (result ? "" : problemFromError(result.error(), {}).code);
    // One empty value for each type T, kept for the whole run so that the reference returned stays
    // valid.
    static const T none{};
    return result ? *result : none;
  }
  // The context is left empty, so arguments that a test then finds in the problem were put there
  // by the session and not by this helper.
  static ServerProblem problemOf(const Failure& failure) { return problemFromError(failure, {}); }
};

TEST_F(LiveSessions, OpeningAConnectionNoLongerStoredFailsAtOnceNamingIt) {
  // The connection is stored first and then removed, so its id is a real one that has lost its
  // record.
  auto gone = save_trusted(connection_for(*account_, "Gone", server_->port()), *server_, server_->port());
  ASSERT_TRUE(gone);
  auto removed = call<void>([&](auto done) { core_->remove_connection(gone->id, std::move(done)); });
  ASSERT_TRUE(removed);
  const Expected<std::shared_ptr<ServerSession>> opened = connect(gone->id);
  ASSERT_FALSE(opened);
  const ServerProblem problem = problemOf(opened.error());
  EXPECT_EQ(problem.code, "problem.missing");
  EXPECT_EQ(problem, missingConnectionProblem(gone->id));
  // With the record gone its name "Gone" can't be known any more, so the id stands in the place of
  // the name.
  EXPECT_EQ(problem.arguments.at("name"), gone->id);
  // The failure comes before the server is contacted: no question reached the window and no state
  // change either.
  EXPECT_EQ(window().questions, 0);
  EXPECT_TRUE(window().states.empty()) << "no session was asked for";
}

TEST_F(LiveSessions, AServerKeyRefusedEndsTheOpeningWithNothingToSay) {
  // The bed trusted the server's key: it is forgotten.
  ASSERT_TRUE(call<void>([&](auto done) { core_->forget_host("127.0.0.1", server_->port(), std::move(done)); }));
  // With the key forgotten, the opening has to ask the window about it, and the window does not
  // accept it.
  const Expected<std::shared_ptr<ServerSession>> opened = connect(connection_.id);
  ASSERT_FALSE(opened);
  EXPECT_EQ(window().hostKeys, 1) << "the key was asked about";
  // A refusal by the user is a cancelled task, not a problem with the server. Its code lets the
  // caller stay silent instead of showing an error.
  EXPECT_TRUE(std::holds_alternative<TaskCancelled>(opened.error().value));
  EXPECT_EQ(problemOf(opened.error()).code, ServerProblem::cancelledCode());
}

TEST_F(LiveSessions, AFailureWhileConnectingIsWordedWithTheConnectingTimeOut) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // Read while the server still listens, as the port is 0 once it is closed. Connecting to the
  // freed port then fails.
  const std::uint16_t port = closed.serverPort();
  closed.close();
  auto stored = save_trusted(connection_for(*account_, "Nobody", port), *server_, port);
  ASSERT_TRUE(stored);
  const Expected<std::shared_ptr<ServerSession>> opened = connect(stored->id);
  ASSERT_FALSE(opened);
  // The opening's failure is already worded here with the connection's details, so it is read
  // directly and not through problemOf.
  const auto* problem = std::get_if<ServerProblem>(&opened.error().value);
  ASSERT_TRUE(problem);
  // The literal pins the limit for connecting. Changing that limit means changing this line as
  // well.
  EXPECT_EQ(problem->arguments.at("seconds"), "15");
  EXPECT_EQ(problem->arguments.at("connection"), "Nobody");
  EXPECT_EQ(problem->arguments.at("port"), std::to_string(port));
}

TEST_F(LiveSessions, EveryKindOfOperationWorksOnTheServerAndAnswersInTheWindowsRecords) {
  const fs::path folder = ownedFolder();
  const Bytes base = folder.string();
  writeOwned(folder / "a.txt", "alpha");
  // The name is in Latin-1 bytes, which are not valid UTF-8. It has to pass through the operations
  // unchanged.
  writeOwned(folder / "\xe9t\xe9", "latin");
  ServerSession* live = open(connection_);
  ASSERT_TRUE(live);
  ServerOperating& ops = *live->operations();

  // Made, renamed, copied into, moved.
  const Bytes made = ok(answered<Bytes>([&](auto done) { ops.makeFolder(base, "Made", done); }));
  EXPECT_EQ(made, base + "/Made");
  // The answer is the item's new path. The old one is no longer valid, so the steps after this use
  // Kept.
  EXPECT_EQ(ok(answered<Bytes>([&](auto done) { ops.rename(made, "Kept", done); })), base + "/Kept");
  EXPECT_TRUE(fs::is_directory(folder / "Kept"));
  // Nothing of this name is in Kept yet, so the rule for conflicts is not put to use.
  const OperationOutcome copied = ok(answered<OperationOutcome>(
      [&](auto done) { ops.copyItems({base + "/a.txt"}, base + "/Kept", ConflictRule::ask, nullptr, done); }));
  EXPECT_EQ(copied.done, 1u);
  EXPECT_TRUE(copied.failed.empty());
  EXPECT_EQ(read(folder / "Kept" / "a.txt"), "alpha");
  ok(answered<Bytes>([&](auto done) { ops.makeFolder(base, "Other", done); }));
  const OperationOutcome moved = ok(answered<OperationOutcome>(
      [&](auto done) { ops.moveItems({base + "/Kept"}, base + "/Other", ConflictRule::ask, nullptr, done); }));
  EXPECT_EQ(moved.done, 1u);
  // Each move is reported with its old and its new path, so that whoever holds the old one can
  // follow the item.
  EXPECT_EQ(moved.moved, (std::vector<MovedItem>{{base + "/Kept", base + "/Other/Kept"}}));
  EXPECT_EQ(read(folder / "Other" / "Kept" / "a.txt"), "alpha");

  // Into the trash and back.
  EXPECT_FALSE(ops.emptyRefused(base));
  EXPECT_TRUE(ops.emptyRefused(account_->real_home.string())) << "the home is never emptied";
  // The plan is returned at once, while countDelete replies later with the number of items.
  const DeletePlanSummary plan = ops.planDelete({base + "/a.txt"});
  EXPECT_TRUE(plan.trash);
  const DeletePlanSummary counted =
      answer<DeletePlanSummary>([&](auto done) { ops.countDelete({base + "/Other"}, done); });
  EXPECT_EQ(counted.files, 1u);
  EXPECT_EQ(counted.folders, 2u) << "the folder and the one it holds";
  EXPECT_FALSE(counted.contentUnknown);
  const OperationOutcome trashed =
      ok(answered<OperationOutcome>([&](auto done) { ops.deleteItems({base + "/a.txt"}, nullptr, done); }));
  EXPECT_EQ(trashed.done, 1u);
  ASSERT_TRUE(trashed.trashed) << "it went to the server trash";
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  const TrashSummary trash = ok(answered<TrashSummary>([&](auto done) { ops.loadTrash(done); }));
  ASSERT_FALSE(trash.lots.empty());
  EXPECT_EQ(trash.lots.front().name, *trashed.trashed);
  // The item remembers the path it came from and its size, 5 bytes for "alpha".
  EXPECT_EQ(trash.lots.front().gesture, TrashGestureKind::delete_);
  EXPECT_EQ(trash.lots.front().items,
            (std::vector<TrashItemSummary>{{base + "/a.txt", false, 5, false}}));
  // The trash read last is kept, so this answers at once without asking the server again.
  EXPECT_EQ(ops.trashSummary(), trash);
  EXPECT_TRUE(testing::runUntil([&] { return live->trash()->value() == trash.bytes; }, WAIT_MS))
      << "the window's gauge follows the trash";
  ServerSession* later = open(connection_);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->trash()->value(), trash.bytes) << "a window opened later starts at the trash read";
  // A restore names the lot and the original path together, since one path may have been trashed
  // several times.
  const OperationOutcome restored = ok(answered<OperationOutcome>([&](auto done) {
    ops.restore({{*trashed.trashed, base + "/a.txt"}}, ConflictRule::ask, nullptr, done);
  }));
  EXPECT_EQ(restored.done, 1u);
  EXPECT_EQ(read(folder / "a.txt"), "alpha");

  // Rights, an archive made and opened.
  RightsChange owner;
  // Octal 0600: read and write for the owner, nothing for the others.
  owner.mode = 0600;
  const OperationOutcome changed =
      ok(answered<OperationOutcome>([&](auto done) { ops.setRights({base + "/a.txt"}, owner, nullptr, done); }));
  EXPECT_EQ(changed.done, 1u);
  EXPECT_EQ(fs::status(folder / "a.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const Bytes archive = ok(
      answered<Bytes>([&](auto done) { ops.compress({base + "/a.txt", base + "/Other"}, true, nullptr, done); }));
  // The name of the archive is chosen by the operation, so the test checks only its ending and its
  // folder.
  EXPECT_TRUE(archive.ends_with(".tar.gz")) << archive;
  EXPECT_EQ(parent_path(archive), base);
  EXPECT_TRUE(fs::exists(archive));
  // The items packed still stand beside the archive. With keepBoth what comes out takes a free
  // name, so nothing already there is replaced.
  const Bytes opened =
      ok(answered<Bytes>([&](auto done) { ops.decompress(archive, ConflictRule::keepBoth, nullptr, done); }));
  EXPECT_EQ(parent_path(opened), base) << "what came out stands beside the archive";
  EXPECT_EQ(read(fs::path(opened) / "a.txt"), "alpha");

  // One item's details, a folder's size, a preview.
  const ItemDetails details =
      ok(answered<ItemDetails>([&](auto done) { ops.info(base + "/\xe9t\xe9", done); }));
  // The bytes are spelled out only for a name that is not valid UTF-8, where the text shown can't
  // tell the real name. For a.txt there are none.
  EXPECT_EQ(details.nameBytes, "e9 74 e9");
  EXPECT_EQ(details.kind, FolderRowKind::file);
  EXPECT_EQ(details.size, 5u);
  EXPECT_EQ(ok(answered<ItemDetails>([&](auto done) { ops.info(base + "/a.txt", done); })).nameBytes,
            std::nullopt);
  const FolderSizeSummary size =
      ok(answered<FolderSizeSummary>([&](auto done) { ops.folderSize(base + "/Other", nullptr, done); }));
  // Only Kept is counted here, while countDelete above gave 2 for the same folder: the size leaves
  // out the folder itself, a deletion includes it.
  EXPECT_EQ(size.files, 1u);
  EXPECT_EQ(size.folders, 1u);
  // The preview is a file on this computer, so it can be opened without the session.
  const QUrl preview = ok(answered<QUrl>([&](auto done) { ops.preview(base + "/a.txt", done); }));
  ASSERT_TRUE(preview.isLocalFile());
  EXPECT_EQ(read(preview.toLocalFile().toStdString()), "alpha");

  // Completion of a typed folder path.
  EXPECT_EQ(answer<std::vector<std::string>>(
                [&](auto done) { live->completePath("Ot", base, done); }),
            std::vector<std::string>{"Other/"});

  // An edit: its working copy, its summary and number, the server's copy,
  // its end.
  const QUrl copy = ok(answered<QUrl>([&](auto done) { ops.edit(base + "/a.txt", false, done); }));
  ASSERT_TRUE(copy.isLocalFile());
  EXPECT_EQ(read(copy.toLocalFile().toStdString()), "alpha");
  const std::vector<EditSummary> edits = live->edits();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].path, base + "/a.txt");
  EXPECT_EQ(edits[0].name, "a.txt");
  // The number identifies the edit from here on, both in the shared table and in calls on the
  // session.
  const std::uint64_t number = edits[0].id;
  std::shared_ptr<EditSession> edit = editSessionForNumber(number);
  ASSERT_TRUE(edit) << "kept under its id when opened";
  // This second file holds the server's present content and gets a mark in its name, so it can't
  // be mistaken for the working copy.
  const QUrl server = ok(answered<QUrl>([&](auto done) { live->serverCopyOfEdit(number, done); }));
  EXPECT_EQ(server.fileName().toStdString(), "a (" + texts::editServerMark() + ").txt");
  EXPECT_EQ(read(server.toLocalFile().toStdString()), "alpha");
  EXPECT_TRUE(answer<bool>([&](auto done) { live->finishEdit(edit, done); }));
  // The test gives up its own hold before waiting, so that it is not what keeps the edit in the
  // table.
  edit.reset();
  EXPECT_TRUE(testing::runUntil([&] { return !editSessionForNumber(number); }, WAIT_MS))
      << "a finished edit leaves the table";
  EXPECT_TRUE(live->edits().empty());
  // The number is no longer known. The call must still reply, with the cancelled code instead of
  // an error to show.
  const Expected<QUrl> after = answered<QUrl>([&](auto done) { live->serverCopyOfEdit(number, done); });
  ASSERT_FALSE(after);
  EXPECT_EQ(problemOf(after.error()).code, ServerProblem::cancelledCode()) << "said nowhere";
}

TEST_F(LiveSessions, BookmarksAreSavedInTheConnectionAndEveryWindowOfItSeesThem) {
  const fs::path folder = ownedFolder();
  const Bytes base = folder.string();
  ServerSession* first = open(connection_);
  ServerSession* second = open(connection_);
  ASSERT_TRUE(first && second);
  // Another window learns of a change through the core's news, which takes a moment, so the lists
  // are compared until they match or the time is up.
  const auto seen = [&](ServerSession* window, const std::vector<ServerBookmark>& expected) {
    return testing::runUntil([&] { return window->bookmarks() == expected; }, WAIT_MS);
  };

  first->addBookmark(base, std::nullopt);
  const std::vector<ServerBookmark> one{{base, name_of(base), ""}};
  EXPECT_EQ(first->bookmarks(), one) << "changed in place at once";
  EXPECT_TRUE(seen(second, one));
  // Read after the second window has seen the change, by which time the core has stored it.
  EXPECT_EQ(core_->connection(connection_.id)->bookmarks, (std::vector<Bookmark>{{base, name_of(base), ""}}));
  // Index 0 puts the home before the folder added earlier, which gives the order of two below.
  first->addBookmark(account_->real_home.string(), 0);
  first->labelBookmark(base, "Work");
  const std::vector<ServerBookmark> two{{account_->real_home.string(), name_of(account_->real_home.string()), ""},
                                        {base, name_of(base), "Work"}};
  EXPECT_TRUE(seen(second, two));
  // Position 2 is the end of a list of two, counted before the first is taken out, so the entries
  // swap. The edit comes from the other window, which shows that news goes both ways.
  second->moveBookmarks(0, 2);
  EXPECT_TRUE(seen(first, {two[1], two[0]}));
  second->removeBookmark(base);
  EXPECT_TRUE(seen(first, {two[0]}));
  EXPECT_TRUE(seen(second, {two[0]}));

  // The window's hold ends; the other window goes on.
  answer<bool>([&](auto done) { second->close([done] { done(true); }); });
  // The closed window must not have taken the connection's shared session with it: the first can
  // still edit and stays ready.
  first->addBookmark(base, std::nullopt);
  EXPECT_TRUE(seen(first, {two[0], {base, name_of(base), ""}}));
  EXPECT_TRUE(first->session()->state().is<SessionState::Ready>());
}

// Quick edits land in their order: the stored list, and the window's own,
// are the last one's, whatever order the core's news of each came in.
TEST_F(LiveSessions, QuickBookmarkEditsLeaveTheLastListStored) {
  const fs::path folder = ownedFolder();
  ServerSession* window = open(connection_);
  ASSERT_TRUE(window);
  std::vector<Bytes> paths;
  // Six additions with no wait between them, so each must build on the one before and not on the
  // list stored at that moment.
  for (int i = 0; i < 6; ++i) {
    paths.push_back((folder / ("b" + std::to_string(i))).string());
    window->addBookmark(paths.back(), std::nullopt);
  }
  window->removeBookmark(paths[0]);
  window->removeBookmark(paths[5]);
  std::vector<Bookmark> last;
  // b0 and b5 were removed, so b1 to b4 remain, in the order they were added.
  for (int i = 1; i < 5; ++i) last.push_back({paths[i], name_of(paths[i]), ""});
  // Reads the stored list afresh at each call, so it can be used for the wait and again after the
  // drain.
  const auto stored = [&] { return core_->connection(connection_.id)->bookmarks == last; };
  EXPECT_TRUE(testing::runUntil(stored, WAIT_MS));
  // What news was still on its way changes neither.
  testing::drain();
  EXPECT_TRUE(stored());
  EXPECT_EQ(window->bookmarks().size(), 4u);
}

TEST_F(LiveSessions, ASyncPointIsSavedSeenWithItsCountAndPreviewed) {
#ifndef TSY_RELAY_PROGRAM
  // Without the relay the rest of the test is not even compiled, and the run reports a skip
  // instead of a pass.
  GTEST_SKIP() << "the relay program is not built";
#else
  // Given before the window opens, so that the session finds both programs when the point is
  // counted and previewed.
  core_->set_programs("/usr/bin/rsync", TSY_RELAY_PROGRAM);
  const fs::path folder = ownedFolder();
  const fs::path site = folder / "site";
  fs::create_directories(site);
  own(site);
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  write(fs::path(local.path().toStdString()) / "page.html", "page\n");
  ServerSession* live = open(connection_);
  ASSERT_TRUE(live);
  SyncPointsManaging& sync = live->sync();
  // The same object must come back each time, or the reference kept in sync would miss later
  // changes.
  EXPECT_EQ(&sync, &live->sync()) << "made once";
  EXPECT_TRUE(sync.syncPoints().empty());

  SyncPointSummary asked;
  asked.folder = site.string();
  asked.local = local.path().toStdString();
  asked.lastRun = 5;  // the core keeps its own
  const SyncPointSummary kept = ok(answered<SyncPointSummary>([&](auto done) { sync.savePoint(asked, done); }));
  // Neither id nor name was asked for: the core gives the id, and the name is the last part of the
  // folder's path.
  EXPECT_FALSE(kept.id.empty());
  EXPECT_EQ(kept.name, "site");
  EXPECT_EQ(kept.folder, site.string());
  // Not counted yet, which is different from a count of 0. The number comes only after
  // lookAtPoint.
  EXPECT_EQ(kept.pending, std::nullopt);
  EXPECT_EQ(kept.lastRun, std::nullopt);
  ASSERT_TRUE(testing::runUntil([&] { return sync.syncPoints().size() == 1; }, WAIT_MS))
      << "the window hears of the point";
  EXPECT_EQ(sync.syncPoints()[0].id, kept.id);
  sync.lookAtPoint(kept.id);
  EXPECT_TRUE(testing::runUntil([&] { return sync.syncPoints()[0].pending == 1; }, WAIT_MS))
      << "counted: one file to send";

  const SyncPreviewSummary preview = ok(answered<SyncPreviewSummary>(
      [&](auto done) { sync.previewSync(kept.id, SyncWay::toServer, false, done); }));
  ASSERT_EQ(preview.toSend.size(), 1u);
  EXPECT_EQ(preview.toSend[0].path, "page.html");
  // "page" and its line end make 5 bytes.
  EXPECT_EQ(preview.bytes, 5u);
  EXPECT_TRUE(preview.toDelete.empty());
  EXPECT_FALSE(fs::exists(site / "page.html")) << "nothing written";

  // Another point on the same folder is refused, worded for the connection.
  const Expected<SyncPointSummary> again = answered<SyncPointSummary>([&](auto done) { sync.savePoint(asked, done); });
  ASSERT_FALSE(again);
  const ServerProblem refused = problemOf(again.error());
  // The bed's connection is called Web. The problem carries the connection's name and user, so the
  // text can say where the refusal happened.
  EXPECT_EQ(refused.arguments.at("connection"), "Web");
  EXPECT_EQ(refused.arguments.at("user"), account_->name);
#endif
}

TEST_F(LiveSessions, AChangeOnAReadOnlyConnectionIsRefusedWithItsText) {
  // The account owns this folder, so the server itself would allow the change. A refusal can then
  // come only from the connection being read-only.
  const fs::path folder = ownedFolder();
  Connection reading = connection_for(*account_, "Reading", server_->port());
  // Set before the connection is saved, so the session is opened from a record that already
  // forbids changes.
  reading.read_only = true;
  auto stored = save_trusted(reading, *server_, server_->port());
  ASSERT_TRUE(stored);
  ServerSession* live = open(*stored);
  ASSERT_TRUE(live);
  const Expected<Bytes> made =
      answered<Bytes>([&](auto done) { live->operations()->makeFolder(folder.string(), "New", done); });
  ASSERT_FALSE(made);
  const ServerProblem problem = problemOf(made.error());
  EXPECT_EQ(problem, ServerProblem::fromCore(Problem::ReadOnly{}, live->context()));
  EXPECT_EQ(problem.text(), "This connection is read-only: nothing on the server can be changed through it.");
  // Beyond the error in the reply, this proves that nothing was made on the server.
  EXPECT_FALSE(fs::exists(folder / "New"));
  // Reading goes on.
  EXPECT_TRUE(answered<FolderSizeSummary>([&](auto done) { live->operations()->folderSize(folder.string(), nullptr, done); }));
}

}  // namespace
}  // namespace tessaly::app
