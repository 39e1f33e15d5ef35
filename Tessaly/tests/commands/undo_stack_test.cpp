#include "models/commands/undo_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::app {
namespace {

// A value on a pretend server that steps set, each answering later (when
// the test lets `pending` run) with the step that sets the value back, or
// with none when `fails` is set.
struct Server {
  int value = 0;
  bool fails = false;
  std::vector<std::function<void()>> pending;

  UndoStep setTo(int wanted, int back) {
    return {"Change of Value", [this, wanted, back](std::function<void(std::optional<UndoStep>)> done) {
              pending.push_back([this, wanted, back, done] {
                if (fails) return done(std::nullopt);
                value = wanted;
                done(setTo(back, wanted));
              });
            }};
  }
  void answerAll() {
    while (!pending.empty()) {
      auto due = std::move(pending);
      pending.clear();
      for (auto& then : due) then();
    }
  }
};

TEST(UndoStack, UndoAndRedoAlternateUnderTheFirstStepsName) {
  Server server;
  UndoStack stack;
  EXPECT_EQ(stack.undoName(), std::nullopt);
  server.value = 600;
  stack.registerUndo(server.setTo(644, 600));
  EXPECT_EQ(stack.undoName(), "Change of Value");
  EXPECT_EQ(stack.redoName(), std::nullopt);

  for (int round = 0; round < 3; ++round) {
    stack.undo();
    EXPECT_EQ(stack.undoName(), std::nullopt);
    EXPECT_EQ(stack.redoName(), "Change of Value") << "the reverse is there before the step ends";
    server.answerAll();
    EXPECT_EQ(server.value, 644);
    stack.redo();
    server.answerAll();
    EXPECT_EQ(server.value, 600);
    EXPECT_EQ(stack.undoName(), "Change of Value");
  }
}

TEST(UndoStack, ARedoAskedBeforeTheUndoEndedWaitsForIt) {
  Server server;
  UndoStack stack;
  server.value = 600;
  stack.registerUndo(server.setTo(644, 600));
  stack.undo();
  stack.redo();
  EXPECT_EQ(server.pending.size(), 1u) << "only the undo runs yet";
  server.answerAll();
  EXPECT_EQ(server.value, 600);
  EXPECT_EQ(stack.undoName(), "Change of Value");
}

// A failed step's reverse is offered while the step runs, and taken back
// once it answered: nothing was done, so nothing is to be redone. One
// asked for before that waits, then does nothing.
TEST(UndoStack, AFailedStepLeavesNothingToRedo) {
  Server server;
  UndoStack stack;
  server.value = 600;
  stack.registerUndo(server.setTo(644, 600));
  server.fails = true;
  stack.undo();
  ASSERT_EQ(stack.redoName(), "Change of Value");
  server.answerAll();
  EXPECT_EQ(server.value, 600);
  EXPECT_EQ(stack.redoName(), std::nullopt);
  EXPECT_EQ(stack.undoName(), std::nullopt);

  stack.registerUndo(server.setTo(644, 600));
  stack.undo();
  stack.redo();
  EXPECT_EQ(server.pending.size(), 1u) << "only the undo runs yet";
  server.answerAll();
  EXPECT_EQ(server.value, 600) << "nothing to redo after a failed undo";
  EXPECT_TRUE(server.pending.empty());
  EXPECT_EQ(stack.redoName(), std::nullopt);
  EXPECT_EQ(stack.undoName(), std::nullopt);
}

TEST(UndoStack, ANewStepClearsWhatCouldBeRedone) {
  Server server;
  UndoStack stack;
  stack.registerUndo(server.setTo(1, 0));
  stack.undo();
  server.answerAll();
  ASSERT_TRUE(stack.redoName());
  stack.registerUndo(server.setTo(2, 1));
  EXPECT_EQ(stack.redoName(), std::nullopt);
  EXPECT_EQ(stack.undoName(), "Change of Value");
}

TEST(UndoStack, AStepThatCannotBeRedoneLeavesNothingToRedo) {
  Server server;
  UndoStack stack;
  server.value = 1;
  UndoStep removal = server.setTo(0, 1);
  removal.redoable = false;
  stack.registerUndo(server.setTo(5, 6));
  stack.registerUndo(std::move(removal));
  stack.undo();
  server.answerAll();
  EXPECT_EQ(server.value, 0);
  EXPECT_EQ(stack.redoName(), std::nullopt);
  EXPECT_EQ(stack.undoName(), "Change of Value") << "the steps before it stay";
}

// Put Back from the trash view empties a lot: the steps that would put
// its items back go, whether filed by a command or as the reverse of a
// redo once that has answered; the other steps stay.
TEST(UndoStack, TheStepsThatPutBackALotGoOnceItIsEmptied) {
  int lots = 1;
  std::vector<std::function<void()>> pending;
  std::function<UndoStep(std::string)> putBack;
  // Trashing again makes a new lot, which its reverse puts back.
  auto trashAgain = [&] {
    return UndoStep{"Trash", [&](std::function<void(std::optional<UndoStep>)> done) {
                      pending.push_back([&, done] { done(putBack("L" + std::to_string(++lots))); });
                    }};
  };
  putBack = [&](std::string lot) {
    UndoStep step{"Trash", [&](std::function<void(std::optional<UndoStep>)> done) {
                    pending.push_back([&, done] { done(trashAgain()); });
                  }};
    step.lots = {std::move(lot)};
    return step;
  };
  const auto answerAll = [&] {
    while (!pending.empty()) {
      auto due = std::move(pending);
      pending.clear();
      for (auto& then : due) then();
    }
  };
  Server server;
  UndoStack stack;
  stack.registerUndo(server.setTo(1, 0));
  stack.registerUndo(putBack("L1"));
  stack.forgetLots({"L9"});
  EXPECT_EQ(stack.undoName(), "Trash");
  stack.forgetLots({"L1"});
  EXPECT_EQ(stack.undoName(), "Change of Value") << "the step of the emptied lot stayed";

  stack.registerUndo(putBack("L1"));
  stack.undo();
  answerAll();
  stack.redo();
  answerAll();
  ASSERT_EQ(lots, 2);
  stack.forgetLots({"L1"});
  EXPECT_EQ(stack.undoName(), "Trash") << "the lot of the redo is another";
  stack.forgetLots({"L2"});
  EXPECT_EQ(stack.undoName(), "Change of Value");
  EXPECT_EQ(stack.redoName(), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
