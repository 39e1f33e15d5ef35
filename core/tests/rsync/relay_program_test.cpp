// The relay program against a fake relay socket of the test: what it sends
// for its command line and environment, how it carries standard input and
// output, and how it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rsync/frames.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::rsync {
namespace {

using namespace std::chrono_literals;

// The status the tests expect when the relay itself fails, and for a carried status above 255: an
// exit status keeps its low 8 bits, so 256 passed on as it is would be seen as 0, a success.
constexpr int FAILED = 255;

// Reads what is there within the time; false once the peer ended.
bool read_some(int fd, Bytes& into, std::chrono::milliseconds wait) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[65'536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The application's side of one relay connection: takes the hello (and,
// when asked, the input up to its end), then sends the reply.
class FakeRelayServer {
 public:
  // Binds and listens before the thread starts, so a relay launched once the constructor is
  // through finds the socket even if nobody accepts yet. The copy into sun_path writes no
  // terminating null; the zeroed address provides it, as long as the path is shorter than the
  // array.
  FakeRelayServer(std::string path, Bytes reply, bool until_input_end)
      : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, path_.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this, reply = std::move(reply), until_input_end] {
      pollfd ready{fd_, POLLIN, 0};
      // Bounded, so that a relay that never connects, as in a failing test, delays the joins in
      // frames() and the destructor by ten seconds instead of for good.
      if (::poll(&ready, 1, 10'000) <= 0) return;
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      FrameDecoder decoder(1u << 30);
      Bytes chunk;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      bool want = true;
      while (want && std::chrono::steady_clock::now() < deadline) {
        chunk.clear();
        const bool open = read_some(peer, chunk, 50ms);
        decoder.feed(chunk);
        // Takes each frame the chunk completed, also after `want` has turned false. With
        // until_input_end off, more frames than the hello may thus be recorded, depending on how
        // the relay's writes arrive, and such tests look at the first frame at most.
        for (auto next = decoder.next(); std::holds_alternative<Frame>(next);
             next = decoder.next()) {
          frames_.push_back(std::get<Frame>(std::move(next)));
          const auto type = frames_.back().type;
          if (!until_input_end || type == 2) want = false;
        }
        // A relay that ended its side early still gets the reply; waiting on for a frame of type 2
        // would use up the deadline.
        if (!open) break;
      }
      std::size_t done = 0;
      while (done < reply.size()) {
        // A send may take a part of the reply, so the loop goes on from `done`. MSG_NOSIGNAL turns
        // a relay that has already left into an error here; a SIGPIPE would end the whole test
        // program.
        const ssize_t n = ::send(peer, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(peer, SHUT_WR);
      // Until the relay lets go, so that it reads every byte sent.
      Bytes rest;
      // Shares the deadline taken at the accept, so this loop ends about ten seconds after it even
      // if the relay never closes. What still arrives is read and dropped.
      while (read_some(peer, rest, 100ms) && std::chrono::steady_clock::now() < deadline) {
      }
      ::close(peer);
    });
  }
  ~FakeRelayServer() {
    // The thread polls and accepts on fd_, so it must be through before the descriptor is closed.
    // The socket's file stays behind: a test that makes several servers on one path removes it
    // first, or the next bind would fail.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  // Joins first, which is why frames_ needs no lock. The call blocks until the connection is over,
  // so tests make it after run_relay has returned. The reference is good while the server lives.
  const std::vector<Frame>& frames() {
    if (thread_.joinable()) thread_.join();
    return frames_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
  std::vector<Frame> frames_;
};

struct Ended {
  // Stays -1 for a relay that did not exit by itself, such as one ended by a signal; no real exit
  // status, 0 to 255, equals it.
  int status = -1;
  Bytes out;
  Bytes err;
};

// The tests fill the first three fields by position, as in {args, env, input}, so their order
// matters; the switches after them are set by name.
struct Launch {
  std::vector<std::string> args;
  // The relay's whole environment: execve passes just these entries, and nothing of the test's own
  // comes through.
  std::vector<std::string> env;
  Bytes input;
  bool close_standard_fds = false;  // the relay starts with 0, 1 and 2 closed
  bool unreadable_input = false;    // reading its standard input fails (a folder)
  bool close_output_early = false;  // the test stops reading standard output
  bool nonblocking_output = false;
  std::chrono::milliseconds read_pause{0};
};

// Runs the relay to its end with its three standard streams on pipes. Input is fed from a thread
// while output and errors are read here in turn, because with one thread a full output pipe and a
// full input pipe could leave both sides waiting for each other.
Ended run_relay(const Launch& launch) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the relay, except the copies dup2 makes, which do not
  // inherit the flag. Otherwise the relay would hold the write end of its own input and never see
  // that input end.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // The flag belongs to the open pipe end and not to one descriptor number, so the child's copy on
  // 1 has it too.
  if (launch.nonblocking_output) ::fcntl(out[1], F_SETFL, O_NONBLOCK);
  std::vector<std::string> argv_text = {TSY_RELAY_PROGRAM};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv, envp;
  // The pointers lead into argv_text, which must not change from here on. Both arrays are ready
  // before the fork because the test may have a server thread running, and the child of a threaded
  // process should make little more than plain system calls before its exec.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (launch.close_standard_fds) {
      ::close(0);
      ::close(1);
      ::close(2);
    } else {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
    }
    // Opening a folder works but reading it fails, which gives an input that errors at the first
    // read. It replaces the pipe put on 0 above.
    if (launch.unreadable_input) {
      const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
      ::dup2(folder, 0);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread feeder([fd = in[1], input = launch.input] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  Ended ended;
  // With the sole read end gone, the relay's writes to its output fail.
  if (launch.close_output_early) ::close(out[0]);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  bool out_open = !launch.close_output_early, err_open = true;
  while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
    if (launch.read_pause.count() > 0) std::this_thread::sleep_for(launch.read_pause);
    // Short waits in turn, so that neither pipe stays full for long while the other is quiet. The
    // end of both streams ends the loop; normally that is the relay's exit.
    if (out_open) out_open = read_some(out[0], ended.out, 10ms);
    if (err_open) err_open = read_some(err[0], ended.err, 10ms);
  }
  // Output still open means the time ran out with the relay likely still going. It is killed so
  // that the waitpid below returns, and the status becomes -1.
  if (out_open) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  feeder.join();
  // Closed once only: by now another thread could have been given the same number, and a second
  // close would take its descriptor away.
  if (!launch.close_output_early) ::close(out[0]);
  ::close(err[0]);
  return ended;
}

class RelayProgram : public ::testing::Test {
 protected:
  std::string socket() const { return (dir_.path() / "r.sock").string(); }
  // The token carries a run number after the dot, and the hello repeats it as it stands: "tk.5", a
  // line feed, then the command.
  std::vector<std::string> env() const {
    return {"TSY_RELAY_SOCKET=" + socket(), "TSY_RELAY_TOKEN=tk.5"};
  }
  static Bytes status_frame(std::uint32_t status) {
    return encode_frame(FrameType::Exit, exit_payload(status));
  }
  testing::TempDir dir_;
};

TEST_F(RelayProgram, SendsTheWordsAfterTheHostAsItsCommand) {
  // What the cases fix: words starting with a dash before the host are skipped, "--" and "-" among
  // them, and "-l" and "-p" take the next word along while "-x" and "-luser" do not. The first
  // other word is the host, even an empty one. The rest is joined by single spaces with no
  // quoting, so a later "-e.Lsf" or "$(x)" comes through unchanged.
  struct Case {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{"-l", "user", "host", "rsync", "--server", "-e.Lsf", ".", "dir"},
       "rsync --server -e.Lsf . dir"},
      {{"-p", "2222", "-x", "host", "a", "b"}, "a b"},
      {{"-luser", "host", "a"}, "a"},
      {{"--", "-", "host", "a"}, "a"},
      {{"", "a", "b"}, "a b"},
      {{"server", "rsync --server", "it's $(x)"}, "rsync --server it's $(x)"},
  };
  for (const auto& c : cases) {
    ::unlink(socket().c_str());
    FakeRelayServer server(socket(), status_frame(0), false);
    const Ended ended = run_relay({c.args, env(), ""});
    EXPECT_EQ(ended.status, 0) << c.command;
    ASSERT_FALSE(server.frames().empty()) << c.command;
    // Just the first frame is compared, since the end of the empty input may or may not have
    // arrived before the server stopped reading.
    EXPECT_EQ(server.frames().front(), (Frame{0, "tk.5\n" + c.command}));
  }
}

TEST_F(RelayProgram, RefusesToRunWhenRsyncDidNotStartIt) {
  // Two kinds of refusal: a command line or environment rsync would not have given, and a proper
  // one whose socket cannot be reached. Nothing listens in this test, so the last two cases get as
  // far as the second message.
  const std::string not_rsync = "tsy-relay: run by rsync, from Tessaly\n";
  const std::string no_answer = "tsy-relay: Tessaly does not answer\n";
  // 1 + 103 = 104 bytes, one more than the relay tries.
  const std::string long_path = "/" + std::string(103, 'a');
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"-l"}, env(), not_rsync},
      {{"host"}, env(), not_rsync},
      {{}, env(), not_rsync},
      {{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + socket()}, not_rsync},
      {{"host", "cmd"}, {"TSY_RELAY_TOKEN=tk"}, not_rsync},
      {{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + socket(), "TSY_RELAY_TOKEN=\xff"}, not_rsync},
      {{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + socket(), "TSY_RELAY_TOKEN=tk"}, no_answer},
      {{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + long_path, "TSY_RELAY_TOKEN=tk"}, no_answer},
  };
  for (const auto& c : cases) {
    const Ended ended = run_relay({c.args, c.env, ""});
    EXPECT_EQ(ended.status, FAILED) << c.message;
    EXPECT_EQ(ended.err, c.message);
    EXPECT_EQ(ended.out, "");
  }
}

TEST_F(RelayProgram, TriesASocketPathOfAtMost103Bytes) {
  const std::string folder = dir_.path().string() + "/";
  // path_of subtracts the folder's length from an unsigned number, so a folder longer than the
  // wanted path would wrap around to a huge count. With a folder of 20 bytes, path_of(103) adds 83
  // letters.
  ASSERT_LT(folder.size(), 100u);
  auto path_of = [&](std::size_t length) { return folder + std::string(length - folder.size(), 's'); };
  const std::string tried = path_of(103);
  {
    FakeRelayServer server(tried, status_frame(0), false);
    const Ended ended = run_relay({{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + tried, "TSY_RELAY_TOKEN=tk"}, ""});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.err, "");
  }
  // A socket listens there too, but the path is one byte too long.
  const std::string refused = path_of(104);
  // Never accepts, yet a connect would succeed through the backlog, and 104 bytes still fit in
  // Linux's sun_path. The refusal can therefore come from nothing but the relay's own check of the
  // length.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  refused.copy(address.sun_path, refused.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const Ended ended =
      run_relay({{"host", "cmd"}, {"TSY_RELAY_SOCKET=" + refused, "TSY_RELAY_TOKEN=tk"}, ""});
  ::close(listener);
  EXPECT_EQ(ended.status, FAILED);
  EXPECT_EQ(ended.err, "tsy-relay: Tessaly does not answer\n");
}

TEST_F(RelayProgram, CarriesInputInPiecesThenItsEnd) {
  Bytes input(150'000, '\0');
  // Multiples of 7 modulo 256 run through all 256 byte values, so zero bytes, line feeds and high
  // bytes are carried as well.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
  // The reply waits for the end of input. Sent right after the hello, the status could end the
  // relay before all 150,000 bytes were through.
  FakeRelayServer server(socket(), status_frame(3), true);
  const Ended ended = run_relay({{"host", "cmd"}, env(), input});
  EXPECT_EQ(ended.status, 3);
  const auto& frames = server.frames();
  ASSERT_GE(frames.size(), 4u);
  Bytes carried;
  // Frame 0 is the hello and the last one the end; whatever lies between must be input. At 65,536
  // bytes at most, 150,000 bytes need three frames or more.
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    EXPECT_EQ(frames[i].type, 1);
    EXPECT_LE(frames[i].payload.size(), 65'536u);
    carried += frames[i].payload;
  }
  EXPECT_EQ(carried, input);
  EXPECT_EQ(frames.back(), (Frame{2, ""}));
}

// An empty input must not show up as an input frame without bytes: the end follows the hello
// directly.
TEST_F(RelayProgram, EmptyInputGivesOnlyItsEnd) {
  FakeRelayServer server(socket(), status_frame(0), true);
  EXPECT_EQ(run_relay({{"host", "cmd"}, env(), ""}).status, 0);
  EXPECT_EQ(server.frames(), (std::vector<Frame>{{0, "tk.5\ncmd"}, {2, ""}}));
}

TEST_F(RelayProgram, AnInputThatCannotBeReadEndsLikeAnEmptyOne) {
  FakeRelayServer server(socket(), status_frame(0), true);
  Launch launch{{"host", "cmd"}, env(), ""};
  launch.unreadable_input = true;
  EXPECT_EQ(run_relay(launch).status, 0);
  EXPECT_EQ(server.frames(), (std::vector<Frame>{{0, "tk.5\ncmd"}, {2, ""}}));
}

TEST_F(RelayProgram, WritesOutputAndEndsWithTheStatus) {
  // More than a Linux pipe holds by default (65,536 bytes), so the relay has to cope with an
  // output that takes the data bit by bit.
  const Bytes big(200'000, 'o');
  // Status 255 passes and 256 is turned into 255. Frames the relay has no use for are skipped
  // whole, the 70,000-byte one included, and so are statuses of 3 and 5 bytes: the "ok" after them
  // is still written and the proper status 7 counts. A connection that ends before a status gives
  // 255, but output received until then is kept.
  struct Case {
    Bytes reply;
    int status;
    Bytes out, err;
  } cases[] = {
      {encode_frame(FrameType::Output, big) + encode_frame(FrameType::Error, "warn\n") +
           encode_frame(FrameType::Output, "") + status_frame(0),
       0, big, "warn\n"},
      {status_frame(1), 1, "", ""},
      {status_frame(255), FAILED, "", ""},
      {status_frame(256), FAILED, "", ""},
      // Frames the relay does not take, and a status of the wrong length.
      {encode_frame(FrameType::Hello, "x") + encode_frame(FrameType::Input, "y") +
           encode_frame(static_cast<FrameType>(9), Bytes(70'000, 'z')) +
           encode_frame(FrameType::Exit, Bytes(3, '\0')) +
           encode_frame(FrameType::Exit, Bytes(5, '\0')) + encode_frame(FrameType::Output, "ok") +
           status_frame(7),
       7, "ok", ""},
      // The application closing before any status.
      {encode_frame(FrameType::Output, "half"), FAILED, "half", ""},
      // A frame announcing more than comes: no buffer of that size, a failure.
      {Bytes("\x03\xff\xff\xff\xff", 5) + "abc", FAILED, "", ""},
  };
  for (const auto& c : cases) {
    ::unlink(socket().c_str());
    FakeRelayServer server(socket(), c.reply, false);
    const Ended ended = run_relay({{"host", "cmd"}, env(), ""});
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.out.size(), c.out.size());
    EXPECT_EQ(ended.out, c.out);
    EXPECT_EQ(ended.err, c.err);
  }
}

// The application reports success, but 300,000 bytes do not fit in the pipe, so a write must fail,
// and that failure decides the status instead of the 0.
TEST_F(RelayProgram, FailsWhenItsOutputIsClosed) {
  FakeRelayServer server(socket(),
                         encode_frame(FrameType::Output, Bytes(300'000, 'o')) + status_frame(0),
                         false);
  Launch launch{{"host", "cmd"}, env(), ""};
  launch.close_output_early = true;
  EXPECT_EQ(run_relay(launch).status, FAILED);
}

TEST_F(RelayProgram, WaitsOnAFullNonBlockingOutput) {
  const Bytes big(1'000'000, 'n');
  FakeRelayServer server(socket(), encode_frame(FrameType::Output, big) + status_frame(0), false);
  Launch launch{{"host", "cmd"}, env(), ""};
  launch.nonblocking_output = true;
  // A pause before each read of at most 65,536 bytes means at least 16 reads for the million
  // bytes. The pipe fills in between and writes are turned away for the moment, which the relay
  // must wait out and not take for a failure.
  launch.read_pause = 2ms;
  const Ended ended = run_relay(launch);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out.size(), big.size());
}

// New descriptors get the lowest free number, so with 0, 1 and 2 closed the relay's own socket
// could land on one of them and be mistaken for a standard stream.
TEST_F(RelayProgram, StartsWithClosedStandardDescriptors) {
  FakeRelayServer server(socket(), status_frame(4), true);
  Launch launch{{"host", "cmd"}, env(), ""};
  launch.close_standard_fds = true;
  const Ended ended = run_relay(launch);
  EXPECT_EQ(ended.status, 4);
  // Standard input read as empty: the hello, then at once the end of input.
  EXPECT_EQ(server.frames(), (std::vector<Frame>{{0, "tk.5\ncmd"}, {2, ""}}));
}

// A relay whose rsync is gone has nobody to write for: it ends with it,
// though the application keeps its connection open and says nothing.
TEST_F(RelayProgram, EndsWhenTheRsyncThatStartedItIsGone) {
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket().copy(address.sun_path, socket().size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  int told[2], input[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  // The test keeps the write end open until the end, so the relay's input never finishes and
  // cannot be the reason it leaves.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  std::string program = TSY_RELAY_PROGRAM, host = "host", word = "true";
  char* argv[] = {program.data(), host.data(), word.data(), nullptr};
  std::vector<std::string> env_text = env();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The stand-in for rsync: it starts the relay, says its number and waits.
  const pid_t rsync = ::fork();
  // The relay is a grandchild here, which the test cannot wait for. Its number comes through
  // `told`, written by its parent, and its end is looked up in /proc.
  if (rsync == 0) {
    const pid_t relay = ::fork();
    if (relay == 0) {
      ::dup2(input[0], 0);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    (void)!::write(told[1], &relay, sizeof relay);
    ::pause();
    ::_exit(0);
  }
  ::close(told[1]);
  pid_t relay = -1;
  ASSERT_EQ(::read(told[0], &relay, sizeof relay), static_cast<ssize_t>(sizeof relay));
  ::close(told[0]);
  // The application takes the connection and reads the hello, and nothing
  // more comes from it.
  pollfd ready{listening, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10'000), 1);
  const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  Bytes hello;
  // Having the hello shows that the relay is up and connected before its parent is killed; an
  // earlier kill would test the start instead.
  EXPECT_TRUE(read_some(peer, hello, 5s));
  EXPECT_FALSE(hello.empty());

  ::kill(rsync, SIGKILL);
  int status = 0;
  ::waitpid(rsync, &status, 0);
  // Adopted by whoever reaps orphans here, the relay is gone or a zombie.
  const auto running = [relay] {
    std::ifstream stat("/proc/" + std::to_string(relay) + "/stat");
    std::string pid, name, state;
    if (!(stat >> pid >> name >> state)) return false;
    return state != "Z" && state != "X";
  };
  const bool ended = testing::eventually([&] { return !running(); }, 10s);
  EXPECT_TRUE(ended);
  // A relay that failed the test is not left running behind it.
  if (!ended) ::kill(relay, SIGKILL);
  ::close(peer);
  ::close(listening);
  ::close(input[0]);
  ::close(input[1]);
}

}  // namespace
}  // namespace tessaly::rsync
