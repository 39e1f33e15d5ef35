// rsync through the session's own connection, end to end: the system's
// rsync, the relay program, the session's relay socket, a real sshd and the
// server's rsync, with names no shell may split.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "rsync/output.h"
#include "rsync/runner.h"
#include "session/relay.h"
#include "session/shared.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string
// and not as an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every regular file under root by its relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // The map sorts by path, so two trees compare equal whatever order their folders are read in.
  // Folders themselves leave no entry, so an empty one that was not carried goes unnoticed, and a
  // missing root throws.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = read_text(entry.path());
  }
  return files;
}

// A shell that evaluated one of the two touch names would create pwned or pwned2.
// expect_no_command_ran looks for names that start so, which these names themselves do not, as
// they begin with a dollar sign or a backquote.
const std::vector<std::string> HOSTILE = {"it's", "a b", "x;y", "$(touch pwned)", "`touch pwned2`",
                                          "new\nline", "caf\u00e9"};

class RsyncEndToEnd : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    // A skip in the base class only returns from its own SetUp, so without this check the rsync
    // probe would still run.
    if (IsSkipped()) return;
    if (!rsync::local_rsync_usable("rsync")) GTEST_SKIP() << "no rsync 3.2.4 or later here";
  }
  // The ASSERT macros leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
  // otherwise a test would go on with no session.
  void open(const testing::SshServer& server) {
    ASSERT_TRUE(open_core());
    core_->set_programs("rsync", TSY_RELAY_PROGRAM);
    auto stored = save_trusted(connection_for(*account_, "Relay", server.port()), server,
                               server.port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    auto window = open_window(stored->id, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
  }
  // An error and a session that offers no relay both come back as nullopt, so a test that expects
  // no setup cannot tell one from the other.
  std::optional<queue::RsyncSetup> setup() {
    auto shared = session_->shared();
    auto made = run<std::optional<queue::RsyncSetup>>(
        [&]() -> asio::awaitable<Result<std::optional<queue::RsyncSetup>>> {
          co_return co_await session::rsync_setup(shared);
        });
    if (!made) return std::nullopt;
    return *made;
  }
  // The coroutine holds setup, job and lines by reference. That works because run hands back the
  // finished outcome, so nothing here goes away while rsync still writes lines.
  Result<rsync::RunOutcome> carry(const queue::RsyncSetup& setup, rsync::RsyncJob job,
                                  std::vector<Bytes>* lines = nullptr) {
    return run<rsync::RunOutcome>([&]() -> asio::awaitable<Result<rsync::RunOutcome>> {
      rsync::LineReader reader = [lines](BytesView line) {
        // The reader gets a view, so each line is copied into bytes of its own to be looked at
        // after the run.
        if (lines) lines->emplace_back(line);
      };
      rsync::Programs programs{setup.rsync, setup.relay};
      co_return co_await rsync::run(std::move(programs), setup.listener, job, std::move(reader),
                                    signals::CancelNode::make());
    });
  }
  // A folder of this computer with the hostile names, one of them in a
  // sub-folder too.
  fs::path make_source() {
    const fs::path source = dir_.path() / "source";
    fs::create_directories(source / "sub folder");
    // Each temporary stream closes at the end of its statement, so the bytes are on disk before
    // rsync reads them.
    for (const auto& name : HOSTILE) std::ofstream(source / name) << "bytes of " << name;
    std::ofstream(source / "sub folder" / "it's") << "inner";
    return source;
  }
  // Only the path is returned: the folder is removed if an earlier run left it, and not created
  // again. It lies in the account's home on this same machine, so tests read the server's side
  // straight from disk.
  fs::path server_folder(const std::string& name) {
    const fs::path folder = account_->real_home / name;
    fs::remove_all(folder);
    return folder;
  }
  void expect_no_command_ran() {
    for (const auto& where : {account_->real_home, dir_.path()}) {
      for (const auto& entry : fs::recursive_directory_iterator(where))
        EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
    }
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
};

TEST_F(RsyncEndToEnd, UploadsAndDownloadsAFolderThroughTheSessionsConnection) {
  ASSERT_NO_FATAL_FAILURE(open(*server_));
  auto relay = setup();
  ASSERT_TRUE(relay) << "the session gave no relay";
  const fs::path source = make_source();
  const fs::path up = server_folder("up folder;$(x)");

  std::vector<Bytes> lines;
  // The slash after the source makes rsync copy what is in the folder and not the folder itself.
  // Without it the files would land under up/source/ and the two trees would differ.
  auto sent = carry(*relay, {{}, std::nullopt, source.string() + "/",
                             rsync::remote_arg(up.string() + "/")},
                    &lines);
  ASSERT_TRUE(sent) << sent.error().fmt();
  EXPECT_EQ(sent->code, std::nullopt);
  EXPECT_GT(sent->sent, 0u);
  EXPECT_GT(sent->received, 0u);
  EXPECT_EQ(tree(up), tree(source));
  // Progress and names came line by line.
  bool progress = false, named = false;
  for (const auto& line : lines) {
    progress = progress || rsync::parse_progress(line).has_value();
    // rsync prints a newline in a name as \#012, so the name stays on one output line and equals
    // the real one only after unescape_name.
    named = named || rsync::unescape_name(line) == "new\nline";
  }
  EXPECT_TRUE(progress);
  EXPECT_TRUE(named);

  const fs::path down = dir_.path() / "down";
  auto fetched = carry(*relay, {{}, std::nullopt, rsync::remote_arg(up.string() + "/"),
                                down.string() + "/"});
  ASSERT_TRUE(fetched) << fetched.error().fmt();
  EXPECT_EQ(tree(down), tree(source));
  expect_no_command_ran();
  EXPECT_EQ(relay->listener->shared()->ended_without_status.load(), 0u);
}

TEST_F(RsyncEndToEnd, CarriesTheListedFilesOnly) {
  ASSERT_NO_FATAL_FAILURE(open(*server_));
  auto relay = setup();
  ASSERT_TRUE(relay);
  const fs::path source = make_source();
  const fs::path up = server_folder("listed");
  Bytes list;
  for (const std::string& name : {std::string("sub folder"), std::string("new\nline"),
                                  std::string("$(touch pwned)"), std::string("sub folder/it's")}) {
    list += name;
    // Each name ends with a NUL, as --from0 expects, which lets "new\nline" stay one entry.
    // --archive does not recurse when a list is given, so the file in "sub folder" has an entry of
    // its own.
    list += '\0';
  }
  auto sent = carry(*relay, {{}, list, source.string() + "/", rsync::remote_arg(up.string() + "/")});
  ASSERT_TRUE(sent) << sent.error().fmt();
  // Four entries give three files because tree leaves out folders. The unlisted names of the
  // source, such as "a b", must be absent.
  EXPECT_EQ(tree(up), (std::map<std::string, std::string>{
                          {"new\nline", "bytes of new\nline"},
                          {"$(touch pwned)", "bytes of $(touch pwned)"},
                          {"sub folder/it's", "inner"}}));
  expect_no_command_ran();
}

TEST_F(RsyncEndToEnd, WithoutTheProgramsThereIsNoRelay) {
  ASSERT_TRUE(open_core());
  auto stored = save_trusted(connection_for(*account_, "Plain", server_->port()), *server_,
                             server_->port());
  ASSERT_TRUE(stored);
  auto window = open_window(stored->id, observer_);
  ASSERT_TRUE(window);
  session_ = *window;
  ASSERT_TRUE(observer_->wait_for<SessionState::Ready>(WAIT));
  // The session is ready here, so it is the programs that are missing: this test has not called
  // set_programs yet, as open would have done.
  EXPECT_FALSE(setup());
  // An rsync too old for the relay: the session makes none either.
  const fs::path old_rsync = dir_.path() / "old-rsync";
  // The script prints this version whatever its arguments are. 3.2.3 is the last release below the
  // 3.2.4 that version_usable asks for.
  std::ofstream(old_rsync) << "#!/bin/sh\necho 'rsync  version 3.2.3  protocol version 31'\n";
  fs::permissions(old_rsync, fs::perms::owner_all);
  core_->set_programs(old_rsync.string(), TSY_RELAY_PROGRAM);
  EXPECT_FALSE(setup());
  // The same open session now gives a relay, so the programs are looked at on each setup and not
  // fixed when the window opens.
  core_->set_programs("rsync", TSY_RELAY_PROGRAM);
  EXPECT_TRUE(setup());
}

// The server allows three sessions: the session's two SFTP channels and one
// more, which the test holds with a command of its own. The relay's exec
// channel is refused: the run fails with rsync's own words, nothing counts
// as a cut, and the session stays ready.
// The queue's own gesture: a folder sent and fetched back goes by rsync
// through the relay, the SFTP engines only carrying what rsync leaves.
TEST_F(RsyncEndToEnd, TheQueueSendsAndFetchesAFolderByRsync) {
  ASSERT_NO_FATAL_FAILURE(open(*server_));
  // The queue runs rsync by itself; this setup is needed only for its listener, whose byte counts
  // show whether the queue's transfers went through the relay.
  auto relay = setup();
  ASSERT_TRUE(relay) << "the session gave no relay";
  const fs::path source = dir_.path() / "site";
  fs::create_directories(source / "css");
  // The sizes run from 1000 to 1019 bytes, so a page stored under another page's name would make
  // the trees differ.
  for (int i = 0; i < 20; ++i)
    std::ofstream(source / ("page" + std::to_string(i) + ".html")) << std::string(1000 + i, 'p');
  std::ofstream(source / "css" / "main.css") << "body {}";
  const fs::path there = server_folder("site");
  auto transfers = session_->transfers();
  auto carried = [&](const std::vector<std::uint64_t>& ids) {
    std::vector<std::string> states;
    const bool ended = testing::eventually(
        [&] {
          // The condition is polled many times, so the states of the last poll must go first, or
          // items that had already ended would be counted again.
          states.clear();
          for (const auto& item : transfers->snapshot().items)
            if (std::find(ids.begin(), ids.end(), item.id) != ids.end() && item.state.ended())
              states.push_back(item.state.is<TransferState::Done>()
                                   ? "done"
                                   : item.state.as<TransferState::Failed>()
                                         ? item.state.as<TransferState::Failed>()->problem.fmt()
                                         : "ended otherwise");
          // Only ended items were collected, so equal sizes mean that each id has ended. A failed
          // item adds its problem's text, which then shows in the comparison with "done".
          return states.size() == ids.size();
        },
        WAIT);
    EXPECT_TRUE(ended) << "the items did not end";
    return states;
  };

  // Equal trees would not tell which engine carried the files, so the count is read before the
  // upload and must have grown after it.
  const auto sent_before = relay->listener->shared()->sent_bytes.load();
  auto up = transfers->upload({source.string()}, account_->real_home.string(), Conflicts::Ask);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(carried(up), std::vector<std::string>{"done"});
  EXPECT_EQ(tree(there), tree(source));
  EXPECT_GT(relay->listener->shared()->sent_bytes.load(), sent_before) << "rsync carried it";

  const fs::path back = dir_.path() / "back";
  fs::create_directories(back);
  const auto received_before = relay->listener->shared()->received_bytes.load();
  auto down = transfers->download({there.string()}, back.string(), Conflicts::Ask);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(carried(down), std::vector<std::string>{"done"});
  // The path was given to the queue without a trailing slash, and the folder arrives under its own
  // name, as back/site.
  EXPECT_EQ(tree(back / "site"), tree(source));
  EXPECT_GT(relay->listener->shared()->received_bytes.load(), received_before);
}

TEST_F(RsyncEndToEnd, ARefusedExecChannelFailsTheRunAlone) {
  testing::SshServerOptions options;
  options.max_sessions = 3;
  testing::SshServer limited(options);
  ASSERT_NO_FATAL_FAILURE(open(limited));
  auto relay = setup();
  ASSERT_TRUE(relay);
  auto live = session_->shared()->live();
  ASSERT_NE(live, nullptr);
  auto held = run<std::shared_ptr<ssh::Channel>>(
      [&]() -> asio::awaitable<Result<std::shared_ptr<ssh::Channel>>> {
        // The command only has to keep its channel open for longer than the rsync run below takes;
        // held keeps the channel until the test closes it at the end.
        co_return co_await live->ssh->open_exec("sleep 60");
      });
  ASSERT_TRUE(held) << held.error().fmt();

  const fs::path source = make_source();
  const fs::path up = server_folder("refused");
  const rsync::RsyncJob job{{}, std::nullopt, source.string() + "/",
                            rsync::remote_arg(up.string() + "/")};
  auto sent = carry(*relay, job);
  ASSERT_FALSE(sent);
  ASSERT_TRUE(sent.error().is<Problem::CommandFailed>()) << sent.error().fmt();
  // server_folder left no folder behind, so one found here could only come from an rsync that did
  // start on the server.
  EXPECT_FALSE(fs::exists(up));
  EXPECT_EQ(relay->listener->shared()->ended_without_status.load(), 0u);
  EXPECT_TRUE(session_->shared()->state().is<SessionState::Ready>());

  (void)run<void>([&]() -> asio::awaitable<Result<void>> {
    co_await (*held)->close();
    co_return Result<void>{};
  });
}

}  // namespace
}  // namespace tessaly
