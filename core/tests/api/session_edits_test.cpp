// Edits through a window's session against the real sshd behind the fault
// proxy, carried by the session's own queue and transfer engine: a save
// reaching the server, a cut in the middle of one, a cancelled opening, the
// last window's close with a save that could not go, and the user's choices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "api/edit_session.h"
#include "api/session.h"
#include "api/two_windows.h"
#include "paths/paths.h"
#include "runtime/cancellation.h"
#include "session/edits.h"
#include "store/store.h"
#include "support/fault_proxy.h"
#include "support/shown_view.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::eventually;
using testing::TempDir;
using S = EditState;

void set_modified(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

mode_t rights_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Any file under the folder whose name ends as partial files do.
bool holds_partial(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    if (it->path().filename().string().ends_with(".tsy-partial")) return true;
  return false;
}

template <class V>
bool reaches(const EditSession& edit, std::chrono::milliseconds limit = 15s) {
  return eventually([&] { return std::holds_alternative<V>(edit.status().state.value); }, limit);
}

class SessionEdits : public testing::TwoWindows {
 protected:
  void SetUp() override {
    TwoWindows::SetUp();
    if (IsSkipped()) return;
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    ASSERT_TRUE(open_core());
    ASSERT_NO_FATAL_FAILURE(open_two("Edits", proxy_->port()));
    folder_ = own_folder(true);
    editing_ = core_->store()->app_folder() / Store::EDITING_FOLDER;
  }
  void TearDown() override {
    if (proxy_) proxy_->resume();
    TwoWindows::TearDown();
    proxy_ = nullptr;
  }

  Result<std::shared_ptr<EditSession>> edit(Session& window, const fs::path& file,
                                            bool large_ok = true) {
    Bytes path = file.string();
    return call<std::shared_ptr<EditSession>>(
        [&](api::Completion<std::shared_ptr<EditSession>> done) {
          window.edit(path, large_ok, nullptr, std::move(done));
        });
  }
  std::shared_ptr<EditSession> opened(const fs::path& file, std::string_view content) {
    TempDir::write(file, content);
    set_modified(file, 1'700'000'000);
    auto handle = edit(*session_, file);
    EXPECT_TRUE(handle) << (handle ? "" : handle.error().fmt());
    return handle ? *handle : nullptr;
  }
  Result<CloseReport> close(Session& window) {
    return call<CloseReport>(
        [&](api::Completion<CloseReport> done) { window.close(std::move(done)); });
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  fs::path folder_;
  fs::path editing_;
};

TEST_F(SessionEdits, ASaveReachesTheServerAndEveryWindowSeesTheEdit) {
  const fs::path file = folder_ / "page.html";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(TempDir::read(mine->local_path()), "v1");
  EXPECT_TRUE(fs::path(mine->local_path()).string().starts_with(editing_.string()));

  // The other window lists it, and its own opening of the file is a second
  // handle on the same edit.
  ASSERT_EQ(other_->edits().size(), 1u);
  EXPECT_EQ(other_->edits()[0].id, mine->id());
  auto theirs = edit(*other_, file);
  ASSERT_TRUE(theirs) << theirs.error().fmt();
  EXPECT_NE(*theirs, mine);
  EXPECT_EQ((*theirs)->id(), mine->id());
  auto info = run<ItemInfo>([&] { return session_->info(file.string()); });
  ASSERT_TRUE(info) << info.error().fmt();
  EXPECT_TRUE(info->edited);

  TempDir::write(mine->local_path(), "second, longer");
  ASSERT_TRUE(reaches<S::Sent>(*mine));
  EXPECT_EQ(TempDir::read(file), "second, longer");

  // An edit the session holds is no kept edit to drop.
  other_->discard_unsent_edit(mine->id());
  EXPECT_EQ(TempDir::read(mine->local_path()), "second, longer");
  EXPECT_TRUE(fs::exists(editing_ / (mine->id() + ".json")));

  // Finishing sends what is left and removes the copy.
  auto finished = call<void>([&](api::Completion<void> done) { mine->finish(std::move(done)); });
  ASSERT_TRUE(finished) << finished.error().fmt();
  EXPECT_TRUE(session_->edits().empty());
  EXPECT_FALSE(fs::exists(mine->local_path()));
  info = run<ItemInfo>([&] { return session_->info(file.string()); });
  ASSERT_TRUE(info) << info.error().fmt();
  EXPECT_FALSE(info->edited);
}

TEST_F(SessionEdits, AFileAboveTheLimitIsOpenedOnlyWithTheUsersConsent) {
  const fs::path file = folder_ / "dump.sql";
  TempDir::write(file, std::string(10'485'761, 'x'));
  auto asked = edit(*session_, file, false);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), Problem(Problem::TooLarge{10'485'761}));
  EXPECT_TRUE(session_->edits().empty());
  auto consented = edit(*session_, file, true);
  ASSERT_TRUE(consented) << consented.error().fmt();
  EXPECT_EQ(fs::file_size((*consented)->local_path()), 10'485'761u);
}

TEST_F(SessionEdits, ACutInTheMiddleOfASaveLeavesTheServersFileOldOrNew) {
  const fs::path file = folder_ / "big.txt";
  const std::string old_content(3u << 20, 'a');
  const std::string new_content = std::string(4u << 20, 'b') + "end";
  auto mine = opened(file, old_content);
  ASSERT_TRUE(mine);
  proxy_->delay(40ms);
  TempDir::write(mine->local_path(), new_content);
  ASSERT_TRUE(eventually([&] { return holds_partial(folder_); }))
      << "the save never began writing on the server";
  const std::size_t before = proxy_->connections();
  proxy_->cut();
  proxy_->delay(0ms);
  bool whole = true;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string now = TempDir::read(file);
    if (now != old_content && now != new_content) whole = false;
    if (now == new_content && std::holds_alternative<S::Sent>(mine->status().state.value)) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(whole) << "the server's file was seen neither old nor new";
  EXPECT_EQ(TempDir::read(file), new_content) << "the save did not go after the cut";
  EXPECT_GT(proxy_->connections(), before) << "the save went on a new connection";
}

TEST_F(SessionEdits, ACancelledOpeningLeavesNoPartialFile) {
  const fs::path file = folder_ / "large.bin";
  TempDir::write(file, std::string(8u << 20, 'x'));
  proxy_->delay(60ms);
  auto cancel = Cancellation::make();
  Bytes path = file.string();
  auto done = std::make_shared<std::promise<Result<std::shared_ptr<EditSession>>>>();
  auto answer = done->get_future();
  session_->edit(path, true, cancel, [done](api::Outcome<std::shared_ptr<EditSession>> outcome) {
    if (outcome) {
      done->set_value(std::move(*outcome));
    } else {
      done->set_value(fail(Problem::lost(outcome.error().message)));
    }
  });
  ASSERT_TRUE(eventually([&] { return holds_partial(editing_); }))
      << "the download never began";
  cancel->cancel();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Problem(Problem::Cancelled{}));
  EXPECT_FALSE(holds_partial(editing_));
  EXPECT_TRUE(session_->edits().empty());
  std::error_code error;
  EXPECT_TRUE(!fs::exists(editing_) || fs::is_empty(editing_, error));
  EXPECT_EQ(core_->diagnostics().find("ancel"), std::string::npos) << "a cancellation is not noted";
}

TEST_F(SessionEdits, TheLastWindowsCloseReportsASaveThatCouldNotGoAndTheNextSessionSendsIt) {
  const fs::path file = folder_ / "page.html";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  const std::string id = mine->id();
  auto first = close(*other_);
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_TRUE(first->unsent.empty()) << "another window stays: the edits are left alone";
  EXPECT_EQ(session_->edits().size(), 1u);

  proxy_->stall();
  TempDir::write(mine->local_path(), "stuck behind the stall");
  std::this_thread::sleep_for(1500ms);
  auto last = close(*session_);
  ASSERT_TRUE(last) << last.error().fmt();
  ASSERT_EQ(last->unsent.size(), 1u);
  EXPECT_EQ(last->unsent[0].id, id);
  EXPECT_EQ(last->unsent[0].path, Bytes(file.string()));
  EXPECT_EQ(TempDir::read(file), "v1");
  mine = nullptr;
  other_ = nullptr;
  session_ = nullptr;

  // The next window of the connection is offered it and takes it up.
  proxy_->resume();
  auto reopened = open_window(id_, observer_);
  ASSERT_TRUE(reopened) << reopened.error().fmt();
  session_ = *reopened;
  const auto offered = session_->unsent_edits();
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].id, id);
  auto resumed = call<std::shared_ptr<EditSession>>(
      [&](api::Completion<std::shared_ptr<EditSession>> done) {
        session_->resume_edit(id, std::move(done));
      });
  ASSERT_TRUE(resumed) << resumed.error().fmt();
  ASSERT_TRUE(reaches<S::Sent>(**resumed));
  EXPECT_EQ(TempDir::read(file), "stuck behind the stall");
}

TEST_F(SessionEdits, WindowsLetGoOfWithoutACloseLeaveTheirEditsKept) {
  const fs::path file = folder_ / "page.html";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  proxy_->stall();
  TempDir::write(mine->local_path(), "stuck behind the stall");
  std::this_thread::sleep_for(1500ms);
  other_ = nullptr;
  session_ = nullptr;
  // Once the session is gone, its edit stops and ends with its files kept.
  ASSERT_TRUE(reaches<S::Finished>(*mine, 20s));
  EXPECT_EQ(TempDir::read(mine->local_path()), "stuck behind the stall");
  const auto unsent = core_->unsent_edits(id_);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].id, mine->id());
  EXPECT_EQ(TempDir::read(file), "v1");
}

TEST_F(SessionEdits, AnIdentifierOfNoKeptEditIsRefusedInTheEditsWords) {
  for (const std::string id : {"../../etc", "0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    auto resumed = call<std::shared_ptr<EditSession>>(
        [&](api::Completion<std::shared_ptr<EditSession>> done) {
          session_->resume_edit(id, std::move(done));
        });
    ASSERT_FALSE(resumed) << id;
    EXPECT_EQ(resumed.error(), Problem(Problem::Local{id, LocalIssue::Other,
                                                      std::string(session::NO_SUCH_EDIT)}))
        << id;
  }
  EXPECT_NE(core_->diagnostics().find(session::NO_SUCH_EDIT), std::string::npos)
      << "the failure is noted in the journal";
  // Dropping what names nothing does nothing and never fails.
  session_->discard_unsent_edit("../../etc");
  EXPECT_TRUE(fs::exists(core_->store()->app_folder()));
}

TEST_F(SessionEdits, AReadOnlyConnectionOpensNoEditAndNotesNothing) {
  const fs::path file = folder_ / "page.html";
  TempDir::write(file, "v1");
  auto stored = core_->store()->connection(session_->connection());
  ASSERT_TRUE(stored);
  stored->read_only = true;
  auto saved = call<Connection>(
      [&](api::Completion<Connection> done) { core_->save_connection(*stored, std::move(done)); });
  ASSERT_TRUE(saved) << saved.error().fmt();
  const std::string before = core_->diagnostics();

  auto opened = edit(*session_, file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), Problem(Problem::ReadOnly{}));
  auto resumed = call<std::shared_ptr<EditSession>>(
      [&](api::Completion<std::shared_ptr<EditSession>> done) {
        session_->resume_edit("0f8fad5b-d9cb-469f-a165-70867728950e", std::move(done));
      });
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), Problem(Problem::ReadOnly{}));
  EXPECT_EQ(core_->diagnostics(), before);
  EXPECT_FALSE(holds_partial(editing_));
  EXPECT_TRUE(session_->edits().empty());
}

TEST_F(SessionEdits, AConflictIsAnsweredByKeepingBothAndAKeptVersionGoesBack) {
  const fs::path file = folder_ / "index.html";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  TempDir::write(file, "theirs, on the server");
  TempDir::write(mine->local_path(), "mine, longer");
  ASSERT_TRUE(reaches<S::Conflict>(*mine));

  auto kept = call<std::optional<std::string>>(
      [&](api::Completion<std::optional<std::string>> done) {
        mine->resolve(EditResolution::KeepBoth, "local", std::move(done));
      });
  ASSERT_TRUE(kept) << kept.error().fmt();
  ASSERT_TRUE(*kept);
  EXPECT_EQ(fs::path(**kept).filename(), "index (local).html");
  EXPECT_EQ(TempDir::read(**kept), "mine, longer");
  EXPECT_EQ(TempDir::read(mine->local_path()), "theirs, on the server");
  EXPECT_TRUE(std::holds_alternative<S::Watching>(mine->status().state.value));

  // The server's copy beside it, under the marked name.
  auto copy = call<std::string>(
      [&](api::Completion<std::string> done) { mine->server_copy("server", std::move(done)); });
  ASSERT_TRUE(copy) << copy.error().fmt();
  EXPECT_EQ(fs::path(*copy).filename(), "index (server).html");
  EXPECT_EQ(TempDir::read(*copy), "theirs, on the server");

  // The opening's version goes back to the server as any save.
  const auto versions = mine->status().versions;
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.back().number, 1u);
  auto restored =
      call<void>([&](api::Completion<void> done) { mine->restore(1, std::move(done)); });
  ASSERT_TRUE(restored) << restored.error().fmt();
  ASSERT_TRUE(eventually([&] { return TempDir::read(file) == "v1"; }));
  auto refused =
      call<void>([&](api::Completion<void> done) { mine->restore(99, std::move(done)); });
  EXPECT_FALSE(refused) << "a version never kept is refused, not passed over";

  auto dropped = call<void>([&](api::Completion<void> done) { mine->discard(std::move(done)); });
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(session_->edits().empty());
  EXPECT_FALSE(fs::exists(mine->local_path()));
}

TEST_F(SessionEdits, SendMineKeepsTheServersVersionInTheServerTrash) {
  const fs::path file = folder_ / "notes.txt";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  const fs::path trash = account_->real_home / paths::TRASH_FOLDER;
  const auto held_in_trash = [&](const std::string& content) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(trash, error), end; !error && it != end;
         it.increment(error))
      if (it->is_regular_file() && it->path().filename() == "notes.txt" &&
          TempDir::read(it->path()) == content)
        return true;
    return false;
  };
  TempDir::write(file, "theirs, on the server");
  set_modified(file, 1'700'000'500);
  TempDir::write(mine->local_path(), "mine, longer");
  ASSERT_TRUE(reaches<S::Conflict>(*mine));
  EXPECT_EQ(mine->status().state, (S{S::Conflict{1'700'000'500, 21}}));

  auto sent =
      call<std::optional<std::string>>([&](api::Completion<std::optional<std::string>> done) {
        mine->resolve(EditResolution::SendMine, "", std::move(done));
      });
  ASSERT_TRUE(sent) << sent.error().fmt();
  EXPECT_TRUE(std::holds_alternative<S::Sent>(mine->status().state.value));
  EXPECT_EQ(TempDir::read(file), "mine, longer");
  EXPECT_TRUE(held_in_trash("theirs, on the server"))
      << "the server's version was replaced with no copy kept";
  // An ordinary save keeps nothing there: only what Send Mine replaced.
  TempDir::write(mine->local_path(), "mine, once more");
  ASSERT_TRUE(eventually([&] { return TempDir::read(file) == "mine, once more"; }));
  EXPECT_FALSE(held_in_trash("mine, longer"));
}

// The edit's copy here is private; a file Send It Again makes anew on the
// server takes the rights the server gives a new file, as its own tools do.
TEST_F(SessionEdits, SendItAgainMakesTheFileWithTheRightsOfANewFileThere) {
  const fs::path file = folder_ / "notes.txt";
  auto mine = opened(file, "v1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(rights_of(mine->local_path()), 0600u);
  auto made = run<Bytes>([&] { return session_->create_text_file(folder_.string(), "made.txt"); });
  ASSERT_TRUE(made) << made.error().fmt();
  const mode_t servers = rights_of(folder_ / "made.txt");
  ASSERT_NE(servers, 0600u) << "the server's umask would not tell the two apart";

  fs::remove(file);
  const std::string content = "mine, made again\n";
  TempDir::write(mine->local_path(), content);
  ASSERT_TRUE(reaches<S::ServerGone>(*mine));
  auto sent =
      call<std::optional<std::string>>([&](api::Completion<std::optional<std::string>> done) {
        mine->resolve(EditResolution::SendMine, "", std::move(done));
      });
  ASSERT_TRUE(sent) << sent.error().fmt();
  ASSERT_TRUE(reaches<S::Sent>(*mine));
  EXPECT_EQ(TempDir::read(file), content);
  EXPECT_EQ(TempDir::read(mine->local_path()), content);
  EXPECT_EQ(rights_of(file), servers);
  EXPECT_FALSE(holds_partial(folder_));
  // A later save keeps the rights the file has.
  ::chmod(file.c_str(), 0640);
  TempDir::write(mine->local_path(), "once more\n");
  ASSERT_TRUE(eventually([&] { return TempDir::read(file) == "once more\n"; }));
  EXPECT_EQ(rights_of(file), 0640u);
}

TEST_F(SessionEdits, DeletingOrEmptyingAFolderThatHoldsAnOpenEditIsAskedAndNamesIt) {
  fs::create_directories(folder_ / "docs");
  fs::create_directories(folder_ / "other");
  fs::permissions(folder_ / "docs", fs::perms::all);
  auto mine = opened(folder_ / "docs" / "page.html", "v1");
  ASSERT_TRUE(mine);
  // With the confirmations off, only something to say asks.
  Settings settings = core_->store()->settings();
  settings.confirm_trash = false;
  auto saved = run<void>([&] { return core_->store()->save_settings(settings); });
  ASSERT_TRUE(saved) << saved.error().fmt();

  const std::vector<std::string> named = {mine->status().display};
  const DeletePlan deleted = session_->plan_delete({(folder_ / "docs").string()});
  EXPECT_EQ(deleted.edited, named);
  EXPECT_TRUE(deleted.trash);
  EXPECT_TRUE(deleted.asks);
  EXPECT_EQ(other_->plan_delete({(folder_ / "docs" / "page.html").string()}).edited, named);
  testing::shown(*session_, (folder_ / "docs").string());
  EXPECT_EQ(session_->plan_empty((folder_ / "docs").string()).edited, named);

  const DeletePlan elsewhere = session_->plan_delete({(folder_ / "other").string()});
  EXPECT_TRUE(elsewhere.edited.empty());
  EXPECT_FALSE(elsewhere.asks);
}

TEST_F(SessionEdits, AnEditFollowsItsFileAndIsKeptUnsentWhenItsFolderGoes) {
  fs::create_directories(folder_ / "www");
  fs::permissions(folder_ / "www", fs::perms::all);
  auto mine = opened(folder_ / "www" / "page.html", "v1");
  ASSERT_TRUE(mine);
  auto untouched = opened(folder_ / "www" / "other.html", "as it was");
  ASSERT_TRUE(untouched);
  auto renamed = run<Bytes>([&] { return session_->rename((folder_ / "www").string(), "site"); });
  ASSERT_TRUE(renamed) << renamed.error().fmt();
  const fs::path moved = folder_ / "site" / "page.html";
  EXPECT_EQ(mine->status().path, Bytes(moved.string()));
  EXPECT_EQ(session_->edits()[0].path, Bytes(moved.string()));
  EXPECT_EQ(untouched->status().path, Bytes((folder_ / "site" / "other.html").string()));

  // A save now goes to where the file is.
  TempDir::write(mine->local_path(), "second, longer");
  ASSERT_TRUE(eventually([&] { return TempDir::read(moved) == "second, longer"; }));
  ASSERT_TRUE(reaches<S::Sent>(*mine));
  EXPECT_FALSE(fs::exists(folder_ / "www" / "page.html"));

  // A save held by a conflict is unsent: removing the folder keeps it; an
  // edit with nothing unsent goes whole.
  set_modified(moved, 1'700'000'100);
  TempDir::write(mine->local_path(), "third, held back");
  ASSERT_TRUE(reaches<S::Conflict>(*mine));
  fs::remove_all(folder_ / "site");
  Changes removal;
  removal.removed.push_back((folder_ / "site").string());
  ASSERT_TRUE(run<bool>([&]() -> asio::awaitable<Result<bool>> {
    co_await session_->apply_changes(removal);
    co_return true;
  }));
  EXPECT_TRUE(session_->edits().empty());
  const auto unsent = session_->unsent_edits();
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].id, mine->id());
  EXPECT_EQ(TempDir::read(unsent[0].local_path), "third, held back");
  EXPECT_FALSE(fs::exists(untouched->local_path()));
  EXPECT_FALSE(fs::exists(editing_ / (untouched->id() + ".json")));
}

}  // namespace
}  // namespace tessaly
