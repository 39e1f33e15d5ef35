/*
 * Speaks SFTP version 3 over one stream for many requests at a time. Opening finds the server's
 * VERSION, builds the client and starts a reader; each request then gets an id, registers a reply
 * slot under it and queues its packet for a single writer. The reader settles the slots by id, so
 * replies may come in another order than the requests. The slots and the outgoing queue are shared
 * objects with a mutex each, held by the reader and writer tasks as well as the client. Sending
 * and waiting are separate steps, each with its own deadline.
 */
#include "sftp/client.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/defer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "sftp/one_shot.h"
#include "sftp/reader.h"
#include "ssh/client.h"
#include "ssh/connection.h"
#include "uuid/uuid.h"

namespace tessaly::sftp {

namespace detail {

// A packet waiting for the writer, and where its sending is told.
struct Outgoing {
  Bytes packet;
  // Settled by the writer with the time of the write or its error, or dropped with no value when
  // the packet is never written.
  std::shared_ptr<OneShot<Result<Clock::time_point>>> done;
  // Atomic because the request sets it without taking the sender's mutex, while the writer reads
  // it under that mutex.
  std::atomic<bool> abandoned{false};  // its request stopped waiting
};

// The channel's sending half. One writer task at a time drains the queue,
// so packets go out whole and in the order their requests came; packets
// queued together go out in one write.
struct Sender {
  explicit Sender(std::shared_ptr<Stream> s, asio::any_io_executor ex)
      : stream(std::move(s)), executor(std::move(ex)) {}
  std::shared_ptr<Stream> stream;
  asio::any_io_executor executor;  // where the writer runs
  // Guards the queue and the writing flag together; it is not held while the stream writes.
  std::mutex mutex;
  std::deque<std::shared_ptr<Outgoing>> queue;
  // True from the moment a request undertakes to start a writer until that writer finds nothing
  // left under the mutex. So no queued packet is left without a writer, and two writers never run
  // together.
  bool writing = false;
};

}  // namespace detail

namespace {

using detail::end_channel;
using detail::Pending;
using detail::ReplySlot;
using detail::Sender;

// The most bytes of queued packets joined into one write.
constexpr std::size_t MAX_BATCH = 256 * 1024;

// INIT: length 5, type 1, version 3.
constexpr std::string_view INIT_PACKET{"\x00\x00\x00\x05\x01\x00\x00\x00\x03", 9};

// The one consumer of the channel's incoming bytes: each event's replies go
// to their waiters in one pass.
asio::awaitable<void> run_reader(std::shared_ptr<Stream> stream, wire::ReceiveBuffer buffer,
                                 std::shared_ptr<Pending> pending) {
  detail::ReplyReader reader(pending);
  // Bytes that came in behind VERSION are handed on first. Reading the stream before them would
  // break the order of the packets.
  std::optional<std::string> broken =
      reader.take(BytesView(buffer.data).substr(buffer.position));
  buffer = {};
  while (!broken) {
    auto data = co_await stream->read();
    if (!data) {
      broken = std::string(CHANNEL_CLOSED);
      break;
    }
    // The event's DATA replies keep their payloads where they lie in it.
    auto event = std::make_shared<const Bytes>(std::move(*data));
    // The shared pointer goes along so that payloads lying inside the event stay valid after this
    // turn of the loop.
    broken = reader.take(*event, event);
  }
  // Whatever ended the loop, a closed stream or a fault found in the replies, becomes the reason
  // given to the pending requests, and only then is the stream closed.
  end_channel(*pending, std::move(*broken));
  stream->close();
}

// The writer: takes what is queued, up to MAX_BATCH bytes a write, until
// the queue is empty. A packet whose request gave up before its turn is
// never written.
asio::awaitable<void> run_writer(std::shared_ptr<Sender> sender) {
  // The writer lets the work already waiting run first: the requests that
  // the replies of one event set going then leave in one write.
  co_await asio::defer(co_await asio::this_coro::executor, asio::use_awaitable);
  for (;;) {
    std::vector<std::shared_ptr<detail::Outgoing>> batch;
    std::size_t bytes = 0;
    {
      std::lock_guard lock(sender->mutex);
      while (!sender->queue.empty()) {
        auto& next = sender->queue.front();
        // The first packet is taken whatever its size, or one above the limit would never leave.
        // For example, 300 KiB goes out alone; 200 KiB followed by 100 KiB makes 300, over 256, so
        // the second waits for the next write.
        if (!batch.empty() && bytes + next->packet.size() > MAX_BATCH) break;
        if (next->abandoned.load()) {
          next->done->drop();
        } else {
          bytes += next->packet.size();
          // `next` refers to the queue's front: the packet is moved out first, and the empty
          // pointer left behind is popped below.
          batch.push_back(std::move(next));
        }
        sender->queue.pop_front();
      }
      // The flag is cleared under the same lock that saw the queue empty. A request that queues a
      // packet just after therefore finds it false and starts a writer of its own.
      if (batch.empty()) {
        sender->writing = false;
        co_return;
      }
    }
    Bytes joined;
    // A packet on its own is moved rather than copied, which matters most for large writes.
    if (batch.size() == 1) {
      joined = std::move(batch.front()->packet);
    } else {
      joined.reserve(bytes);
      for (const auto& item : batch) joined += item->packet;
    }
    auto written = co_await sender->stream->write(std::move(joined));
    // One time for the whole batch, taken once the write is done; the round trips of its requests
    // are measured from it.
    const auto at = Clock::now();
    for (const auto& item : batch) {
      if (written) {
        item->done->put(at);
      } else {
        // The error goes to each request of the batch, and the loop then goes on with what was
        // queued meanwhile.
        item->done->put(fail(written.error()));
      }
    }
  }
}

// The reader and the writer run where the stream is cheapest to use.
std::shared_ptr<Sender> make_sender(std::shared_ptr<Stream> stream,
                                    const asio::any_io_executor& fallback) {
  // Asked before the stream is moved into the sender. A stream without an executor of its own gets
  // the fallback.
  auto home = stream->home();
  return std::make_shared<Sender>(std::move(stream), home ? std::move(*home) : fallback);
}

// What came before and in the VERSION packet, and the bytes after it.
struct Greeting {
  Bytes noise;
  std::vector<Extension> extensions;
  // May already hold the start of further packets, so it must go to the reader and not be thrown
  // away.
  wire::ReceiveBuffer rest;
};

// Sends INIT and finds the server's VERSION past whatever a login script
// printed first.
asio::awaitable<Result<Greeting>> greet(Stream& stream) {
  Bytes init(INIT_PACKET);
  auto written = co_await stream.write(std::move(init));
  if (!written) co_return fail(written.error());

  Bytes noise;
  std::optional<wire::ReceiveBuffer> buffer;
  std::size_t searched = 0;  // offsets whose 9 bytes were all there have been tried
  for (;;) {
    // There are two phases. Until VERSION is found the bytes gather in `noise`; from then on
    // `buffer` exists and takes whatever arrives, until the packet is complete.
    if (buffer) {
      auto packet = wire::next_packet(*buffer);
      if (!packet) co_return fail(Problem::lost(packet.error()));
      if (*packet) {
        auto extensions = parse_version(**packet);
        if (!extensions) co_return fail(extensions.error());
        co_return Greeting{std::move(noise), std::move(*extensions), std::move(*buffer)};
      }
    }
    auto data = co_await stream.read();
    // A stream that ends before a complete VERSION means that no SFTP server answered, which is
    // told apart from a lost connection.
    if (!data) co_return fail(Problem::NoSftp{});
    if (buffer) {
      wire::append(*buffer, *data);
      continue;
    }
    noise += *data;
    // A match needs 9 bytes, so the last 8 offsets of the previous search must be tried again.
    // After 20 searched bytes, offsets 0 to 11 had all their bytes and the search resumes at 12.
    // Without the step back, a VERSION split between two reads would be missed.
    const std::size_t from = searched >= 8 ? searched - 8 : 0;
    if (auto at = find_version(BytesView(noise).substr(from))) {
      const std::size_t offset = from + *at;
      buffer.emplace();
      // The tail is copied out before `noise` is cut at the same offset; the other order would
      // lose the packet.
      buffer->data = noise.substr(offset);
      noise.resize(offset);
      continue;
    }
    searched = noise.size();
    // Tested after the search, so a VERSION in the very read that passes the limit is still
    // accepted.
    if (noise.size() > MAX_NOISE) co_return fail(Problem::lost(std::string(NO_VERSION)));
  }
}

}  // namespace

// Opening

asio::awaitable<Result<std::shared_ptr<SftpClient>>> open_over(std::shared_ptr<Stream> stream,
                                                               std::chrono::milliseconds timeout,
                                                               Clock::time_point deadline,
                                                               std::shared_ptr<Alarm> alarm) {
  auto ex = co_await asio::this_coro::executor;
  // A deadline that passes closes the stream, which ends the search below.
  enum : int { Searching, Done, Late };
  // The timer and the search both try to leave Searching, and only one can. A timer that fires
  // just after the greeting thus cannot close a stream that the client already uses.
  auto state = std::make_shared<std::atomic<int>>(Searching);
  asio::steady_timer limit(ex, deadline);
  // The handler shares the flag and the stream because it may run after this coroutine has ended.
  // A cancelled wait arrives with an error and changes nothing.
  limit.async_wait([state, stream](std::error_code ec) {
    int expected = Searching;
    if (!ec && state->compare_exchange_strong(expected, Late)) stream->close();
  });
  auto greeting = co_await greet(*stream);
  int expected = Searching;
  // When the timer was first the stream is closed already, so even a complete greeting counts as
  // timed out.
  const bool late = !state->compare_exchange_strong(expected, Done);
  limit.cancel();
  if (late || !greeting) {
    stream->close();
    if (late) co_return fail(Problem::TimedOut{});
    co_return fail(greeting.error());
  }

  std::shared_ptr<SftpClient> client(new SftpClient(ex, stream, std::move(greeting->extensions),
                                                    std::move(greeting->noise), timeout,
                                                    std::move(alarm)));
  // The reader must run before the limits are asked, since nothing else would receive their
  // answer. If the question fails, the client goes out of scope here and its destructor closes the
  // stream.
  client->start_reader(std::move(greeting->rest));
  if (client->has_extension(LIMITS_EXTENSION)) {
    auto asked = co_await client->ask_limits();
    if (!asked) co_return fail(asked.error());
  }
  co_return client;
}

asio::awaitable<Result<std::shared_ptr<SftpClient>>> open_over(std::shared_ptr<Stream> stream,
                                                               std::chrono::milliseconds timeout) {
  // Covers the greeting only; the question about limits afterwards has the client's own reply
  // timeout.
  const auto deadline = Clock::now() + timeout;
  co_return co_await open_over(std::move(stream), timeout, deadline);
}

asio::awaitable<Result<std::shared_ptr<SftpClient>>> open(ssh::SshConnection& connection,
                                                          std::chrono::milliseconds timeout) {
  // A channel the server would not open on a live connection (too many
  // sessions, say) stays a refusal: the connection is not lost.
  auto opened = co_await connection.client()->open_session(Clock::now() + timeout);
  if (!opened) co_return fail(opened.error());
  std::shared_ptr<ssh::Channel> channel = std::move(*opened);
  // A fresh deadline, shared by the subsystem request and the greeting. With a timeout of 10
  // seconds, opening the channel may take 10 and these two together another 10.
  const auto deadline = Clock::now() + timeout;
  std::string subsystem = "sftp";
  auto started = co_await channel->subsystem(std::move(subsystem), deadline);
  if (!started) co_return fail(started.error());
  // The server answered and said no to the subsystem: there is no SFTP here, but the connection
  // works.
  if (!*started) co_return fail(Problem::NoSftp{});
  auto stream = channel_stream(std::move(channel));
  auto client = co_await open_over(std::move(stream), timeout, deadline);
  if (!client) co_return fail(client.error());
  connection.keep_shell_talk((*client)->login_noise());
  co_return std::move(*client);
}

// make_sender reads executor_, and the default alarm reads sender_, so these members must be
// initialised in that order. The fastest reply starts at the largest value, which any measured one
// undercuts.
SftpClient::SftpClient(asio::any_io_executor executor, std::shared_ptr<Stream> stream,
                       std::vector<Extension> extensions, Bytes noise,
                       std::chrono::milliseconds reply_timeout, std::shared_ptr<Alarm> alarm)
    : executor_(std::move(executor)),
      extensions_(std::move(extensions)),
      login_noise_(std::move(noise)),
      reply_timeout_(reply_timeout),
      pending_(std::make_shared<Pending>()),
      sender_(make_sender(std::move(stream), executor_)),
      deadlines_(std::make_shared<detail::Deadlines>(
          reply_timeout, alarm ? std::move(alarm) : steady_alarm(sender_->executor))),
      fastest_us_(std::numeric_limits<std::uint64_t>::max()) {}

// The reader and writer own shares of what they use and may outlive the client for a moment.
// Closing the stream is what brings the reader's loop to its end.
SftpClient::~SftpClient() { sender_->stream->close(); }

// The reader gets the stream and the pending slots but not the client; holding the client would
// keep it alive, and its destructor could never close the stream.
void SftpClient::start_reader(wire::ReceiveBuffer buffer) {
  // The reader runs where the opening ran: the core's runtime.
  asio::co_spawn(sender_->executor, run_reader(sender_->stream, std::move(buffer), pending_),
                 asio::detached);
}

asio::awaitable<Result<void>> SftpClient::ask_limits() {
  Bytes name(LIMITS_EXTENSION);
  Bytes data;
  auto reply = co_await extended(std::move(name), std::move(data));
  if (!reply) co_return fail(reply.error());
  const auto* limits = std::get_if<reply::Extended>(&*reply);
  if (!limits) co_return Result<void>{};  // a STATUS, say: the defaults stay
  // The three values are read in the order in which they lie in the reply. One missing makes the
  // opening fail, because the stream can then not be trusted to be in step.
  wire::Cursor cursor(limits->data);
  const auto max_packet = cursor.u64();
  const auto max_read = cursor.u64();
  const auto max_write = cursor.u64();
  if (!max_packet || !max_read || !max_write) co_return fail(Problem::lost(std::string(TOO_SHORT)));
  // A limit of 0 leaves the default, and another can only lower it. It is capped before the cast:
  // 4294967301, which is 2^32 + 5, becomes 4294967295 and the default stays, whereas a plain cast
  // would have made it 5.
  auto lower = [](std::uint32_t& value, std::uint64_t limit) {
    if (limit == 0) return;
    const auto capped = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(limit, std::numeric_limits<std::uint32_t>::max()));
    value = std::min(value, capped);
  };
  lower(max_read_, *max_read);
  lower(max_write_, *max_write);
  co_return Result<void>{};
}

bool SftpClient::has_extension(std::string_view name) const {
  return sftp::has_extension(extensions_, name);
}

// The name alone is not enough: the server must also announce the data "1" with it.
bool SftpClient::offers_fsync() const {
  for (const auto& e : extensions_)
    if (e.name == FSYNC_EXTENSION && e.data == "1") return true;
  return false;
}

std::chrono::microseconds SftpClient::fastest_reply() const {
  const std::uint64_t us = fastest_us_.load();
  // Before the first reply the stored value is the largest unsigned one, which does not fit the
  // signed duration; it is given as the longest duration instead.
  if (us > static_cast<std::uint64_t>(std::chrono::microseconds::max().count()))
    return std::chrono::microseconds::max();
  return std::chrono::microseconds(static_cast<std::int64_t>(us));
}

asio::any_io_executor SftpClient::executor() const { return sender_->executor; }

// False as well when there is no slot, as after the value has been moved from.
bool InFlight::answered() const { return slot && slot->settled(); }

std::string SftpClient::end_reason() const {
  std::lock_guard lock(pending_->mutex);
  return pending_->end_reason.value_or(std::string(CHANNEL_CLOSED));
}

// Dispatch

Request SftpClient::start_request(std::uint8_t type, std::size_t size_hint) {
  Request r;
  r.id = next_id_.fetch_add(1);  // unsigned: wraps around
  // The extra 4 bytes are the id. The packet's length is not known yet; `request` writes it when
  // the fields are all in.
  r.packet = wire::packet(type, size_hint + 4);
  wire::put_u32(r.packet, r.id);
  return r;
}

void SftpClient::forget(std::uint32_t id) {
  // Declared before the lock, so it is destroyed after the mutex is released: the slot's own end
  // never runs under it. A reply that comes later finds no entry for the id.
  std::shared_ptr<ReplySlot> dropped;
  std::lock_guard lock(pending_->mutex);
  auto found = pending_->waiting.find(id);
  if (found == pending_->waiting.end()) return;
  dropped = std::move(found->second);
  pending_->waiting.erase(found);
}

void SftpClient::forget_all(std::span<const std::uint32_t> ids) {
  // Outlives the lock for the same reason as in `forget`; the mutex is taken once for the whole
  // list.
  std::vector<std::shared_ptr<ReplySlot>> dropped;
  dropped.reserve(ids.size());
  std::lock_guard lock(pending_->mutex);
  for (const std::uint32_t id : ids) {
    auto found = pending_->waiting.find(id);
    if (found == pending_->waiting.end()) continue;
    dropped.push_back(std::move(found->second));
    pending_->waiting.erase(found);
  }
}

// Registers one slot for each id, queues the packets and waits until they are written, not until
// they are answered. `slots` comes back in the order of `ids`. On each failure after the
// registration the ids are taken out again.
asio::awaitable<Result<Clock::time_point>> SftpClient::hand_over(
    Bytes packets, std::span<const std::uint32_t> ids, std::vector<std::shared_ptr<ReplySlot>>& slots) {
  slots.clear();
  slots.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) slots.push_back(ReplySlot::make());
  // Registered before anything is written: a reply that comes before the
  // writer is done still finds its slot.
  std::optional<std::string> ended;
  // Ids wrap after 2^32 requests, so one may meet an older request that still waits. The older
  // slot is collected here and dropped once the mutex is free, which ends its wait.
  std::vector<std::shared_ptr<ReplySlot>> replaced;
  {
    std::lock_guard lock(pending_->mutex);
    // Tested under the lock that registers the slots, so none is added once an end reason stands;
    // it would wait for a reply that no reader brings.
    if (pending_->end_reason) {
      ended = pending_->end_reason;
    } else {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto& entry = pending_->waiting[ids[i]];
        if (entry) replaced.push_back(std::move(entry));
        entry = slots[i];
      }
    }
  }
  for (auto& slot : replaced) slot->drop();
  if (ended) co_return fail(Problem::lost(*ended));

  auto item = std::make_shared<detail::Outgoing>();
  item->packet = std::move(packets);
  item->done = detail::OneShot<Result<Clock::time_point>>::make();
  bool start_writer = false;
  {
    std::lock_guard lock(sender_->mutex);
    sender_->queue.push_back(item);
    // The exchange gives the previous value: only the request that finds it false starts a writer,
    // and the others rely on the one at work.
    start_writer = !std::exchange(sender_->writing, true);
  }
  if (start_writer) asio::co_spawn(sender_->executor, run_writer(sender_), asio::detached);
  std::optional<Result<Clock::time_point>> sent;
  {
    // This deadline covers the sending alone and ends with the block; the wait for the reply sets
    // another.
    detail::Deadlines::Watch watch(deadlines_, *item->done);
    auto [aborted, value] = co_await item->done->wait();
    if (aborted) {
      // Marked first, so that a packet still in the queue is not written. If the writer has taken
      // it already, it goes out, and its reply then finds no slot.
      item->abandoned.store(true);
      forget_all(ids);
      co_return fail(Problem::TimedOut{});
    }
    sent = std::move(value);
  }
  // No value means that the sending was dropped, and the channel's end reason explains it; a value
  // with an error is the stream's own failure.
  if (!sent || !*sent) {
    forget_all(ids);
    if (!sent) co_return fail(Problem::lost(end_reason()));
    co_return fail(sent->error());
  }
  co_return **sent;
}

asio::awaitable<Result<InFlight>> SftpClient::request(Request r) {
  wire::finish(r.packet);
  const std::uint32_t ids[] = {r.id};
  std::vector<std::shared_ptr<ReplySlot>> slots;
  auto sent = co_await hand_over(std::move(r.packet), ids, slots);
  if (!sent) co_return fail(sent.error());
  co_return InFlight{r.id, std::move(slots.front()), *sent};
}

void RequestBatch::finish_last() {
  // `last_` is where the last request begins. An empty batch has no length to fill in.
  if (!ids_.empty()) wire::finish_at(wire_, last_);
}

void SftpClient::start_request(RequestBatch& batch, std::uint8_t type, std::size_t size_hint) {
  // A request's length is known only once its fields are all added, which is when the next one
  // begins. The last of a batch is finished by `send`.
  batch.finish_last();
  const std::uint32_t id = next_id_.fetch_add(1);  // unsigned: wraps around
  batch.last_ = batch.wire_.size();
  // The 9 bytes are the length (4), the type (1) and the id (4).
  batch.wire_.reserve(batch.wire_.size() + size_hint + 9);
  wire::put_u32(batch.wire_, 0);  // the length, written when the request is finished
  wire::put_u8(batch.wire_, type);
  wire::put_u32(batch.wire_, id);
  batch.ids_.push_back(id);
}

void SftpClient::add_read(RequestBatch& batch, BytesView handle, std::uint64_t offset,
                          std::uint32_t length) {
  // The 16 bytes are the handle's length prefix (4), the offset (8) and the length (4).
  start_request(batch, fxp::READ, handle.size() + 16);
  wire::put_string(batch.wire_, handle);
  wire::put_u64(batch.wire_, offset);
  wire::put_u32(batch.wire_, length);
}

// Returns where the data must go, so the caller can fill it without another copy. The pointer
// holds only until the next request is added, since the batch's buffer may then move, and all
// `length` bytes must be filled before the batch is sent.
char* SftpClient::add_write(RequestBatch& batch, BytesView handle, std::uint64_t offset,
                            std::uint32_t length) {
  start_request(batch, fxp::WRITE, handle.size() + length + 16);
  wire::put_string(batch.wire_, handle);
  wire::put_u64(batch.wire_, offset);
  wire::put_u32(batch.wire_, length);
  const std::size_t at = batch.wire_.size();
  batch.wire_.resize(at + length);
  return batch.wire_.data() + at;
}

void SftpClient::add_path_request(RequestBatch& batch, std::uint8_t type, BytesView path) {
  start_request(batch, type, path.size() + 4);
  wire::put_string(batch.wire_, path);
}

// A handle and a path are both length-prefixed strings on the wire, so the packet has the same
// shape.
void SftpClient::add_handle_request(RequestBatch& batch, std::uint8_t type, BytesView handle) {
  add_path_request(batch, type, handle);
}

void SftpClient::add_fsetstat(RequestBatch& batch, BytesView handle, const Attrs& attrs) {
  start_request(batch, fxp::FSETSTAT, handle.size() + 32);
  wire::put_string(batch.wire_, handle);
  wire::put_attrs(batch.wire_, attrs);
}

void SftpClient::add_fsync(RequestBatch& batch, BytesView handle) {
  // The 8 bytes are the length prefixes of the two strings.
  start_request(batch, fxp::EXTENDED, handle.size() + FSYNC_EXTENSION.size() + 8);
  wire::put_string(batch.wire_, FSYNC_EXTENSION);
  wire::put_string(batch.wire_, handle);
}

// The batch must hold a request: for an empty one `send` gives an empty list, which has no front.
asio::awaitable<Result<InFlight>> SftpClient::send_one(RequestBatch batch) {
  auto sent = co_await send(std::move(batch));
  if (!sent) co_return fail(sent.error());
  co_return std::move(sent->front());
}

// An empty batch succeeds with an empty list and sends nothing. Otherwise the answers are awaited
// one by one by the caller, in any order.
asio::awaitable<Result<std::vector<InFlight>>> SftpClient::send(RequestBatch batch) {
  std::vector<InFlight> out;
  if (batch.empty()) co_return out;
  batch.finish_last();
  std::vector<std::shared_ptr<ReplySlot>> slots;
  auto sent = co_await hand_over(std::move(batch.wire_), batch.ids_, slots);
  if (!sent) co_return fail(sent.error());
  out.reserve(slots.size());
  // Ids and slots run in parallel, and the whole batch shares one sending time.
  for (std::size_t i = 0; i < slots.size(); ++i)
    out.push_back(InFlight{batch.ids_[i], std::move(slots[i]), *sent});
  co_return out;
}

asio::awaitable<Result<SftpReply>> SftpClient::await_reply(InFlight in_flight) {
  // A reply that came while the caller was busy is taken without waiting.
  auto settled = in_flight.slot->take_settled();
  if (!settled) {
    detail::Deadlines::Watch watch(deadlines_, *in_flight.slot);
    auto [aborted, value] = co_await in_flight.slot->wait();
    if (aborted) {
      // The entry is removed so that a reply that comes too late is not kept for a request that
      // has given up.
      forget(in_flight.id);
      co_return fail(Problem::TimedOut{});
    }
    settled.emplace(std::move(value));
  }
  // A slot settled without a value was dropped, so there is no reply to judge, only the reason why
  // the channel ended.
  if (!*settled) co_return fail(Problem::lost(end_reason()));
  const auto trip = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                          in_flight.sent);
  // The trip ends when the caller takes the reply, so one collected late looks slower than it was.
  // Only the smallest trip is kept, which makes such values harmless.
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(0, trip.count()));
  std::uint64_t seen = fastest_us_.load();
  // A failed exchange loads the current value into `seen`, and the loop stops as soon as another
  // task has stored one that is as small.
  while (us < seen && !fastest_us_.compare_exchange_weak(seen, us)) {
  }
  co_return std::move(**settled);
}

// Lets a failed sending pass through as the result, so callers can chain the two steps without a
// test in between.
asio::awaitable<Result<SftpReply>> SftpClient::reply_to(Result<InFlight> sent) {
  if (!sent) co_return fail(std::move(sent.error()));
  co_return co_await await_reply(std::move(*sent));
}

// Requests

asio::awaitable<Result<InFlight>> SftpClient::path_send(std::uint8_t type, Bytes path) {
  RequestBatch batch;
  add_path_request(batch, type, path);
  co_return co_await send_one(std::move(batch));
}

asio::awaitable<Result<SftpReply>> SftpClient::path_request(std::uint8_t type, Bytes path) {
  auto sent = co_await path_send(type, std::move(path));
  co_return co_await reply_to(std::move(sent));
}

// The request gets a copy of the path, because the check afterwards needs it to name the item in a
// problem. The other path requests do the same.
asio::awaitable<Result<Attrs>> SftpClient::stat(Bytes path) {
  co_return check_reply(co_await path_request(fxp::STAT, path), expect_attrs, path);
}

asio::awaitable<Result<Attrs>> SftpClient::lstat(Bytes path) {
  co_return check_reply(co_await path_request(fxp::LSTAT, path), expect_attrs, path);
}

namespace {

// The first name of a NAME reply (REALPATH, READLINK).
Result<Bytes> first_name(SftpReply reply, BytesView path) {
  if (auto* n = std::get_if<reply::Name>(&reply)) {
    // A NAME reply without entries breaks the protocol and counts as lost, unlike a STATUS, which
    // becomes a problem about this path.
    if (!n->entries.empty()) return std::move(n->entries.front().name);
    return fail(lost(reply));
  }
  if (const auto* s = std::get_if<reply::Status>(&reply))
    return fail(status_problem(s->code, s->message, path));
  return fail(lost(reply));
}

}  // namespace

asio::awaitable<Result<Bytes>> SftpClient::realpath(Bytes path) {
  co_return check_reply(co_await path_request(fxp::REALPATH, path), first_name, path);
}

asio::awaitable<Result<Bytes>> SftpClient::readlink(Bytes path) {
  co_return check_reply(co_await path_request(fxp::READLINK, path), first_name, path);
}

// The two requests overlap, so the pair costs about one round trip instead of two. Each fact has
// its own result: a link to nothing fails in `target` while `written` still holds its text.
asio::awaitable<LinkFacts> SftpClient::link_facts(Bytes path) {
  // Both requests go before either reply is awaited.
  auto stat_sent = co_await path_send(fxp::STAT, path);
  auto link_sent = co_await path_send(fxp::READLINK, path);
  LinkFacts facts;
  facts.target = check_reply(co_await reply_to(std::move(stat_sent)), expect_attrs, path);
  facts.written = check_reply(co_await reply_to(std::move(link_sent)), first_name, path);
  co_return facts;
}

asio::awaitable<Result<void>> SftpClient::remove(Bytes path) {
  co_return check_reply(co_await path_request(fxp::REMOVE, path), expect_ok, path);
}

asio::awaitable<Result<void>> SftpClient::rmdir(Bytes path) {
  co_return check_reply(co_await path_request(fxp::RMDIR, path), expect_ok, path);
}

asio::awaitable<Result<void>> SftpClient::mkdir(Bytes path, std::optional<std::uint32_t> mode) {
  Request r = start_request(fxp::MKDIR, path.size() + 16);
  wire::put_string(r.packet, path);
  Attrs attrs;
  // Without a mode the attributes carry no permissions, and the server chooses them.
  attrs.permissions = mode;
  wire::put_attrs(r.packet, attrs);
  auto sent = co_await request(std::move(r));
  auto reply = co_await reply_to(std::move(sent));
  if (!reply) co_return fail(reply.error());
  const auto* status = std::get_if<reply::Status>(&*reply);
  // Only the general failure code needs the second look; a more precise one goes to expect_ok
  // below. LSTAT does not follow links, so a link to nothing also counts as existing.
  if (status && status->code == fx::FAILURE) {
    // SFTP version 3 has no code for "exists": look at what is there.
    auto there = co_await lstat(path);
    if (there) co_return fail(Problem::Exists{path});
    co_return fail(Problem::Refused{path, status->message});
  }
  co_return expect_ok(*reply, path);
}

namespace {

Request rename_request(SftpClient& client, const Bytes& from, const Bytes& to) {
  Request r = client.start_request(fxp::RENAME, from.size() + to.size() + 8);
  wire::put_string(r.packet, from);
  wire::put_string(r.packet, to);
  return r;
}

}  // namespace

// This frame owns both paths, which judge_rename takes by reference and still uses after its own
// request.
asio::awaitable<SftpClient::Renamed> SftpClient::rename_checked(Bytes from, Bytes to) {
  auto sent = co_await request(rename_request(*this, from, to));
  co_return co_await judge_rename(co_await reply_to(std::move(sent)), from, to);
}

asio::awaitable<SftpClient::Renamed> SftpClient::judge_rename(Result<SftpReply> reply,
                                                              const Bytes& from, const Bytes& to) {
  if (!reply) co_return Renamed{fail(reply.error()), std::nullopt};
  const auto* status = std::get_if<reply::Status>(&*reply);
  if (status && status->code == fx::FAILURE) {
    auto there = co_await lstat(to);
    // What was found at the target travels with the problem, so `replace` can decide on it without
    // asking again.
    if (there) co_return Renamed{fail(Problem::Exists{to}), std::move(*there)};
    co_return Renamed{fail(Problem::Refused{from, status->message}), std::nullopt};
  }
  if (status && status->code == fx::FILE_ALREADY_EXISTS) {
    // A later version's word for what code 4 leaves to be looked at: the
    // problem is the target's, never the source's.
    auto there = co_await lstat(to);
    // Here the server itself said that the target exists, so a failed look changes nothing in the
    // problem; only the attributes are missing then.
    co_return Renamed{fail(Problem::Exists{to}),
                      there ? std::optional<Attrs>(std::move(*there)) : std::nullopt};
  }
  co_return Renamed{expect_ok(*reply, from), std::nullopt};
}

asio::awaitable<Result<std::vector<Result<void>>>> SftpClient::rename_all(
    std::vector<std::pair<Bytes, Bytes>> moves) {
  // `moves` is captured by reference, which holds because the group is awaited here, in the frame
  // that owns it.
  auto replies = co_await grouped(moves.size(), [this, &moves](RequestBatch& batch, std::size_t i) {
    const auto& [from, to] = moves[i];
    start_request(batch, fxp::RENAME, from.size() + to.size() + 8);
    wire::put_string(batch.packet(), from);
    wire::put_string(batch.packet(), to);
  });
  if (!replies) co_return fail(replies.error());
  std::vector<Result<void>> results;
  results.reserve(moves.size());
  for (std::size_t i = 0; i < moves.size(); ++i) {
    auto judged = co_await judge_rename(std::move((*replies)[i]), moves[i].first, moves[i].second);
    // A lost connection fails the whole call, since no later result could be known. Another
    // problem stays in its own move's place, and the rest are still judged.
    if (!judged.result && judged.result.error().connection_gone())
      co_return fail(judged.result.error());
    results.push_back(std::move(judged.result));
  }
  co_return results;
}

asio::awaitable<Result<std::vector<Result<Bytes>>>> SftpClient::realpath_all(
    std::vector<Bytes> paths) {
  RequestAdder add = [this, &paths](RequestBatch& batch, std::size_t i) {
    add_path_request(batch, fxp::REALPATH, paths[i]);
  };
  auto replies = co_await grouped(paths.size(), std::move(add));
  if (!replies) co_return fail(replies.error());
  std::vector<Result<Bytes>> results;
  results.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto real = check_reply(std::move((*replies)[i]), first_name, paths[i]);
    // As in rename_all, only a lost connection ends the call; a path that fails keeps its problem
    // at its own index.
    if (!real && real.error().connection_gone()) co_return fail(real.error());
    results.push_back(std::move(real));
  }
  co_return results;
}

asio::awaitable<Result<std::vector<Result<void>>>> SftpClient::set_mode_all(
    std::vector<std::pair<Bytes, std::uint32_t>> modes, std::vector<std::optional<std::uint32_t>> types) {
  // A short or empty list of types is filled up with unknowns, so the indexes below are valid for
  // each item.
  types.resize(modes.size());
  // The items that need a STAT, by index. With three items of which only the first has a known
  // type, it holds 1 and 2, and replies 0 and 1 belong to them.
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < modes.size(); ++i)
    if (!types[i]) unknown.push_back(i);
  RequestAdder look = [this, &modes, &unknown](RequestBatch& batch, std::size_t k) {
    add_path_request(batch, fxp::STAT, modes[unknown[k]].first);
  };
  auto looked = co_await grouped(unknown.size(), std::move(look));
  if (!looked) co_return fail(looked.error());
  // As set_mode: the rights go with the type bits that STAT reports.
  std::vector<Result<void>> results(modes.size());
  std::vector<std::size_t> found;
  std::vector<Attrs> wanted;
  for (std::size_t i = 0, k = 0; i < modes.size(); ++i) {
    if (types[i]) {
      Attrs attrs;
      // The type comes from the caller and the rights from the request: a regular file, 0100000 in
      // octal, with rights 0644 gives 0100644.
      attrs.permissions = (*types[i] & TYPE_BITS) | (modes[i].second & MODE_BITS);
      found.push_back(i);
      wanted.push_back(std::move(attrs));
      continue;
    }
    // `k` advances only for items without a known type, in the same rising order as `unknown`,
    // which keeps each reply with its item.
    auto item = check_reply(std::move((*looked)[k++]), expect_attrs, modes[i].first);
    if (!item) {
      if (item.error().connection_gone()) co_return fail(item.error());
      // The item keeps this problem as its result and gets no SETSTAT, since it is not added to
      // `found`.
      results[i] = fail(item.error());
      continue;
    }
    Attrs attrs;
    attrs.permissions = (item->permissions.value_or(0) & TYPE_BITS) | (modes[i].second & MODE_BITS);
    found.push_back(i);
    wanted.push_back(std::move(attrs));
  }
  RequestAdder set = [this, &modes, &found, &wanted](RequestBatch& batch, std::size_t k) {
    const Bytes& path = modes[found[k]].first;
    start_request(batch, fxp::SETSTAT, path.size() + 32);
    wire::put_string(batch.packet(), path);
    wire::put_attrs(batch.packet(), wanted[k]);
  };
  auto answered = co_await grouped(found.size(), std::move(set));
  if (!answered) co_return fail(answered.error());
  // `found` leads back from the reply to the item. If the STAT of item 1 of three failed, it holds
  // 0 and 2, and reply 1 belongs to item 2.
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::size_t i = found[k];
    auto done = check_reply(std::move((*answered)[k]), expect_ok, modes[i].first);
    if (!done && done.error().connection_gone()) co_return fail(done.error());
    results[i] = std::move(done);
  }
  co_return results;
}

asio::awaitable<Result<void>> SftpClient::rename(Bytes from, Bytes to) {
  auto renamed = co_await rename_checked(std::move(from), std::move(to));
  co_return std::move(renamed.result);
}

// Passes on only whether the new item is in place; a caller that must know the name of an old item
// left aside uses `replace`.
asio::awaitable<Result<void>> SftpClient::rename_over(Bytes from, Bytes to) {
  auto replaced = co_await replace(std::move(from), std::move(to));
  co_return std::move(replaced.result);
}

namespace {

// A name beside `to` for its old item while the new one takes its place.
Result<Bytes> aside_name(BytesView to) {
  try {
    // The suffix is added to the full path, so the name lies in the same folder as the target. A
    // failure of the random source becomes a local problem before anything has been moved.
    return Bytes(to) + ".tsy-aside-" + uuid::random_name() + uuid::random_name();
  } catch (const std::exception&) {
    return fail(Problem::Local{"", LocalIssue::Other, "the system's randomness"});
  }
}

}  // namespace

// The second part of the result is set only when the old item is left under its aside name. In the
// other cases it is empty, and the first part says whether the new item took the place.
asio::awaitable<Replacement> SftpClient::replace(Bytes from, Bytes to) {
  if (has_extension(POSIX_RENAME_EXTENSION)) {
    Bytes name(POSIX_RENAME_EXTENSION);
    Bytes data = wire::two_strings(from, to);
    auto reply = co_await extended(std::move(name), std::move(data));
    co_return Replacement{check_reply(std::move(reply), expect_ok, to), std::nullopt};
  }
  // Without the one-step rename, the old item is moved aside rather than
  // removed: until the new one is in place, nothing is lost.
  auto first = co_await rename_checked(from, to);
  // A rename that worked ends here, as does one that failed for another reason than an existing
  // target: moving that target aside would not help.
  if (first.result || !first.result.error().is<Problem::Exists>())
    co_return Replacement{std::move(first.result), std::nullopt};
  // What is there must be known, and no folder, to be moved aside.
  if (!first.existing || item_type(first.existing->permissions) == ItemType::Folder)
    co_return Replacement{std::move(first.result), std::nullopt};
  auto aside = aside_name(to);
  if (!aside) co_return Replacement{fail(aside.error()), std::nullopt};
  auto moved = co_await rename(to, *aside);
  // Nothing has changed yet at this point: both items still have their names, so there is nothing
  // to undo.
  if (!moved) co_return Replacement{fail(moved.error()), std::nullopt};
  auto placed = co_await rename(from, to);
  if (placed) {
    // The old item is no longer wanted; a failure to remove it leaves a
    // stray copy, not a failed write.
    (void)co_await remove(*aside);
    co_return Replacement{Result<void>{}, std::nullopt};
  }
  // A plain rename never replaces, so putting the old item back is safe
  // whatever became of the new one.
  auto back = co_await rename(*aside, to);
  // The old item is back, so the caller hears why the new one failed and has nothing to tidy up.
  if (back) co_return Replacement{std::move(placed), std::nullopt};
  // Neither rename worked, so the old item exists only under the aside name, which is given to the
  // caller to find it again.
  co_return Replacement{std::move(placed), std::move(*aside)};
}

// The existing item goes first and the new name second; a problem is told about the new name.
// Whether the server offers the extension is not tested here.
asio::awaitable<Result<void>> SftpClient::hardlink(Bytes target, Bytes link) {
  Bytes name(HARDLINK_EXTENSION);
  Bytes data = wire::two_strings(target, link);
  auto reply = co_await extended(std::move(name), std::move(data));
  co_return check_reply(std::move(reply), expect_ok, link);
}

// The handle in the result belongs to the caller, who gives it back to the server with `close`.
asio::awaitable<Result<Bytes>> SftpClient::open(Bytes path, std::uint32_t pflags, Attrs attrs) {
  Request r = start_request(fxp::OPEN, path.size() + 32);
  wire::put_string(r.packet, path);
  wire::put_u32(r.packet, pflags);
  wire::put_attrs(r.packet, attrs);
  auto sent = co_await request(std::move(r));
  co_return check_reply(co_await reply_to(std::move(sent)), expect_handle, path);
}

asio::awaitable<Result<void>> SftpClient::close(Bytes handle) {
  auto sent = co_await handle_request(fxp::CLOSE, std::move(handle));
  // Only the handle is known here, so a problem names no path.
  co_return check_reply(co_await reply_to(std::move(sent)), expect_ok, BytesView());
}

asio::awaitable<Result<void>> SftpClient::setstat(Bytes path, Attrs attrs) {
  Request r = start_request(fxp::SETSTAT, path.size() + 32);
  wire::put_string(r.packet, path);
  wire::put_attrs(r.packet, attrs);
  auto sent = co_await request(std::move(r));
  co_return check_reply(co_await reply_to(std::move(sent)), expect_ok, path);
}

asio::awaitable<Result<void>> SftpClient::set_mode(Bytes path, std::uint32_t mode) {
  // Some servers skip a permissions value of 0 and answer OK: the rights go
  // with the item's type bits, as STAT reports them, which every server
  // applies.
  auto item = co_await stat(path);
  if (!item) co_return fail(item.error());
  Attrs attrs;
  // For a regular file and rights of 0 this gives 0100000 in octal, which is not 0, so the server
  // does not skip it. If STAT reported no permissions, the rights go alone.
  attrs.permissions = (item->permissions.value_or(0) & TYPE_BITS) | (mode & MODE_BITS);
  co_return co_await setstat(std::move(path), std::move(attrs));
}

asio::awaitable<Result<SftpReply>> SftpClient::extended(Bytes name, Bytes data) {
  Request r = start_request(fxp::EXTENDED, name.size() + data.size() + 4);
  wire::put_string(r.packet, name);
  // Added without a length prefix: the data must already be encoded as the extension wants it, as
  // two_strings does for renames and links. The name gets its own prefix, the 4 bytes counted
  // above.
  wire::put_bytes(r.packet, data);
  auto sent = co_await request(std::move(r));
  co_return co_await reply_to(std::move(sent));
}

asio::awaitable<Result<RemovalCounts>> SftpClient::remove_file(Bytes path, signals::Node cancel) {
  // LSTAT describes the link and not its target, so a link to a folder is removed as a single item
  // and the folder behind it is left alone.
  auto attrs = co_await lstat(path);
  if (!attrs) co_return fail(attrs.error());
  // Only a folder's tree listens to `cancel`; a single item is one request and is not interrupted.
  if (item_type(attrs->permissions) == ItemType::Folder)
    co_return co_await remove_tree(std::move(path), std::move(cancel));
  auto removed = co_await remove(std::move(path));
  if (!removed) co_return fail(removed.error());
  co_return RemovalCounts{1, 0};
}

asio::awaitable<Result<InFlight>> SftpClient::handle_request(std::uint8_t type, Bytes handle) {
  RequestBatch batch;
  add_handle_request(batch, type, handle);
  co_return co_await send_one(std::move(batch));
}

// Comes back once the request is written. The caller collects the data with await_reply and can
// have several reads under way meanwhile.
asio::awaitable<Result<InFlight>> SftpClient::read(Bytes handle, std::uint64_t offset,
                                                   std::uint32_t length) {
  RequestBatch batch;
  add_read(batch, handle, offset, length);
  co_return co_await send_one(std::move(batch));
}

asio::awaitable<Result<InFlight>> SftpClient::write(Bytes handle, std::uint64_t offset,
                                                    Bytes data) {
  RequestBatch batch;
  char* at = add_write(batch, handle, offset, static_cast<std::uint32_t>(data.size()));
  // Filled before the batch is moved away, while the pointer into it still holds.
  std::copy(data.begin(), data.end(), at);
  co_return co_await send_one(std::move(batch));
}

asio::awaitable<Result<InFlight>> SftpClient::fsetstat(Bytes handle, Attrs attrs) {
  RequestBatch batch;
  add_fsetstat(batch, handle, attrs);
  co_return co_await send_one(std::move(batch));
}

// Sends the request whether or not the server offers it; offers_fsync is the question to ask
// first.
asio::awaitable<Result<InFlight>> SftpClient::fsync(Bytes handle) {
  RequestBatch batch;
  add_fsync(batch, handle);
  co_return co_await send_one(std::move(batch));
}

}  // namespace tessaly::sftp
