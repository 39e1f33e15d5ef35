// The waiting side of a call that can be stopped.
#include "models/common/task.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

TEST(Tasks, CancellingRunsEachHandlerOnceAndAHandlerComingLateRunsAtOnce) {
  Task task;
  int first = 0, removed = 0, late = 0;
  task.onCancel([&] { ++first; });
  const Task::HandlerId gone = task.onCancel([&] { ++removed; });
  task.removeHandler(gone);
  task.cancel();
  task.cancel();
  EXPECT_TRUE(task.isCancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(task.onCancel([&] { ++late; }), 0u);
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace tessaly::app
