// The transfers panel's progress over the lines that run, its failure and
// finished marks, the window's operations, and the finished operations
// cleared in one word to the observers.
#include "models/transfers/transfers_panel_model.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

using L = TransferLineState;
using Op = TransfersPanelModel::Operation;

// The id defaults to 1, and several lines of one snapshot may share it here, since the panel's
// fraction and marks are expected to come out right all the same.
TransferLine line(TransferLineState state, std::uint64_t done, std::uint64_t total, std::uint64_t id = 1) {
  TransferLine each;
  each.id = id;
  each.state = std::move(state);
  each.bytesDone = done;
  each.bytesTotal = total;
  return each;
}

TEST(TransfersPanel, TheProgressCountsOnlyTheLinesThatRun) {
  TransfersPanelModel panel;
  EXPECT_EQ(panel.progressFraction(), std::nullopt);
  // The done line's bytes stay out of both sums: with them the fraction would be 142 of 200 and
  // not 42 of 100.
  panel.snapshot.set({{line({TransferLineState::Done{}}, 100, 100), line({TransferLineState::Running{}}, 42, 100)}});
  EXPECT_EQ(panel.progressFraction(), 0.42);
  EXPECT_FALSE(panel.hasFailure());
  panel.snapshot.set({{line({TransferLineState::Failed{}}, 0, 10)}});
  // A failed line leaves nothing to show progress for, so there is no fraction at all rather than
  // one of zero.
  EXPECT_EQ(panel.progressFraction(), std::nullopt);
  EXPECT_TRUE(panel.hasFailure());
}

TEST(TransfersPanel, ClearingFinishedOperationsKeepsTheRunningInOrder) {
  TransfersPanelModel panel;
  panel.operations.set({{1, "a", Op::Running{}}, {2, "b", Op::Failed{"no"}}, {3, "c", Op::Running{}}, {4, "d", Op::Done{"ok"}}});
  EXPECT_TRUE(panel.hasFailure());
  int told = 0;
  panel.operations.observers().observe([&] { ++told; });
  panel.keepRunningOperations();
  // Two operations go, but the observers are told once. Removing them one at a time would tell
  // twice and show views a state in between.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(panel.operations.get(), (std::vector<Op>{{1, "a", Op::Running{}}, {3, "c", Op::Running{}}}));
  EXPECT_FALSE(panel.hasFailure());
}

// The values expected of a panel that holds just these lines and operations. A fraction of nullopt
// means no ring, while 0.0 is a ring that is still empty.
struct PanelCase {
  const char* name;
  std::vector<TransferLine> lines;
  std::vector<Op> operations;
  std::optional<double> fraction;
  bool failure;
  bool finished;
};

TEST(TransfersPanel, ProgressFailureAndFinishedFollowTheLinesAndOperations) {
  // Each line's bytes done are held at its own total before the sum: 150 of 100 and 0 of 100 give
  // 100 of 200, so 0.5 and not 0.75. Lines that wait for the connection or ask still count, 10 of
  // 40 and 0 of 10 giving 0.2. A running operation has no bytes and gives 0.0 when no line can be
  // counted.
  const PanelCase cases[] = {
      {"nothing", {}, {}, std::nullopt, false, false},
      {"a running line next to a done one", {line({L::Running{}}, 50, 100), line({L::Done{}}, 1000, 1000)}, {}, 0.5,
       false, true},
      {"more bytes done than the total count as the total",
       {line({L::Running{}}, 150, 100), line({L::Running{}}, 0, 100)}, {}, 0.5, false, false},
      {"a waiting line not counted yet", {line({L::Waiting{}}, 0, 0)}, {}, std::nullopt, false, false},
      {"a line not counted yet beside one that is",
       {line({L::Preparing{}}, 0, 0), line({L::Running{}}, 25, 100)}, {}, 0.25, false, false},
      {"no countable line but a running operation", {line({L::Waiting{}}, 0, 0)}, {{1, "Deleting", Op::Running{}}},
       0.0, false, false},
      {"only a failed line", {line({L::Failed{}}, 5, 10)}, {}, std::nullopt, true, true},
      {"only a line done with remarks", {line({L::DoneWithRemarks{}}, 10, 10)}, {}, std::nullopt, false, true},
      {"only a cancelled line", {line({L::Cancelled{}}, 3, 10)}, {}, std::nullopt, false, true},
      {"a failed operation", {}, {{2, "Compressing", Op::Failed{"No room"}}}, std::nullopt, true, true},
      {"an operation done", {}, {{2, "Compressing", Op::Done{"Done"}}}, std::nullopt, false, true},
      {"a line waiting for the connection and one asking",
       {line({L::WaitingForConnection{2}}, 10, 40), line({L::Asking{}}, 0, 10)}, {}, 0.2, false, false},
  };
  for (const PanelCase& c : cases) {
    // A new panel for each case, so no line or operation is left over from the one before.
    TransfersPanelModel panel;
    panel.snapshot.set({c.lines});
    panel.operations.set(c.operations);
    EXPECT_EQ(panel.progressFraction(), c.fraction) << c.name;
    EXPECT_EQ(panel.hasFailure(), c.failure) << c.name;
    EXPECT_EQ(panel.hasFinished(), c.finished) << c.name;
  }
}

TEST(TransfersPanel, SumsOfHugeTransfersStayExact) {
  // Two totals of this size add up to 2 to the power of 63, one more than a signed 64-bit number
  // holds, though an unsigned one still does.
  const std::uint64_t huge = std::uint64_t(1) << 62;
  TransfersPanelModel panel;
  panel.snapshot.set({{line({L::Running{}}, huge, huge), line({L::Running{}}, 0, huge)}});
  EXPECT_EQ(panel.progressFraction(), 0.5);
}

TEST(TransfersPanel, OperationsStartInFrontEndAndClearKeepingTheRunningInOrder) {
  TransfersPanelModel panel;
  panel.startOperation(1, "a");
  // Each start goes in front of the earlier ones, so the four stand as 4, 3, 2, 1.
  panel.startOperation(2, "b");
  panel.startOperation(3, "c");
  panel.startOperation(4, "d");
  panel.endOperation(3, "no", true);
  panel.endOperation(1, "ok", false);
  // No operation has this id. The call must change nothing and add nothing, as the list below
  // shows.
  panel.endOperation(9, "none has it", false);
  // Ended operations keep their places among the running ones; the failed flag decides between
  // Failed and Done, and the message is kept in either.
  EXPECT_EQ(panel.operations.get(), (std::vector<Op>{{4, "d", Op::Running{}},
                                                     {3, "c", Op::Failed{"no"}},
                                                     {2, "b", Op::Running{}},
                                                     {1, "a", Op::Done{"ok"}}}));
  EXPECT_TRUE(panel.hasFailure());
  EXPECT_TRUE(panel.hasFinished());
  int told = 0;
  // Added only now, so the starts and ends above are not in the count.
  panel.operations.observers().observe([&] { ++told; });
  panel.keepRunningOperations();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(panel.operations.get(), (std::vector<Op>{{4, "d", Op::Running{}}, {2, "b", Op::Running{}}}));
  EXPECT_FALSE(panel.hasFailure());
  EXPECT_FALSE(panel.hasFinished());
  // Takes an operation away by id even while it runs, unlike the clearing above, which keeps the
  // running ones.
  panel.removeOperation(4);
  EXPECT_EQ(panel.operations.get(), (std::vector<Op>{{2, "b", Op::Running{}}}));
}

TEST(TransfersPanel, AnEqualSnapshotTellsNoView) {
  TransfersPanelModel panel;
  int told = 0;
  panel.snapshot.observers().observe([&] { ++told; });
  const TransfersSnapshot running{{line({L::Running{}}, 1, 10)}};
  panel.snapshot.set(running);
  // The same value again. It is compared with the one held, and the observers stay untold, so
  // views do no work for a snapshot that brings nothing new.
  panel.snapshot.set(running);
  EXPECT_EQ(told, 1);
  TransfersSnapshot moved = running;
  // Edits the copy. The snapshot named running has to keep its 1 byte, or the next set would find
  // nothing changed.
  moved.items.edit(0).bytesDone = 2;
  panel.snapshot.set(moved);
  EXPECT_EQ(told, 2);
}

TEST(TransfersPanel, ItsActionsDoNothingUntilTheWindowSetsThem) {
  TransfersPanelModel panel;
  // Nothing has been assigned yet, so each action must start as something that can be called; an
  // empty std::function would throw here.
  panel.actions.cancel(1);
  panel.actions.retry(1);
  panel.actions.reveal(line({L::Done{}}, 1, 1));
  panel.actions.clearFinished();
  panel.actions.stopOperation(1);
  std::vector<std::uint64_t> cancelled;
  panel.actions.cancel = [&](std::uint64_t id) { cancelled.push_back(id); };
  panel.actions.cancel(7);
  EXPECT_EQ(cancelled, std::vector<std::uint64_t>{7});
}

TEST(TransfersButton, TheRingIsThePanelsProgressReadAloudInWholePercent) {
  TransfersPanelModel panel;
  EXPECT_EQ(TransfersButtonState::of(panel), (TransfersButtonState{std::nullopt, false}));
  EXPECT_EQ(TransfersButtonState::of(panel).accessibleValue(), std::nullopt);
  // One running and one failed line. The failed one sets the error mark but stays out of the ring:
  // 1 of 4 bytes is 0.25, where both totals together would give 0.125.
  panel.snapshot.set({{line({L::Running{}}, 1, 4), line({L::Failed{}}, 0, 4, 2)}});
  const TransfersButtonState state = TransfersButtonState::of(panel);
  EXPECT_EQ(state, (TransfersButtonState{0.25, true}));
  EXPECT_EQ(state.accessibleValue(), "25%");
  // Two thirds are 66.67 percent and are read as 67: the value is rounded, not cut off.
  EXPECT_EQ((TransfersButtonState{2.0 / 3.0, false}).accessibleValue(), "67%");
}

}  // namespace
}  // namespace tessaly::app
