// Questions to the user: one answer per reply, given later from any thread; a
// dropped reply or a wait given up answers Cancel; the typed questions take
// only the answer that fits them.
#include "ssh/asker.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/runtime.h"
#include "signals/signals.h"
#include "support/wait.h"

namespace tessaly::asker {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using tessaly::testing::run_call;

// Every awaitable below is a named local before it is awaited: g++ 12
// mishandles temporaries made inside a co_await expression.

// An asker whose window is a function of the test.
class ScriptedAsker : public Asker {
 public:
  using Window = std::function<void(const Question&, std::shared_ptr<Reply>)>;
  explicit ScriptedAsker(Window window) : window_(std::move(window)) {}

  // Records the question before the window sees it, so asked() already holds it when an answer
  // wakes the waiting test.
  void ask(Question question, std::shared_ptr<Reply> reply) override {
    {
      // The lock covers only the push and is released before window_ runs: a window that called
      // asked() under it would deadlock, since std::mutex is not recursive.
      std::lock_guard lock(mutex_);
      asked_.push_back(question);
    }
    window_(question, std::move(reply));
  }
  std::vector<Question> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  Window window_;
  mutable std::mutex mutex_;
  std::vector<Question> asked_;
};

const Question::HostKey kHostKey{"Shop", "shop.example.com", 22, "ssh-ed25519", "SHA256:abc", false,
                                 false};
const Question::Secret kSecret{
    "Shop", "anna", "shop.example.com", asker::SecretKind::Passphrase, "id_ed25519", true};
const Question::SignIn kSignIn{"", "Second factor", {{"Code: ", false}, {"Token: ", false}}};
const ConflictQuestion kConflict{
    0,
    ConflictAction::Move,
    {"index.html", "/srv/site", EntryKind::File, 120, 1'700'000'000, std::nullopt},
    {"index.html", "/srv/old", EntryKind::File, 98, std::nullopt, std::nullopt},
    2,
    true};

// Runs one question on the runtime and waits for its answer. The two dereferences unwrap the
// call's outcome and then the Result inside it without checking either, so this fits only
// questions expected to end in an Answer, Cancel included. A null asker is allowed.
Answer ask_once(api::Runtime& rt, std::shared_ptr<Asker> asker, Question question) {
  auto outcome =
      run_call<Answer>(rt, [asker, question]() mutable -> asio::awaitable<Result<Answer>> {
        auto asking = ask(asker, std::move(question));
        co_return co_await std::move(asking);
      });
  return **outcome;
}

TEST(Ask, TheAnswerComesLaterFromAnotherThread) {
  api::Runtime rt;
  std::thread window;
  auto asker = std::make_shared<ScriptedAsker>([&](const Question&, std::shared_ptr<Reply> reply) {
    // The thread's copy of reply keeps it alive after the window has returned. Without that copy
    // the reply would be dropped during the 30 ms sleep, and the question would end in Cancel
    // instead of the secret.
    window = std::thread([reply] {
      std::this_thread::sleep_for(30ms);
      reply->give({Answer::Secret{"hunter2", true}});
    });
  });
  EXPECT_EQ(ask_once(rt, asker, {kSecret}), (Answer{Answer::Secret{"hunter2", true}}));
  // A std::thread still joinable when destroyed ends the process, so the join must come before
  // window goes out of scope.
  window.join();
  EXPECT_EQ(asker->asked(), std::vector<Question>{{kSecret}});
}

TEST(Ask, OnlyTheFirstAnswerCountsAndLaterOnesAreHarmless) {
  api::Runtime rt;
  std::shared_ptr<Reply> kept;
  auto asker = std::make_shared<ScriptedAsker>([&](const Question&, std::shared_ptr<Reply> reply) {
    kept = reply;  // before the answer, which wakes the test thread
    reply->give({Answer::TrustKey{}});
    reply->give({Answer::Cancel{}});
  });
  EXPECT_EQ(ask_once(rt, asker, {kHostKey}), Answer{Answer::TrustKey{}});
  // By now ask has returned, so this answer reaches a reply whose wait is over. The reset below
  // then covers dropping a reply that was already answered.
  kept->give({Answer::Secret{"late", false}});
  kept.reset();
}

TEST(Ask, AReplyDroppedUnansweredOrNoAskerGivesCancel) {
  api::Runtime rt;
  // The window does nothing with its reply, so the reference dies as the call ends and no give
  // ever happens.
  auto dropping = std::make_shared<ScriptedAsker>([](const Question&, std::shared_ptr<Reply>) {});
  EXPECT_EQ(ask_once(rt, dropping, {kSignIn}), Answer{Answer::Cancel{}});
  EXPECT_EQ(ask_once(rt, nullptr, {kSignIn}), Answer{Answer::Cancel{}});
  auto choice = run_call<std::optional<ConflictAnswer>>(
      rt, [dropping]() -> asio::awaitable<Result<std::optional<ConflictAnswer>>> {
        auto asking = ask_conflict(dropping, kConflict);
        co_return co_await std::move(asking);
      });
  EXPECT_EQ(**choice, std::nullopt) << "a dropped reply stops the gesture";
}

TEST(Ask, AWaitGivenUpEndsAtOnceAndTheLaterAnswerIsIgnored) {
  api::Runtime rt;
  std::shared_ptr<Reply> shown;  // the question stays on the screen
  // Moving the reply into shown keeps it from being dropped, which would answer Cancel and end the
  // wait before the cancellation could.
  auto asker = std::make_shared<ScriptedAsker>(
      [&](const Question&, std::shared_ptr<Reply> reply) { shown = std::move(reply); });
  auto node = signals::CancelNode::make();
  std::thread user([node] {
    std::this_thread::sleep_for(30ms);
    node->cancel();
  });
  auto outcome = run_call<bool>(rt, [asker, node]() -> asio::awaitable<Result<bool>> {
    auto asking = ask(asker, {kHostKey});
    auto giving_up = signals::until_cancelled(node);
    // The operator || finishes with whichever side completes first and cancels the other. Its
    // variant has index 0 for an answer and 1 for the cancelled node, so true means that the wait
    // was given up.
    auto raced = co_await (std::move(asking) || std::move(giving_up));
    co_return raced.index() == 1;
  });
  user.join();
  EXPECT_EQ(**outcome, true) << "the cancellation, not an answer, ended the wait";
  // A null pointer here would mean the window never ran, and the next line would dereference it.
  ASSERT_TRUE(shown);
  shown->give({Answer::TrustKey{}});
  shown.reset();
}

TEST(TypedQuestions, TakeOnlyTheAnswerThatFits) {
  const Answer cancel{Answer::Cancel{}};
  const Answer trust{Answer::TrustKey{}};
  const Answer secret{Answer::Secret{"pw", false}};
  const Answer texts{Answer::Texts{{"123456"}}};  // fewer than the two prompts: taken as given
  const Answer conflict{Answer::Conflict{ConflictChoice::KeepBoth, true}};
  // Each row holds one answer and what the four typed questions must make of it. For the secret
  // row ask_host_key gives false, ask_secret gives the secret back, and the sign-in and conflict
  // questions give nullopt.
  const struct {
    const char* name;
    Answer answer;
    bool trusted;
    std::optional<Answer::Secret> secret;
    std::optional<std::vector<std::string>> texts;
    std::optional<ConflictAnswer> choice;
  } cases[] = {
      {"cancel", cancel, false, std::nullopt, std::nullopt, std::nullopt},
      {"trust", trust, true, std::nullopt, std::nullopt, std::nullopt},
      {"secret", secret, false, Answer::Secret{"pw", false}, std::nullopt, std::nullopt},
      {"texts", texts, false, std::nullopt, std::vector<std::string>{"123456"}, std::nullopt},
      {"conflict", conflict, false, std::nullopt, std::nullopt,
       ConflictAnswer{ConflictChoice::KeepBoth, true}},
  };
  api::Runtime rt;
  for (const auto& c : cases) {
    // A fresh asker per row starts with an empty record, so the check at the end of the loop
    // counts this row's questions alone.
    auto asker = std::make_shared<ScriptedAsker>(
        [&c](const Question&, std::shared_ptr<Reply> reply) { reply->give(c.answer); });
    auto trusted = run_call<bool>(rt, [asker]() -> asio::awaitable<Result<bool>> {
      auto asking = ask_host_key(asker, kHostKey);
      co_return co_await std::move(asking);
    });
    EXPECT_EQ(**trusted, c.trusted) << c.name;
    auto secret = run_call<std::optional<Answer::Secret>>(
        rt, [asker]() -> asio::awaitable<Result<std::optional<Answer::Secret>>> {
          auto asking = ask_secret(asker, kSecret);
          co_return co_await std::move(asking);
        });
    EXPECT_EQ(**secret, c.secret) << c.name;
    auto values = run_call<std::optional<std::vector<std::string>>>(
        rt, [asker]() -> asio::awaitable<Result<std::optional<std::vector<std::string>>>> {
          auto asking = ask_sign_in(asker, kSignIn);
          co_return co_await std::move(asking);
        });
    EXPECT_EQ(**values, c.texts) << c.name;
    // Through the window's handle, as the server operations and the queue ask.
    std::shared_ptr<ConflictQuestions> handle = std::make_shared<AskerHandle>(asker);
    auto choice = run_call<std::optional<ConflictAnswer>>(
        rt, [handle]() -> asio::awaitable<Result<std::optional<ConflictAnswer>>> {
          auto asking = handle->conflict(kConflict);
          co_return co_await std::move(asking);
        });
    EXPECT_EQ(**choice, c.choice) << c.name;
    // An answer of the wrong kind must not lead to a second question: in the cancel row none of
    // the four gets what it wants, yet the record still holds four entries in this order.
    EXPECT_EQ(asker->asked(), (std::vector<Question>{{kHostKey},
                                                     {kSecret},
                                                     {kSignIn},
                                                     {Question::Conflict{kConflict}}}))
        << c.name << ": each asks exactly once";
  }
}

}  // namespace
}  // namespace tessaly::asker
