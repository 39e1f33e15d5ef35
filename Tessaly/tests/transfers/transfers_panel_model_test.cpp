// The transfers panel's progress over the lines that run, its failure mark,
// and the finished operations cleared in one word to the observers.
#include "models/transfers/transfers_panel_model.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

TransferLine line(TransferLineState state, std::uint64_t done, std::uint64_t total) {
  TransferLine each;
  each.state = std::move(state);
  each.bytesDone = done;
  each.bytesTotal = total;
  return each;
}

TEST(TransfersPanel, TheProgressCountsOnlyTheLinesThatRun) {
  TransfersPanelModel panel;
  EXPECT_EQ(panel.progressFraction(), std::nullopt);
  panel.snapshot.set({{line({TransferLineState::Done{}}, 100, 100), line({TransferLineState::Running{}}, 42, 100)}});
  EXPECT_EQ(panel.progressFraction(), 0.42);
  EXPECT_FALSE(panel.hasFailure());
  panel.snapshot.set({{line({TransferLineState::Failed{}}, 0, 10)}});
  EXPECT_EQ(panel.progressFraction(), std::nullopt);
  EXPECT_TRUE(panel.hasFailure());
}

TEST(TransfersPanel, ClearingFinishedOperationsKeepsTheRunningInOrder) {
  using Op = TransfersPanelModel::Operation;
  TransfersPanelModel panel;
  panel.operations.set({{1, "a", Op::Running{}}, {2, "b", Op::Failed{"no"}}, {3, "c", Op::Running{}}, {4, "d", Op::Done{"ok"}}});
  EXPECT_TRUE(panel.hasFailure());
  int told = 0;
  panel.operations.observers().observe([&] { ++told; });
  panel.keepRunningOperations();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(panel.operations.get(), (std::vector<Op>{{1, "a", Op::Running{}}, {3, "c", Op::Running{}}}));
  EXPECT_FALSE(panel.hasFailure());
}

}  // namespace
}  // namespace tessaly::app
