// What the tests of a window's live session and its objects stand on: the
// real core and the real sshd of the core's test support, a connection
// saved with its password and its server's key, and windows opened through
// the live connector, each a recording window that declines every
// question.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/bridge/live_connector.h"
#include "shell/linux_platform.h"
#include "support/session_bed.h"
#include "tests/common/wait.h"

namespace tessaly::app {

namespace fs = std::filesystem;

constexpr int WAIT_MS = 20000;

// A server window as far as its session goes: it declines every question
// and writes down what it hears.
class LiveWindow : public ServerAsking, public ServerSessionObserver {
 public:
  void ask(ServerQuestion question, std::function<void(ServerAnswer)> reply) override {
    if (std::holds_alternative<ServerQuestion::HostKey>(question.value)) ++hostKeys;
    ++questions;
    reply({ServerAnswer::Cancel{}});
  }
  void sessionStateChanged(ServerSessionState state) override { states.push_back(std::move(state)); }
  void folderViewChanged(std::uint64_t view) override { doorbells.insert(view); }
  void domainsChanged() override { ++domainNews; }
  void transfersChanged(TransfersSnapshot snapshot) override {
    if (snapshot.ended) ended.push_back(*snapshot.ended);
    snapshots.push_back(std::move(snapshot));
  }
  void sessionInfoChanged() override { ++connectionNews; }

  std::vector<ServerSessionState> states;
  std::set<std::uint64_t> doorbells;
  int domainNews = 0;
  std::vector<TransfersSnapshot> snapshots;
  std::vector<EndedTransfers> ended;
  int connectionNews = 0;
  int questions = 0;
  int hostKeys = 0;
};

class LiveBed : public tessaly::testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    setProblemTextsLanguage("en");
    // The domain test asks the web server through the application's own GET.
    platform_->set_http([](const platform::HttpRequest& request,
                           std::shared_ptr<platform::HttpReply> reply) { httpGet(request, reply); });
    ASSERT_TRUE(open_core());
    auto stored = save_trusted(connection_for(*account_, "Web", server_->port()), *server_,
                               server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    connection_ = *stored;
  }
  void TearDown() override {
    windows_.clear();
    opened_.clear();
    testing::drain();
    SessionSuite::TearDown();
  }

  // A window of the connection opened as a server window opens it; none
  // when it did not open.
  ServerSession* open(const Connection& connection) {
    Expected<std::shared_ptr<ServerSession>> result = connect(connection.id);
    if (!result) {
      ADD_FAILURE() << "the window's session did not open: "
                    << problemFromError(result.error(), {}).code;
      return nullptr;
    }
    opened_.push_back(std::move(*result));
    return opened_.back().get();
  }
  // A window's opening of the connection with that id, as it ended.
  Expected<std::shared_ptr<ServerSession>> connect(const std::string& id) {
    auto window = std::make_shared<LiveWindow>();
    windows_.push_back(window);
    LiveConnector connector(core_);
    return answered<std::shared_ptr<ServerSession>>(
        [&](auto done) { connector.connect(id, window, window, std::move(done)); });
  }
  // What a call of the interface answers on the main thread; a call that
  // never answers fails the test.
  template <class T, class Start>
  static T answer(Start start) {
    std::optional<T> result;
    start(std::function<void(T)>([&](T given) { result = std::move(given); }));
    if (!testing::runUntil([&] { return result.has_value(); }, WAIT_MS)) {
      ADD_FAILURE() << "no answer came";
      return T{};
    }
    return std::move(*result);
  }
  template <class T, class Start>
  static Expected<T> answered(Start start) {
    return answer<Expected<T>>(std::move(start));
  }
  LiveWindow& window(std::size_t index = 0) { return *windows_.at(index); }

  // Takes the listing's changes until its state is `State`.
  template <class State>
  static std::optional<FolderChangeSet> until(FolderListing& listing) {
    std::optional<FolderChangeSet> last;
    testing::runUntil(
        [&] {
          FolderChangeSet changes = listing.takeChanges();
          if (!std::holds_alternative<State>(changes.state.value)) return false;
          last = std::move(changes);
          return true;
        },
        WAIT_MS);
    return last;
  }

  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Connection connection_;
  std::vector<std::shared_ptr<LiveWindow>> windows_;
  std::vector<std::shared_ptr<ServerSession>> opened_;
};

}  // namespace tessaly::app
