/*
 * Checks how a command finds its responder: stateIn and performIn are given a chain of fakes with
 * fixed answers, and each fake's record of performed commands shows who was reached.
 */
#include "models/common/commands.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

// A responder that answers the commands it is given, and counts.
class Answers : public Responder {
 public:
  explicit Answers(std::map<Command, CommandState> states) : states_(std::move(states)) {}
  std::optional<CommandState> validate(Command command) override {
    auto found = states_.find(command);
    // No entry means no answer, which differs from an entry whose state is disabled.
    if (found == states_.end()) return std::nullopt;
    return found->second;
  }
  // Records without looking at states_, so an empty list proves that performIn itself held the
  // command back.
  void perform(Command command) override { performed.push_back(command); }
  std::vector<Command> performed;

 private:
  std::map<Command, CommandState> states_;
};

TEST(Commands, TheFirstOfTheChainThatAnswersTakesTheCommand) {
  Answers focus({{Command::copy, {true}}});
  Answers window({{Command::copy, {true}}, {Command::deleteItems, {false, "Delete…"}},
                  {Command::newWindow, {true, "New Connection…"}}});
  Answers delegate({{Command::newWindow, {true, "New Window"}}, {Command::quit, {true}}});
  std::vector<Responder*> chain{&focus, &window, &delegate};

  // Both focus and window have copy enabled, so only their order in the chain decides.
  EXPECT_TRUE(performIn(chain, Command::copy));
  EXPECT_EQ(focus.performed, std::vector{Command::copy});
  EXPECT_TRUE(window.performed.empty());

  EXPECT_EQ(stateIn(chain, Command::newWindow), (CommandState{true, "New Connection…"}));
  // Without window in the chain, the same command takes its title from delegate.
  EXPECT_EQ(stateIn({&focus, &delegate}, Command::newWindow), (CommandState{true, "New Window"}));
  // Neither focus nor window answers quit, so it reaches the last responder.
  EXPECT_TRUE(performIn(chain, Command::quit));
  EXPECT_EQ(delegate.performed, std::vector{Command::quit});
}

TEST(Commands, ACommandNobodyAnswersIsDisabledAndADisabledOneDoesNothing) {
  Answers window({{Command::deleteItems, {false, "Delete…"}}});
  std::vector<Responder*> chain{&window};
  EXPECT_EQ(stateIn(chain, Command::showSettings), (CommandState{false, std::nullopt}));
  EXPECT_FALSE(performIn(chain, Command::showSettings));
  // Unlike showSettings, this one is answered, but as disabled.
  EXPECT_FALSE(performIn(chain, Command::deleteItems));
  EXPECT_TRUE(window.performed.empty());
}

}  // namespace
}  // namespace tessaly::app
