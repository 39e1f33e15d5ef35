// The transfer queue through two windows of two servers' sessions against a
// real sshd, their queues carried by scripted engines (the queue's own test
// engines): a copy from another server runs in the receiving queue and shows
// as leaving lines in the source's, where cancel and retry reach the queue
// that runs it; each window has its own handle on its session's one queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "queue/queue.h"
#include "queue/scripted_queue.h"
#include "session/shared.h"
#include "session/transfers.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using testing::eventually;

class TwoServers : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    session_ = open("Here");
    there_ = open("There");
    ASSERT_TRUE(session_ && there_);
    for (auto& [window, engines] : {std::pair{session_, here_engines_},
                                    std::pair{there_, there_engines_}}) {
      auto shared = window->shared();
      shared->close_queue();
      session::make_queue(shared, engines);
    }
  }
  void TearDown() override {
    there_ = nullptr;
    SessionSuite::TearDown();
  }

  std::shared_ptr<Session> open(const std::string& name) {
    auto stored = save_trusted(connection_for(*account_, name, server_->port()), *server_,
                               server_->port());
    if (!stored) return nullptr;
    auto window = open_window(stored->id, std::make_shared<testing::RecordingObserver>());
    return window ? *window : nullptr;
  }
  static std::optional<TransferItem> item(TransferQueue& queue, std::uint64_t id) {
    for (auto& line : queue.snapshot().items)
      if (line.id == id) return line;
    return std::nullopt;
  }
  template <class State>
  static bool reaches(TransferQueue& queue, std::uint64_t id) {
    return eventually([&] {
      auto line = item(queue, id);
      return line && line->state.template is<State>();
    });
  }

  std::shared_ptr<queue::scripted::ScriptedEngines> here_engines_ =
      std::make_shared<queue::scripted::ScriptedEngines>();
  std::shared_ptr<queue::scripted::ScriptedEngines> there_engines_ =
      std::make_shared<queue::scripted::ScriptedEngines>();
  std::shared_ptr<Session> there_;
};

TEST_F(TwoServers, ACopyRunsHereShowsLeavingThereAndIsSteeredFromEither) {
  auto here = session_->transfers();
  auto there = there_->transfers();
  EXPECT_EQ(session_->transfers(), here) << "the same handle at every call";
  for (std::uint64_t id : {1, 2}) {
    queue::scripted::Script held;
    held.held = true;
    here_engines_->script(id, held);
  }
  EXPECT_TRUE(here->copy_from(*there_, {}, "/srv", Conflicts::Replace).empty());
  const auto ids = here->copy_from(*there_, {"/data/a.txt", "/data/b/"}, "/srv", Conflicts::Replace);
  ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));

  const auto arriving = here->snapshot().items;
  const auto leaving = there->snapshot().items;
  ASSERT_EQ(arriving.size(), 2u);
  ASSERT_EQ(leaving.size(), 2u);
  const std::vector<std::string> names = {"a.txt", "b"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(arriving[i].direction, Direction::FromOtherServer);
    EXPECT_EQ(arriving[i].peer, "There");
    EXPECT_EQ(arriving[i].name, names[i]);
    EXPECT_EQ(leaving[i].direction, Direction::ToOtherServer);
    EXPECT_EQ(leaving[i].peer, "Here");
    EXPECT_EQ(leaving[i].name, names[i]);
  }
  const std::uint64_t line = leaving[0].id;

  // Another window of the receiving session reaches the same queue.
  auto second = open_window(session_->connection(), std::make_shared<testing::RecordingObserver>());
  ASSERT_TRUE(second) << second.error().fmt();
  EXPECT_NE((*second)->transfers(), here);
  EXPECT_EQ((*second)->transfers()->snapshot().items.size(), 2u);

  ASSERT_TRUE(reaches<TransferState::Running>(*here, ids[0]));
  there->cancel(line);
  EXPECT_TRUE(reaches<TransferState::Cancelled>(*here, ids[0])) << "cancelled where it runs";
  EXPECT_TRUE(reaches<TransferState::Cancelled>(*there, line)) << "and its line follows";
  there->retry(line);
  EXPECT_TRUE(eventually([&] { return !item(*here, ids[0])->state.is<TransferState::Cancelled>(); }))
      << "retried where it runs";

  for (std::uint64_t id : ids) here_engines_->open(id);
  for (std::uint64_t id : ids) EXPECT_TRUE(reaches<TransferState::Done>(*here, id));
  EXPECT_TRUE(reaches<TransferState::Done>(*there, line));
  there->cancel(line);
  EXPECT_TRUE(item(*here, ids[0])->state.is<TransferState::Done>()) << "an ended copy stays";

  there->clear_finished();
  EXPECT_TRUE(there->snapshot().items.empty());
  EXPECT_EQ(here->snapshot().items.size(), 2u) << "the receiving queue keeps its own";
  here->clear_finished();
  EXPECT_TRUE(here->snapshot().items.empty());
  (*second)->close();
}

TEST_F(TwoServers, NothingIsCopiedIntoAReadOnlyServerWhileItMayBeCopiedFrom) {
  auto stored = core_->store()->connection(session_->connection());
  ASSERT_TRUE(stored);
  stored->read_only = true;
  auto saved = call<Connection>(
      [&](api::Completion<Connection> done) { core_->save_connection(*stored, std::move(done)); });
  ASSERT_TRUE(saved) << saved.error().fmt();
  ASSERT_TRUE(session_->read_only());

  auto here = session_->transfers();
  auto there = there_->transfers();
  EXPECT_TRUE(here->copy_from(*there_, {"/data/a.txt"}, "/srv", Conflicts::Replace).empty());
  EXPECT_TRUE(here->snapshot().items.empty());
  EXPECT_TRUE(there->snapshot().items.empty()) << "no line leaves for a copy not made";
  const auto ids = there->copy_from(*session_, {"/data/a.txt"}, "/srv", Conflicts::Replace);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1})) << "the source's connection is not checked";
  EXPECT_EQ(here->snapshot().items.size(), 1u) << "its leaving line";
}

}  // namespace
}  // namespace tessaly
