// The shared vocabulary of operations: items that failed, the conflict step
// with a scripted asker, and the names of a folder over a real sftp-server.
#include "operations/report.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "runtime/runtime.h"
#include "sftp/client.h"
#include "support/sftp_bed.h"
#include "support/sftp_streams.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using operations::ConflictOutcome;

TEST(ItemProblem, ShowsAPathThatIsNotUtf8ByteByByteAsLatin1) {
  const ItemProblem item = ItemProblem::of("/srv/h\xE9l", Problem::Missing{"/srv/h\xE9l"});
  EXPECT_EQ(item.path, "/srv/h\xE9l");
  EXPECT_EQ(item.display, "/srv/h\xC3\xA9l");
  EXPECT_EQ(item.problem, Problem{Problem::Missing{"/srv/h\xE9l"}});
  EXPECT_EQ(ItemProblem::of("/srv/caf\xC3\xA9", Problem::Cancelled{}).display, "/srv/caf\xC3\xA9");
}

// A window that answers from a script, none once it runs out (a dropped
// reply), and keeps the questions it was asked.
struct ScriptedWindow {
  std::deque<std::optional<ConflictAnswer>> answers;
  std::vector<ConflictQuestion> asked;

  operations::ConflictAsk ask() {
    return [this](ConflictQuestion question) -> asio::awaitable<std::optional<ConflictAnswer>> {
      asked.push_back(std::move(question));
      if (answers.empty()) co_return std::nullopt;
      auto answer = answers.front();
      answers.pop_front();
      co_return answer;
    };
  }
};

TEST(SettleConflict, SettlesEachNameOfAGestureByItsRuleOrItsAnswers) {
  constexpr auto replace = ConflictOutcome::Replace;
  constexpr auto skip = ConflictOutcome::Skip;
  constexpr auto both = ConflictOutcome::KeepBoth;
  constexpr auto stop = ConflictOutcome::Stop;
  constexpr auto no_asker = ConflictOutcome::NoAsker;
  const ConflictAnswer once{ConflictChoice::Replace, false};
  const ConflictAnswer replace_all{ConflictChoice::Replace, true};
  const ConflictAnswer skip_all{ConflictChoice::Skip, true};
  const ConflictAnswer both_all{ConflictChoice::KeepBoth, true};
  const std::optional<ConflictAnswer> cancelled;
  struct Case {
    const char* name;
    Conflicts rule;
    bool can_ask;
    std::deque<std::optional<ConflictAnswer>> answers;
    // Three names met one after the other.
    std::vector<ConflictOutcome> outcomes;
    std::size_t questions;
    Conflicts rule_after;
  } cases[] = {
      // clang-format off
      {"a fixed rule", Conflicts::Skip, true, {}, {skip, skip, skip}, 0, Conflicts::Skip},
      {"replace", Conflicts::Replace, false, {}, {replace, replace, replace}, 0,
       Conflicts::Replace},
      {"keep both", Conflicts::KeepBoth, true, {}, {both, both, both}, 0, Conflicts::KeepBoth},
      {"no asker", Conflicts::Ask, false, {}, {no_asker, no_asker, no_asker}, 0, Conflicts::Ask},
      {"each", Conflicts::Ask, true, {once, once, once}, {replace, replace, replace}, 3,
       Conflicts::Ask},
      {"then all", Conflicts::Ask, true, {once, replace_all}, {replace, replace, replace}, 2,
       Conflicts::Replace},
      {"skip all", Conflicts::Ask, true, {skip_all}, {skip, skip, skip}, 1, Conflicts::Skip},
      {"both all", Conflicts::Ask, true, {both_all}, {both, both, both}, 1, Conflicts::KeepBoth},
      {"cancelled", Conflicts::Ask, true, {cancelled, once, once}, {stop, replace, replace}, 3,
       Conflicts::Ask},
      {"dropped reply", Conflicts::Ask, true, {once}, {replace, stop, stop}, 3, Conflicts::Ask},
      // clang-format on
  };
  api::Runtime rt;
  for (auto& c : cases) {
    ScriptedWindow window{c.answers, {}};
    operations::GestureConflicts conflicts{c.rule, c.can_ask ? window.ask() : nullptr};
    std::vector<ConflictOutcome> outcomes;
    for (std::uint32_t left = 3; left > 0; --left) {
      ConflictQuestion question;
      question.action = ConflictAction::Move;
      question.existing.name = "page.html";
      question.incoming.name = "page.html";
      question.remaining = left - 1;
      auto settled = testing::run_call<ConflictOutcome>(
          rt, [&conflicts, question]() -> asio::awaitable<Result<ConflictOutcome>> {
            co_return co_await operations::settle_conflict(question, conflicts);
          });
      ASSERT_TRUE(settled);
      outcomes.push_back(**settled);
    }
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
    EXPECT_EQ(window.asked.size(), c.questions) << c.name;
    EXPECT_EQ(conflicts.rule, c.rule_after) << c.name;
    // The question goes to the window as the operation built it.
    if (!window.asked.empty()) {
      EXPECT_EQ(window.asked.front().item, 0u) << c.name;
      EXPECT_EQ(window.asked.front().remaining, 2u) << c.name;
    }
  }
  EXPECT_EQ(operations::choice_of(ConflictOutcome::KeepBoth), ConflictChoice::KeepBoth);
  EXPECT_EQ(operations::choice_of(ConflictOutcome::Stop), std::nullopt);
  EXPECT_EQ(operations::choice_of(ConflictOutcome::NoAsker), std::nullopt);
}

// Over sftp-server on pipes, as the bed's account.
class FolderNames : public testing::SftpSuite<> {
 protected:
  template <class T, class F>
  Result<T> with_client(F body) {
    auto run = [body]() -> asio::awaitable<Result<T>> {
      auto ex = co_await asio::this_coro::executor;
      auto stream = testing::sftp_server_stream(ex, testing::SftpBed::get().pipe_options());
      auto client = co_await sftp::open_over(std::move(stream));
      if (!client) co_return fail(client.error());
      co_return co_await body(**client);
    };
    return *testing::run_call<T>(rt_, std::move(run));
  }

  api::Runtime rt_;
};

TEST_F(FolderNames, KeysTwoFormsOfOneAccentedNameAlikeAndKeepCase) {
  const fs::path folder = testing::SftpBed::get().new_folder();
  // "café" written with a combining accent, a name that is not UTF-8, and
  // a name that differs from another only in case.
  for (const char* name : {"cafe\xCC\x81", "h\xE9l", "Photos", "photos"})
    testing::TempDir::write(folder / name, "x");
  testing::SftpBed::get().give(folder);
  const Bytes path = folder.string();
  auto names = with_client<names::NameSet>(
      [path](sftp::SftpClient& client) { return operations::folder_names(client, path); });
  ASSERT_TRUE(names) << names.error().fmt();
  EXPECT_EQ(names->size(), 4u);
  EXPECT_TRUE(names->contains(names::name_key("caf\xC3\xA9")));
  EXPECT_TRUE(names->contains(names::name_key("h\xE9l")));
  EXPECT_TRUE(names->contains("Photos"));
  EXPECT_TRUE(names->contains("photos"));
  // Numbering a name against them: the precomposed form is taken too.
  EXPECT_EQ(names::free_name(*names, "caf\xC3\xA9", false), "caf\xC3\xA9 (2)");

  const Bytes missing = path + "/nowhere";
  auto gone = with_client<names::NameSet>(
      [missing](sftp::SftpClient& client) { return operations::folder_names(client, missing); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), Problem{Problem::Missing{missing}});
}

}  // namespace
}  // namespace tessaly
