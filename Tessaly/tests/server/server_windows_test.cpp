#include "models/server/server_windows.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

// A window of the registry that notes what is done to it.
class Controller : public ServerWindowController {
 public:
  Controller(std::string id, std::vector<std::string>& log) : id_(std::move(id)), log_(log) {}
  const std::string& connectionId() const override { return id_; }
  const std::string& connectionName() const override { return id_; }
  bool hasWindow() const override { return true; }
  void showWindow() override { log_.push_back("show " + id_); }
  void bringToFront() override { log_.push_back("front " + id_); }
  bool isFront() const override { return front; }
  void connect(bool declines) override { log_.push_back(std::string(declines ? "quiet " : "connect ") + id_); }
  bool front = false;

 private:
  std::string id_;
  std::vector<std::string>& log_;
};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerWindows::resetHooks();
    ServerWindows::makeController = [this](const std::string& id, const std::string&, std::optional<Bytes>) {
      return std::make_shared<Controller>(id, log);
    };
    ServerWindows::serverWindowsDidChange = [this] { ++changes; };
  }
  void TearDown() override {
    ServerWindows::resetHooks();
    ServerWindows::makeController = nullptr;
  }
  std::vector<std::string> log;
  int changes = 0;
};

TEST_F(Registry, AConnectionOpenedTwiceBringsItsOneWindowToTheFront) {
  ServerWindows::openServerWindow("a", "A");
  ServerWindows::openAsTab("a", "A");
  EXPECT_EQ(ServerWindows::registry().size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"show a", "connect a", "front a"}));
  EXPECT_EQ(changes, 1);
}

TEST_F(Registry, AClosedWindowLeavesTheOthersInOrderAndIsToldOnce) {
  for (const char* id : {"a", "b", "c"}) ServerWindows::openServerWindow(id, id);
  changes = 0;
  auto closing = ServerWindows::registry()[1];
  ServerWindows::serverWindowClosed(closing.get());
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(ServerWindows::registry().size(), 2u);
  EXPECT_EQ(ServerWindows::registry()[0]->connectionId(), "a");
  EXPECT_EQ(ServerWindows::registry()[1]->connectionId(), "c");
  EXPECT_TRUE(ServerWindows::serverWindowsForConnection("b").empty());
}

TEST_F(Registry, TheFrontWindowIsTheActiveOneElseTheNewest) {
  EXPECT_EQ(ServerWindows::frontServerWindow(), nullptr);
  ServerWindows::openServerWindow("a", "A");
  ServerWindows::openServerWindow("b", "B");
  EXPECT_EQ(ServerWindows::frontServerWindow()->connectionId(), "b");
  static_cast<Controller*>(ServerWindows::registry()[0].get())->front = true;
  EXPECT_EQ(ServerWindows::frontServerWindow()->connectionId(), "a");
}

TEST_F(Registry, HooksAnswerTheirDefaultsUntilSet) {
  ServerWindows::resetHooks();
  EXPECT_EQ(ServerWindows::lookUpConnectionName("a"), std::nullopt);
  EXPECT_EQ(ServerWindows::editorForFile("a.txt"), std::nullopt);
  EXPECT_TRUE(ServerWindows::serverTrashEnabled());
  EXPECT_FALSE(ServerWindows::editConnection);
  EXPECT_FALSE(ServerWindows::serverConnector);
}

}  // namespace
}  // namespace tessaly::app
