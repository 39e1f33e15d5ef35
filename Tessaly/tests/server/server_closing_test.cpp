// Closing a server window: the table of what a close request asks, the two
// questions as the window shows them, and what the window gives up, in
// order, before its hold on the session goes.
#include "models/server/server_closing.h"

#include <gtest/gtest.h>

#include "models/bridge/texts.h"
#include "tests/common/stub_session.h"

namespace tessaly::app {
namespace {

class Closing : public ::testing::Test {
 protected:
  // The current texts are shared by the whole process, so English is set before each test. The
  // literal expectations below, such as "Close Web & Mail?" and the comma in "1,234", hold for
  // that language only.
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
};

TEST_F(Closing, WhatACloseRequestAsksAndInWhichOrder) {
  struct Case {
    const char* name;
    // Filled by position in the rows below: the titles of the running operations, whether the
    // operations question was already passed, whether there is a session, the number of windows on
    // the connection, then the transfers and the edits.
    CloseFacts facts;
    CloseStep expected;
  };
  const std::vector<std::string> one{"Changing rights"};
  // Operations come first, then transfers, then edits, and a later question shows only when the
  // earlier ones are passed or have nothing to ask. With two windows on the connection, 5
  // transfers and 5 edits still give close, because the session lives on in the other window;
  // operations belong to the window itself and are asked about either way.
  for (const Case& row : std::vector<Case>{
           {"nothing running", {{}, false, true, 1, 0, 0}, CloseStep::close},
           {"an operation first, even with transfers", {one, false, true, 1, 3, 2}, CloseStep::askOperations},
           {"operations passed: the transfers next", {one, true, true, 1, 3, 2}, CloseStep::askTransfers},
           {"operations passed, no transfers: the edits", {one, true, true, 1, 0, 2}, CloseStep::askEdits},
           {"transfers before edits", {{}, false, true, 1, 1, 1}, CloseStep::askTransfers},
           {"the other window of the connection stays", {{}, false, true, 2, 5, 5}, CloseStep::close},
           {"another window still asks its own operations", {one, false, true, 2, 5, 5}, CloseStep::askOperations},
           {"no session and no operation", {{}, false, false, 0, 0, 0}, CloseStep::close},
           {"no session, an operation", {one, false, false, 0, 0, 0}, CloseStep::askOperations},
           {"no session, operations passed", {one, true, false, 0, 0, 0}, CloseStep::close},
       }) {
    EXPECT_EQ(closeStep(row.facts), row.expected) << row.name;
  }
}

TEST_F(Closing, OperationsAreListedInTheOrderTheyBeganUnderTheCount) {
  std::map<std::uint64_t, RunningOperation> running;
  // The later operation goes in first on purpose. The map sorts by number, so 3 comes before 12
  // and the list must read A, then B, whatever the order of insertion.
  running[12] = {"B", {}};
  running[3] = {"A", {}};
  const AlertSpec alert = operationsCloseQuestion(operationTitles(running));
  EXPECT_EQ(alert.message, texts::operationCloseTitle());
  EXPECT_EQ(alert.informative, texts::operationCloseText(2) + "\n\nA\nB");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::operationCloseWait(),
                                                      texts::transferCloseConnectionCloseAnyway()}));
  EXPECT_EQ(alert.destructive, CLOSE_ANYWAY);
  // Escape must land on waiting, never on the destructive button.
  EXPECT_EQ(alert.escape, CLOSE_WAIT);
}

TEST_F(Closing, TheTransfersQuestionNamesTheConnectionAndCounts) {
  const AlertSpec alert = transfersCloseQuestion("Web & Mail", 1234);
  EXPECT_EQ(alert.message, "Close Web & Mail?");
  EXPECT_EQ(alert.informative, texts::transferCloseConnectionText(1234));
  // The count is grouped for reading, so 1234 must show as 1,234 in the text.
  EXPECT_NE(alert.informative.find("1,234"), std::string::npos);
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(),
                                                      texts::transferCloseConnectionCloseAnyway()}));
  EXPECT_EQ(alert.destructive, CLOSE_ANYWAY);
}

TEST_F(Closing, TheTasksAndEveryOperationAreCancelledBeforeTheSessionCloses) {
  std::vector<std::string> log;
  std::map<std::uint64_t, RunningOperation> running;
  // The first one's cancel ends it at once, as a task may.
  running[2] = {"B", [&] { log.push_back("B cancelled"); }};
  // This cancel removes its own entry while the running operations are being gone through. The
  // walk must therefore survive losing the entry it has just cancelled and still reach B.
  running[1] = {"A", [&] {
                  log.push_back("A cancelled");
                  running.erase(1);
                }};
  auto session = std::make_shared<testing::StubSession>();
  session->closed = [&] { log.push_back("session closed"); };
  giveUpWindowWork([&] { log.push_back("connect cancelled"); }, [&] { log.push_back("size cancelled"); }, running,
                   session);
  EXPECT_EQ(log, (std::vector<std::string>{"connect cancelled", "size cancelled", "A cancelled", "B cancelled",
                                           "session closed"}));
  // Without a session nothing more happens.
  log.clear();
  // Empty functions for the connect and size tasks must be skipped, not called. B is cancelled a
  // second time because its cancel never took it out of the map, while A erased itself in the
  // first round.
  giveUpWindowWork({}, {}, running, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"B cancelled"});
}

}  // namespace
}  // namespace tessaly::app
