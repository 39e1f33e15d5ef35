#include "models/bridge/core_asker.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/common/wait.h"
#include "models/common/main_thread.h"
#include "models/bridge/session_news.h"

namespace tessaly::app {
namespace {

using Q = asker::Question;
using A = asker::Answer;

// A reply whose answer the test reads.
struct AskerReply {
  std::optional<A> answer;
  std::shared_ptr<asker::Reply> reply() {
    return std::make_shared<asker::Reply>([this](A a) { answer = std::move(a); });
  }
};

// A server window that answers each question as it is told, noting where it
// was asked.
class AskingWindow : public ServerAsking {
 public:
  std::vector<ServerQuestion> asked;
  bool onMain = false;
  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override {
    onMain = onMainThread();
    asked.push_back(std::move(question));
    reply({ServerAnswer::Secret{"pw", true}});
  }
};

class Sheets : public QuestionAsking {
 public:
  int asked = 0;
  void ask(ConnectionQuestion, std::function<void(QuestionAnswer)> reply) override {
    ++asked;
    reply({QuestionAnswer::TrustKey{}});
  }
};

Q secret() { return {Q::Secret{"c1", "me", "h", asker::SecretKind::Password, std::nullopt, false}}; }

TEST(CoreAsker, AQuestionFromACoreThreadIsShownOnTheMainThreadAndAnsweredBack) {
  auto window = std::make_shared<AskingWindow>();
  auto asker = CoreAsker::forServerWindow(window, {}, "h");
  AskerReply answered;
  auto reply = answered.reply();
  std::thread core([&] { asker->ask(secret(), reply); });
  core.join();
  reply.reset();
  // Nothing is shown on the core's thread: the window hears of it later.
  EXPECT_TRUE(window->asked.empty());
  ASSERT_TRUE(testing::runUntil([&] { return answered.answer.has_value(); }));
  EXPECT_TRUE(window->onMain);
  ASSERT_EQ(window->asked.size(), 1u);
  EXPECT_EQ(*answered.answer, (A{A::Secret{"pw", true}}));
}

TEST(CoreAsker, AQuestionForAWindowThatIsGoneIsAnsweredCancel) {
  auto window = std::make_shared<AskingWindow>();
  auto asker = CoreAsker::forServerWindow(window, {}, "h");
  window.reset();
  AskerReply answered;
  asker->ask(secret(), answered.reply());
  ASSERT_TRUE(testing::runUntil([&] { return answered.answer.has_value(); }));
  EXPECT_EQ(*answered.answer, (A{A::Cancel{}}));
}

TEST(CoreAsker, AnEditorsAskerAnswersANameAlreadyThereCancelWithoutAsking) {
  auto sheets = std::make_shared<Sheets>();
  auto asker = CoreAsker::forWindow(sheets, {}, "h");
  AskerReply conflict, key;
  asker->ask({Q::Conflict{}}, conflict.reply());
  asker->ask({Q::HostKey{"Web", "h", 22, "ssh-ed25519", "SHA256:x", false, false}}, key.reply());
  ASSERT_TRUE(testing::runUntil([&] { return conflict.answer && key.answer; }));
  EXPECT_EQ(*conflict.answer, (A{A::Cancel{}}));
  EXPECT_EQ(*key.answer, (A{A::TrustKey{}}));
  EXPECT_EQ(sheets->asked, 1);
}

// A window that notes the states its session reports.
class Observer : public ServerSessionObserver {
 public:
  std::vector<ServerSessionState> states;
  std::vector<std::uint64_t> doorbells;
  void sessionStateChanged(ServerSessionState state) override { states.push_back(std::move(state)); }
  void folderViewChanged(std::uint64_t view) override { doorbells.push_back(view); }
};

TEST(SessionNews, StatesAndDoorbellsReachTheWindowInOrderOnTheMainThread) {
  auto observer = std::make_shared<Observer>();
  auto gauge = std::make_shared<TrashGauge>();
  SessionNews news(observer, {"Web", "h", 22, "me", false, gauge});
  std::thread core([&] {
    news.state_changed({SessionState::Ready{}});
    news.folder_changed(4);
    news.state_changed(SessionState::reconnecting(2, std::chrono::milliseconds(2500), Problem::TimedOut{}));
    news.trash_changed({123, 30, 0});
  });
  core.join();
  // The gauge is written on the core's thread, before any hop.
  EXPECT_EQ(gauge->value(), 123u);
  ASSERT_TRUE(testing::runUntil([&] { return observer->states.size() == 2; }));
  EXPECT_EQ(observer->doorbells, std::vector<std::uint64_t>{4});
  EXPECT_TRUE(std::holds_alternative<ServerSessionState::Ready>(observer->states[0].value));
  auto lost = std::get<ServerSessionState::Reconnecting>(observer->states[1].value);
  EXPECT_EQ(lost.attempt, 2u);
  EXPECT_EQ(lost.nextInSeconds, 3u);
  // A state's problem is worded with the connecting time-out.
  ASSERT_TRUE(lost.problem);
  EXPECT_EQ(lost.problem->arguments.at("seconds"), std::to_string(timeout_seconds(true)));
}

}  // namespace
}  // namespace tessaly::app
