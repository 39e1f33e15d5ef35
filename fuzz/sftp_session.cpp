// A whole SFTP session against a server that answers as the input says: the
// real client opens (login noise, VERSION, limits), lists a folder, looks at
// a file and a link, fetches a file, reads a small one and sends two files,
// over an in-memory stream. The server answers only when the client has
// nothing left to do but wait, so every answer comes at the worst moment the
// input can choose. Beyond not crashing:
// - the session never hangs: once the input is spent the stream ends, and
//   every request then gets its answer or its problem;
// - a step that succeeds had every request it waited for answered;
// - a listing never gives an empty name, ".", "..", or one holding '/' or NUL;
// - a fetch that succeeds wrote exactly the bytes the server sent, each in
//   its place, with no hole left by a short read;
// - a send never writes past its source or other bytes than the source's.
//
// The input: a greeting (u16 length, bytes: noise and VERSION as they come),
// then one answer per wait, each an op byte and its fields:
//   op & 3 == 0  a reply: type byte, u16 length, body
//   op & 3 == 1  DATA made for the READ answered: u16 length (0xFFFF:
//                as asked); with op & 4, what a file of u32 size holds
//                there, or its end
//   op & 3 == 2  STATUS: code byte
//   op & 3 == 3  by (op >> 2) & 3: raw bytes (u16 length, bytes), the end
//                of the stream, or the reply time-out passing
//   op & 0x10    answer the newest request waiting, not the oldest
//   op & 0x20    deliver the reply in two pieces
//   op & 0x40    carry the id after the request's
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/constants.h"
#include "sftp/client.h"
#include "sftp/wire.h"
#include "signals/signals.h"
#include "transfer/transfer.h"

namespace {

using namespace tessaly;
using namespace std::chrono_literals;
using sftp::Clock;

constexpr auto TIMEOUT = 1000ms;
constexpr std::size_t SEND_SIZE = 70'000;  // two WRITEs and a bit at the default length
constexpr std::size_t WHOLE_SIZE = 300;
constexpr std::uint64_t SMALL_LIMIT = 100;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "sftp_session: %s\n", what);
  std::abort();
}

// The bytes of the server's files, never NUL, so that a hole shows.
char server_byte(std::uint64_t offset) {
  return static_cast<char>(1 + (offset * 131 + (offset >> 7) * 17) % 251);
}
// The bytes of this computer's files sent.
char local_byte(std::uint64_t offset) {
  return static_cast<char>('a' + offset % 23 + (offset >> 9) % 3);
}

struct Input {
  std::string_view rest;
  bool empty() const { return rest.empty(); }
  std::uint8_t u8() {
    if (rest.empty()) return 0;
    const auto v = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
  std::string_view bytes(std::size_t n) {
    n = std::min(n, rest.size());
    auto out = rest.substr(0, n);
    rest.remove_prefix(n);
    return out;
  }
};

// Time as the server's answers make it pass.
class FakeAlarm final : public sftp::Alarm {
 public:
  explicit FakeAlarm(asio::io_context& io) : io_(io) {}
  Clock::time_point now() const override { return now_; }
  void set(Clock::time_point when, std::function<void()> ring) override {
    when_ = when;
    ring_ = std::move(ring);
  }
  void pass(std::chrono::milliseconds by) {
    now_ += by;
    if (ring_ && when_ <= now_) asio::post(io_, std::exchange(ring_, nullptr));
  }

 private:
  asio::io_context& io_;
  Clock::time_point now_{std::chrono::hours(1)};
  Clock::time_point when_{};
  std::function<void()> ring_;
};

struct Asked {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  Bytes body;
  std::size_t step = 0;
  bool answered = false;
};

// The server's end: what the client writes is kept as requests; answers go
// out only when answer() is called.
class ScriptedServer final : public sftp::Stream {
 public:
  ScriptedServer(asio::io_context& io, Input input) : wake_(io), input_(input) {
    wake_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<std::optional<Bytes>> read() override {
    while (outbox_.empty() && !closed_) {
      wake_.expires_at(asio::steady_timer::time_point::max());
      (void)co_await wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    if (closed_) co_return std::nullopt;
    Bytes front = std::move(outbox_.front());
    outbox_.pop_front();
    co_return front;
  }

  asio::awaitable<Result<void>> write(Bytes data) override {
    if (closed_) co_return fail(Problem::lost("the stream closed"));
    sftp::wire::append(received_, data);
    for (;;) {
      auto packet = sftp::wire::next_packet(received_);
      if (!packet || !*packet) break;
      sftp::wire::Cursor cursor(**packet);
      const auto type = cursor.u8();
      const auto id = cursor.u32();
      if (!type) violated("an empty request");
      if (*type == sftp::fxp::INIT) {
        inited_ = true;
        continue;
      }
      if (!id) violated("a request without an id");
      asked_.push_back(Asked{*type, *id, Bytes(cursor.rest()), step, false});
      waiting_.push_back(asked_.size() - 1);
      check_written(asked_.back());
    }
    co_return Result<void>{};
  }

  void close() override {
    closed_ = true;
    wake_.cancel();
  }

  // The client waits: the next answer of the input goes out. False once the
  // stream has ended.
  bool answer(FakeAlarm& alarm) {
    if (closed_) return false;
    if (!greeted_) {
      if (!inited_) violated("the client waits before its INIT");
      greeted_ = true;
      push(Bytes(input_.bytes(input_.u16())), false);
      return true;
    }
    if (input_.empty()) {
      close();
      return false;
    }
    const std::uint8_t op = input_.u8();
    const bool newest = op & 0x10, split = op & 0x20, wrong_id = op & 0x40;
    if ((op & 3) == 3) {
      switch ((op >> 2) & 3) {
        case 0:
          // Raw bytes may answer any request: which, is not followed.
          raw_ = true;
          push(Bytes(input_.bytes(input_.u16())), split);
          return true;
        case 1:
          close();
          return false;
        default:
          alarm.pass(TIMEOUT + 1ms);
          return true;
      }
    }
    std::erase_if(waiting_, [this](std::size_t i) { return asked_[i].answered; });
    // With no request out the client waits for the rest of a packet: the
    // stream ends, as a server gone quiet would end it.
    if (waiting_.empty()) {
      close();
      return false;
    }
    std::size_t which = newest ? waiting_.back() : waiting_.front();
    if (newest) {
      waiting_.pop_back();
    } else {
      waiting_.pop_front();
    }
    Asked& asked = asked_[which];
    std::uint8_t type = 0;
    Bytes body;
    switch (op & 3) {
      case 0:
        type = input_.u8();
        body = Bytes(input_.bytes(input_.u16()));
        break;
      case 1: {
        type = sftp::fxp::DATA;
        std::uint64_t offset = 0;
        if (asked.type == sftp::fxp::READ) {
          sftp::wire::Cursor cursor(asked.body);
          (void)cursor.string();
          offset = cursor.u64().value_or(0);
        }
        std::uint32_t length = input_.u16();
        if (op & 4) {
          // A file of that size read as a server reads it: what is there
          // of the range asked, the end of the file past it.
          const std::uint64_t end = input_.u16() | std::uint64_t(length) << 16;
          if (offset >= end) {
            type = sftp::fxp::STATUS;
            sftp::wire::put_u32(body, sftp::fx::END_OF_FILE);
            sftp::wire::put_string(body, "");
            sftp::wire::put_string(body, "");
            break;
          }
          length = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(end - offset, asked_length(asked)));
        } else if (length == 0xFFFF) {
          length = asked_length(asked);  // just what was asked
        }
        Bytes data(length, '\0');
        for (std::uint32_t i = 0; i < length; ++i) data[i] = server_byte(offset + i);
        sftp::wire::put_string(body, data);
        break;
      }
      case 2:
        type = sftp::fxp::STATUS;
        sftp::wire::put_u32(body, input_.u8() % 25);
        sftp::wire::put_string(body, "");
        sftp::wire::put_string(body, "");
        break;
    }
    const std::uint32_t id = wrong_id ? asked.id + 1 : asked.id;
    Bytes packet = sftp::wire::packet(type, body.size() + 4);
    sftp::wire::put_u32(packet, id);
    packet += body;
    sftp::wire::finish(packet);
    if (wrong_id) {
      // The request stays unanswered; the one whose id the reply carries,
      // when one waits, takes it as its answer.
      waiting_.push_back(which);
      for (auto& other : asked_)
        if (other.id == id && !other.answered) other.answered = true;
    } else {
      asked.answered = true;
    }
    push(std::move(packet), split);
    return true;
  }

  const std::vector<Asked>& asked() const { return asked_; }
  bool raw() const { return raw_; }
  std::size_t step = 0;

 private:
  void push(Bytes bytes, bool split) {
    if (split && bytes.size() > 1) {
      outbox_.push_back(bytes.substr(0, bytes.size() / 2));
      outbox_.push_back(bytes.substr(bytes.size() / 2));
    } else if (!bytes.empty()) {
      outbox_.push_back(std::move(bytes));
    }
    wake_.cancel();
  }

  // The length a READ asks; none of anything else.
  static std::uint32_t asked_length(const Asked& asked) {
    if (asked.type != sftp::fxp::READ) return 0;
    sftp::wire::Cursor cursor(asked.body);
    (void)cursor.string();
    (void)cursor.u64();
    return std::min<std::uint32_t>(cursor.u32().value_or(0), 1u << 20);
  }

  // A WRITE carries the source's bytes at their offset, within the source.
  static void check_written(const Asked& asked) {
    if (asked.type != sftp::fxp::WRITE) return;
    sftp::wire::Cursor cursor(asked.body);
    auto handle = cursor.string();
    auto offset = cursor.u64();
    auto data = cursor.string();
    if (!handle || !offset || !data) violated("a WRITE that does not decode");
    const std::size_t size = asked.step == SEND_STEP ? SEND_SIZE : WHOLE_SIZE;
    if (*offset > size || data->size() > size - *offset) violated("a WRITE past its source");
    for (std::size_t i = 0; i < data->size(); ++i)
      if ((*data)[i] != local_byte(*offset + i)) violated("a WRITE of bytes not the source's");
  }

 public:
  static constexpr std::size_t SEND_STEP = 6;

 private:
  asio::steady_timer wake_;
  Input input_;
  std::deque<Bytes> outbox_;
  sftp::wire::ReceiveBuffer received_;
  std::vector<Asked> asked_;
  std::deque<std::size_t> waiting_;  // into asked_
  bool closed_ = false, inited_ = false, greeted_ = false, raw_ = false;
};

// A step that succeeded waited for no request in vain: all but the CLOSEs,
// which are never waited for, and the READDIRs a listing leaves out once
// the folder ended.
void check_answered(const ScriptedServer& server, std::size_t step) {
  if (server.raw()) return;
  for (const auto& asked : server.asked())
    if (asked.step == step && !asked.answered && asked.type != sftp::fxp::CLOSE &&
        asked.type != sftp::fxp::READDIR)
      violated("a step succeeded with a request unanswered");
}

bool kept_name(BytesView name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == BytesView::npos &&
         name.find('\0') == BytesView::npos;
}

std::string slurp(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[65'536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void spill(const std::string& path, std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = local_byte(i);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(size))
    violated("the local source cannot be written");
  ::close(fd);
}

// The run's own folder, removed when the run ends.
const std::string& folder() {
  static const struct Made {
    Made() {
      char name[] = "/tmp/fuzz_sftp_session.XXXXXX";
      if (!::mkdtemp(name)) violated("no temporary folder");
      path = name;
    }
    ~Made() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } made;
  return made.path;
}

asio::awaitable<void> session(std::shared_ptr<ScriptedServer> server,
                              std::shared_ptr<FakeAlarm> alarm, bool& done) {
  const std::string fetched = folder() + "/fetched";
  const std::string source = folder() + "/source";
  ::unlink(fetched.c_str());
  spill(source, SEND_SIZE);

  auto opened =
      co_await sftp::open_over(server, TIMEOUT, Clock::now() + std::chrono::hours(1), alarm);
  if (opened) {
    sftp::SftpClient& client = **opened;
    if (client.max_read_length() == 0 || client.max_write_length() == 0)
      violated("limits of zero taken");
    check_answered(*server, 0);

    server->step = 1;
    if (auto listing = co_await client.list_folder("/d")) {
      for (const auto& entry : *listing)
        if (!kept_name(entry.name)) violated("a listing gave a name no item can have");
      check_answered(*server, 1);
    }

    server->step = 2;
    auto attrs = co_await client.stat("/d/f");
    if (attrs) check_answered(*server, 2);

    server->step = 3;
    auto facts = co_await client.link_facts("/d/l");
    if (facts.target && facts.written) check_answered(*server, 3);

    server->step = 4;
    auto node = signals::CancelNode::make();
    auto got = co_await transfer::fetch_file(client, "/d/f", attrs ? *attrs : sftp::Attrs{},
                                             fetched, false, node);
    if (got) {
      check_answered(*server, 4);
      const std::string content = slurp(fetched);
      if (content.size() != *got) violated("a fetch wrote other than the bytes it counts");
      for (std::size_t i = 0; i < content.size(); ++i)
        if (content[i] != server_byte(i)) violated("a fetch left a hole or a byte misplaced");
    }

    server->step = 5;
    if (auto small = co_await sftp::read_whole_file(client, "/d/small", SMALL_LIMIT)) {
      check_answered(*server, 5);
      if (small->size() > SMALL_LIMIT) violated("a small read past its limit");
      for (std::size_t i = 0; i < small->size(); ++i)
        if ((*small)[i] != server_byte(i)) violated("a small read misplaced a byte");
    }

    server->step = ScriptedServer::SEND_STEP;
    auto sent = co_await transfer::send_file(client, "/d/up", source, queue::SendOptions{},
                                             signals::CancelNode::make());
    if (sent) {
      check_answered(*server, ScriptedServer::SEND_STEP);
      if (sent->bytes != SEND_SIZE) violated("a send counted other than its source");
    }

    server->step = 7;
    Bytes whole(WHOLE_SIZE, '\0');
    for (std::size_t i = 0; i < WHOLE_SIZE; ++i) whole[i] = local_byte(i);
    if (co_await sftp::write_whole_file(client, "/d/w", std::move(whole), 0644))
      check_answered(*server, 7);
  }
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Input input{std::string_view(reinterpret_cast<const char*>(bytes), size)};
  asio::io_context io;
  auto server = std::make_shared<ScriptedServer>(io, input);
  auto alarm = std::make_shared<FakeAlarm>(io);
  bool done = false;
  asio::co_spawn(io, session(server, alarm, done), asio::detached);
  // Bounded: every answer takes input or ends the stream, and the client's
  // own work between answers is bounded by what it was answered.
  for (std::size_t rounds = 0; !done; ++rounds) {
    while (io.poll() > 0) {
    }
    if (done) break;
    if (!server->answer(*alarm)) {
      while (io.poll() > 0) {
      }
      if (!done) violated("the session hangs after the stream ended");
    }
    if (rounds > 4 * size + 16) violated("the session runs on without input");
  }
  server->close();
  while (io.poll() > 0) {
  }
  return 0;
}
