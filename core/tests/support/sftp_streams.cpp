/*
 * Gives SFTP tests the two ends of a byte stream and ways to watch or script what passes.
 * ByteQueue carries bytes between coroutines; a pair of crossed queues makes an in-memory
 * connection, and PipeStream connects to a real sftp-server child instead. FakeSftpServer reads
 * requests from one end and answers as scripted, with packets that the replies functions can
 * build. TapStream wraps another stream: its pump moves the server's bytes into an inbox that read
 * empties, while write judges each request before forwarding it.
 */
#include "support/sftp_streams.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <stdexcept>
#include <thread>

namespace tessaly::testing {

namespace {

// Makes an awaited operation return its error code as a value, where plain use_awaitable would
// throw.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t READ_PIECE = 65'536;

}  // namespace

// ByteQueue

std::shared_ptr<ByteQueue> ByteQueue::make(asio::any_io_executor executor) {
  // Must be owned by a shared_ptr, as push, close and pop call shared_from_this.
  return std::shared_ptr<ByteQueue>(new ByteQueue(std::move(executor)));
}

ByteQueue::ByteQueue(asio::any_io_executor executor)
    : strand_(asio::make_strand(executor)), wake_(strand_) {}

// May be called from any thread. False means the queue was closed and the bytes were dropped.
bool ByteQueue::push(Bytes bytes) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(bytes));
  }
  // The timer belongs to the strand, so the cancel is posted there instead of called here; the
  // captured self keeps the queue alive until it has run.
  asio::post(strand_, [self = shared_from_this()] { self->wake_.cancel(); });
  return true;
}

// With discard the reader gets the end at once; without it, what is queued is still delivered
// first.
void ByteQueue::close(bool discard) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (discard) items_.clear();
  }
  asio::post(strand_, [self = shared_from_this()] { self->wake_.cancel(); });
}

asio::awaitable<std::optional<Bytes>> ByteQueue::pop() {
  // Checked and waited on the strand, where the wake-ups run: none is lost
  // between the check and the wait.
  auto body = [self = shared_from_this()]() -> asio::awaitable<std::optional<Bytes>> {
    for (;;) {
      {
        std::lock_guard lock(self->mutex_);
        // Items are looked at before closed_: after pushing "ab" and "cd" and close(false), three
        // pops give "ab", "cd" and nullopt.
        if (!self->items_.empty()) {
          Bytes front = std::move(self->items_.front());
          self->items_.pop_front();
          co_return front;
        }
        if (self->closed_) co_return std::nullopt;
      }
      // The timer never expires by itself; push and close end the wait by cancelling it. The
      // outcome is ignored, since the loop looks at the queue again.
      self->wake_.expires_at(asio::steady_timer::time_point::max());
      co_await self->wake_.async_wait(kTuple);
    }
  };
  co_return co_await asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
}

// Memory streams

namespace {

// One end of an in-memory connection. Its inbox is the other end's outbox, so closing either end
// ends both directions.
class MemoryStream final : public sftp::Stream {
 public:
  MemoryStream(std::shared_ptr<ByteQueue> inbox, std::shared_ptr<ByteQueue> outbox)
      : inbox_(std::move(inbox)), outbox_(std::move(outbox)) {}
  ~MemoryStream() override { close(); }

  asio::awaitable<std::optional<Bytes>> read() override {
    if (closed_) co_return std::nullopt;
    co_return co_await inbox_->pop();
  }
  asio::awaitable<Result<void>> write(Bytes data) override {
    if (closed_ || !outbox_->push(std::move(data)))
      co_return fail(Problem::lost("the stream closed"));
    co_return Result<void>{};
  }
  void close() override {
    if (closed_.exchange(true)) return;
    // What this end had not read is dropped, and the peer's later writes fail. The peer can still
    // read what this end wrote, then sees the end.
    inbox_->close(true);
    outbox_->close(false);
  }

 private:
  std::shared_ptr<ByteQueue> inbox_;
  std::shared_ptr<ByteQueue> outbox_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::pair<std::shared_ptr<sftp::Stream>, std::shared_ptr<sftp::Stream>> memory_stream_pair(
    asio::any_io_executor executor) {
  // a carries bytes to the first end and b to the second: each end reads the queue the other
  // writes.
  auto a = ByteQueue::make(executor);
  auto b = ByteQueue::make(executor);
  return {std::make_shared<MemoryStream>(a, b), std::make_shared<MemoryStream>(b, a)};
}

// sftp-server over pipes

namespace {

// The parent's side of a child's stdin and stdout. It owns both descriptors and the child, which
// it reaps when destroyed.
class PipeStream final : public sftp::Stream, public std::enable_shared_from_this<PipeStream> {
 public:
  PipeStream(asio::any_io_executor executor, int from_child, int to_child, pid_t pid)
      : strand_(asio::make_strand(executor)),
        from_child_(strand_, from_child),
        to_child_(strand_, to_child),
        pid_(pid) {}

  // Does not call close(), whose shared_from_this would throw here. The pipes close before reap,
  // so that the child sees the end of its input and can exit by itself.
  ~PipeStream() override {
    std::error_code ignored;
    from_child_.close(ignored);
    to_child_.close(ignored);
    reap();
  }

  asio::awaitable<std::optional<Bytes>> read() override {
    auto body = [self = shared_from_this()]() -> asio::awaitable<std::optional<Bytes>> {
      if (self->closed_) co_return std::nullopt;
      // Cut down to what arrived: a read of 10 bytes returns 10, not 65,536. The end of the
      // child's output comes as an error code and becomes nullopt.
      Bytes piece(READ_PIECE, '\0');
      auto [ec, n] = co_await self->from_child_.async_read_some(asio::buffer(piece), kTuple);
      if (ec || self->closed_) co_return std::nullopt;
      piece.resize(n);
      co_return piece;
    };
    co_return co_await asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
  }

  asio::awaitable<Result<void>> write(Bytes data) override {
    // The bytes move into the coroutine, because async_write only refers to its buffer and may
    // need several writes to empty it.
    auto body = [self = shared_from_this(),
                 data = std::move(data)]() -> asio::awaitable<Result<void>> {
      if (self->closed_) co_return fail(Problem::lost("the pipe closed"));
      auto [ec, n] = co_await asio::async_write(self->to_child_, asio::buffer(data), kTuple);
      if (ec) co_return fail(Problem::lost(ec.message()));
      co_return Result<void>{};
    };
    co_return co_await asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
  }

  void close() override {
    if (closed_.exchange(true)) return;
    // Posted because the descriptors are used on the strand. Closing them also aborts a read or
    // write still waiting, which then reports the end or a failure.
    asio::post(strand_, [self = shared_from_this()] {
      std::error_code ignored;
      self->to_child_.close(ignored);  // sftp-server ends at the end of its input
      self->from_child_.close(ignored);
    });
  }

 private:
  // Blocks the thread that drops the last reference until the child is gone.
  void reap() {
    using namespace std::chrono_literals;
    int status = 0;
    // 400 polls 5 ms apart make the 2 s. waitpid gives 0 while the child still runs; its pid or an
    // error ends the loop. After that the child is killed and waited for.
    for (int i = 0; i < 400; ++i) {  // 2 s at most
      if (::waitpid(pid_, &status, WNOHANG) != 0) return;
      std::this_thread::sleep_for(5ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::posix::stream_descriptor from_child_;
  asio::posix::stream_descriptor to_child_;
  pid_t pid_;
  // Atomic because close may run on a thread outside the strand.
  std::atomic<bool> closed_{false};
};

}  // namespace

// Starts the child with its stdin and stdout on two pipes and returns the parent's ends as a
// stream. Throws when a pipe or the fork fails; a failure after the fork shows only as the
// stream's end, since the child just exits.
std::shared_ptr<sftp::Stream> sftp_server_stream(asio::any_io_executor executor,
                                                 const SftpServerOptions& options) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps these ends out of other programs the tests start: a stray copy of the
  // write end would keep the child's input from ending. The copies dup2 makes on 0 and 1 do not
  // carry the flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    throw std::runtime_error("pipe2 failed");
  }
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::string folder = options.start_folder.string();
  std::vector<std::string> words = options.program;
  if (words.empty()) words.push_back(SFTP_SERVER);
  // Found before the fork: the child only calls what is safe there.
  if (words[0].find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" the first colon is at 8, so "/usr/bin" is tried and at becomes 9; then
    // no colon is left, end is the length 13, "/bin" is tried, and at becomes 14, which ends the
    // loop.
    for (std::size_t at = 0; at <= dirs.size();) {
      const std::size_t end = std::min(dirs.find(':', at), dirs.size());
      const std::string candidate = std::string(dirs.substr(at, end - at)) + "/" + words[0];
      if (::access(candidate.c_str(), X_OK) == 0) {
        words[0] = candidate;
        break;
      }
      at = end + 1;
    }
  }
  // Points into words, which must not change from here until the exec.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    if (null >= 0) ::dup2(null, 2);
    // Groups go before the user: after setuid an unprivileged process could no longer change them.
    // Changing folder last means it is entered with the account's own rights.
    if (options.gid && (::setgroups(0, nullptr) != 0 || ::setgid(*options.gid) != 0)) ::_exit(126);
    if (options.uid && ::setuid(*options.uid) != 0) ::_exit(126);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (null >= 0) ::close(null);
  if (pid < 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    throw std::runtime_error("fork failed");
  }
  return std::make_shared<PipeStream>(std::move(executor), from_child[0], to_child[1], pid);
}

// Requests and replies

Bytes first_string(const SeenRequest& request) {
  // The body starts after the id, so for requests such as OPEN or STAT this is the path, and for
  // READ or CLOSE the handle. Empty when no string can be read.
  sftp::wire::Cursor cursor(request.body);
  return cursor.string().value_or(Bytes());
}

namespace {

// Takes a packet without its length field: one type byte, a four-byte id, then the body. Returns
// nullopt when it is too short for the type and id.
std::optional<SeenRequest> seen_request(BytesView packet) {
  sftp::wire::Cursor cursor(packet);
  auto type = cursor.u8();
  auto id = cursor.u32();
  if (!type || !id) return std::nullopt;
  return SeenRequest{*type, *id, Bytes(cursor.rest())};
}

}  // namespace

namespace replies {

// The frame shared by the replies that carry a request id; the functions below only build the
// body.
Bytes packet(std::uint8_t type, std::uint32_t id, BytesView body) {
  Bytes p = sftp::wire::packet(type, body.size());
  sftp::wire::put_u32(p, id);
  sftp::wire::put_bytes(p, body);
  sftp::wire::finish(p);
  return p;
}

// The body is the code, the message and a language tag, in the order SFTP version 3 sets.
Bytes status(std::uint32_t id, std::uint32_t code, std::string_view message) {
  Bytes body;
  sftp::wire::put_u32(body, code);
  sftp::wire::put_string(body, message);
  sftp::wire::put_string(body, "en");
  return packet(sftp::fxp::STATUS, id, body);
}

Bytes handle(std::uint32_t id, BytesView h) {
  Bytes body;
  sftp::wire::put_string(body, h);
  return packet(sftp::fxp::HANDLE, id, body);
}

// The bytes travel as an SFTP string, so their length goes before them; extended puts its bytes in
// as they are.
Bytes data(std::uint32_t id, BytesView d) {
  Bytes body;
  sftp::wire::put_string(body, d);
  return packet(sftp::fxp::DATA, id, body);
}

Bytes attrs(std::uint32_t id, const sftp::Attrs& a) {
  Bytes body;
  sftp::wire::put_attrs(body, a);
  return packet(sftp::fxp::ATTRS, id, body);
}

Bytes name(std::uint32_t id, const std::vector<sftp::NameEntry>& entries) {
  Bytes body;
  sftp::wire::put_u32(body, static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    sftp::wire::put_string(body, e.name);
    sftp::wire::put_string(body, e.long_name);
    sftp::wire::put_attrs(body, e.attrs);
  }
  return packet(sftp::fxp::NAME, id, body);
}

Bytes extended(std::uint32_t id, BytesView d) { return packet(sftp::fxp::EXTENDED_REPLY, id, d); }

// Built without packet(), since VERSION has the protocol version where other replies have a
// request id.
Bytes version(std::uint32_t v, const std::vector<std::pair<Bytes, Bytes>>& extensions) {
  Bytes p = sftp::wire::packet(sftp::fxp::VERSION);
  sftp::wire::put_u32(p, v);
  for (const auto& [n, d] : extensions) {
    sftp::wire::put_string(p, n);
    sftp::wire::put_string(p, d);
  }
  sftp::wire::finish(p);
  return p;
}

}  // namespace replies

// The scripted fake

std::shared_ptr<FakeSftpServer> FakeSftpServer::serve(asio::any_io_executor executor,
                                                      std::shared_ptr<sftp::Stream> end,
                                                      Greeting greeting, Script script) {
  std::shared_ptr<FakeSftpServer> server(
      new FakeSftpServer(std::move(end), std::move(greeting), std::move(script)));
  asio::co_spawn(executor, server->run(), asio::detached);
  return server;
}

std::vector<SeenRequest> FakeSftpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Keeps itself alive while it runs, and ends when the stream does, a write fails or the script
// cuts.
asio::awaitable<void> FakeSftpServer::run() {
  auto self = shared_from_this();
  sftp::wire::ReceiveBuffer buffer;
  bool greeted = false;
  for (int turns = 0; turns < 1'000'000; ++turns) {
    auto data = co_await end_->read();
    if (!data) co_return;
    sftp::wire::append(buffer, *data);
    for (;;) {
      auto packet = sftp::wire::next_packet(buffer);
      // Also taken when the packet is still incomplete; the bytes stay in buffer for the next read
      // to add to.
      if (!packet || !*packet) break;
      if (!greeted) {
        // INIT first, then the scripted greeting.
        greeted = true;
        // One write per piece, so a test can split the greeting at chosen bytes or put other
        // output before it.
        for (const auto& piece : greeting_.pieces) {
          auto sent = co_await end_->write(piece);
          if (!sent) co_return;
        }
        if (greeting_.then_cut) {
          end_->close();
          co_return;
        }
        continue;
      }
      auto request = seen_request(**packet);
      if (!request) continue;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      // Called without the lock, so a script may call requests() and will find the current request
      // already in it.
      Answer answer = script_ ? script_(*request) : Answer{};
      if (!answer.send.empty()) {
        auto sent = co_await end_->write(std::move(answer.send));
        if (!sent) co_return;
      }
      // Comes after the send, so one answer can reply and then end the stream.
      if (answer.cut) {
        end_->close();
        co_return;
      }
    }
  }
}

// The tap

std::shared_ptr<TapStream> TapStream::make(asio::any_io_executor executor,
                                           std::shared_ptr<sftp::Stream> inner,
                                           std::set<std::string> hidden, OnRequest on_request) {
  std::shared_ptr<TapStream> tap(new TapStream(std::move(inner), ByteQueue::make(executor),
                                               std::move(hidden), std::move(on_request)));
  asio::co_spawn(executor, tap->pump(), asio::detached);
  return tap;
}

TapStream::TapStream(std::shared_ptr<sftp::Stream> inner, std::shared_ptr<ByteQueue> inbox,
                     std::set<std::string> hidden, OnRequest on_request)
    : inner_(std::move(inner)),
      inbox_(std::move(inbox)),
      hidden_(std::move(hidden)),
      on_request_(std::move(on_request)) {}

// Closing the inner stream ends the pump's read, and with it the pump.
TapStream::~TapStream() { inner_->close(); }

// Holds bytes back until the VERSION is complete, rewrites it without the hidden extensions, then
// passes everything on unchanged.
asio::awaitable<void> TapStream::pump() {
  // The pump holds only what it needs: the tap itself may go first.
  auto inner = inner_;
  auto inbox = inbox_;
  const auto hidden = hidden_;
  Bytes before;  // until the VERSION has passed
  bool passed = false;
  for (int turns = 0; turns < 10'000'000; ++turns) {
    auto data = co_await inner->read();
    if (!data) break;
    if (passed) {
      if (!inbox->push(std::move(*data))) break;
      continue;
    }
    before += *data;
    // The VERSION need not come first: a noisy account may print text ahead of it. Until it is
    // found, before keeps growing and the client sees nothing.
    auto at = sftp::find_version(before);
    if (!at) continue;
    sftp::wire::ReceiveBuffer buffer;
    buffer.data = before.substr(*at);
    auto packet = sftp::wire::next_packet(buffer);
    if (!packet || !*packet) continue;  // the rest of the VERSION is still to come
    auto extensions = sftp::parse_version(**packet);
    Bytes version;
    if (extensions) {
      std::vector<std::pair<Bytes, Bytes>> kept;
      for (auto& e : *extensions)
        if (!hidden.count(e.name)) kept.emplace_back(e.name, e.data);
      version = replies::version(3, kept);
    } else {
      // A VERSION that cannot be parsed goes on as it came, with its own length field put back in
      // front.
      version = Bytes(before.substr(*at, 4)) + **packet;
    }
    // Text ahead of the VERSION and bytes read after it keep their places around the rewritten
    // packet.
    Bytes out = before.substr(0, *at) + version + buffer.data.substr(buffer.position);
    passed = true;
    if (!inbox->push(std::move(out))) break;
  }
  // Lets the client read what is already queued before it sees the end.
  inbox->close(false);
}

asio::awaitable<std::optional<Bytes>> TapStream::read() { co_return co_await inbox_->pop(); }

asio::awaitable<Result<void>> TapStream::write(Bytes data) {
  // The client may join several packets in one write: each is judged on
  // its own, and what is forwarded goes on in one write, in order.
  Bytes forward;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t size = data.size() - at;
    // The length field does not count its own four bytes. In 30 bytes starting with a length of 9,
    // the first piece is 13 bytes and the next starts at 13. A tail shorter than its length says
    // is taken as it is.
    if (size >= 4) {
      sftp::wire::Cursor cursor(BytesView(data).substr(at, 4));
      size = std::min<std::size_t>(size, std::size_t{4} + *cursor.u32());
    }
    const BytesView piece = BytesView(data).substr(at, size);
    at += size;
    std::optional<SeenRequest> request;
    // Byte 4 is the type. INIT has no request id, so it is neither recorded nor shown to
    // on_request_.
    if (piece.size() >= 5 && static_cast<std::uint8_t>(piece[4]) != sftp::fxp::INIT)
      request = seen_request(piece.substr(4));
    {
      std::lock_guard lock(mutex_);
      if (cut_) co_return fail(Problem::lost("the tap cut the stream"));
      // Recorded before the verdict, so requests answered here or cut are listed too. The lock is
      // released before on_request_ runs, which may therefore call requests().
      if (request) requests_.push_back(*request);
    }
    Verdict verdict;
    if (request && on_request_) verdict = on_request_(*request);
    switch (verdict.kind) {
      case Verdict::Kind::Forward:
        forward += piece;
        break;
      case Verdict::Kind::Answer:
        // Goes straight to the client's inbox, ahead of any reply to packets from this same write,
        // as those are forwarded only after the loop.
        inbox_->push(std::move(verdict.answer));
        break;
      case Verdict::Kind::Cut:
        // Requests ahead of the cut in the same write still reach the server.
        if (!forward.empty()) (void)co_await inner_->write(std::move(forward));
        close();
        co_return fail(Problem::lost("the tap cut the stream"));
    }
  }
  if (forward.empty()) co_return Result<void>{};
  co_return co_await inner_->write(std::move(forward));
}

void TapStream::close() {
  {
    std::lock_guard lock(mutex_);
    cut_ = true;
  }
  // Replies the client has not read yet are dropped, including answers the tap queued itself.
  inbox_->close(true);
  inner_->close();
}

std::vector<SeenRequest> TapStream::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Works on the copy requests() returns, so the lock is not held here.
std::vector<std::uint8_t> TapStream::request_types() const {
  std::vector<std::uint8_t> types;
  for (const auto& r : requests()) types.push_back(r.type);
  return types;
}

}  // namespace tessaly::testing
