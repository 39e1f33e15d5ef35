// Opening, joining and keeping a server session, against a real sshd and the
// fault proxy.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "api/core.h"
#include "browse/browser.h"
#include "browse/folder_view.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/text_count.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using asker::Question;
using SecretKind = Store::SecretKind;

using testing::count_of;

// Accounts and the server live as long as the suite, while each test opens its own core with short
// timings. Most tests save a connection, open a window with a recording observer and then compare
// what the observer heard with the state of the shared session behind the window.
class SessionTest : public ::testing::Test, protected testing::SessionBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    start_suite();
    plain_ = &accounts_->create({.password = PASSWORD});
    // The home is reached through a link, and the cd in .bashrc makes the shell report the link's
    // path as its folder, while the real path is another. This account therefore gives the home
    // two names.
    linked_ = &accounts_->create(
        {.password = PASSWORD, .linked_home = true, .bashrc = "cd \"$HOME\"\n"});
    // Commands start in /tmp; the SFTP server, which the shell starts too, at
    // the home.
    wanders_ = &accounts_->create(
        {.password = PASSWORD,
         .linked_home = true,
         .bashrc = "case \"$BASH_EXECUTION_STRING\" in *sftp-server*) ;; *) cd /tmp ;; esac\n"});
  }
  static void TearDownTestSuite() { end_suite(); }
  void SetUp() override {
    // The suite's own skip does not set a server, so each test checks for it before a core is
    // opened.
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
    // A silent connection is found after a few seconds, not minutes. The first attempt to
    // reconnect comes at once and the next ones after 200 ms, which is where the tests get the
    // attempts and waits they expect.
    timings_.keepalive = 1s;
    timings_.keepalive_max = 2;
    timings_.delays = {0ms, 200ms, 200ms};
    ASSERT_TRUE(open_core(timings_));
  }
  // The core goes after each test, so no session or observer call runs on into the next.
  void TearDown() override { core_ = nullptr; }

  // A saved connection with its password in the keychain and the server's
  // key trusted at that port.
  Connection saved(const testing::TestAccount& account, std::uint16_t port,
                   std::optional<Bytes> start = std::nullopt) {
    Connection c;
    c.name = "Session test " + account.name;
    c.host = "127.0.0.1";
    c.port = port;
    c.user = account.name;
    c.start_folder = start;
    // The key trusted is the suite's server's, but under the port given. That may be the proxy's
    // port, which passes the connection on to the same server.
    auto stored = save_trusted(c, *server_, port);
    EXPECT_TRUE(stored) << stored.error().fmt();
    // If the save failed, the caller gets the connection without a stored id, and its opening then
    // fails the test.
    return stored ? *stored : c;
  }

  Result<std::shared_ptr<Session>> open(const std::string& id,
                                        std::shared_ptr<testing::RecordingObserver> observer,
                                        std::shared_ptr<asker::Asker> asker = nullptr) {
    return open_window(id, std::move(observer), std::move(asker));
  }
  // Opened, with the window's Ready heard and forgotten: what the observer
  // records next comes after it (the observers thread may deliver the first
  // Ready after the opening has returned).
  Result<std::shared_ptr<Session>> open_ready(const std::string& id,
                                              std::shared_ptr<testing::RecordingObserver> observer,
                                              std::shared_ptr<asker::Asker> asker = nullptr) {
    // The observer is copied, not moved, because it is still needed for the wait below.
    auto session = open(id, observer, std::move(asker));
    if (!session) return session;
    if (!observer->wait_for<SessionState::Ready>(WAIT))
      return fail(Problem::lost("the window never heard Ready"));
    // Without this, a later wait for Ready could be met by the first one, and a test would take a
    // reconnection as done before it began.
    observer->clear();
    return session;
  }

  // Tests that need other limits copy these, change the copy and open a second core with it.
  ssh::Timings timings_;

  static inline const testing::TestAccount* plain_ = nullptr;
  static inline const testing::TestAccount* linked_ = nullptr;
  static inline const testing::TestAccount* wanders_ = nullptr;
};

// A window whose user answers only when the test says: each question stays
// open until then.
class UnansweredAsker : public asker::Asker {
 public:
  // Returns without answering. Keeping the reply is what leaves the question open, and the opening
  // or attempt behind it waiting.
  void ask(asker::Question question, std::shared_ptr<asker::Reply> reply) override {
    std::lock_guard lock(mutex_);
    questions_.push_back(std::move(question));
    replies_.push_back(std::move(reply));
    asked_.notify_all();
  }
  // Counts the questions asked so far, answered ones included, since questions_ does not shrink.
  // False means the limit passed first.
  bool wait_for_questions(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return asked_.wait_for(lock, limit, [&] { return questions_.size() >= count; });
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return questions_.size();
  }
  // Every open question gets this answer.
  void answer_all(const asker::Answer& answer) {
    // The replies are taken out under the lock and given after it is released. An answer may lead
    // straight to the next question, and ask needs the same mutex. The swap also leaves the list
    // empty, so a second call cannot answer a question twice.
    std::vector<std::shared_ptr<asker::Reply>> open;
    {
      std::lock_guard lock(mutex_);
      open.swap(replies_);
    }
    for (auto& reply : open) reply->give(answer);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable asked_;
  std::vector<asker::Question> questions_;
  std::vector<std::shared_ptr<asker::Reply>> replies_;
};

TEST_F(SessionTest, OpensReadyAtTheHomeAndNotesTheUse) {
  Connection c = saved(*plain_, server_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt() << server_->log();
  // The opening may return before the observers thread has delivered Ready, so the states are read
  // only after this wait.
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT));
  EXPECT_TRUE(observer->states().front().is<SessionState::Connecting>());
  EXPECT_TRUE((*session)->state().is<SessionState::Ready>());
  EXPECT_EQ((*session)->window(), 1u);
  EXPECT_EQ((*session)->home(), plain_->home.string());
  // The connection was saved without a start folder, so the window opens at the home.
  EXPECT_EQ((*session)->opening_folder(), plain_->home.string());
  EXPECT_EQ((*session)->signed_in_by(), SignedInBy::Password);
  EXPECT_TRUE(core_->store()->connection(c.id)->last_used.has_value());
}

TEST_F(SessionTest, ThreeWindowsShareOneConnection) {
  Connection c = saved(*plain_, server_->port());
  // The server and its log serve the whole suite, so only the difference from this count belongs
  // to the three windows.
  const std::size_t before = count_of(server_->log(), "Accepted password");
  std::vector<std::shared_ptr<testing::RecordingObserver>> observers;
  std::vector<std::shared_ptr<Session>> windows;
  for (int i = 0; i < 3; ++i) {
    observers.push_back(std::make_shared<testing::RecordingObserver>());
    auto session = open(c.id, observers.back());
    ASSERT_TRUE(session) << session.error().fmt();
    windows.push_back(*session);
  }
  EXPECT_EQ(windows[0]->shared(), windows[2]->shared());
  EXPECT_EQ(windows[1]->window(), 2u);
  EXPECT_EQ(windows[2]->window(), 3u);
  EXPECT_EQ(windows[0]->shared()->window_count(), 3u);
  // A joining window hears the current state first.
  ASSERT_TRUE(observers[2]->wait_for<SessionState::Ready>(WAIT));
  // The window joined when the connection was already up, so it hears Ready first and no
  // Connecting.
  EXPECT_TRUE(observers[2]->states().front().is<SessionState::Ready>());
  EXPECT_EQ(count_of(server_->log(), "Accepted password") - before, 1u) << server_->log();
}

TEST_F(SessionTest, TheLastWindowClosingEndsTheSession) {
  Connection c = saved(*plain_, server_->port());
  auto first = std::make_shared<testing::RecordingObserver>();
  auto second = std::make_shared<testing::RecordingObserver>();
  auto a = open(c.id, first);
  auto b = open(c.id, second);
  ASSERT_TRUE(a && b);
  // Keeps hold of the session's object, so its end can be watched after both windows have gone.
  auto shared = (*a)->shared();
  (*a)->close();
  // One window is still open: closing the first must not begin the end.
  EXPECT_FALSE(shared->closing());
  (*b)->close();
  // The windows have left: nobody hears Closed, but the session ends.
  for (int i = 0; i < 500 && !shared->state().is<SessionState::Closed>(); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(shared->state().is<SessionState::Closed>());
  EXPECT_EQ(shared->live(), nullptr);
  EXPECT_EQ(core_->session_of(c.id), nullptr);
  auto again = open(c.id, std::make_shared<testing::RecordingObserver>());
  ASSERT_TRUE(again) << again.error().fmt();
  // The old object is still held by shared, so a new one cannot lie at the same address and the
  // comparison is sound.
  EXPECT_NE((*again)->shared(), shared);
}

TEST_F(SessionTest, AWindowBrowsesThroughTheSessionsCache) {
  for (int i = 0; i < 5; ++i)
    testing::TempDir::write(plain_->home / ("file" + std::to_string(i)), "x");
  Connection c = saved(*plain_, server_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  auto view = (*session)->browser().folder((*session)->home());
  // The window hears its view's doorbell through the observers thread, then
  // takes the changes, until the listing has arrived.
  for (int i = 0; i < 500 && !view->state().is<browse::FolderState::Ready>(); ++i) {
    // Up to 500 rounds of 10 ms, about 5 s. The view's changes are taken only once a doorbell has
    // been heard, as a window would do it.
    std::this_thread::sleep_for(10ms);
    if (!observer->doorbells().empty()) view->take_changes();
  }
  ASSERT_FALSE(observer->doorbells().empty());
  EXPECT_EQ(observer->doorbells()[0], view->id());
  ASSERT_TRUE(view->state().is<browse::FolderState::Ready>()) << view->state().value().index();
  // At least five, not exactly: the home may hold files besides those written above.
  EXPECT_GE(view->count(), 5u);
}

TEST_F(SessionTest, AQuestionWaitingOnOneOpeningHoldsUpEveryOther) {
  // Both servers' keys are new: the second window's question may come only
  // once the first window's opening has ended.
  testing::SshServer first_server, second_server;
  // Saves the connection and its password directly, without trusting the server's key. The
  // password is then at hand, and the key is the one thing left to ask about.
  auto unknown = [&](const testing::SshServer& server, const std::string& name) {
    Connection c;
    c.name = name;
    c.host = "127.0.0.1";
    c.port = server.port();
    c.user = plain_->name;
    auto stored = run<Connection>([&] { return core_->store()->save_connection(c); });
    EXPECT_TRUE(stored);
    auto kept = run<void>([&] {
      return core_->store()->set_secret(stored->id, SecretKind::Password, std::string(PASSWORD));
    });
    EXPECT_TRUE(kept);
    return stored ? stored->id : std::string();
  };
  struct Opening {
    std::shared_ptr<UnansweredAsker> asker = std::make_shared<UnansweredAsker>();
    // The completion holds the promise too, so an opening that ends after the test has given up
    // still has somewhere to put its result.
    std::shared_ptr<std::promise<api::Outcome<std::shared_ptr<Session>>>> promise =
        std::make_shared<std::promise<api::Outcome<std::shared_ptr<Session>>>>();
    // Members are set up in the order they are declared, so promise has to stand above this line.
    std::future<api::Outcome<std::shared_ptr<Session>>> done = promise->get_future();
  };
  auto start = [&](const std::string& id, Opening& opening) {
    core_->open_session(id, opening.asker, std::make_shared<testing::RecordingObserver>(),
                        [promise = opening.promise](auto outcome) {
                          promise->set_value(std::move(outcome));
                        });
  };
  Opening first, second;
  start(unknown(first_server, "First unknown key"), first);
  ASSERT_TRUE(first.asker->wait_for_questions(1, WAIT));
  start(unknown(second_server, "Second unknown key"), second);
  // Time enough for the second server's question to come, were it let.
  const bool stood_together = second.asker->wait_for_questions(1, 2s);
  first.asker->answer_all(testing::trust_key());
  ASSERT_EQ(first.done.wait_for(WAIT), std::future_status::ready);
  auto first_session = first.done.get();
  ASSERT_TRUE(first_session && *first_session);
  // The first opening has ended, so the second may now ask.
  ASSERT_TRUE(second.asker->wait_for_questions(1, WAIT));
  second.asker->answer_all(testing::trust_key());
  ASSERT_EQ(second.done.wait_for(WAIT), std::future_status::ready);
  auto second_session = second.done.get();
  ASSERT_TRUE(second_session && *second_session);
  EXPECT_FALSE(stood_together);
}

TEST_F(SessionTest, AnUnknownConnection) {
  auto session = open("no-such-id", std::make_shared<testing::RecordingObserver>());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), Problem::ConnectionUnknown{"no-such-id"});
}

TEST_F(SessionTest, AFailedFirstConnectionIsHeardAsClosed) {
  asio::io_context io;
  std::uint16_t port;
  {
    // Port 0 lets the system pick a free port. The acceptor closes at the end of the block, so
    // nothing listens there and connecting to it is refused.
    asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
    port = taken.local_endpoint().port();
  }
  Connection c = saved(*plain_, port);
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open(c.id, observer);
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().is<Problem::Unreachable>()) << session.error().fmt();
  ASSERT_TRUE(observer->wait_for<SessionState::Closed>(WAIT));
  // Connecting and then Closed. A first connection that fails is not tried again, so no
  // Reconnecting comes between them.
  EXPECT_EQ(observer->states().size(), 2u);
  EXPECT_EQ(core_->session_of(c.id), nullptr);
  EXPECT_NE(core_->diagnostics().find("refused"), std::string::npos) << core_->diagnostics();
}

TEST_F(SessionTest, StoredPathsInTheShellsFormMoveToTheRealOne) {
  // The start folder is stored under the link's path, the name the shell gives the home.
  const Bytes shell_form = linked_->home.string() + "/site";
  Connection c = saved(*linked_, server_->port(), shell_form);
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  const Bytes real = linked_->real_home.string();
  EXPECT_EQ((*session)->home(), real);
  // The pair puts the real path first and the shell's second. A stored path beginning with the
  // second can then be rewritten to begin with the first, keeping the rest: here the /site at the
  // end.
  EXPECT_EQ((*session)->shared()->home_pair(), (PwdForm{real, linked_->home.string()}));
  EXPECT_EQ(core_->store()->connection(c.id)->start_folder, Bytes(real + "/site"));
  EXPECT_EQ((*session)->opening_folder(), real + "/site");
  // The news of the changed connection comes through the observers thread, so it may arrive after
  // the opening has returned; this waits up to 2 s.
  for (int i = 0; i < 100 && observer->connections().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(observer->connections().size(), 1u);
  EXPECT_EQ(observer->connections()[0].start_folder, Bytes(real + "/site"));
}

TEST_F(SessionTest, AShellThatStartsElsewhereIsNoFormOfTheHome) {
  // Its .bashrc leaves the shell in /tmp: that is not the home's other name.
  const Bytes stored = "/tmp/site";
  Connection c = saved(*wanders_, server_->port(), stored);
  auto session = open(c.id, std::make_shared<testing::RecordingObserver>());
  ASSERT_TRUE(session) << session.error().fmt();
  const Bytes real = wanders_->real_home.string();
  // The real path stands in both places, which means the home has no second name. Had /tmp been
  // taken for one, the stored /tmp/site would have been moved into the home.
  EXPECT_EQ((*session)->shared()->home_pair(), (PwdForm{real, real}));
  EXPECT_EQ(core_->store()->connection(c.id)->start_folder, stored);
}

// Adds a proxy in front of the server, new for each test, so a test can cut, stall or refuse
// connections while sshd itself goes on running. Connections are saved at the proxy's port, not
// the server's.
class Reconnection : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped()) return;
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
  }
  std::unique_ptr<testing::FaultProxy> proxy_;
};

TEST_F(Reconnection, ACutGivesReconnectingAtOnceThenReady) {
  Connection c = saved(*plain_, proxy_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  proxy_->cut();
  auto reconnecting = observer->wait_for<SessionState::Reconnecting>(WAIT);
  ASSERT_TRUE(reconnecting);
  const auto* r = reconnecting->as<SessionState::Reconnecting>();
  // The first attempt has a delay of 0 ms, so the state tells attempt 1 and no seconds to wait.
  EXPECT_EQ(r->attempt, 1u);
  EXPECT_EQ(r->next_in_seconds, 0u);
  ASSERT_TRUE(r->problem);
  EXPECT_TRUE(r->problem->is<Problem::Lost>()) << r->problem->fmt();
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT)) << server_->log();
  EXPECT_TRUE((*session)->state().is<SessionState::Ready>());
  auto live = (*session)->shared()->live();
  ASSERT_TRUE(live);
  // The first connection was number 1, so 2 means that exactly one new one was made.
  EXPECT_EQ(live->generation, 2u);
}

TEST_F(Reconnection, ALossFoundBetweenTwoMessagesIsAReconnectionNotAnEnd) {
  // An operation drops the live connection before its report reaches the
  // loop; the loop, held up meanwhile, first reads a report about an older
  // connection.
  Connection c = saved(*plain_, proxy_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  auto shared = (*session)->shared();
  const std::uint64_t generation = shared->live()->generation;

  std::promise<void> holding, release;
  auto held = holding.get_future();
  // Runs on the loop's own executor and blocks it, so messages sent meanwhile pile up unread. The
  // wait ends after 10 s at the latest, so a failed check cannot hold the loop for good.
  auto hold = [&holding, released = release.get_future()]() mutable {
    holding.set_value();
    released.wait_for(10s);
  };
  asio::post(shared->mailbox()->executor(), std::move(hold));
  // The messages may be sent only once the loop is really held; otherwise it could read the first
  // one before the second loss had happened.
  ASSERT_EQ(held.wait_for(WAIT), std::future_status::ready);
  // The number of an earlier connection marks this report as out of date. It is queued first, so
  // the loop reads it at a time when the live connection is already gone.
  shared->send_to_loop({session::LoopMessage::Lost{Problem::lost("an old one"), generation - 1}});
  shared->connection_lost(generation, Problem::lost("the channel broke"));
  release.set_value();

  // Waits for whichever comes first. Taking the empty connection for the end of the session would
  // show as Closed.
  auto heard = observer->wait_for(
      [](const SessionState& s) {
        return s.is<SessionState::Reconnecting>() || s.is<SessionState::Closed>();
      },
      WAIT);
  ASSERT_TRUE(heard);
  ASSERT_TRUE(heard->is<SessionState::Reconnecting>()) << case_name(*heard);
  // The reason told is that of the real loss, not the one in the outdated report.
  EXPECT_EQ(*heard->problem(), Problem::lost("the channel broke"));
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT)) << server_->log();
}

TEST_F(Reconnection, AStallIsFoundByTheKeepalive) {
  Connection c = saved(*plain_, proxy_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  // The connection stays open but carries nothing, so no error comes from the socket. Only
  // keepalives left without an answer can show that it is dead.
  proxy_->stall();
  auto reconnecting = observer->wait_for<SessionState::Reconnecting>(WAIT);
  ASSERT_TRUE(reconnecting);
  proxy_->resume();
  proxy_->cut();  // the stalled connection goes; new ones pass
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT)) << server_->log();
}

TEST_F(Reconnection, APasswordChangedDuringAnOutageNeedsTheUser) {
  // An account of its own, since a changed password would lock the suite's shared accounts out of
  // the other tests.
  const auto& changing = accounts_->create({.password = PASSWORD});
  Connection c = saved(changing, proxy_->port());
  std::shared_ptr<testing::ScriptedAsker> asker;
  asker = std::make_shared<testing::ScriptedAsker>([](const Question& q, std::size_t) {
    if (std::holds_alternative<Question::Secret>(q.value))
      return testing::typed_secret("the-new-one", true);
    return testing::cancel();
  });
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer, asker);
  ASSERT_TRUE(session) << session.error().fmt();
  // New connections are refused before the old one is cut, and let through again only after the
  // password has changed. Otherwise a quick attempt could sign in with the old password and reach
  // Ready.
  proxy_->refuse(true);
  proxy_->cut();
  accounts_->set_password(changing, "the-new-one");
  ASSERT_TRUE(observer->wait_for<SessionState::Reconnecting>(WAIT));
  proxy_->refuse(false);
  auto needs = observer->wait_for<SessionState::NeedsUser>(WAIT);
  ASSERT_TRUE(needs) << server_->log();
  EXPECT_TRUE(needs->problem()->is<Problem::LoginRefused>()) << needs->problem()->fmt();
  EXPECT_TRUE(asker->questions().empty());  // nobody is asked on the loop's own attempts

  (*session)->retry();
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT)) << server_->log();
  // One question, for the new password. It came from the retry that the window asked for, where
  // there is a user to answer.
  EXPECT_EQ(asker->questions().size(), 1u);
}

TEST_F(Reconnection, TheLastWindowClosingDuringAnAttemptEndsTheAttempt) {
  const auto& changing = accounts_->create({.password = PASSWORD});
  Connection c = saved(changing, proxy_->port());
  auto asker = std::make_shared<UnansweredAsker>();
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer, asker);
  ASSERT_TRUE(session) << session.error().fmt();
  proxy_->refuse(true);
  proxy_->cut();
  accounts_->set_password(changing, "the-new-one");
  ASSERT_TRUE(observer->wait_for<SessionState::Reconnecting>(WAIT));
  proxy_->refuse(false);
  ASSERT_TRUE(observer->wait_for<SessionState::NeedsUser>(WAIT)) << server_->log();

  // The window's retry asks it for the new password, which nobody types;
  // then the window closes.
  (*session)->retry();
  // The attempt now stands in the middle of signing in, waiting for an answer that does not come.
  // Closing the window has to end it from there.
  ASSERT_TRUE(asker->wait_for_questions(1, WAIT)) << server_->log();
  auto shared = (*session)->shared();
  (*session)->close();
  for (int i = 0; i < 2000 && !shared->state().is<SessionState::Closed>(); ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(shared->state().is<SessionState::Closed>());

  // The attempt ended with its loop: its connection went, nothing more asked.
  for (int i = 0; i < 2000 && proxy_->open_connections() > 0; ++i)
    std::this_thread::sleep_for(5ms);
  // Checked at the proxy, because a session may say Closed while an attempt it left behind still
  // holds a connection to the server.
  EXPECT_EQ(proxy_->open_connections(), 0u);
  EXPECT_EQ(asker->count(), 1u);
}

TEST_F(Reconnection, AReplacedHostKeyNeedsTheUserWithoutAQuestion) {
  Connection c = saved(*plain_, proxy_->port());
  // This asker would accept any key. The empty list of questions at the end therefore shows that
  // the changed key was not even offered for acceptance.
  std::shared_ptr<testing::ScriptedAsker> asker = std::make_shared<testing::ScriptedAsker>(
      [](const Question&, std::size_t) { return testing::trust_key(); });
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer, asker);
  ASSERT_TRUE(session) << session.error().fmt();
  testing::SshServer replaced;  // the same account, new host keys
  // The proxy keeps its port, so for the client this is the same address as before, now answering
  // with a key other than the trusted one.
  proxy_->set_target(replaced.port());
  proxy_->cut();
  auto needs = observer->wait_for<SessionState::NeedsUser>(WAIT);
  ASSERT_TRUE(needs);
  EXPECT_TRUE(needs->problem()->is<Problem::HostKeyChanged>()) << needs->problem()->fmt();
  EXPECT_TRUE(asker->questions().empty());
}

TEST_F(Reconnection, AWakeWithALiveConnectionChangesNothing) {
  // Without keepalives nothing but the probes' answers comes back.
  ssh::Timings quiet = timings_;
  quiet.keepalive = 60s;
  // The core opened by SetUp has to go before another is opened with the changed timings.
  core_ = nullptr;
  ASSERT_TRUE(open_core(quiet));
  Connection c = saved(*plain_, proxy_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  // The probe's answer going by is what the loop weighs.
  const std::size_t before = proxy_->bytes_to_clients();
  (*session)->reconnect_now();
  for (int i = 0; i < 4000 && proxy_->bytes_to_clients() == before; ++i)
    std::this_thread::sleep_for(5ms);
  // Without this the checks below would also pass if the wake had done nothing at all.
  ASSERT_GT(proxy_->bytes_to_clients(), before) << "the wake was never probed";
  EXPECT_TRUE((*session)->state().is<SessionState::Ready>());
  // open_ready cleared the observer, so any state in the list would be a change caused by the
  // wake.
  EXPECT_TRUE(observer->states().empty());
  auto live = (*session)->shared()->live();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->generation, 1u);
}

TEST_F(Reconnection, AWakeWithADeadConnectionProbesAndReconnects) {
  // The keepalive would find the stall much later: the probe's own time-out
  // (5 s) finds it first.
  ssh::Timings slow_keepalive = timings_;
  slow_keepalive.keepalive = 60s;
  core_ = nullptr;
  ASSERT_TRUE(open_core(slow_keepalive));
  Connection c = saved(*plain_, proxy_->port());
  auto observer = std::make_shared<testing::RecordingObserver>();
  auto session = open_ready(c.id, observer);
  ASSERT_TRUE(session) << session.error().fmt();
  proxy_->stall();
  (*session)->reconnect_now();
  auto reconnecting = observer->wait_for<SessionState::Reconnecting>(WAIT);
  ASSERT_TRUE(reconnecting);
  ASSERT_TRUE(reconnecting->problem());
  // TimedOut is what the unanswered probe gives. The cut comes only later in the test, so it
  // cannot be the cause of this loss.
  EXPECT_EQ(*reconnecting->problem(), Problem{Problem::TimedOut{}})
      << reconnecting->problem()->fmt();
  EXPECT_EQ(reconnecting->as<SessionState::Reconnecting>()->attempt, 1u);
  proxy_->resume();
  proxy_->cut();
  ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT));
}

TEST_F(Reconnection, AProbeEndedBeforeItsAnswerDoesNotHurryTheAttemptAfterNext) {
  // The wake's probe waits on a stalled server and ends without its answer;
  // its request fails later, once its connection is dropped, and that
  // answer must not count as a wake that skips the next delay.
  ssh::Timings timings = timings_;
  // Keepalives are put out of the way, and the probe's limit of 1 s is shorter than the 2 s for
  // connecting. A probe that runs out therefore ends while the stall lasts, before the first
  // attempt has failed.
  timings.keepalive = 60s;
  timings.probe = 1s;
  timings.connect = 2s;
  core_ = nullptr;
  ASSERT_TRUE(open_core(timings));
  struct Case {
    const char* name;
    bool loss_told;  // a loss is told while the probe waits
  } cases[] = {
      {"timed out", false},
      {"ended by a loss", true},
  };
  // Saved once for both cases; each then opens a new session on it.
  const Connection connection = saved(*plain_, proxy_->port());
  for (const auto& c : cases) {
    auto observer = std::make_shared<testing::RecordingObserver>();
    auto session = open_ready(connection.id, observer);
    ASSERT_TRUE(session) << c.name << ": " << session.error().fmt();
    auto shared = (*session)->shared();
    const std::uint64_t generation = shared->live()->generation;
    proxy_->stall();  // new connections too: the first attempt times out
    (*session)->reconnect_now();
    // The report carries the number of the live connection, so it is not dropped as outdated and
    // ends the probe before its own limit.
    if (c.loss_told)
      shared->send_to_loop(
          {session::LoopMessage::Lost{Problem::lost("the channel broke"), generation}});
    // Attempt 2 is told only after attempt 1 has timed out against the stalled proxy. By then the
    // old connection has been dropped and the probe's late failure has had its chance to be
    // miscounted.
    auto second = observer->wait_for(
        [](const SessionState& s) {
          const auto* r = s.as<SessionState::Reconnecting>();
          return r && r->attempt == 2;
        },
        WAIT);
    ASSERT_TRUE(second) << c.name;
    // The second attempt waits its delay (200 ms, told as 1 s) first.
    EXPECT_EQ(second->as<SessionState::Reconnecting>()->next_in_seconds, 1u) << c.name;
    proxy_->resume();
    proxy_->cut();
    ASSERT_TRUE(observer->wait_for<SessionState::Ready>(WAIT)) << c.name;
    (*session)->close();  // the next case opens a session of its own
    // An opening made while the old session is still ending could meet it, so the next case starts
    // only after Closed.
    ASSERT_TRUE(testing::eventually([&] { return shared->state().is<SessionState::Closed>(); }));
  }
}

}  // namespace
}  // namespace tessaly
