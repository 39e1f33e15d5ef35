// Searches against a real sshd on an unprivileged account, so that folders
// without rights really keep it out: 1,500 matches against the limit,
// unreadable folders, a chain of 60 folders against the deepest search,
// hidden names, patterns. The same table runs through find and, on an
// account held to SFTP, through the walk over SFTP.
#include "operations/search/search.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "api/session.h"
#include "browse/cache.h"
#include "browse/folder_view.h"
#include "operation_bed.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using browse::FolderState;

class SearchBed : public testing::OperationBed {
 protected:
  struct Ended {
    std::optional<FolderState> state;
    std::set<Bytes> rows;
  };

  Ended search(SearchQuery query) {
    const Bytes key = Bytes(1, '\0') + "search/" + std::to_string(++searches_);
    Ended ended;
    auto done = with_context<bool>([&](const work::Context& context) -> asio::awaitable<Result<bool>> {
      browse::make_search_folder(context.cache(), key);
      co_await search::run_search(context, query, key, signals::CancelNode::make());
      ended.state = browse::state_of(context.cache(), key);
      for (const auto& [path, row] : browse::cached_rows(context.cache(), key).value_or(
               std::vector<std::pair<Bytes, browse::RowRef>>{}))
        ended.rows.insert(path);
      co_return true;
    });
    EXPECT_TRUE(done) << done.error().fmt();
    return ended;
  }

  // 1,500 matching files in three folders, three folders nobody may read
  // with a match in each, a chain of 60 folders with a file at each level,
  // and hidden names.
  void make_tree() {
    for (int i = 0; i < 1500; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "many/p%d/match-%04d.txt", i / 500, i);
      put(name, "");
    }
    fs::path chain = top_ / "chain";
    for (int k = 0; k < 60; ++k) {
      fs::create_directories(chain);
      testing::TempDir::write(chain / ("deep-" + std::to_string(k)), "");
      chain /= "l";
    }
    put(".match-env", "");
    put(".git/match-in-git", "");
    for (const std::string locked : {"locked1", "locked2", "many/locked3"})
      put(locked + "/match-locked.txt", "");
    own(top_);
    for (const std::string locked : {"locked1", "locked2", "many/locked3"})
      fs::permissions(top_ / locked, fs::perms::none);
  }

  void run_table() {
    make_tree();
    struct Case {
      std::string name;
      SearchQuery query;
      FolderState::Searched end;
      std::optional<std::set<Bytes>> rows;  // else only counted
    };
    const Bytes top = at("");
    const std::vector<Case> cases = {
        {"every match", {top, "match", 10, false, 5000}, {1500, false, 3, false}, std::nullopt},
        {"the default limit", search_query(top, "match", false), {1000, true, 3, false},
         std::nullopt},
        {"depth 60 stops at 50", {at("chain/"), "DEEP", 60, false, 5000}, {50, false, 0, false},
         std::nullopt},
        {"a pattern of the whole name", {top, " MATCH-000?.TXT ", 10, false, 5000},
         {10, false, 3, false}, std::nullopt},
        {"hidden names", {top, "match", 10, true, 5000}, {1502, false, 3, false}, std::nullopt},
        {"depth 0 is the start's own",
         {top, "", 0, false, 5000},
         {4, false, 0, false},
         std::set<Bytes>{at("many"), at("chain"), at("locked1"), at("locked2")}},
        {"a limit of 0 finds one", {top, "", 1, false, 0}, {1, true, 0, false}, std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Ended ended = search(c.query);
      ASSERT_TRUE(ended.state);
      const auto* searched = ended.state->as<FolderState::Searched>();
      ASSERT_TRUE(searched) << "not ended as searched";
      FolderState::Searched expected = c.end;
      // find stops reading at the limit, before it may have met every
      // folder it cannot read.
      if (expected.limit_reached) expected.unreadable = searched->unreadable;
      EXPECT_EQ(*searched, expected);
      EXPECT_EQ(ended.rows.size(), std::min<std::size_t>(expected.found, 5000));
      if (c.rows) {
        EXPECT_EQ(ended.rows, *c.rows);
      }
      for (const auto& row : ended.rows) EXPECT_EQ(row.find("locked.txt"), Bytes::npos) << row;
    }
  }

  int searches_ = 0;
};

using SearchByFind = SearchBed;
using SearchByWalk = testing::SftpOnly<SearchBed>;

TEST_F(SearchByFind, CountsLimitsDepthAndRefusals) { run_table(); }

TEST_F(SearchByWalk, GivesWhatFindGives) { run_table(); }

TEST_F(SearchByFind, TheSessionsSearchFillsTheViewItGives) {
  make_tree();
  auto view = session_->search(search_query(at(""), "Match-000", false), nullptr);
  for (int i = 0; i < 400 && !view->state().is<FolderState::Searched>(); ++i) {
    (void)view->take_changes();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  (void)view->take_changes();
  EXPECT_EQ(view->state(), FolderState(FolderState::Searched{10, false, 3, false}));
  EXPECT_EQ(view->count(), 10u);
  ASSERT_TRUE(view->listed_at());
  for (const auto& row : view->rows(0, 10)) EXPECT_EQ(row.location, std::optional<Bytes>(at("many/p0")));
}

// find's items are read by a stat, which gives numbers; they take the names
// the folder's listing gave the same owner and group.
TEST_F(SearchByFind, FoundItemsNameTheirOwnerAndGroupAsTheListingDid) {
  put("notes/match-one.txt", "");
  put("notes/match-two.txt", "");
  own(top_);
  struct stat facts {};
  ASSERT_EQ(::stat((top_ / "notes/match-one.txt").c_str(), &facts), 0);
  const passwd* user = ::getpwuid(facts.st_uid);
  const group* team = ::getgrgid(facts.st_gid);
  ASSERT_TRUE(user && team);
  const std::pair<std::string, std::string> expected{user->pw_name, team->gr_name};

  const Bytes key = Bytes(1, '\0') + "search/named";
  auto named = with_context<std::vector<std::optional<std::pair<std::string, std::string>>>>(
      [&](const work::Context& context)
          -> asio::awaitable<Result<std::vector<std::optional<std::pair<std::string, std::string>>>>> {
        // The folder shown was listed before the search, as a window does.
        Bytes top = at("");
        auto listed = co_await browse::ensure_listed(context.cache(), top);
        if (!listed) co_return fail(listed.error());
        browse::make_search_folder(context.cache(), key);
        SearchQuery query{top, "match", 10, false, 5000};
        signals::Node cancel = signals::CancelNode::make();
        co_await search::run_search(context, query, key, cancel);
        std::vector<std::optional<std::pair<std::string, std::string>>> names;
        for (const auto& [path, row] : browse::cached_rows(context.cache(), key).value_or(
                 std::vector<std::pair<Bytes, browse::RowRef>>{})) {
          const auto og = row->owner_group();
          names.push_back(og ? std::optional{std::pair{std::string(og->first), std::string(og->second)}}
                             : std::nullopt);
        }
        co_return names;
      });
  ASSERT_TRUE(named) << named.error().fmt();
  ASSERT_EQ(named->size(), 2u);
  for (const auto& names : *named) EXPECT_EQ(names, std::optional{expected});
}

}  // namespace
}  // namespace tessaly
