// The relay socket on the core's side: which hellos are served, what a
// served connection carries to a scripted exec channel and back, the pacing
// of what it writes, and a run's stop.
#include "rsync/relay.h"

#include <asio/strand.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "rsync/frames.h"
#include "rsync/pump.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::rsync {
namespace {

using namespace std::chrono_literals;
using Event = ExecChannel::Event;
using Kind = Event::Kind;

// An exec channel whose command's output the test scripts and whose input
// it reads back.
class ScriptedChannel final : public ExecChannel {
 public:
  // Called from the test's thread while the runtime's side reads in next(), hence the lock. Events
  // may be queued before any connection exists and wait there for the first reader.
  void say(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Looks once a millisecond for an event. Queued events go out before a close is reported, so a
  // script stays complete even if close() comes early. After 20,000 empty rounds, some 20 seconds,
  // it gives Closed by itself, which keeps a stuck test from hanging.
  asio::awaitable<Result<Event>> next() override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int round = 0; round < 20'000; ++round) {
      {
        // The lock ends with this block, before the timer is awaited: a coroutine may resume on
        // another thread, and a mutex must be released by the thread that took it.
        std::lock_guard lock(mutex_);
        if (!events_.empty()) {
          Event event = std::move(events_.front());
          events_.pop_front();
          co_return event;
        }
        if (closed_) co_return Event{Kind::Closed, {}, 0, {}};
      }
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return Event{Kind::Closed, {}, 0, {}};
  }
  // Keeps each call as an entry of its own, so tests can check the sizes of the pieces and not
  // merely the bytes. The data is copied, as the view need not outlive the call.
  asio::awaitable<Result<void>> write(BytesView data) override {
    std::lock_guard lock(mutex_);
    if (closed_) co_return fail(Problem::lost("closed"));
    writes_.emplace_back(data);
    co_return Result<void>{};
  }
  asio::awaitable<void> send_eof() override {
    std::lock_guard lock(mutex_);
    eof_ = true;
    co_return;
  }
  asio::awaitable<void> close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    co_return;
  }
  // Hands out a copy made under the lock, so a test can walk through it while the connection goes
  // on writing.
  std::vector<Bytes> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  bool eof() const {
    std::lock_guard lock(mutex_);
    return eof_;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Set before the connection: the channel then has a strand of its own,
  // as the SSH connection's channels do.
  asio::any_io_executor strand;
  // Empty unless a test sets it, which stands for a channel without a strand of its own.
  asio::any_io_executor executor() const override { return strand; }

 private:
  mutable std::mutex mutex_;
  std::deque<Event> events_;
  std::vector<Bytes> writes_;
  bool eof_ = false;
  bool closed_ = false;
};

// Has one channel for all commands, so a second connection would share the script and the writes
// of the first. Tests with more than one connection refuse the others or put a new channel in
// place.
class ScriptedLink final : public RelayLink {
 public:
  std::shared_ptr<ScriptedChannel> channel = std::make_shared<ScriptedChannel>();
  std::optional<Problem> refusal;
  std::atomic<bool> answer_probes{true};
  std::atomic<int> probes{0};
  std::mutex mutex;
  std::vector<Bytes> commands;

  // The command is noted before the refusal is looked at, so refused ones appear in `commands`
  // too; an empty list proves that no hello got this far. The lock covers that list and is dropped
  // before the coroutine ends.
  asio::awaitable<Result<std::shared_ptr<ExecChannel>>> open_exec(Bytes command) override {
    {
      std::lock_guard lock(mutex);
      commands.push_back(command);
    }
    if (refusal) co_return fail(*refusal);
    co_return std::static_pointer_cast<ExecChannel>(channel);
  }
  // Counts a probe when it starts, not when it is answered, so held probes can be counted as well.
  // While answer_probes is false it waits up to 10,000 rounds of a millisecond and then returns
  // regardless.
  asio::awaitable<void> probe() override {
    probes.fetch_add(1);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int round = 0; round < 10'000 && !answer_probes.load(); ++round) {
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
};

// The relay program's side, with blocking calls bounded by a time-out.
class Peer {
 public:
  // Keeps the result of the connect for the test to check. A connect succeeds once the listener
  // has queued it, before any accept, so `connected` does not mean that the core has taken the
  // connection.
  explicit Peer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }
  bool connected() const { return connected_; }
  // The result is dropped on purpose: in several tests the core closes first, and the send then
  // fails without a signal. What counts is what the core sends back.
  void send(BytesView bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void send_frame(FrameType type, BytesView payload) { send(encode_frame(type, payload)); }
  // Ends the sending side alone; frames from the core can still be read.
  void close_sending() { ::shutdown(fd_, SHUT_WR); }
  // Every frame until the core ends its sending side; nullopt when it did
  // not within the time.
  std::optional<std::vector<Frame>> frames_to_end(std::chrono::milliseconds limit = 10s) {
    return frames_until([](const std::vector<Frame>&) { return false; }, limit);
  }
  // The frames until `enough` holds for them or the core ends its sending
  // side; nullopt when neither came within the time.
  template <class Enough>
  std::optional<std::vector<Frame>> frames_until(Enough enough, std::chrono::milliseconds limit) {
    std::vector<Frame> frames;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{fd_, POLLIN, 0};
      // Waits 20 ms at a time so that the limit is noticed even when nothing comes.
      if (::poll(&ready, 1, 20) <= 0) continue;
      char buffer[65'536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // An error such as a reset counts as the end, like an orderly close. An empty list therefore
      // means closed without a word, and nullopt means still open.
      if (n <= 0) return frames;
      decoder_.feed(BytesView(buffer, static_cast<std::size_t>(n)));
      for (auto next = decoder_.next(); std::holds_alternative<Frame>(next); next = decoder_.next())
        frames.push_back(std::get<Frame>(std::move(next)));
      if (enough(frames)) return frames;
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  FrameDecoder decoder_{1u << 24};
};

Frame exit_frame(std::uint32_t status) { return Frame{5, exit_payload(status)}; }

// Each test gets its own runtime, folder, link and listener. Tests queue the channel's events,
// register a run, then play the relay program through Peer; the counters in shared() and run() are
// read from the test's thread.
class RelaySocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RelayTimings timings;
    // Short enough for a silent connection to be closed within a test, and a limit of three makes
    // the fourth unchecked connection the one too many.
    timings.hello = 300ms;
    timings.most_unchecked = 3;
    auto made = open_listener(rt_.executor(), link_, RelayPlace{dir_.path().string(), false},
                              timings);
    ASSERT_TRUE(made) << made.error().fmt();
    listener_ = *made;
  }
  // Builds the first frame's payload: token, dot, run number, line feed, command. For run 7 and
  // "rsync" that is the token followed by ".7", a line feed and "rsync".
  Bytes hello(std::uint64_t run, BytesView command) const {
    return listener_->token() + "." + std::to_string(run) + "\n" + Bytes(command);
  }

  // Declared first, so destroyed last: the listener below runs on this runtime's executor and has
  // to go before it.
  api::Runtime rt_;
  testing::TempDir dir_;
  std::shared_ptr<ScriptedLink> link_ = std::make_shared<ScriptedLink>();
  std::shared_ptr<RelayListener> listener_;
};

TEST_F(RelaySocketTest, ListensInItsFolderUnderTheTokensName) {
  EXPECT_EQ(listener_->token().size(), 32u);
  EXPECT_EQ(listener_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(listener_->socket_path(),
            dir_.path().string() + "/tsy-" + listener_->token().substr(0, 8) + ".sock");
  // Taken before the reset, since the listener is gone afterwards. The file's removal is waited
  // for, as it need not have happened when reset() returns.
  const std::string path = listener_->socket_path();
  listener_.reset();
  EXPECT_TRUE(testing::eventually([&] { return ::access(path.c_str(), F_OK) != 0; }, 2s));
}

TEST_F(RelaySocketTest, RunNumbersCountFromZeroAndNeverRepeat) {
  auto first = listener_->register_run();
  auto second = listener_->register_run();
  EXPECT_EQ(first->number(), 0u);
  EXPECT_EQ(second->number(), 1u);
  EXPECT_EQ(second->token_line(), listener_->token() + ".1");
  // Giving up run 0 does not free its number: the next run is 2. A relay left over from run 0 thus
  // finds no run at all, never a newer one.
  first.reset();
  EXPECT_EQ(listener_->register_run()->number(), 2u);
  EXPECT_EQ(listener_->shared()->find_run(0), nullptr);
}

TEST_F(RelaySocketTest, ClosesEveryHelloItDoesNotServe) {
  // Run 0 really exists, so the cases that name it fail for their own defect and not for lack of a
  // run.
  auto run = listener_->register_run();
  std::string wrong = listener_->token();
  // Changes one character and keeps the length, so the token is wrong in nothing but its content.
  wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
  struct Case {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"wrong token", encode_frame(FrameType::Hello, wrong + ".0\nrsync")},
      {"short token", encode_frame(FrameType::Hello, listener_->token().substr(1) + ".0\nrsync")},
      {"input first", encode_frame(FrameType::Input, hello(0, "rsync"))},
      {"no line feed", encode_frame(FrameType::Hello, listener_->token() + ".0")},
      {"no run", encode_frame(FrameType::Hello, listener_->token() + "\nrsync")},
      {"run not registered", encode_frame(FrameType::Hello, hello(7, "rsync"))},
      {"run not a number", encode_frame(FrameType::Hello, listener_->token() + ".x\nrsync")},
      {"hello too long", encode_frame(FrameType::Hello, hello(0, Bytes(MOST_HELLO, 'r')))},
      {"truncated", encode_frame(FrameType::Hello, hello(0, "rsync")).substr(0, 9)},
  };
  for (const auto& c : cases) {
    Peer peer(listener_->socket_path());
    ASSERT_TRUE(peer.connected());
    peer.send(c.bytes);
    // Nine bytes are the five of the header and four of the payload. Ending the sending side makes
    // the cut final; otherwise the hello's time-out might be what closes the connection.
    if (c.name == "truncated") peer.close_sending();
    auto frames = peer.frames_to_end(5s);
    // The list must be there and be empty: the connection is closed, and no status is sent to a
    // peer whose hello was not accepted.
    ASSERT_TRUE(frames) << c.name;
    EXPECT_TRUE(frames->empty()) << c.name;
  }
  EXPECT_TRUE(link_->commands.empty());
  EXPECT_EQ(run->run()->connections.load(), 0u);
}

TEST_F(RelaySocketTest, AnInputFrameAboveItsCapEndsTheConnection) {
  auto run = listener_->register_run();
  Peer peer(listener_->socket_path());
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  // An input header announcing 4,294,967,295 bytes, with none following. The core must end on the
  // header alone and not wait for, or make room for, such a payload. Since the hello was accepted,
  // a status of 255 is sent here.
  peer.send(Bytes("\x01\xff\xff\xff\xff", 5));
  EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{exit_frame(255)}));
  EXPECT_TRUE(link_->channel->closed());
  EXPECT_TRUE(link_->channel->writes().empty());
}

// The 300 ms allowed for the hello close it; the 5 s are just the test's patience.
TEST_F(RelaySocketTest, ClosesAConnectionThatSaysNothing) {
  Peer peer(listener_->socket_path());
  auto frames = peer.frames_to_end(5s);
  ASSERT_TRUE(frames);
  EXPECT_TRUE(frames->empty());
}

TEST_F(RelaySocketTest, ClosesConnectionsBeyondTheUncheckedOnes) {
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Peer>(listener_->socket_path()));
  // Connecting does not yet mean counted. Without this wait the extra connection could be taken in
  // as one of the three.
  ASSERT_TRUE(testing::eventually([&] { return listener_->shared()->unchecked.load() == 3; }, 2s));
  Peer extra(listener_->socket_path());
  auto run = listener_->register_run();
  extra.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  // Half the 300 ms a hello may take, so a close within it comes from the limit and not from that
  // time-out. The hello is valid, which shows the limit goes before its content.
  auto frames = extra.frames_to_end(150ms);
  ASSERT_TRUE(frames) << "the fourth connection stays open";
  EXPECT_TRUE(frames->empty());
  // Once the idle ones are gone, a connection is served again.
  idle.clear();
  ASSERT_TRUE(testing::eventually([&] { return listener_->shared()->unchecked.load() == 0; }, 2s));
  // Queued this late because the earlier connection must not reach the channel. The closed
  // connection did not use up the run either: the same number serves again.
  link_->channel->say({Kind::ExitStatus, {}, 0, {}});
  link_->channel->say({Kind::Closed, {}, 0, {}});
  Peer served(listener_->socket_path());
  served.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  served.send_frame(FrameType::InputEnd, "");
  EXPECT_EQ(served.frames_to_end(), (std::vector<Frame>{exit_frame(0)}));
}

// Out of descriptors for a while: the accepts fail, and once descriptors
// are free again the waiting connection is served.
TEST_F(RelaySocketTest, AFailedAcceptDoesNotEndTheRelay) {
  auto run = listener_->register_run();
  link_->channel->say({Kind::ExitStatus, {}, 0, {}});
  link_->channel->say({Kind::Closed, {}, 0, {}});
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Every descriptor the limit allows taken: the listener's accept fails.
  std::vector<int> fillers;
  // New descriptors take the lowest free number, so opening until one lies above 4,096 fills the
  // gaps below it. A process with a smaller limit stops at the failed open.
  for (int i = 0; i < 100'000; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fillers.push_back(fd);
    if (fd > 4'096) break;
  }
  rlimit tight = before;
  // The limit is one above the highest number allowed: with 4,097 as the last filler it becomes
  // 4,098, and nothing higher can be opened. The loop after it takes whatever came free meanwhile.
  tight.rlim_cur = static_cast<rlim_t>(fillers.back() + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  while (true) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  // One descriptor for the relay program's side alone.
  ::close(fillers.back());
  // The peer's socket gets the one number just freed, which leaves none for the core's accept. The
  // connect succeeds all the same, as the kernel queues it.
  fillers.pop_back();
  Peer peer(listener_->socket_path());
  ASSERT_TRUE(peer.connected());
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  peer.send_frame(FrameType::InputEnd, "");
  // Time for accepts to fail. The two frames wait in the socket's buffer meanwhile and are read
  // after descriptors are free again.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(link_->commands.empty());
  for (int fd : fillers) ::close(fd);
  // Put back for the tests that run after this one in the same process; the limit is the process's
  // and not the test's.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{exit_frame(0)}));
  EXPECT_EQ(link_->commands.size(), 1u);
}

TEST_F(RelaySocketTest, AnExecChannelNotOpenedGivesOneStatus) {
  struct Case {
    Problem problem;
    std::uint32_t status;
    // By how much ended_without_status must grow. A lost connection or a time-out gives 255 and
    // counts as a cut; a command the server cannot or will not run gives 126 and does not.
    std::uint64_t cuts;
  } cases[] = {
      {Problem::reconnecting(), 255, 1},
      {Problem::TimedOut{}, 255, 1},
      {Problem::NoCommand{}, 126, 0},
      {Problem::Refused{{}, "no more sessions"}, 126, 0},
  };
  for (const auto& c : cases) {
    link_->refusal = c.problem;
    // One listener serves all the cases, so its counter keeps growing and the difference is what
    // is compared.
    const auto before = listener_->shared()->ended_without_status.load();
    auto run = listener_->register_run();
    Peer peer(listener_->socket_path());
    peer.send_frame(FrameType::Hello, hello(run->number(), ""));
    EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{exit_frame(c.status)}));
    EXPECT_EQ(listener_->shared()->ended_without_status.load() - before, c.cuts);
    EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 2s));
  }
}

TEST_F(RelaySocketTest, CarriesStreamsBothWays) {
  auto run = listener_->register_run();
  auto& channel = *link_->channel;
  // The length is passed because the text holds zero bytes; without it the greeting would stop
  // after its first byte.
  const Bytes greeting("\x1f\0\0\0", 4);
  channel.say({Kind::ErrorData, "before greeting\n", 0, {}});
  channel.say({Kind::Data, "Welcome to the server\n", 0, {}});
  channel.say({Kind::Data, greeting + "data", 0, {}});
  channel.say({Kind::Data, "more", 0, {}});
  // Goes out as 300, beyond what an exit status can hold; the core does not cut it down, and the
  // relay program is the one that turns it into 255.
  channel.say({Kind::ExitStatus, {}, 300, {}});
  channel.say({Kind::Eof, {}, 0, {}});
  channel.say({Kind::Closed, {}, 0, {}});
  Peer peer(listener_->socket_path());
  // The command has a line feed of its own: the hello is split at the first one, and the rest
  // stays in the command.
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync --server\n'a b'"));
  peer.send_frame(FrameType::Input, "in1");
  peer.send_frame(FrameType::Output, "ignored");
  peer.send_frame(FrameType::Input, "");
  peer.send_frame(FrameType::Input, "in2");
  peer.send_frame(FrameType::InputEnd, "");
  const auto frames = peer.frames_to_end();
  ASSERT_TRUE(frames);
  // The welcome text before the greeting is dropped, while error output passes at once. From the
  // greeting on, output is carried as it comes.
  EXPECT_EQ(*frames, (std::vector<Frame>{{4, "before greeting\n"},
                                         {3, greeting + "data"},
                                         {3, "more"},
                                         exit_frame(300)}));
  EXPECT_EQ(link_->commands, (std::vector<Bytes>{"rsync --server\n'a b'"}));
  // The status may reach the relay before the input direction is through.
  EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 2s));
  // Neither the output frame sent the wrong way nor the empty input frame leads to a write.
  EXPECT_EQ(channel.writes(), (std::vector<Bytes>{"in1", "in2"}));
  EXPECT_TRUE(channel.eof());
  EXPECT_EQ(listener_->shared()->sent_bytes.load(), 6u);
  // Counts what the command put out: 22 bytes of welcome, though dropped, 8 of greeting and
  // "data", 4 of "more", 34 in all. The 16 bytes of error output are not in it.
  EXPECT_EQ(listener_->shared()->received_bytes.load(), 22u + 8u + 4u);
  EXPECT_EQ(listener_->shared()->ended_without_status.load(), 0u);
  EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 2s));
}

TEST_F(RelaySocketTest, ACommandEndingWithoutStatusIsCounted) {
  auto run = listener_->register_run();
  link_->channel->say({Kind::Data, "no rsync here", 0, {}});
  link_->channel->say({Kind::Closed, {}, 0, {}});
  Peer peer(listener_->socket_path());
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  peer.send_frame(FrameType::InputEnd, "");
  // The gate never saw rsync: what it held comes before the status.
  EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{{3, "no rsync here"}, exit_frame(255)}));
  EXPECT_EQ(listener_->shared()->ended_without_status.load(), 1u);
}

// The relay leaves without an end-of-input frame. The channel still gets its end of input and is
// closed, and 255 is sent, but the counter stays at 0 because the command's side did not break
// off.
TEST_F(RelaySocketTest, TheRelayLeavingFirstIsNoCut) {
  auto run = listener_->register_run();
  Peer peer(listener_->socket_path());
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  peer.close_sending();
  ASSERT_TRUE(testing::eventually([&] { return link_->channel->closed(); }, 5s));
  EXPECT_TRUE(link_->channel->eof());
  EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{exit_frame(255)}));
  EXPECT_EQ(listener_->shared()->ended_without_status.load(), 0u);
}

TEST_F(RelaySocketTest, AStopEndsTheConnectionWithoutStatus) {
  auto run = listener_->register_run();
  // With probes unanswered the writing halts once a window is in flight, so part of the second
  // frame is still waiting when the stop comes.
  link_->answer_probes = false;
  Peer peer(listener_->socket_path());
  peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
  peer.send_frame(FrameType::Input, Bytes(MOST_INPUT, 'x'));
  peer.send_frame(FrameType::Input, Bytes(MOST_INPUT, 'y'));
  ASSERT_TRUE(testing::eventually([&] { return link_->channel->writes().size() >= 4; }, 5s));
  link_->channel->say({Kind::Data, Bytes("\x1f\0\0\0", 4), 0, {}});
  run->run()->stop->cancel();
  const auto frames = peer.frames_to_end();
  ASSERT_TRUE(frames);
  // Output may or may not get out before the stop takes hold, so the test insists on one thing: no
  // status frame (type 5).
  for (const auto& frame : *frames) EXPECT_NE(frame.type, 5);
  EXPECT_TRUE(testing::eventually([&] { return link_->channel->closed(); }, 5s));
  EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 5s));
  Bytes written;
  for (const auto& w : link_->channel->writes()) written += w;
  // Input still held back at the stop is dropped and not written out on the way down.
  EXPECT_LT(written.size(), 2u * MOST_INPUT);
  EXPECT_EQ(listener_->shared()->ended_without_status.load(), 0u);
}

// A command that says nothing for long keeps its connection beating: the
// relay program hears that it is served, and the beats never come inside
// another frame.
TEST_F(RelaySocketTest, AQuietCommandsConnectionHearsBeats) {
  RelayTimings timings;
  timings.beat = 20ms;
  // A second listener in the same folder; its own token gives its socket another name.
  auto made = open_listener(rt_.executor(), link_, RelayPlace{dir_.path().string(), false}, timings);
  ASSERT_TRUE(made) << made.error().fmt();
  auto listener = *made;
  auto run = listener->register_run();
  Peer peer(listener->socket_path());
  peer.send_frame(FrameType::Hello, run->token_line() + "\nrsync --server");
  const Frame beat{static_cast<std::uint8_t>(FrameType::Beat), ""};
  const auto heard = peer.frames_until(
      [&](const std::vector<Frame>& frames) {
        return std::count(frames.begin(), frames.end(), beat) >= 2;
      },
      10s);
  ASSERT_TRUE(heard);
  // The command has said nothing so far, so beats must be all there is.
  EXPECT_EQ(std::count(heard->begin(), heard->end(), beat), static_cast<long>(heard->size()));
  const Bytes greeting("\x1f\0\0\0", 4);
  // 200,004 bytes that must arrive as one frame. With beats 20 ms apart, one written into the
  // middle would spoil the payload or the decoding and show in the comparison below.
  link_->channel->say({Kind::Data, greeting + Bytes(200'000, 'o'), 0, {}});
  link_->channel->say({Kind::ExitStatus, {}, 0, {}});
  link_->channel->say({Kind::Closed, {}, 0, {}});
  peer.send_frame(FrameType::InputEnd, "");
  auto rest = peer.frames_to_end();
  ASSERT_TRUE(rest);
  // Beats may fall before, between or after the other frames, so they are taken out wherever they
  // are.
  rest->erase(std::remove(rest->begin(), rest->end(), beat), rest->end());
  EXPECT_EQ(*rest, (std::vector<Frame>{{3, greeting + Bytes(200'000, 'o')}, exit_frame(0)}));
}

// A channel on a strand of its own has rsync's input read on that strand:
// the streams go both ways as on one strand, and a stop ends both.
// The relay program's frames may reach the core cut anywhere: a header in
// pieces, a payload over several reads, several frames in one.
TEST_F(RelaySocketTest, InputCutAnywhereReachesTheChannelWhole) {
  auto run = listener_->register_run();
  auto& channel = *link_->channel;
  // The status is there but no Closed event until the end of the test, so the command does not
  // finish while input is still on its way.
  channel.say({Kind::ExitStatus, {}, 0, {}});
  Bytes stream = encode_frame(FrameType::Hello, hello(run->number(), "rsync"));
  Bytes expected;
  const std::vector<std::pair<FrameType, Bytes>> frames = {
      {FrameType::Input, Bytes(MOST_INPUT, 'x')}, {FrameType::Input, ""},
      {FrameType::Output, "dropped"},             {FrameType::Input, Bytes(1'000, 'y')},
      {FrameType::Input, Bytes(40'000, 'z')},     {FrameType::Input, "end"}};
  for (const auto& [type, payload] : frames) {
    stream += encode_frame(type, payload);
    // The expected stream leaves out the output frame, which the core drops; the empty input frame
    // adds nothing.
    if (type == FrameType::Input) expected += payload;
  }
  stream += encode_frame(FrameType::InputEnd, "");
  Peer peer(listener_->socket_path());
  // Used in turn. The first two bring 1 + 3 = 4 bytes, less than the five-byte header, and the
  // next 7 finish it and start the payload. A piece of 65,537 bytes can hold the end of one frame
  // and the start of the next.
  const std::size_t cuts[] = {1, 3, 7, 4'096, 65'537, 2};
  for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
    const std::size_t take = std::min(cuts[i % std::size(cuts)], stream.size() - at);
    peer.send(BytesView(stream).substr(at, take));
    at += take;
    // A stream socket keeps no borders between sends; the pause makes it likely that the core
    // reads the pieces apart.
    std::this_thread::sleep_for(1ms);
  }
  const auto written = [&] {
    Bytes all;
    for (const auto& w : channel.writes()) all += w;
    return all;
  };
  ASSERT_TRUE(testing::eventually([&] { return channel.eof(); }, 5s));
  EXPECT_EQ(written().size(), expected.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both long strings; the sizes
  // above tell how much is missing.
  EXPECT_TRUE(written() == expected);
  EXPECT_EQ(listener_->shared()->sent_bytes.load(), expected.size());
  channel.say({Kind::Closed, {}, 0, {}});
  EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 5s));
}

TEST_F(RelaySocketTest, AChannelOnItsOwnStrandIsServedAlike) {
  const Bytes greeting("\x1f\0\0\0", 4);
  Bytes sent;
  // One letter per frame, so that frames swapped or lost show up in the comparison.
  for (char c : {'a', 'b', 'c'}) sent += Bytes(MOST_INPUT, c);
  const auto send_input = [&](Peer& peer) {
    for (char c : {'a', 'b', 'c'}) peer.send_frame(FrameType::Input, Bytes(MOST_INPUT, c));
  };
  const auto written = [](const ScriptedChannel& channel) {
    Bytes all;
    for (const auto& w : channel.writes()) all += w;
    return all;
  };
  {
    SCOPED_TRACE("to its end");
    link_->channel->strand = asio::make_strand(rt_.executor());
    auto run = listener_->register_run();
    auto& channel = *link_->channel;
    channel.say({Kind::Data, greeting + "data", 0, {}});
    channel.say({Kind::ExitStatus, {}, 0, {}});
    channel.say({Kind::Closed, {}, 0, {}});
    Peer peer(listener_->socket_path());
    peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
    send_input(peer);
    peer.send_frame(FrameType::InputEnd, "");
    EXPECT_EQ(peer.frames_to_end(), (std::vector<Frame>{{3, greeting + "data"}, exit_frame(0)}));
    EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 5s));
    EXPECT_TRUE(written(channel) == sent);
    EXPECT_TRUE(channel.eof());
  }
  {
    SCOPED_TRACE("stopped");
    // The first channel was closed by the connection before and would refuse writes, so the second
    // part needs a new one, with its strand set before the peer connects.
    link_->channel = std::make_shared<ScriptedChannel>();
    link_->channel->strand = asio::make_strand(rt_.executor());
    auto run = listener_->register_run();
    auto& channel = *link_->channel;
    Peer peer(listener_->socket_path());
    peer.send_frame(FrameType::Hello, hello(run->number(), "rsync"));
    send_input(peer);
    // All input is through before the stop, which makes the exact total of sent_bytes at the end
    // possible.
    ASSERT_TRUE(testing::eventually([&] { return written(channel) == sent; }, 5s));
    run->run()->stop->cancel();
    const auto frames = peer.frames_to_end();
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, std::vector<Frame>{});
    EXPECT_TRUE(testing::eventually([&] { return channel.closed(); }, 5s));
    EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 1; }, 5s));
  }
  // Both parts used the same listener: three whole frames each.
  EXPECT_EQ(listener_->shared()->sent_bytes.load(), 2 * sent.size());
  EXPECT_EQ(listener_->shared()->ended_without_status.load(), 0u);
}

TEST_F(RelaySocketTest, TwoConnectionsOfOneRunAreBothCounted) {
  auto run = listener_->register_run();
  // The script is for the first connection. The second is refused before it reaches the channel,
  // so it needs no events.
  link_->channel->say({Kind::ExitStatus, {}, 0, {}});
  link_->channel->say({Kind::Closed, {}, 0, {}});
  link_->refusal.reset();
  {
    Peer a(listener_->socket_path());
    a.send_frame(FrameType::Hello, hello(run->number(), "one"));
    a.send_frame(FrameType::InputEnd, "");
    EXPECT_TRUE(a.frames_to_end());
  }
  // Changed between the two connections, after the first has had its end, because `refusal` has no
  // lock.
  link_->refusal = Problem::NoCommand{};
  Peer b(listener_->socket_path());
  b.send_frame(FrameType::Hello, hello(run->number(), "two"));
  EXPECT_TRUE(b.frames_to_end());
  // A refused command is counted in `connections` and `done` just like a served one.
  EXPECT_TRUE(testing::eventually([&] { return run->run()->done.load() == 2; }, 2s));
  EXPECT_EQ(run->run()->connections.load(), 2u);
}

// The pacing of 100,000 bytes (a whole frame, then the rest), probes held
// back: pieces of a quarter of the window until a window is in flight.
TEST(RelayPacing, WritesAWindowThenWaitsForAProbe) {
  api::Runtime rt;
  auto link = std::make_shared<ScriptedLink>();
  link->answer_probes = false;
  testing::TempDir dir;
  auto listener = open_listener(rt.executor(), link, RelayPlace{dir.path().string(), false});
  ASSERT_TRUE(listener);
  auto run = (*listener)->register_run();
  Peer peer((*listener)->socket_path());
  peer.send_frame(FrameType::Hello, (*listener)->token() + ".0\nrsync");
  peer.send_frame(FrameType::Input, Bytes(MOST_INPUT, 'p'));
  peer.send_frame(FrameType::Input, Bytes(100'000 - MOST_INPUT, 'p'));
  // Four pieces of 16,384 bytes make 65,536 in flight; the other 34,464 must wait for a probe's
  // answer.
  ASSERT_TRUE(testing::eventually([&] { return link->channel->writes().size() == 4; }, 5s));
  // Gives a fifth write the time to appear, if the pacing let one through.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(link->channel->writes(), std::vector<Bytes>(4, Bytes(16'384, 'p')));
  // A probe goes with each of these pieces, and none of them has been answered yet.
  EXPECT_EQ(link->probes.load(), 4);
  link->answer_probes = true;
  ASSERT_TRUE(testing::eventually(
      [&] {
        // Adds up the bytes and leaves open how the rest is cut into pieces.
        std::size_t sum = 0;
        for (const auto& w : link->channel->writes()) sum += w.size();
        return sum == 100'000;
      },
      5s));
  // The peer never sent an end of input, so the run is stopped before the listener and the runtime
  // go.
  run->run()->stop->cancel();
}

TEST(RelayPacing, SmallWritesShareOneProbe) {
  api::Runtime rt;
  auto link = std::make_shared<ScriptedLink>();
  RelayPacer pacer(link, signals::CancelNode::make(), rt.executor());
  // Four small writes, 4,000 bytes, do not yet bring a probe. The fifth makes 5,000 and starts one
  // that covers them all: the unprobed count returns to 0 while the bytes stay in flight.
  for (int i = 0; i < 4; ++i) pacer.note_written(1'000);
  EXPECT_EQ(pacer.unprobed(), 4'000u);
  EXPECT_EQ(pacer.probes(), 0u);
  pacer.note_written(1'000);
  EXPECT_EQ(pacer.unprobed(), 0u);
  EXPECT_EQ(pacer.in_flight(), 5'000u);
  EXPECT_EQ(pacer.probes(), 1u);
}

TEST(RelayPlace, IsAFolderOfThisUserAlone) {
  testing::TempDir dir;
  // Uses lstat, which does not follow links, so a link to a folder would not pass as the folder
  // itself.
  const auto check = [](const RelayPlace& place) {
    struct stat info {};
    ASSERT_EQ(::lstat(place.folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u) << place.folder;
  };
  // The mode given to mkdir is narrowed by the umask; the chmod after it sets exactly 0755, so
  // that others can read this folder whatever the umask is.
  const std::string open_folder = (dir.path() / "open").string();
  ::mkdir(open_folder.c_str(), 0755);
  ::chmod(open_folder.c_str(), 0755);
  const std::string private_folder = (dir.path() / "private").string();
  ::mkdir(private_folder.c_str(), 0700);

  // XDG_RUNTIME_DIR as each case gives it.
  auto place = relay_place(private_folder.c_str());
  ASSERT_TRUE(place);
  EXPECT_EQ(place->folder, private_folder);
  // A folder that was already there is not marked as ours; one that relay_place made under /tmp
  // is.
  EXPECT_FALSE(place->ours);

  // Open to others, empty, relative and not set at all: in each case a new folder is made under
  // /tmp instead.
  for (const char* other : {open_folder.c_str(), "", "relative", static_cast<const char*>(nullptr)}) {
    place = relay_place(other);
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->folder.starts_with("/tmp/tsy-relay-")) << place->folder;
    EXPECT_TRUE(place->ours);
    check(*place);
    ::rmdir(place->folder.c_str());
  }
}

// The socket's folder of a run that was killed goes when a new run makes
// its own; one of a run still going stays.
TEST(RelayPlace, AFolderLeftByARunNoLongerGoingIsRemoved) {
  // A process that has ended and been waited for, so its number belongs to nobody. Without the
  // waitpid it would be a zombie, whose number is still in use.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  int status = 0;
  ::waitpid(gone, &status, 0);
  // The folder's name carries the number of the process that made it, and that number decides: the
  // ended child's folder must go, the one named after this test's own process must stay.
  const std::string left = "/tmp/tsy-relay-" + std::to_string(gone) + "-gone00";
  const std::string going = "/tmp/tsy-relay-" + std::to_string(::getpid()) + "-going0";
  ASSERT_EQ(::mkdir(left.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(going.c_str(), 0700), 0);
  // A file inside, so that removing the folder has to include its content.
  std::ofstream(left + "/tsy-00000000.sock") << "";
  // With XDG_RUNTIME_DIR empty, the place is made under /tmp.
  auto place = relay_place("");
  ASSERT_TRUE(place);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(going));
  EXPECT_TRUE(place->folder.starts_with("/tmp/tsy-relay-" + std::to_string(::getpid()) + "-"))
      << place->folder;
  // Clears up should the folder have survived; when it is gone as expected, this does nothing.
  std::error_code ignored;
  std::filesystem::remove_all(left, ignored);
  ::rmdir(going.c_str());
  ::rmdir(place->folder.c_str());
}

TEST(RelayPlace, ASocketPathTooLongMakesNoListener) {
  api::Runtime rt;
  testing::TempDir dir;
  // With "/tsy-" + 8 + ".sock" (18 bytes), a socket path of 104 bytes.
  std::string folder = dir.path().string() + "/";
  // Pads the folder to 104 - 18 = 86 bytes. The temporary folder has to be shorter than that, or
  // the unsigned count would wrap around.
  folder += std::string(104 - 18 - folder.size(), 'd');
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto made = open_listener(rt.executor(), std::make_shared<ScriptedLink>(),
                            RelayPlace{folder, false});
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is<Problem::Local>());
  // One letter less gives a socket path of 103 bytes, the longest the relay program tries as well,
  // and the listener opens.
  folder.pop_back();
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_TRUE(open_listener(rt.executor(), std::make_shared<ScriptedLink>(),
                            RelayPlace{folder, false}));
}

}  // namespace
}  // namespace tessaly::rsync
