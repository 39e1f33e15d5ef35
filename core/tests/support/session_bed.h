// What the tests of live sessions share, over the suite's server bed
// (start_suite from SetUpTestSuite, end_suite from TearDownTestSuite): a
// core of their own over a temporary folder and an in-memory platform, a
// connection saved with its password kept and its server's key trusted,
// and windows opened through the interface's own entry.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/core.h"
#include "runtime/runtime.h"
#include "api/session.h"
#include "session/session_observer.h"
#include "ssh/asker.h"
#include "problem/problem.h"
#include "ssh/settings.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/server_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly::testing {

class SessionBed : public ServerBed {
 public:
  // The password of the bed's test accounts.
  static constexpr const char* PASSWORD = "s3cret-Pass";
  static constexpr std::chrono::seconds WAIT{20};

 protected:
  // Opens the core with these timings; true when it opened.
  bool open_core(ssh::Timings timings);
  bool open_core();

  // Runs body on the runtime and waits for it, at most WAIT.
  template <class T, class F>
  Result<T> run(F body) {
    auto outcome = run_call<T>(
        rt_, [&]() -> asio::awaitable<Result<T>> { co_return co_await body(); }, WAIT);
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return std::move(*outcome);
  }

  // Starts one of the core's calls with a completion and waits for it, at
  // most WAIT; a call that never completes is TimedOut, a runtime gone Lost.
  template <class T, class Start>
  Result<T> call(Start start) {
    try {
      auto outcome = completed<T>(std::move(start), WAIT);
      if (!outcome) return fail(Problem::lost(outcome.error().message));
      return std::move(*outcome);
    } catch (const std::runtime_error&) {
      return fail(Problem::TimedOut{});
    }
  }

  // Saves `connection` with PASSWORD kept for it and the server's Ed25519
  // key trusted at `port` (the server's own, or a proxy's in front of it).
  // A connection named `name` for the account at 127.0.0.1 and `port`,
  // saved as save_trusted saves it.
  static Connection connection_for(const TestAccount& account, std::string name,
                                   std::uint16_t port);
  Result<Connection> save_trusted(Connection connection, const SshServer& server,
                                  std::uint16_t port);
  // A window opened through Core::open_session, which notes a failure in
  // the journal. Without an asker, every question is cancelled.
  Result<std::shared_ptr<Session>> open_window(const std::string& id,
                                               std::shared_ptr<SessionObserver> observer,
                                               std::shared_ptr<asker::Asker> asker = nullptr);

  api::Runtime rt_;
  TempDir dir_;
  std::shared_ptr<MemoryPlatform> platform_ = std::make_shared<MemoryPlatform>();
  std::shared_ptr<Core> core_;
};

// A fixture over a SessionBed with one password account for the whole
// suite, skipped where test accounts cannot be made. A fixture's own SetUp
// calls this one's first and returns when it skipped.
class SessionSuite : public ::testing::Test, protected SessionBed {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // The session goes before the core that runs it; the test's own folder
  // goes last.
  void TearDown() override;

  // A folder of the test's own in the account's home, named after the test
  // and made empty; removed when the test ends. Open to everyone where the
  // test's other users must reach it.
  std::filesystem::path own_folder(bool open_to_everyone = false);

  static inline const TestAccount* account_ = nullptr;
  std::shared_ptr<Session> session_;

 private:
  std::filesystem::path own_folder_;
};

}  // namespace tessaly::testing
