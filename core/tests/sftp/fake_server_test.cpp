// Concurrency tests: CI runs this file also under ThreadSanitizer.
// What OpenSSH's server never does, played by a scripted fake over an
// in-memory stream: odd versions and noise, odd limits, out-of-order,
// late, broken and unusual replies, a cut with requests waiting, and
// servers slow enough to show that requests are pipelined.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "runtime/runtime.h"
#include "sftp/sftp.h"
#include "sftp/wire.h"
#include "support/sftp_streams.h"
#include "support/wait.h"

namespace tessaly::sftp {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::FakeSftpServer;
using testing::SeenRequest;
namespace replies = testing::replies;
using Answer = FakeSftpServer::Answer;
using Greeting = FakeSftpServer::Greeting;

// Lays out a number by hand as the protocol carries it, most significant byte first, for bodies
// and broken packets that the helpers in `replies` would not build: be32(5) is 00 00 00 05.
Bytes be32(std::uint32_t v) {
  Bytes b;
  wire::put_u32(b, v);
  return b;
}
Bytes be64(std::uint64_t v) {
  Bytes b;
  wire::put_u64(b, v);
  return b;
}

// The usual start: one piece holding a version 3 VERSION, after which the stream stays open. With
// no extensions named the client has nothing to ask for while opening, so the fake's request list
// starts empty.
Greeting plain(std::vector<std::pair<Bytes, Bytes>> extensions = {}) {
  return {{replies::version(3, extensions)}};
}

// Puts one request with a path on its way and returns once it is sent, not once it is answered.
// The caller holds the InFlight and passes it to await_reply later, which is how the tests get
// several requests out at once. A failure here is a failure to send.
asio::awaitable<Result<InFlight>> send_path(SftpClient& c, std::uint8_t type, Bytes path) {
  Request r = c.start_request(type);
  wire::put_string(r.packet, path);
  co_return co_await c.request(std::move(r));
}

class FakeServerTest : public ::testing::Test {
 protected:
  using Script = FakeSftpServer::Script;
  using Body = std::function<asio::awaitable<Result<void>>(SftpClient&)>;

  // What the client's end of the stream becomes before the client takes it.
  using Wrap = std::function<std::shared_ptr<Stream>(std::shared_ptr<Stream>)>;

  // Builds both ends inside the runtime, because the streams and the fake need its executor, and
  // blocks until the open has succeeded or failed. The one `timeout` is both the reply time-out
  // and the distance to the deadline for opening.
  Result<std::shared_ptr<SftpClient>> connect(Greeting greeting, Script script = {},
                                              std::chrono::milliseconds timeout = 2s,
                                              Wrap wrap = {}, std::shared_ptr<Alarm> alarm = {}) {
    auto body = [this, greeting, script, timeout, wrap,
                 alarm]() -> asio::awaitable<Result<std::shared_ptr<SftpClient>>> {
      auto ex = co_await asio::this_coro::executor;
      auto [client_end, server_end] = testing::memory_stream_pair(ex);
      // Each connect replaces the fake, so a loop over cases reads just its own case's requests.
      // It is kept even when the open then fails, and a test can still see what was asked.
      fake_ = FakeSftpServer::serve(ex, server_end, greeting, script);
      // Wrapped before the client first touches its end: a wrapper sees the opening's traffic too,
      // and has to let it pass.
      if (wrap) client_end = wrap(client_end);
      co_return co_await open_over(client_end, timeout, Clock::now() + timeout, alarm);
    };
    return *testing::run_call<std::shared_ptr<SftpClient>>(rt_, std::move(body));
  }

  // A body started on the runtime while the test drives it; its outcome is
  // waited for with a bound.
  std::future<api::Outcome<void>> start(SftpClient& client, Body body) {
    // Shared, so that the promise lives until the outcome is delivered, however long after this
    // method has returned.
    auto promise = std::make_shared<std::promise<api::Outcome<void>>>();
    auto future = promise->get_future();
    // The body is copied in but the client is held by reference. The caller keeps the client, and
    // whatever the body itself captures by reference, alive until finish() has returned.
    auto run = [&client, body]() -> asio::awaitable<Result<void>> {
      co_return co_await body(client);
    };
    api::call<void>(rt_, std::move(run),
                    [promise](api::Outcome<void> outcome) { promise->set_value(std::move(outcome)); });
    return future;
  }
  // Folds three endings into one Result: no outcome within CALL_LIMIT, an error of the call
  // itself, and the body's own result. A hang so becomes a readable failure instead of a stuck
  // run.
  static Result<void> finish(std::future<api::Outcome<void>>& running) {
    if (running.wait_for(testing::CALL_LIMIT) != std::future_status::ready)
      return fail(Problem::lost("the body hangs"));
    auto outcome = running.get();
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return *outcome;
  }

  // Blocks until the body is over. That is why bodies given here may capture the test's locals by
  // reference, and why the test may read them straight afterwards without a lock. For a body that
  // must run while the test acts, use start().
  Result<void> on(SftpClient& client, Body body) {
    auto run = [&client, body]() -> asio::awaitable<Result<void>> {
      co_return co_await body(client);
    };
    return *testing::run_call<void>(rt_, std::move(run));
  }

  // How many requests of the type the fake has seen; a request sent without
  // awaiting its reply may still be on its way: wait a little for `at_least`.
  std::size_t seen(std::uint8_t type, std::size_t at_least = 0) const {
    std::size_t n = 0;
    for (int i = 0; i < 400; ++i) {
      n = 0;
      for (const auto& r : fake_->requests()) n += r.type == type;
      if (n >= at_least) break;
      std::this_thread::sleep_for(5ms);
    }
    return n;
  }

  // Keeps the order of arrival, so a test can check what was sent before what and not just how
  // often.
  std::vector<std::uint8_t> types_seen() const {
    std::vector<std::uint8_t> types;
    for (const auto& r : fake_->requests()) types.push_back(r.type);
    return types;
  }

  api::Runtime rt_;
  // The fake of the latest connect(); null until the first one.
  std::shared_ptr<FakeSftpServer> fake_;
};

// Opening

TEST_F(FakeServerTest, FindsTheVersionPastNoiseOrSaysWhyNot) {
  const Bytes v3 = replies::version(3);
  // Six bytes of noise, then a VERSION of nine: four of length, one of type, four of version
  // number.
  const Bytes noisy = "hello\n" + v3;
  struct Case {
    const char* what;
    Greeting greeting;
    std::optional<Bytes> noise;  // the open succeeds with this noise
    // Set just where `noise` is not, and read without a check on that branch. An empty `noise` is
    // different from none: it means a successful open that found nothing before the VERSION.
    std::optional<Problem> problem;
  };
  // The pieces fall on awkward places of the 15 bytes: "hel"; then "lo\n" with three bytes of the
  // length; then the length's last byte and the type; then the version number. The noise limit is
  // tried on both sides, 65,536 bytes being accepted and one more refused. The cut extension
  // announces a name of 9 bytes in a packet that ends there: its length 9 covers type, version and
  // that count. The VERSION cut at 12 of 19 bytes is followed by the end of the stream, so it
  // counts as no SFTP, not as a malformed packet.
  const Case cases[] = {
      {"a greeting first", {{noisy}}, "hello\n", std::nullopt},
      {"in pieces", {{noisy.substr(0, 3), noisy.substr(3, 6), noisy.substr(9, 2), noisy.substr(11)}},
       "hello\n", std::nullopt},
      {"version 6 offered", {{replies::version(6)}}, "", std::nullopt},
      {"65,536 bytes of noise", {{Bytes(65'536, 'x'), v3}}, Bytes(65'536, 'x'), std::nullopt},
      {"65,537 bytes of noise", {{Bytes(65'537, 'x'), v3}}, std::nullopt,
       Problem::lost("no VERSION")},
      {"version 2", {{replies::version(2)}}, std::nullopt, Problem::lost("SFTP version 2")},
      {"a cut extension", {{be32(9) + "\x02"s + be32(3) + be32(9)}}, std::nullopt,
       Problem::lost("packet too short")},
      {"the end before a VERSION", {{"hello\n"}, true}, std::nullopt, Problem::NoSftp{}},
      {"a VERSION cut short", {{replies::version(3, {{"a", "b"}}).substr(0, 12)}, true}, std::nullopt, Problem::NoSftp{}},
      {"silence", {}, std::nullopt, Problem::TimedOut{}},
  };
  for (const auto& c : cases) {
    // Short because the silent case has to run it out in full; the other cases must open within it
    // as well.
    auto client = connect(c.greeting, {}, 300ms);
    if (c.noise) {
      ASSERT_TRUE(client) << c.what << ": " << client.error().fmt();
      EXPECT_EQ((*client)->login_noise(), *c.noise) << c.what;
    } else {
      ASSERT_FALSE(client) << c.what;
      EXPECT_EQ(client.error(), *c.problem) << c.what << ": " << client.error().fmt();
    }
  }
}

TEST_F(FakeServerTest, AFalseVersionInNoiseIsTakenAndWhatFollowsEndsTheChannel) {
  // Nine bytes of noise pass for a VERSION; the real one is then read as a
  // reply of a type no reply has.
  const Bytes greeting = "ab" + be32(5) + "\x02"s + be32(3) +
                         replies::version(3, {{"limits@openssh.com", "1"}});
  auto client = connect({{greeting}});
  ASSERT_TRUE(client) << client.error().fmt();
  EXPECT_EQ((*client)->login_noise(), "ab");
  EXPECT_TRUE((*client)->extensions().empty());
  // Hands the error of the stat out as the body's own result, so the test can compare it. An
  // answer would be the surprise here and gets a problem of its own.
  auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto attrs = co_await c.stat("/x");
    if (attrs) co_return fail(Problem::lost("a reply came"));
    co_return fail(attrs.error());
  });
  EXPECT_EQ(done.error(), Problem::lost("unknown reply"));
}

TEST_F(FakeServerTest, LimitsOnlyEverLowerTheLengths) {
  // First of the numbers in a limits reply; the read length, the write length and the number of
  // handles follow, eight bytes each. The expectations below depend on the second and third.
  const Bytes packet = be64(262'144);
  struct Case {
    const char* what;
    Bytes reply_data;  // EXTENDED_REPLY data; empty means a STATUS
    // What the client should use afterwards. Not looked at where `problem` is set, since no client
    // comes out of that open.
    std::uint32_t read, write;
    std::optional<Problem> problem;
  };
  // The client starts from 32,768 for both lengths. A limit of 0 means none given and leaves it,
  // 1,000,000 and 2 to the 40th are higher and leave it too, while 4,096 and 16,384 bring it down.
  // The fourth number may be absent, as the row beyond 32 bits shows, but a reply ending before
  // the write length fails the open.
  const Case cases[] = {
      {"zero and a million", packet + be64(0) + be64(1'000'000) + be64(0), 32'768, 32'768, {}},
      {"lower ones", packet + be64(4'096) + be64(16'384) + be64(0), 4'096, 16'384, {}},
      {"beyond 32 bits", packet + be64(1ull << 40) + be64(1ull << 40), 32'768, 32'768, {}},
      {"a STATUS", "", 32'768, 32'768, {}},
      {"too short", packet + be64(4'096), 0, 0, Problem::lost("packet too short")},
  };
  for (const auto& c : cases) {
    Script script = [&c](const SeenRequest& r) -> Answer {
      if (c.reply_data.empty()) return {replies::status(r.id, fx::OP_UNSUPPORTED)};
      return {replies::extended(r.id, c.reply_data)};
    };
    auto client = connect(plain({{"limits@openssh.com", "1"}}), script);
    // Checked ahead of the outcome, so it holds for the failing case as well: an offered extension
    // is asked about exactly once, while opening.
    std::vector<Bytes> asked;
    for (const auto& r : fake_->requests()) asked.push_back(first_string(r));
    EXPECT_EQ(asked, std::vector<Bytes>{"limits@openssh.com"}) << c.what;
    if (c.problem) {
      ASSERT_FALSE(client) << c.what;
      EXPECT_EQ(client.error(), *c.problem) << c.what;
      continue;
    }
    ASSERT_TRUE(client) << c.what << ": " << client.error().fmt();
    EXPECT_EQ((*client)->max_read_length(), c.read) << c.what;
    EXPECT_EQ((*client)->max_write_length(), c.write) << c.what;
  }
  // Without the offer the question must not be sent; a server that never heard of it gets no
  // request at all while opening.
  auto without = connect(plain());
  ASSERT_TRUE(without);
  EXPECT_TRUE(fake_->requests().empty());
}

// Dispatch

TEST_F(FakeServerTest, RepliesOutOfOrderReachTheirRequests) {
  // Ids in order of arrival. Touched just by the script, and therefore needs no lock against the
  // test.
  std::vector<std::uint32_t> held;
  Script script = [&held](const SeenRequest& r) -> Answer {
    held.push_back(r.id);
    // An empty answer sends nothing and leaves the request waiting.
    if (held.size() < 3) return {};
    Answer answer;
    // Newest first, and in a single send, so the client also has to split three replies that
    // arrive together. The size carries the id, times ten: request 7 must get 70, and any mix-up
    // shows.
    for (auto id = held.rbegin(); id != held.rend(); ++id) {
      Attrs a;
      a.size = *id * 10;
      answer.send += replies::attrs(*id, a);
    }
    return answer;
  };
  auto client = connect(plain(), script);
  ASSERT_TRUE(client);
  // The maximum stands for "no reply measured yet". The opening exchange has not changed it.
  EXPECT_EQ((*client)->fastest_reply(), std::chrono::microseconds::max());
  auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
    // Sent one after the other without awaiting: the fake is silent until the third has come, so
    // awaiting the first any earlier would run into the time-out.
    std::vector<InFlight> sent;
    for (const char* path : {"/a", "/b", "/c"}) {
      auto one = co_await send_path(c, fxp::STAT, path);
      if (!one) co_return fail(one.error());
      sent.push_back(std::move(*one));
    }
    for (auto& one : sent) {
      // Read before the move below gives `one` away.
      const auto id = one.id;
      auto reply = co_await c.await_reply(std::move(one));
      if (!reply) co_return fail(reply.error());
      auto attrs = expect_attrs(std::move(*reply), "");
      if (!attrs || attrs->size != id * 10) co_return fail(Problem::lost("a reply went astray"));
    }
    co_return Result<void>{};
  });
  EXPECT_TRUE(done) << done.error().fmt();
  // The bound is loose on purpose of scheduling delays; it tells a measured time from the initial
  // maximum and nothing finer.
  EXPECT_LT((*client)->fastest_reply(), 10s);
}

TEST_F(FakeServerTest, TheEndOfTheChannelFailsEveryWaitingAndLaterRequest) {
  int seen = 0;
  // No bytes in any answer; the flag ends the stream on the fifth request, when five are waiting
  // and none has had a reply.
  Script script = [&seen](const SeenRequest&) -> Answer { return {"", ++seen == 5}; };
  auto client = connect(plain(), script);
  ASSERT_TRUE(client);
  const Problem closed = Problem::lost("the SFTP channel closed");
  auto done = on(**client, [&closed](SftpClient& c) -> asio::awaitable<Result<void>> {
    std::vector<InFlight> sent;
    for (int i = 0; i < 5; ++i) {
      auto one = co_await send_path(c, fxp::STAT, "/a");
      if (!one) co_return fail(one.error());
      sent.push_back(std::move(*one));
    }
    for (auto& one : sent) {
      // The fifth request triggered the end, but the four before it must fail with the same
      // reason, and not by running into the two-second time-out.
      auto reply = co_await c.await_reply(std::move(one));
      if (reply || reply.error() != closed) co_return fail(Problem::lost("waited on"));
    }
    // Refused when sending, not when waiting: once the end is known, a new request must not be
    // left to wait for a reply that cannot come.
    auto sixth = co_await send_path(c, fxp::STAT, "/a");
    if (sixth || sixth.error() != closed) co_return fail(Problem::lost("a sixth went out"));
    co_return Result<void>{};
  });
  EXPECT_TRUE(done) << done.error().fmt();
  EXPECT_EQ((*client)->end_reason(), "the SFTP channel closed");
}

TEST_F(FakeServerTest, ATimeOutFailsOneRequestAndItsLateReplyIsDropped) {
  std::optional<std::uint32_t> first;
  // The first request gets nothing until the second arrives. Then both replies come in one send,
  // the stale one in front, so a client that gave the next reply to whoever is waiting would
  // return "late" instead of "second".
  Script script = [&first](const SeenRequest& r) -> Answer {
    if (!first) {
      first = r.id;
      return {};
    }
    return {replies::status(*first, 0, "late") + replies::status(r.id, 0, "second")};
  };
  auto client = connect(plain(), script, 200ms);
  ASSERT_TRUE(client);
  auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
    Bytes name = "x@example.com", data;
    auto one = co_await c.extended(name, data);
    // A time-out belongs to the one request: the channel has to stay usable for the next line.
    if (one || one.error() != Problem::TimedOut{}) co_return fail(Problem::lost("not timed out"));
    auto two = co_await c.extended(name, data);
    if (!two) co_return fail(two.error());
    const auto* status = std::get_if<reply::Status>(&*two);
    if (!status || status->message != "second") co_return fail(lost(*two));
    co_return Result<void>{};
  });
  EXPECT_TRUE(done) << done.error().fmt();
}

TEST_F(FakeServerTest, ABrokenReplyEndsTheChannelWithItsReason) {
  struct Case {
    const char* what;
    // Given the id of the request, for replies that are well addressed and broken elsewhere; the
    // others ignore it.
    std::function<Bytes(std::uint32_t)> reply;
    const char* reason;
  };
  // The length is judged by itself: for 4,194,305, one over 4 MiB, no body follows, and the client
  // must give up without waiting for one. A length of 3 covers the type and two of the four id
  // bytes. The status of type and id lacks its code. The `s` suffix matters where a literal holds
  // zero bytes, which would end a plain C string.
  const Case cases[] = {
      {"length 0", [](std::uint32_t) { return be32(0) + "\x65"s; }, "packet length out of bounds"},
      {"length beyond 4 MiB", [](std::uint32_t) { return be32(4'194'305); },
       "packet length out of bounds"},
      {"a status of type and id only",
       [](std::uint32_t id) { return replies::packet(fxp::STATUS, id, ""); }, "packet too short"},
      {"shorter than an id", [](std::uint32_t) { return be32(3) + "\x65\x00\x00"s; },
       "packet too short"},
      {"an unknown type", [](std::uint32_t id) { return replies::packet(99, id, ""); },
       "unknown reply"},
  };
  for (const auto& c : cases) {
    Script script = [&c](const SeenRequest& r) -> Answer { return {c.reply(r.id)}; };
    auto client = connect(plain(), script);
    ASSERT_TRUE(client) << c.what;
    const Problem expected = Problem::lost(c.reason);
    auto done = on(**client, [&expected](SftpClient& c) -> asio::awaitable<Result<void>> {
      auto first = co_await c.stat("/a");
      if (first || first.error() != expected) co_return fail(Problem::lost("first"));
      // The fake would answer this one too, but the reason of the first failure must be kept and
      // returned, because after a broken packet the place where the next one starts cannot be
      // trusted.
      auto later = co_await c.stat("/a");
      if (later || later.error() != expected) co_return fail(Problem::lost("later"));
      co_return Result<void>{};
    });
    EXPECT_TRUE(done) << c.what << ": " << done.error().fmt();
  }
}

TEST_F(FakeServerTest, AReplyForAnUnknownIdIsDropped) {
  // The stray status goes first. Were it handed to the waiting STAT, the call would fail, since a
  // STATUS of OK is no answer to a STAT.
  Script script = [](const SeenRequest& r) -> Answer {
    Attrs a;
    a.size = 5;
    return {replies::status(r.id + 1000, 0) + replies::attrs(r.id, a)};
  };
  auto client = connect(plain(), script);
  ASSERT_TRUE(client);
  auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
    // Twice, to show that the channel goes on after dropping a reply.
    for (int i = 0; i < 2; ++i) {
      auto attrs = co_await c.stat("/a");
      if (!attrs) co_return fail(attrs.error());
    }
    co_return Result<void>{};
  });
  EXPECT_TRUE(done) << done.error().fmt();
}

// Replies OpenSSH does not give, and what the requests make of them.

TEST_F(FakeServerTest, RequestsReadUnusualRepliesByTheirRules) {
  using Op = std::function<asio::awaitable<Result<Bytes>>(SftpClient&)>;
  auto name_of = [](const char* n) { return NameEntry{n, "", Attrs{}}; };
  struct Case {
    const char* what;
    std::function<Bytes(const SeenRequest&)> reply;
    Op op;
    Result<Bytes> expected;
  };
  // Each operation is brought to the same shape, its value or a fixed word on success and its
  // error unchanged, so one table can hold them side by side.
  const Op stat = [](SftpClient& c) -> asio::awaitable<Result<Bytes>> {
    auto a = co_await c.stat("/a/b");
    if (!a) co_return fail(a.error());
    co_return Bytes("attributes");
  };
  const Op realpath = [](SftpClient& c) -> asio::awaitable<Result<Bytes>> {
    co_return co_await c.realpath(".");
  };
  const Op mkdir = [](SftpClient& c) -> asio::awaitable<Result<Bytes>> {
    auto made = co_await c.mkdir("/p/q");
    if (!made) co_return fail(made.error());
    co_return Bytes("made");
  };
  const Op rename = [](SftpClient& c) -> asio::awaitable<Result<Bytes>> {
    auto renamed = co_await c.rename("/a", "/b");
    if (!renamed) co_return fail(renamed.error());
    co_return Bytes("renamed");
  };
  // Closes a handle, not a path, which is why the refusal expected below has an empty path.
  const Op close = [](SftpClient& c) -> asio::awaitable<Result<Bytes>> {
    auto closed = co_await c.close("h");
    if (!closed) co_return fail(closed.error());
    co_return Bytes("closed");
  };
  // STATUS 4, and 2 for the LSTAT that looks at what is there.
  auto failure_then_missing = [](const SeenRequest& r) {
    return replies::status(r.id, r.type == fxp::LSTAT ? fx::NO_SUCH_FILE : fx::FAILURE, "cannot");
  };
  // A status of OK where attributes were due is still an error, and carries the server's text.
  // Status 7 is reported as a lost connection without the path, as it is not about the item. Of
  // several names REALPATH takes the first, and having none is an unexpected reply, not an empty
  // path.
  const Case cases[] = {
      {"STAT answered OK", [](const SeenRequest& r) { return replies::status(r.id, 0, "fine"); },
       stat, fail(Problem::Refused{"/a/b", "fine"})},
      {"STAT answered connection lost",
       [](const SeenRequest& r) { return replies::status(r.id, 7, "gone"); }, stat,
       fail(Problem::lost("gone"))},
      {"REALPATH with three names",
       [&](const SeenRequest& r) {
         return replies::name(r.id, {name_of("/one"), name_of("/two"), name_of("/three")});
       },
       realpath, Bytes("/one")},
      {"REALPATH with no name", [](const SeenRequest& r) { return replies::name(r.id, {}); },
       realpath, fail(Problem::lost("unexpected reply Name { 0 entries }"))},
      {"MKDIR failing where nothing is", failure_then_missing, mkdir,
       fail(Problem::Refused{"/p/q", "cannot"})},
      {"RENAME failing with no target", failure_then_missing, rename,
       fail(Problem::Refused{"/a", "cannot"})},
      {"CLOSE refused", [](const SeenRequest& r) { return replies::status(r.id, 4, "bad"); },
       close, fail(Problem::Refused{"", "bad"})},
  };
  for (const auto& c : cases) {
    Script script = [&c](const SeenRequest& r) -> Answer { return {c.reply(r)}; };
    auto client = connect(plain(), script);
    ASSERT_TRUE(client) << c.what;
    // Starts as a problem that no row expects, so an operation that left no result could not pass
    // for a match.
    Result<Bytes> got = fail(Problem::Cancelled{});
    // Succeeds whatever the operation returned; its result travels through `got`, as an expected
    // error is no failure of the run.
    auto done = on(**client, [&](SftpClient& client) -> asio::awaitable<Result<void>> {
      got = co_await c.op(client);
      co_return Result<void>{};
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(got, c.expected) << c.what << ": " << (got ? *got : got.error().fmt());
  }
}

TEST_F(FakeServerTest, LaterVersionsCodesNameThePathTheyAreAbout) {
  using Op = std::function<asio::awaitable<Result<void>>(SftpClient&)>;
  // Passes on the call's own awaitable instead of being a coroutine itself. `open` below has to be
  // one, because it turns a handle into an empty success.
  const Op rename = [](SftpClient& c) { return c.rename("/a", "/b"); };
  const Op open = [](SftpClient& c) -> asio::awaitable<Result<void>> {
    Attrs none;  // named: g++ 12 miscopies a braced temporary given to a coroutine
    auto handle = co_await c.open("/f", fxf::WRITE | fxf::CREAT | fxf::EXCL, std::move(none));
    if (!handle) co_return fail(handle.error());
    co_return Result<void>{};
  };
  const Op mkdir = [](SftpClient& c) { return c.mkdir("/p/q"); };
  const Op remove = [](SftpClient& c) { return c.remove("/r"); };
  // Code 11 names the item that is in the way, hence "/b" for a rename, while codes 10 and 21 on a
  // rename name its source "/a". The last row keeps the server's text, because its code gives no
  // more precise kind of problem.
  const struct {
    const char* what;
    std::uint8_t type;
    Op op;
    std::uint32_t code;
    Problem problem;
  } cases[] = {
      // Already there: the target, never the source of a rename.
      {"RENAME", fxp::RENAME, rename, 11, Problem::Exists{"/b"}},
      {"OPEN", fxp::OPEN, open, 11, Problem::Exists{"/f"}},
      {"MKDIR", fxp::MKDIR, mkdir, 11, Problem::Exists{"/p/q"}},
      {"REMOVE", fxp::REMOVE, remove, 11, Problem::Exists{"/r"}},
      {"RENAME", fxp::RENAME, rename, 10, Problem::Missing{"/a"}},
      {"OPEN", fxp::OPEN, open, 12, Problem::Denied{"/f"}},
      {"OPEN", fxp::OPEN, open, 14, Problem::NoSpace{"/f"}},
      {"MKDIR", fxp::MKDIR, mkdir, 15, Problem::NoSpace{"/p/q"}},
      {"MKDIR", fxp::MKDIR, mkdir, 19, Problem::Missing{"/p/q"}},
      {"REMOVE", fxp::REMOVE, remove, 22, Problem::Denied{"/r"}},
      {"RENAME", fxp::RENAME, rename, 21, Problem::Missing{"/a"}},
      {"MKDIR", fxp::MKDIR, mkdir, 20, Problem::Refused{"/p/q", "said the server"}},
  };
  for (const auto& c : cases) {
    const auto type = c.type;
    const auto code = c.code;
    // The target of a rename is there: a file.
    Script script = [type, code](const SeenRequest& r) -> Answer {
      // Comes before the look-ups, so the operation under test always gets the code of its row.
      if (r.type == type) return {replies::status(r.id, code, "said the server")};
      if (r.type == fxp::LSTAT || r.type == fxp::STAT) {
        Attrs file;
        file.permissions = TYPE_FILE | 0644;
        return {replies::attrs(r.id, file)};
      }
      // For requests the row does not foresee: a different code and text, so that they are not
      // mistaken for the planned answer.
      return {replies::status(r.id, fx::FAILURE, "unexpected")};
    };
    auto client = connect(plain(), script);
    ASSERT_TRUE(client) << c.what;
    // Starts as a success, which the ASSERT_FALSE below rejects if the operation did not set it.
    Result<void> got;
    auto done = on(**client, [&](SftpClient& client) -> asio::awaitable<Result<void>> {
      got = co_await c.op(client);
      co_return Result<void>{};
    });
    ASSERT_TRUE(done);
    ASSERT_FALSE(got) << c.what << " " << c.code;
    EXPECT_EQ(got.error(), c.problem) << c.what << " " << c.code << ": " << got.error().fmt();
  }
}

// A server that takes a permissions value of 0 for none given, and answers
// OK: one file, whose rights it keeps.
struct SkipsZeroRights {
  // Shared between this object and the scripts made from it: the fake changes it through its copy,
  // and the test reads the same number afterwards.
  std::shared_ptr<std::uint32_t> mode = std::make_shared<std::uint32_t>(0644);
  FakeSftpServer::Script script() const {
    auto kept = mode;
    return [kept](const SeenRequest& r) -> Answer {
      switch (r.type) {
        case fxp::STAT:
        case fxp::LSTAT:
        case fxp::FSTAT: {
          Attrs file;
          file.size = 1;
          file.permissions = TYPE_FILE | *kept;
          return {replies::attrs(r.id, file)};
        }
        case fxp::OPEN:
          return {replies::handle(r.id, "h")};
        case fxp::SETSTAT:
        case fxp::FSETSTAT: {
          // SETSTAT and FSETSTAT have the same layout, a string followed by attributes, so one
          // branch reads both once the string is skipped.
          wire::Cursor cursor(r.body);
          cursor.string();  // the path, or the handle
          auto attrs = wire::read_attrs(cursor);
          // A plain 0 is passed over and the old rights stay. The file type with no rights is not
          // 0, so it is taken, and the mask then leaves 0 as the stored rights.
          if (attrs && attrs->permissions && *attrs->permissions != 0)
            *kept = *attrs->permissions & MODE_BITS;
          // The answer is OK whether or not anything was stored; the client cannot learn from it
          // that its value was skipped.
          return {replies::status(r.id, fx::OK)};
        }
        default:
          return {replies::status(r.id, fx::OK)};
      }
    };
  }
};

TEST_F(FakeServerTest, RightsOfNoneAreSetOnAServerThatSkipsAZeroValue) {
  // The rights go with the item's type bits, a value no server skips.
  SkipsZeroRights set_by_path, set_on_write;
  auto client = connect(plain(), set_by_path.script());
  ASSERT_TRUE(client);
  auto done = on(**client, [](SftpClient& c) { return c.set_mode("/f", 0); });
  ASSERT_TRUE(done) << done.error().fmt();
  EXPECT_EQ(*set_by_path.mode, 0u);

  client = connect(plain(), set_on_write.script());
  ASSERT_TRUE(client);
  // The other way to reach the rights: as part of writing a file, through its open handle.
  done = on(**client, [](SftpClient& c) { return write_whole_file(c, "/f", "x", 0); });
  ASSERT_TRUE(done) << done.error().fmt();
  EXPECT_EQ(*set_on_write.mode, 0u);
}

TEST_F(FakeServerTest, ExtendedDataTravelsWithoutALengthOfItsOwn) {
  Script script = [](const SeenRequest& r) -> Answer { return {replies::status(r.id, 0)}; };
  auto client = connect(plain(), script);
  ASSERT_TRUE(client);
  auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
    Bytes name = "abc", data = "xyz";
    auto reply = co_await c.extended(name, data);
    if (!reply) co_return fail(reply.error());
    co_return Result<void>{};
  });
  ASSERT_TRUE(done);
  ASSERT_EQ(fake_->requests().size(), 1u);
  // What the fake keeps as the body starts after the request's id. The name has its count of 3 in
  // front, while the data follows bare: with a count of its own, be32(3) would stand between "abc"
  // and "xyz".
  EXPECT_EQ(fake_->requests()[0].body, be32(3) + "abcxyz");
}

// Pipelining: each fake holds its replies until everything that should
// be in flight has come, so a client that waited earlier would time out.

TEST_F(FakeServerTest, AWholeFileWriteSendsEveryWriteBeforeAwaitingAny) {
  struct Case {
    const char* what;
    std::vector<std::pair<Bytes, Bytes>> extensions;
    bool fsync;
  };
  // The version of an extension counts, not just its name: fsync offered as "2" must be treated
  // like fsync not offered.
  const Case cases[] = {
      {"fsync offered", {{"posix-rename@openssh.com", "1"}, {"fsync@openssh.com", "1"}}, true},
      {"fsync of another kind", {{"posix-rename@openssh.com", "1"}, {"fsync@openssh.com", "2"}},
       false},
      {"no fsync", {{"posix-rename@openssh.com", "1"}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> writes;
    Script script = [&writes](const SeenRequest& r) -> Answer {
      switch (r.type) {
        case fxp::OPEN:
          return {replies::handle(r.id, "h")};
        case fxp::WRITE:
          // Kept unanswered until the FSETSTAT comes. A client that awaited its writes before
          // sending that would get nothing and run into the 500 ms.
          writes.push_back(r.id);
          return {};
        case fxp::FSETSTAT: {
          Answer all;
          // Releases the held writes first, then answers the FSETSTAT itself.
          for (auto id : writes) all.send += replies::status(id, 0);
          all.send += replies::status(r.id, 0);
          return all;
        }
        default:
          return {replies::status(r.id, 0)};
      }
    };
    auto client = connect(plain(c.extensions), script, 500ms);
    ASSERT_TRUE(client);
    auto done = on(**client, [](SftpClient& c) -> asio::awaitable<Result<void>> {
      co_return co_await write_whole_file(c, "/w/f", Bytes(100'000, 'z'), 0644);
    });
    ASSERT_TRUE(done) << c.what << ": " << done.error().fmt();
    std::vector<std::pair<std::uint64_t, std::size_t>> pieces;
    for (const auto& r : fake_->requests()) {
      if (r.type != fxp::WRITE) continue;
      wire::Cursor cursor(r.body);
      cursor.string();
      // Read in a statement of its own: the order in which arguments of one call are evaluated is
      // not fixed, and the cursor must pass the offset before the data.
      const auto offset = *cursor.u64();
      pieces.emplace_back(offset, cursor.string()->size());
    }
    // 100,000 bytes in pieces of 32,768: three full ones reach 98,304, and 1,696 remain.
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
        {0, 32'768}, {32'768, 32'768}, {65'536, 32'768}, {98'304, 1'696}};
    EXPECT_EQ(pieces, expected) << c.what;
    // The last request is the rename, sent as an extension after the CLOSE, so the file takes its
    // final name when it is complete.
    const std::vector<std::uint8_t> without = {fxp::OPEN,  fxp::WRITE,    fxp::WRITE,
                                               fxp::WRITE, fxp::WRITE,    fxp::FSETSTAT,
                                               fxp::CLOSE, fxp::EXTENDED};
    auto with = without;
    // Six requests precede this place, the open, four writes and the FSETSTAT. The fsync so lands
    // before the CLOSE, while the handle it needs is still open.
    with.insert(with.begin() + 6, fxp::EXTENDED);
    EXPECT_EQ(types_seen(), c.fsync ? with : without) << c.what;
  }
}

// A listing's fake: one folder whose first READDIR gives `page`, and whose
// READDIRs are answered only once `depth` of them are in flight.
FakeSftpServer::Script listing_server(std::vector<NameEntry> page, std::size_t depth) {
  // Shared pointers, because a script may be copied: the copies then go on counting together.
  auto held = std::make_shared<std::vector<std::uint32_t>>();
  auto answered = std::make_shared<bool>(false);
  return [page, depth, held, answered](const SeenRequest& r) -> Answer {
    switch (r.type) {
      case fxp::OPENDIR:
        return {replies::handle(r.id, "d")};
      case fxp::READDIR: {
        // Requests that come after the page, such as the one the client sends to refill its
        // window.
        if (*answered) return {replies::status(r.id, fx::END_OF_FILE)};
        held->push_back(r.id);
        if (held->size() < depth) return {};
        *answered = true;
        // The oldest READDIR gets the names and the rest get the end, in one send. This is the
        // state a client meets when it asked further ahead than the folder has pages.
        Answer answer{replies::name(held->front(), page)};
        for (std::size_t i = 1; i < held->size(); ++i)
          answer.send += replies::status((*held)[i], fx::END_OF_FILE);
        return answer;
      }
      default:
        return {replies::status(r.id, 0)};
    }
  };
}

// An entry as READDIR lists it; a regular file with rights 0644 unless told otherwise. The tests
// pass 0120777 for a symbolic link.
NameEntry named(Bytes name, std::uint32_t permissions = 0100644) {
  NameEntry n;
  n.name = std::move(name);
  n.attrs.permissions = permissions;
  return n;
}

TEST_F(FakeServerTest, AListingKeepsSixteenReaddirsOutAndDropsImpossibleNames) {
  // "a" and "b" are the two to keep. The others cannot name an item in the folder: the folder
  // itself, its parent, a path, an empty name and one with a zero byte. The `s` suffix keeps what
  // follows that zero.
  std::vector<NameEntry> page = {named("."),   named(".."),  named("a"),       named("x/y"),
                                 named(""),    named("b"),   named("n\0ul"s)};
  for (int i = 0; i < 5000; ++i) page.push_back(named("f" + std::to_string(i)));
  auto client = connect(plain(), listing_server(page, 16), 500ms);
  ASSERT_TRUE(client);
  std::vector<Bytes> names;
  std::size_t pages = 0;
  auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // Counts the calls: the fifteen READDIRs that found the end must not be reported as pages of
    // their own.
    EntryPage on_page = [&pages](std::vector<Entry>) { ++pages; };
    auto entries = co_await c.list_folder("/d", std::move(on_page));
    if (!entries) co_return fail(entries.error());
    for (const auto& e : *entries) names.push_back(e.name);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << done.error().fmt();
  // The 5,000 numbered names and the two good ones, in the order the server gave them.
  ASSERT_EQ(names.size(), 5002u);
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(names[1], "b");
  EXPECT_EQ(names[2], "f0");
  EXPECT_EQ(pages, 1u);
  // The listing may return before its CLOSE has reached the fake, so this waits for it; the
  // READDIRs are counted after that.
  EXPECT_EQ(seen(fxp::CLOSE, 1), 1u);
  EXPECT_EQ(seen(fxp::READDIR), 17u);  // 16, and one for the page that came
}

TEST_F(FakeServerTest, ListingLinksResolvesThemSixtyFourAtATime) {
  std::vector<NameEntry> page;
  for (int i = 0; i < 130; ++i) page.push_back(named("l" + std::to_string(i), 0120777));
  // A depth of 1 answers the first READDIR at once, so the holding back below concerns just the
  // requests for the links.
  auto list = listing_server(page, 1);
  std::vector<SeenRequest> held;
  std::vector<std::size_t> batches;
  std::size_t left = 130;
  Script script = [&](const SeenRequest& r) -> Answer {
    if (r.type != fxp::STAT && r.type != fxp::READLINK) return list(r);
    held.push_back(r);
    // Two requests for each link, STAT for what it leads to and READLINK for its text. A full
    // batch is 64 links or what is left: 130 gives 128 requests, 66 left gives 128 again, and 2
    // left gives 4. Fewer in flight get no answer and time out.
    if (held.size() < 2 * std::min<std::size_t>(64, left)) return {};
    Answer answer;
    for (const auto& h : held) {
      Attrs folder;
      folder.permissions = 040755;
      // The path asked for is "/d/l129"; without its first three characters that is "l129", and
      // the target becomes "to-l129". Each link so has a text of its own, and a swapped reply
      // would show.
      answer.send += h.type == fxp::STAT
                         ? replies::attrs(h.id, folder)
                         : replies::name(h.id, {named("to-" + first_string(h).substr(3))});
    }
    batches.push_back(held.size());
    // Counted in links, hence half the requests.
    left -= held.size() / 2;
    held.clear();
    return answer;
  };
  auto client = connect(plain(), script, 500ms);
  ASSERT_TRUE(client);
  std::vector<Entry> entries;
  auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto listed = co_await c.list_folder("/d");
    if (!listed) co_return fail(listed.error());
    entries = std::move(*listed);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << done.error().fmt();
  EXPECT_EQ(batches, (std::vector<std::size_t>{128, 128, 4}));
  ASSERT_EQ(entries.size(), 130u);
  // The last link, from the small final batch, must be as complete as those of the full ones.
  EXPECT_EQ(entries[129].target_type, ItemType::Folder);
  EXPECT_EQ(entries[129].link_target, "to-l129");
}

TEST_F(FakeServerTest, ATreeRemovalSendsRemovesSixtyFourAtATime) {
  std::vector<NameEntry> page;
  for (int i = 0; i < 130; ++i) page.push_back(named("f" + std::to_string(i)));
  auto list = listing_server(page, 1);
  std::vector<std::uint32_t> held;
  std::vector<std::size_t> chunks;
  std::size_t left = 130;
  Script script = [&](const SeenRequest& r) -> Answer {
    if (r.type != fxp::REMOVE) return list(r);
    held.push_back(r.id);
    // Silent until 64 removals wait, or the remainder when fewer are left: 130, then 66, then 2,
    // which gives chunks of 64, 64 and 2.
    if (held.size() < std::min<std::size_t>(64, left)) return {};
    Answer answer;
    // One of them gone already: removed all the same.
    for (auto id : held) answer.send += replies::status(id, id % 2 ? fx::OK : fx::NO_SUCH_FILE);
    chunks.push_back(held.size());
    left -= held.size();
    held.clear();
    return answer;
  };
  auto client = connect(plain(), script, 500ms);
  ASSERT_TRUE(client);
  RemovalCounts counted;
  auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // The removal takes a signal for cancelling; nothing here ever fires it.
    auto never = signals::CancelNode::make();
    auto removed = co_await c.remove_tree("/t", never);
    if (!removed) co_return fail(removed.error());
    counted = *removed;
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << done.error().fmt();
  EXPECT_EQ(chunks, (std::vector<std::size_t>{64, 64, 2}));
  // 130 files and one folder, "/t" itself, which matches the single RMDIR.
  EXPECT_EQ(counted, (RemovalCounts{130, 1}));
  EXPECT_EQ(seen(fxp::RMDIR), 1u);
}

// Batches and the channel's writer

// The client's end of the stream, whose writes can be cut: once armed, the
// next write hands the server only its first `keep` bytes and fails, and
// so does every write after it, as on a channel that broke on the way. The
// cut write can be held until the test lets it go.
class CutStream final : public Stream {
 public:
  CutStream(std::shared_ptr<Stream> inner, asio::any_io_executor executor)
      : inner_(std::move(inner)), gate_(testing::ByteQueue::make(std::move(executor))) {}

  // Takes effect with the next write, so it is called after the client has opened; armed earlier,
  // it would cut the opening itself.
  void arm(std::size_t keep, bool hold) {
    std::lock_guard lock(mutex_);
    armed_ = true;
    keep_ = keep;
    hold_ = hold;
  }
  // Lets one held write go on.
  void let_go() { gate_->push("go"); }
  // Counts a write when it is cut, before any hold. A test can thus wait until the write is at the
  // gate. The later writes that fail are counted too.
  int cut_writes() const {
    std::lock_guard lock(mutex_);
    return cut_writes_;
  }

  asio::awaitable<std::optional<Bytes>> read() override { return inner_->read(); }

  asio::awaitable<Result<void>> write(Bytes data) override {
    // The lock is taken in short blocks and never held over a co_await: the coroutine may go on in
    // another thread, and a std::mutex must be released by the one that took it.
    bool hold = false, passes = false;
    {
      std::lock_guard lock(mutex_);
      passes = !armed_ && !broken_;
    }
    if (passes) co_return co_await inner_->write(std::move(data));
    {
      std::lock_guard lock(mutex_);
      ++cut_writes_;
      if (armed_) {
        // Cuts, never lengthens: with `keep` at 20, a batch of 60 bytes shrinks to 20, while a
        // write of 15 would pass whole. The write is reported as failed in both cases.
        data.resize(std::min(keep_, data.size()));
        hold = hold_;
      } else {
        data.clear();
      }
      // The cut happens once; from here on `broken_` makes each later write fail with nothing
      // sent.
      armed_ = false;
      broken_ = true;
    }
    if (hold) (void)co_await gate_->pop();
    // What was kept still reaches the server, so it may answer requests whose sending the client
    // sees as failed. The outcome is ignored because the write fails regardless.
    if (!data.empty()) (void)co_await inner_->write(std::move(data));
    co_return fail(Problem::lost("cut on the way"));
  }

  void close() override {
    // The gate goes with the stream, since a write may be standing at it.
    gate_->close(true);
    inner_->close();
  }

 private:
  std::shared_ptr<Stream> inner_;
  std::shared_ptr<testing::ByteQueue> gate_;
  mutable std::mutex mutex_;
  bool armed_ = false;
  bool broken_ = false;
  bool hold_ = false;
  std::size_t keep_ = 0;
  int cut_writes_ = 0;
};

// A STAT of the path in a batch; 15 bytes with a path of two.
void add_stat(SftpClient& c, RequestBatch& batch, BytesView path) {
  c.add_path_request(batch, fxp::STAT, path);
}

// Replies to STATs alone. Anything else would wait in vain, which suits tests that send nothing
// else.
FakeSftpServer::Script answering_stats() {
  return [](const SeenRequest& r) -> Answer {
    if (r.type != fxp::STAT) return {};
    Attrs a;
    a.size = r.id;
    return {replies::attrs(r.id, a)};
  };
}

TEST_F(FakeServerTest, ABatchWhoseSendingFailsMidwayFailsEveryRequestOfIt) {
  // Four bytes of length, one of type, four of id, four for the count of the path and two for
  // "/a".
  constexpr std::size_t STAT_BYTES = 15;
  constexpr std::size_t COUNT = 8;
  struct Case {
    const char* what;
    std::size_t keep;  // bytes of the batch that reach the server
  };
  // The cuts fall before, inside and exactly between requests. Of the batch's 120 bytes, 7 end
  // within the first id, 53 leave three requests whole and a fourth broken, and 119 leave seven
  // whole.
  const Case cases[] = {
      {"nothing goes", 0},
      {"the first request cut", 7},
      {"one request whole", STAT_BYTES},
      {"three and a half", 3 * STAT_BYTES + 8},
      {"all but the last byte", COUNT * STAT_BYTES - 1},
  };
  const Problem cut = Problem::lost("cut on the way");
  for (const auto& c : cases) {
    std::shared_ptr<CutStream> stream;
    // Keeps a hold on the wrapper for the test, which arms it once the client is open.
    Wrap wrap = [this, &stream](std::shared_ptr<Stream> inner) -> std::shared_ptr<Stream> {
      stream = std::make_shared<CutStream>(std::move(inner), rt_.executor());
      return stream;
    };
    auto client = connect(plain(), answering_stats(), 2s, wrap);
    ASSERT_TRUE(client) << c.what;
    stream->arm(c.keep, false);
    auto done = on(**client, [&cut](SftpClient& sftp) -> asio::awaitable<Result<void>> {
      RequestBatch batch;
      for (std::size_t i = 0; i < COUNT; ++i) add_stat(sftp, batch, "/a");
      auto sent = co_await sftp.send(std::move(batch));
      // One outcome for the batch: even with seven of eight requests at the server, the caller
      // gets the error and no InFlight to wait on.
      if (sent || sent.error() != cut) co_return fail(Problem::lost("the batch did not fail"));
      // Whatever the server answers to what reached it finds nobody; the
      // next request meets the broken channel at once.
      auto next = co_await sftp.stat("/b");
      if (next || next.error() != cut) co_return fail(Problem::lost("the next one went"));
      co_return Result<void>{};
    });
    EXPECT_TRUE(done) << c.what << ": " << done.error().fmt();
    // Whole requests are counted by the division: 0, 0, 1, 3 and 7. The one cut in the middle
    // never becomes a request for the fake, and the STAT of "/b" must not arrive either.
    EXPECT_EQ(seen(fxp::STAT, c.keep / STAT_BYTES), c.keep / STAT_BYTES) << c.what;
  }
}

TEST_F(FakeServerTest, ABatchQueuedBehindAFailingWriteFailsToo) {
  std::shared_ptr<CutStream> stream;
  Wrap wrap = [this, &stream](std::shared_ptr<Stream> inner) -> std::shared_ptr<Stream> {
    stream = std::make_shared<CutStream>(std::move(inner), rt_.executor());
    return stream;
  };
  auto client = connect(plain(), answering_stats(), 2s, wrap);
  ASSERT_TRUE(client);
  // The first batch is 60 bytes, so 20 let one request through and break the second. The hold
  // keeps that write unfinished while the second batch lines up behind it.
  stream->arm(20, true);
  // Set in the runtime and polled by the test's thread, hence atomic.
  std::atomic<bool> second_going{false};
  const Problem cut = Problem::lost("cut on the way");
  auto batch_of = [](SftpClient& sftp, int count) {
    RequestBatch batch;
    for (int i = 0; i < count; ++i) add_stat(sftp, batch, "/a");
    return batch;
  };
  // Started, not run with on(), which would block here: the write cannot end before this test
  // calls let_go().
  auto first = start(**client, [&](SftpClient& sftp) -> asio::awaitable<Result<void>> {
    RequestBatch batch = batch_of(sftp, 4);
    auto sent = co_await sftp.send(std::move(batch));
    if (sent || sent.error() != cut) co_return fail(Problem::lost("the first batch went"));
    co_return Result<void>{};
  });
  // Waits up to about two seconds for the first write to stand at the gate. Without this the
  // second batch might be written first, and the order under test would be lost.
  for (int i = 0; i < 2000 && stream->cut_writes() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(stream->cut_writes(), 1);
  auto second = start(**client, [&](SftpClient& sftp) -> asio::awaitable<Result<void>> {
    RequestBatch batch = batch_of(sftp, 3);
    // Says that sending is about to begin, not that it has; the drain further down covers the step
    // in between.
    second_going = true;
    auto sent = co_await sftp.send(std::move(batch));
    if (sent || sent.error() != cut) co_return fail(Problem::lost("the second batch went"));
    co_return Result<void>{};
  });
  for (int i = 0; i < 2000 && !second_going; ++i) std::this_thread::sleep_for(1ms);
  // The second batch is queued behind the held write before it fails.
  ASSERT_TRUE(testing::drain(rt_));
  stream->let_go();
  auto first_done = finish(first);
  auto second_done = finish(second);
  EXPECT_TRUE(first_done) << first_done.error().fmt();
  EXPECT_TRUE(second_done) << second_done.error().fmt();
}

// The reply time-out under a clock the test drives

class TestAlarm final : public Alarm {
 public:
  // Time stands still until advance() moves it, starting from the clock's zero point.
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Replaces an earlier setting and just notes it. Even a time already reached rings no sooner
  // than the next advance().
  void set(Clock::time_point when, std::function<void()> ring) override {
    std::lock_guard lock(mutex_);
    when_ = when;
    ring_ = std::move(ring);
    ++settings_;
  }
  // Moves the time on, ringing when it reaches the setting.
  void advance(Clock::duration by) {
    std::function<void()> ring;
    {
      std::lock_guard lock(mutex_);
      now_ += by;
      // Rings on the exact moment as well as past it, and once for each setting: taking the
      // function out leaves the alarm unset until someone sets it again.
      if (ring_ && when_ <= now_) ring = std::exchange(ring_, nullptr);
    }
    // Called after the lock is released, as ringing may well read the time or set the alarm anew,
    // and both take the same mutex. It runs in the thread that called advance().
    if (ring) ring();
  }
  // How long after the start the alarm is set for; none when it is not.
  std::optional<Clock::duration> set_for() const {
    std::lock_guard lock(mutex_);
    if (!ring_) return std::nullopt;
    // Measured from zero, where the time began, so the number can be compared directly with sums
    // of the advances.
    return when_ - Clock::time_point{};
  }
  int settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

 private:
  mutable std::mutex mutex_;
  Clock::time_point now_{};
  Clock::time_point when_{};
  std::function<void()> ring_;
  int settings_ = 0;
};

TEST_F(FakeServerTest, EveryWaitHasTheWholeReplyTimeOutAndOneAlarmServesThemAll) {
  constexpr int WAITING = 64;
  auto alarm = std::make_shared<TestAlarm>();
  // Only "/answered" is ever answered.
  Script script = [](const SeenRequest& r) -> Answer {
    if (first_string(r) != "/answered") return {};
    return {replies::attrs(r.id, Attrs{})};
  };
  auto client = connect(plain(), script, REPLY_TIMEOUT, {}, alarm);
  ASSERT_TRUE(client);
  // The test's hand on the body: the body stops at each pop until the test pushes, so time is
  // moved on at known points.
  auto go = testing::ByteQueue::make(rt_.executor());
  // The way back: the body sets the stage it has reached, and the test waits for it.
  std::atomic<int> stage{0};
  std::atomic<int> timed_out{0};
  auto running = start(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // Many waits at once, from one batch: they come due together.
    RequestBatch batch;
    for (int i = 0; i < WAITING; ++i) c.add_path_request(batch, fxp::STAT, "/silent");
    auto sent = co_await c.send(std::move(batch));
    if (!sent) co_return fail(sent.error());
    auto ex = co_await asio::this_coro::executor;
    auto counted = std::make_shared<std::atomic<int>>(0);
    for (auto& one : *sent) {
      // Each wait owns its request and shares the counter. `counted` takes in waits that ended in
      // any way, `timed_out` just those that ended by the time-out.
      auto wait = [&c, &timed_out, counted, one]() mutable -> asio::awaitable<void> {
        auto reply = co_await c.await_reply(std::move(one));
        if (!reply && reply.error() == Problem::TimedOut{}) ++timed_out;
        ++*counted;
      };
      // The closure itself is handed over, not the coroutine it makes: the captures live in the
      // closure, and it has to last as long as the coroutine does.
      asio::co_spawn(ex, std::move(wait), asio::detached);
    }
    // Every wait is spawned by now but may not have begun; reach() drains the runtime after seeing
    // the stage.
    stage = 1;
    (void)co_await go->pop();
    if (*counted != WAITING) co_return fail(Problem::lost("waits still going"));
    // The count starts when the reply is awaited, not when it was sent.
    auto late = co_await send_path(c, fxp::STAT, "/silent");
    if (!late) co_return fail(late.error());
    stage = 2;
    (void)co_await go->pop();
    stage = 3;
    auto reply = co_await c.await_reply(std::move(*late));
    if (reply || reply.error() != Problem::TimedOut{}) co_return fail(Problem::lost("not timed out"));
    // A time-out fails that request only.
    auto attrs = co_await c.stat("/answered");
    if (!attrs) co_return fail(attrs.error());
    co_return Result<void>{};
  });
  // Waits for the stage, then for the runtime to settle, so that the step following the stage has
  // been taken before time is moved.
  auto reach = [&](int wanted) {
    for (int i = 0; i < 2000 && stage < wanted; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(stage, wanted);
    ASSERT_TRUE(testing::drain(rt_));
  };
  const Clock::duration just_short = REPLY_TIMEOUT - 1ms;

  reach(1);
  EXPECT_EQ(alarm->set_for(), Clock::duration(REPLY_TIMEOUT));
  // One millisecond before the moment: a time-out now would be too early.
  alarm->advance(just_short);
  ASSERT_TRUE(testing::drain(rt_));
  EXPECT_EQ(timed_out, 0);
  alarm->advance(1ms);  // 60 s after they started waiting
  for (int i = 0; i < 2000 && timed_out < WAITING; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(timed_out, WAITING);
  // One setting, at the sending, served the sending and all the waits.
  EXPECT_EQ(alarm->settings(), 1);

  go->push("on");
  reach(2);
  // From 60 s to 90 s. The request was sent at 60, so a count from the sending would end at 120.
  alarm->advance(30s);  // sent, not yet awaited
  go->push("on");
  reach(3);
  // To 120 s. The wait began at 90 and is due at 150, so the ring finds nothing to end and must
  // set the alarm again; 150 is the sum expected below.
  alarm->advance(30s);  // the sending's due: the alarm sets itself for the wait's
  ASSERT_TRUE(testing::drain(rt_));
  EXPECT_EQ(alarm->set_for(), Clock::duration(REPLY_TIMEOUT + 30s + REPLY_TIMEOUT));
  // Another 29.999 s, to just short of 150 s; the body has to be still waiting.
  alarm->advance(REPLY_TIMEOUT - 30s - 1ms);
  ASSERT_TRUE(testing::drain(rt_));
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
  // Reaches 150 s. The time-out lets the body go on to "/answered", which needs no further move of
  // the clock.
  alarm->advance(1ms);
  auto done = finish(running);
  EXPECT_TRUE(done) << done.error().fmt();
}

}  // namespace
}  // namespace tessaly::sftp
