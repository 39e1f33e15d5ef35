// What a window's Session answers at once, against a session on a real sshd:
// its connection, the read-only flag as the store has it now, the trash
// folder, real paths and a problem's details.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/session.h"
#include "paths/paths.h"
#include "session/shared.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

class SessionSync : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(open_core());
    Connection c = connection_for(*account_, "Sync", server_->port());
    auto stored = save_trusted(c, *server_, server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    stored_ = *stored;
    auto window = open_window(stored_.id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
  }
  void save(Connection c) {
    auto saved = run<Connection>([&] { return core_->store()->save_connection(c); });
    ASSERT_TRUE(saved) << saved.error().fmt();
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  Connection stored_;
};

TEST_F(SessionSync, ReadOnlyIsReadFromTheStoreAtEachCall) {
  EXPECT_EQ(session_->connection(), stored_.id);
  EXPECT_FALSE(session_->read_only());
  Connection c = stored_;
  c.read_only = true;
  save(c);
  EXPECT_TRUE(session_->read_only());
  auto removed = run<void>([&] { return core_->store()->remove_connection(stored_.id); });
  ASSERT_TRUE(removed) << removed.error().fmt();
  // A connection the store no longer has is not read-only.
  EXPECT_FALSE(session_->read_only());
}

TEST_F(SessionSync, TheTrashFolderAndRealPathsFollowTheHome) {
  const Bytes home = session_->home();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(session_->trash_folder(), paths::join(home, paths::TRASH_FOLDER));
  // The server's own form of a path is already real.
  const Bytes inside = paths::join(home, "www/index.html");
  EXPECT_EQ(session_->real_path(inside), inside);
  EXPECT_EQ(session_->real_path("/elsewhere/x"), "/elsewhere/x");
}

TEST_F(SessionSync, ProblemDetailsNameTheProblemTheServerAndTheCoreWithTheHomeHidden) {
  const Bytes home = session_->home();
  const std::string details =
      session_->problem_details(Problem::Missing{paths::join(home, "www/index.html")});
  const ssh::ServerInfo server = session_->server();
  const std::string expected_start =
      "missing \u2014 Missing ~/www/index.html\nserver: 127.0.0.1:" +
      std::to_string(server_->port()) + " " + server.software + " kex=" + server.kex +
      " cipher=" + server.cipher + " mac=" + server.mac + " key=" + server.host_key_algorithm +
      " " + server.fingerprint + "\ncore: 0.1.0 at ";
  EXPECT_EQ(details.substr(0, expected_start.size()), expected_start) << details;
  EXPECT_GT(std::stoll(details.substr(expected_start.size())), 1'700'000'000);

  // Another account whose home begins with this one's keeps its path.
  const Bytes neighbour = home + "2/x";
  EXPECT_NE(session_->problem_details(Problem::Missing{neighbour}).find(neighbour),
            std::string::npos);
}

TEST_F(SessionSync, ProblemDetailsOfARemovedConnectionHaveNoConnectionLine) {
  auto removed = run<void>([&] { return core_->store()->remove_connection(stored_.id); });
  ASSERT_TRUE(removed) << removed.error().fmt();
  const std::string details = session_->problem_details(Problem::TimedOut{});
  EXPECT_NE(details.find("\nserver:  " + session_->server().software), std::string::npos)
      << details;
}

}  // namespace
}  // namespace tessaly
