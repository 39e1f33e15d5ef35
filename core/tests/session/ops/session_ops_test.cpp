// Operations' changes applied to a live session's cache, views and history,
// the show-hidden setting kept in the connection, and the plans and counts
// of emptying a folder, against a real sshd.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "runtime/cancellation.h"
#include "api/core.h"
#include "browse/browser.h"
#include "browse/cache_work.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "session/counting.h"
#include "session/shared.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/shown_view.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SessionOps : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    top_ = own_folder();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Connection c;
    c.name = std::string("Operations ") + info->name();
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account_->name;
    auto stored = save_trusted(c, *server_, server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    id_ = stored->id;
    session_ = open();
    ASSERT_TRUE(session_);
  }

  template <class F>
  void run_void(F body) {
    auto done = run<bool>([&]() -> asio::awaitable<Result<bool>> {
      co_await body();
      co_return true;
    });
    ASSERT_TRUE(done) << done.error().fmt();
  }
  template <class F>
  DeletePlan run_plan(F body) {
    auto plan = run<DeletePlan>([&]() -> asio::awaitable<Result<DeletePlan>> {
      co_return co_await body();
    });
    EXPECT_TRUE(plan) << plan.error().fmt();
    return plan ? *plan : DeletePlan{};
  }

  std::shared_ptr<Session> open() {
    auto window = open_window(id_, observer_);
    return window ? *window : nullptr;
  }

  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }

  browse::ViewRef shown(Session& window, const Bytes& path) { return testing::shown(window, path); }

  static std::vector<browse::Row> rows_of(browse::FolderView& view) {
    view.take_changes();
    return view.rows(0, view.count());
  }
  static std::optional<browse::Row> row_named(browse::FolderView& view, BytesView name) {
    for (auto& row : rows_of(view))
      if (row.name == name) return row;
    return std::nullopt;
  }

  // When the folder's last listing ended, and whether one runs now.
  std::pair<std::optional<browse::MonoClock::time_point>, bool> listing_of(const Bytes& path) {
    auto facts = browse::folder_facts(session_->shared()->cache(), path);
    if (!facts) return {std::nullopt, false};
    return {facts->listed, facts->listing};
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::string id_;
  fs::path top_;

};

TEST_F(SessionOps, ChangesMoveTheCacheItemByItemWithoutListing) {
  fs::create_directories(top_ / "a" / "b" / "d");
  testing::TempDir::write(top_ / "a" / "gone.txt", "x");
  testing::TempDir::write(top_ / "a" / "b" / "d" / "deep.txt", "deep");
  auto second = open();  // another window of the same session
  ASSERT_TRUE(second);
  auto a = shown(*session_, at("a"));
  auto b = shown(*session_, at("a/b"));
  auto d = shown(*second, at("a/b/d"));
  session_->browser().go_to(at("a/b/d"));
  session_->browser().go_to(at("a"));
  second->browser().go_to(at("a/b"));
  second->browser().go_to(at("a"));
  const auto b_row = row_named(*a, "b");
  const auto deep_row = row_named(*d, "deep.txt");
  ASSERT_TRUE(b_row && deep_row);
  const auto a_listed = listing_of(at("a")).first;

  // What an operation did on the server, then its report of it.
  fs::rename(top_ / "a" / "b", top_ / "a" / "c");
  fs::remove(top_ / "a" / "gone.txt");
  testing::TempDir::write(top_ / "a" / "new.txt", "twelve bytes");
  Changes changes;
  changes.removed.push_back(at("a/gone.txt"));
  changes.add_renaming(at("a/b"), at("a/c"));
  changes.created.push_back(at("a/new.txt"));
  run_void([&] { return session_->apply_changes(changes); });

  // The parent's rows follow at once, the moved row keeps its id.
  EXPECT_FALSE(row_named(*a, "gone.txt"));
  EXPECT_FALSE(row_named(*a, "b"));
  auto c_row = row_named(*a, "c");
  ASSERT_TRUE(c_row);
  EXPECT_EQ(c_row->id, b_row->id);
  auto created = row_named(*a, "new.txt");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->size, 12u);
  EXPECT_NE(created->id, b_row->id);
  EXPECT_EQ(listing_of(at("a")), std::make_pair(a_listed, false));

  // Views of the moved folder and of what it holds read their new paths,
  // with their rows; every window's history follows.
  EXPECT_EQ(b->path(), at("a/c"));
  EXPECT_EQ(d->path(), at("a/c/d"));
  auto moved_deep = row_named(*d, "deep.txt");
  ASSERT_TRUE(moved_deep);
  EXPECT_EQ(moved_deep->id, deep_row->id);
  EXPECT_EQ(session_->browser().back(), (browse::Visit{at("a/c/d"), at("a/c/d")}));
  EXPECT_EQ(second->browser().back(), (browse::Visit{at("a/c"), at("a/c")}));
  second->close();
}

TEST_F(SessionOps, ARefreshedPathGoneFromTheServerLeavesTheCache) {
  testing::TempDir::write(top_ / "kept.txt", "1");
  testing::TempDir::write(top_ / "vanished.txt", "2");
  auto view = shown(*session_, top_.string());
  ASSERT_TRUE(row_named(*view, "vanished.txt"));
  fs::remove(top_ / "vanished.txt");
  testing::TempDir::write(top_ / "kept.txt", "longer now");
  const auto id = row_named(*view, "kept.txt")->id;
  Changes changes;
  changes.modified = {at("vanished.txt"), at("kept.txt")};
  run_void([&] { return session_->apply_changes(changes); });
  EXPECT_FALSE(row_named(*view, "vanished.txt"));
  auto kept = row_named(*view, "kept.txt");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->id, id);
  EXPECT_EQ(kept->size, 10u);
  // The cached owner's name stays: the stat gave the same numbers only.
  EXPECT_EQ(kept->owner, "root");
}

TEST_F(SessionOps, ARelistFolderIsListedAgainWhenShown) {
  fs::create_directories(top_ / "ran");
  auto view = shown(*session_, at("ran"));
  EXPECT_EQ(view->count(), 0u);
  testing::TempDir::write(top_ / "ran" / "made-by-command", "x");
  Changes changes;
  changes.relist.push_back(at("ran"));
  run_void([&] { return session_->apply_changes(changes); });
  for (int i = 0; i < 1000 && !row_named(*view, "made-by-command"); ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(row_named(*view, "made-by-command"));
}

TEST_F(SessionOps, ShowHiddenIsRecordedInTheConnectionOncePerChange) {
  auto stored = [&] { return core_->store()->connection(id_)->show_hidden; };
  auto stored_becomes = [&](bool show) {
    for (int i = 0; i < 500 && stored() != show; ++i) std::this_thread::sleep_for(10ms);
    return stored() == show;
  };
  ASSERT_TRUE(stored());
  // The window reaches its browser directly: the browser has it recorded.
  EXPECT_TRUE(session_->browser().set_show_hidden(false));
  EXPECT_TRUE(stored_becomes(false));
  // Through the session, which hands it to the browser.
  session_->set_show_hidden(true);
  EXPECT_TRUE(session_->browser().show_hidden());
  EXPECT_TRUE(stored_becomes(true));

  // The value it has records nothing, either way: a value stored meanwhile
  // by another hand stays.
  auto store_hidden = [id = id_](std::vector<Connection>& list) -> Result<void> {
    for (auto& c : list)
      if (c.id == id) c.show_hidden = false;
    return {};
  };
  ASSERT_TRUE(run<void>([&] { return core_->store()->change_connections(store_hidden); }));
  ASSERT_FALSE(stored());
  EXPECT_FALSE(session_->browser().set_show_hidden(true));
  session_->set_show_hidden(true);
  // A recording it started would be in the store's queue of writes by the
  // time the runtime has run what was queued, and written before a write
  // that comes after it.
  ASSERT_TRUE(testing::drain(rt_));
  auto unchanged = [](std::vector<Connection>&) -> Result<void> { return {}; };
  ASSERT_TRUE(run<void>([&] { return core_->store()->change_connections(unchanged); }));
  EXPECT_FALSE(stored());
}

TEST_F(SessionOps, EmptyingAPartlyListedFolder) {
  fs::create_directories(top_ / "site" / "sub" / "inner");
  fs::create_directories(top_ / "site" / ".vellonDomain");
  testing::TempDir::write(top_ / "site" / "one", std::string(10, 'x'));
  testing::TempDir::write(top_ / "site" / "two", std::string(20, 'x'));
  testing::TempDir::write(top_ / "site" / ".vellonDomain" / "config.xml", "<c/>");
  testing::TempDir::write(top_ / "site" / "sub" / "three", "3");
  testing::TempDir::write(top_ / "site" / "sub" / "inner" / "four", "4");
  auto view = shown(*session_, at("site"));

  // The cache knows the folder's own items, not what "sub" holds.
  DeletePlan cached = session_->plan_empty(at("site"));
  EXPECT_EQ(cached.files, 2u);
  EXPECT_EQ(cached.folders, 1u);
  EXPECT_TRUE(cached.content_unknown);
  EXPECT_EQ(cached.bytes, std::nullopt);
  EXPECT_TRUE(cached.asks);
  EXPECT_TRUE(cached.trash);

  // "sub" is counted by the server's tools.
  DeletePlan counted = run_plan([&] { return session_->count_empty(at("site"), nullptr); });
  EXPECT_EQ(counted.files, 4u);
  EXPECT_EQ(counted.folders, 2u);
  EXPECT_FALSE(counted.content_unknown);
  ASSERT_TRUE(counted.bytes);
  EXPECT_GE(*counted.bytes, 32u);
  EXPECT_TRUE(counted.asks);
  EXPECT_TRUE(counted.trash);

  // Once "sub" and "inner" are listed the cache knows it all.
  shown(*session_, at("site/sub"));
  shown(*session_, at("site/sub/inner"));
  DeletePlan whole = session_->plan_empty(at("site"));
  EXPECT_EQ(whole.files, 4u);
  EXPECT_EQ(whole.folders, 2u);
  EXPECT_FALSE(whole.content_unknown);
  EXPECT_EQ(whole.bytes, 32u);
  EXPECT_EQ(run_plan([&] { return session_->count_empty(at("site"), nullptr); }), whole);
}

TEST_F(SessionOps, EmptyingAFolderNeverListedCountsItsItemsButTheMarker) {
  fs::create_directories(top_ / "fresh" / ".vellonDomain");
  testing::TempDir::write(top_ / "fresh" / "a", std::string(5, 'a'));
  testing::TempDir::write(top_ / "fresh" / "b", std::string(7, 'b'));
  DeletePlan cached = session_->plan_empty(at("fresh"));
  EXPECT_TRUE(cached.content_unknown);
  EXPECT_EQ(cached.files + cached.folders, 0u);
  DeletePlan counted = run_plan([&] { return session_->count_empty(at("fresh"), nullptr); });
  EXPECT_EQ(counted.files, 2u);
  EXPECT_EQ(counted.folders, 0u);
  EXPECT_EQ(counted.bytes, 12u);
  EXPECT_FALSE(counted.content_unknown);
  EXPECT_TRUE(counted.asks);

  // Deleting the folder itself counts it, marker and all, by one command.
  DeletePlan deleted = run_plan([&] {
    std::vector<Bytes> paths = {at("fresh")};
    return session_->count_delete(std::move(paths), nullptr);
  });
  EXPECT_EQ(deleted.files, 2u);
  EXPECT_EQ(deleted.folders, 2u);
  ASSERT_TRUE(deleted.bytes);
  EXPECT_GE(*deleted.bytes, 12u);
  EXPECT_FALSE(deleted.content_unknown);

  // A folder gone from the server: the cache's plan.
  EXPECT_EQ(run_plan([&] { return session_->count_empty(at("nowhere"), nullptr); }),
            session_->plan_empty(at("nowhere")));
  EXPECT_NE(core_->diagnostics().find("nowhere"), std::string::npos) << core_->diagnostics();
}

// A deletion weighs what the items that are not folders weigh, never a
// folder's own size, whether the cache or the server counts it.
TEST_F(SessionOps, ADeletionWeighsTheSameCountedByTheServerOrTheCache) {
  fs::create_directories(top_ / "folder" / "inner");
  testing::TempDir::write(top_ / "folder" / "a", std::string(500, 'a'));
  testing::TempDir::write(top_ / "folder" / "b", std::string(300, 'b'));
  testing::TempDir::write(top_ / "folder" / "inner" / "c", std::string(200, 'c'));
  testing::TempDir::write(top_ / "single", std::string(20, 's'));
  const std::vector<Bytes> paths = {at("single"), at("folder")};
  auto count = [&] {
    return run_plan([&] {
      std::vector<Bytes> asked = paths;
      return session_->count_delete(std::move(asked), nullptr);
    });
  };
  DeletePlan counted = count();
  EXPECT_EQ(counted.files, 4u);
  EXPECT_EQ(counted.folders, 2u);
  EXPECT_EQ(counted.bytes, 1020u);
  EXPECT_FALSE(counted.content_unknown);

  // A link inside weighs its own size, as a listing gives it.
  fs::create_directory_symlink("inner", top_ / "folder" / "to-inner");
  counted = count();
  EXPECT_EQ(counted.files, 5u);
  EXPECT_EQ(counted.bytes, 1020u + std::string("inner").size());

  shown(*session_, top_.string());
  shown(*session_, at("folder"));
  shown(*session_, at("folder/inner"));
  DeletePlan cached = session_->plan_delete(paths);
  EXPECT_FALSE(cached.content_unknown);
  EXPECT_EQ(cached, counted);
  EXPECT_EQ(count(), cached);
}

TEST_F(SessionOps, AFolderTheServerCannotCountKeepsTheCachesPlan) {
  testing::TempDir::write(top_ / "file", "x");
  fs::create_directories(top_ / "locked");
  fs::permissions(top_ / "locked", fs::perms::owner_all);  // root's own
  shown(*session_, top_.string());
  DeletePlan counted = run_plan([&] {
    std::vector<Bytes> paths = {at("file"), at("locked")};
    return session_->count_delete(std::move(paths), nullptr);
  });
  // The cache's numbers: the file and the folder, not what it holds.
  EXPECT_EQ(counted.files, 1u);
  EXPECT_EQ(counted.folders, 1u);
  EXPECT_EQ(counted.bytes, std::nullopt);
  EXPECT_TRUE(counted.content_unknown);
  EXPECT_NE(core_->diagnostics().find("locked"), std::string::npos) << core_->diagnostics();
}

TEST_F(SessionOps, CountingWhileReconnectingGivesTheCachesPlan) {
  testing::TempDir::write(top_ / "file", "x");
  auto shared = session_->shared();
  auto live = shared->take_connection();
  ASSERT_TRUE(live);
  DeletePlan plan = run_plan([&] { return session_->count_empty(top_.string(), nullptr); });
  EXPECT_TRUE(plan.content_unknown);
  EXPECT_NE(core_->diagnostics().find("the session is reconnecting"), std::string::npos);
  session::close_in_background(std::move(live));
}

}  // namespace
}  // namespace tessaly
