// One file sent to a server: written under its partial name with the
// owner's rights alone, given its final rights and times, flushed and
// closed, then renamed over the target, whatever stood there first kept in
// the gesture's trash lot (and given back when the rename fails). Links at
// the target are followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <variant>

#include "local/descriptors.h"
#include "paths/paths.h"
#include "runtime/constants.h"
#include "sftp/throughput.h"
#include "transfer/local_io.h"
#include "transfer/pacing.h"
#include "transfer/transfer.h"
#include "trash/transfer_lot.h"

namespace tessaly::transfer {
namespace {

using sftp::Attrs;
using sftp::InFlight;
using sftp::RequestBatch;
using sftp::SftpClient;

// A piece of the source at its offset.
struct Piece {
  std::uint64_t offset = 0;
  Bytes bytes;
};

// Where the bytes come from, piece by piece; none once the source ended.
class Chunks {
 public:
  virtual ~Chunks() = default;
  virtual asio::awaitable<Result<std::optional<Piece>>> next(std::uint32_t most) = 0;
  // The rights a new file takes, and its modification time.
  virtual std::uint32_t mode() const = 0;
  virtual std::optional<std::uint32_t> modified() const = 0;
  // Whether a failure of the attempt came from the source.
  virtual bool failed_there() const { return false; }
};

// A file of this computer, read by positional reads.
class LocalChunks final : public Chunks {
 public:
  LocalChunks(int fd, std::string path, std::uint64_t size, std::uint32_t mode,
              std::optional<std::uint32_t> modified)
      : fd_(fd), path_(std::move(path)), size_(size), mode_(mode), modified_(modified) {}
  ~LocalChunks() override { ::close(fd_); }

  asio::awaitable<Result<std::optional<Piece>>> next(std::uint32_t most) override {
    // What grows while it is sent stops at the size found at opening.
    if (offset_ >= size_) co_return std::nullopt;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(most, size_ - offset_));
    Piece piece;
    piece.offset = offset_;
    piece.bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd_, piece.bytes.data() + got, want - got,
                                static_cast<off_t>(offset_ + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        co_return fail(local_problem(path_, errno));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) co_return std::nullopt;
    piece.bytes.resize(got);
    offset_ += got;
    co_return piece;
  }
  std::uint32_t mode() const override { return mode_; }
  std::optional<std::uint32_t> modified() const override { return modified_; }

 private:
  int fd_;
  std::string path_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  std::uint32_t mode_;
  std::optional<std::uint32_t> modified_;
};

// A file of another server, read by a pipeline of READs paced on its own
// channel; what was read and not yet taken is bounded.
class ServerChunks final : public Chunks {
 public:
  ServerChunks(ServerSource source, Bytes handle, std::uint32_t mode)
      : source_(std::move(source)),
        client_(*source_.client),
        handle_(std::move(handle)),
        size_(source_.size),
        mode_(mode),
        pacing_(sftp::Throughput::for_client(client_, client_.max_read_length())) {}
  ~ServerChunks() override {
    for (const auto& read : reads_) client_.forget(read.sent.id);
  }

  asio::awaitable<Result<std::optional<Piece>>> next(std::uint32_t most) override {
    for (;;) {
      if (!held_.empty()) {
        Piece& first = held_.front();
        if (first.bytes.size() <= most) {
          Piece whole = std::move(first);
          held_.pop_front();
          co_return whole;
        }
        Piece part{first.offset, first.bytes.substr(0, most)};
        first.bytes.erase(0, most);
        first.offset += most;
        co_return part;
      }
      auto issued = co_await issue();
      if (!issued) co_return fail(there(issued.error()));
      if (reads_.empty()) {
        // The ranges asked never overlap: bytes missing below the furthest
        // taken would be a hole in the copy.
        if (taken_ != furthest_)
          co_return fail(there(Problem::lost(std::string(FILE_WITH_A_GAP))));
        co_return std::nullopt;
      }
      auto taken = co_await take_oldest();
      if (!taken) co_return fail(there(taken.error()));
    }
  }
  std::uint32_t mode() const override { return mode_; }
  std::optional<std::uint32_t> modified() const override { return source_.modified; }
  bool failed_there() const override { return source_.failed_there->load(); }

  // The source's handle is closed; its reply is not awaited.
  asio::awaitable<void> close() {
    (void)co_await client_.handle_request(sftp::fxp::CLOSE, handle_);
  }

 private:
  struct Read {
    InFlight sent;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
  };

  Problem there(Problem problem) {
    source_.failed_there->store(true);
    return problem;
  }

  asio::awaitable<Result<void>> issue() {
    RequestBatch batch;
    std::vector<Read> added;
    while (!ended_ && held_.size() + reads_.size() + added.size() < HELD_CHUNKS * 4) {
      const std::uint32_t chunk = pacing_.chunk();
      if (size_ && next_offset_ >= *size_ + chunk) break;
      if (in_flight_ > 0 && !pacing_.can_send(in_flight_ + chunk)) break;
      if (reads_.size() + added.size() >= client_.in_flight_factor()) break;
      client_.add_read(batch, handle_, next_offset_, chunk);
      added.push_back(Read{InFlight{}, next_offset_, chunk});
      next_offset_ += chunk;
      in_flight_ += chunk;
      // What one reply brings is held until the writer takes it.
      if (held_.size() + reads_.size() + added.size() >= HELD_CHUNKS) break;
    }
    if (batch.empty()) co_return Result<void>{};
    auto sent = co_await client_.send(std::move(batch));
    if (!sent) co_return fail(sent.error());
    for (std::size_t i = 0; i < added.size(); ++i) {
      added[i].sent = std::move((*sent)[i]);
      reads_.push_back(std::move(added[i]));
    }
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> take_oldest() {
    Read read = std::move(reads_.front());
    reads_.pop_front();
    in_flight_ -= read.length;
    const auto sent_at = read.sent.sent;
    auto data = sftp::check_reply(co_await client_.await_reply(read.sent), sftp::expect_data,
                                  source_.path);
    if (!data) co_return fail(data.error());
    const auto took = sftp::Clock::now() - sent_at;
    if (!*data || (*data)->empty()) {
      pacing_.record(took, 0);
      ended_ = true;
      co_return Result<void>{};
    }
    Bytes bytes((*data)->view());
    if (bytes.size() > read.length) co_return fail(Problem::lost("more data than asked for"));
    pacing_.record(took, bytes.size());
    const std::uint64_t reached = read.offset + bytes.size();
    taken_ += bytes.size();
    furthest_ = std::max(furthest_, reached);
    if (size_ && reached > *size_) size_.reset();  // the file grew
    // A short read: the rest of its range is asked at once, unless it ends
    // the file as its size said and nothing past it was asked; a READ past
    // it could bring data that would leave the rest a hole.
    const bool later_asked = next_offset_ > read.offset + read.length;
    if (bytes.size() < read.length && (!size_ || reached < *size_ || later_asked)) {
      RequestBatch rest;
      const auto left = static_cast<std::uint32_t>(read.length - bytes.size());
      client_.add_read(rest, handle_, reached, left);
      auto sent = co_await client_.send(std::move(rest));
      if (!sent) co_return fail(sent.error());
      reads_.push_back(Read{std::move(sent->front()), reached, left});
      in_flight_ += left;
    }
    held_.push_back(Piece{read.offset, std::move(bytes)});
    co_return Result<void>{};
  }

  ServerSource source_;
  SftpClient& client_;
  Bytes handle_;
  std::optional<std::uint64_t> size_;
  std::uint32_t mode_;
  sftp::Throughput pacing_;
  std::deque<Read> reads_;
  std::deque<Piece> held_;
  std::uint64_t next_offset_ = 0;
  std::uint64_t in_flight_ = 0;
  std::uint64_t taken_ = 0;     // the bytes of every reply
  std::uint64_t furthest_ = 0;  // the end of the furthest of them
  bool ended_ = false;
};

// What the LSTAT of the target found.
struct TargetState {
  enum class Kind { Missing, File, Folder, Link, Unknown };
  Kind kind = Kind::Missing;
  std::optional<std::uint32_t> permissions;
};

TargetState target_state(const Result<Attrs>& attrs) {
  TargetState state;
  if (!attrs) return state;
  state.permissions = attrs->permissions;
  switch (sftp::item_type(attrs->permissions)) {
    case sftp::ItemType::Folder: state.kind = TargetState::Kind::Folder; break;
    case sftp::ItemType::Link: state.kind = TargetState::Kind::Link; break;
    case sftp::ItemType::File: state.kind = TargetState::Kind::File; break;
    // No permissions given, or some other kind: something stands there all
    // the same, and it is put aside like a file.
    default: state.kind = TargetState::Kind::Unknown; break;
  }
  return state;
}

// Follow the link to this target.
struct Follow {
  Bytes target;
};
using Attempt = std::variant<Sent, Follow>;

Bytes link_destination(BytesView target, BytesView text) {
  if (!text.empty() && text.front() == '/') return Bytes(text);
  const std::size_t slash = target.rfind('/');
  if (slash == BytesView::npos) return Bytes(text);
  const Bytes folder = slash == 0 ? Bytes("/") : Bytes(target.substr(0, slash));
  return paths::join(folder, text);
}

// The closing requests of the partial file and their replies.
struct Closing {
  std::optional<InFlight> setstat;
  std::optional<InFlight> fsync;
  std::optional<InFlight> close;
};

void add_closing(SftpClient& client, RequestBatch& batch, BytesView handle, const Attrs& attrs,
                 bool flushing) {
  client.add_fsetstat(batch, handle, attrs);
  if (flushing) client.add_fsync(batch, handle);
  client.add_handle_request(batch, sftp::fxp::CLOSE, handle);
}

asio::awaitable<Result<void>> await_closing(SftpClient& client, Closing closing,
                                            const Bytes& partial, const Attrs& attrs) {
  std::optional<Problem> problem;
  bool by_path = false;
  if (closing.setstat) {
    auto reply = co_await client.await_reply(std::move(*closing.setstat));
    const auto* status = reply ? std::get_if<sftp::reply::Status>(&*reply) : nullptr;
    if (!reply) {
      problem = reply.error();
    } else if (status && status->code == sftp::fx::OP_UNSUPPORTED) {
      by_path = true;
    } else if (auto ok = sftp::expect_ok(*reply, partial); !ok) {
      problem = ok.error();
    }
  }
  if (closing.fsync) {
    auto ok = sftp::check_reply(co_await client.await_reply(std::move(*closing.fsync)),
                                sftp::expect_ok, partial);
    if (!ok && !problem) problem = ok.error();
  }
  if (closing.close) {
    auto ok = sftp::check_reply(co_await client.await_reply(std::move(*closing.close)),
                                sftp::expect_ok, partial);
    if (!ok && !problem) problem = ok.error();
  }
  if (!problem && by_path) {
    auto set = co_await client.setstat(partial, attrs);
    if (!set) problem = set.error();
  }
  if (problem) co_return fail(std::move(*problem));
  co_return Result<void>{};
}

// The pipeline of WRITEs from the source into the open partial file, then
// its closing requests sent behind the last WRITE.
asio::awaitable<Result<std::uint64_t>> write_pipeline(SftpClient& client, const Bytes& handle,
                                                      const Bytes& partial, Chunks& source,
                                                      const Attrs& attrs,
                                                      const signals::Node& node) {
  struct Write {
    InFlight sent;
    std::uint32_t length = 0;
  };
  auto pacing = sftp::Throughput::for_client(client, client.max_write_length());
  std::deque<Write> writes;
  std::uint64_t in_flight = 0;
  std::uint64_t written = 0;
  bool source_done = false;
  Closing closing;
  bool closing_sent = false;
  auto forget_writes = [&] {
    for (const auto& write : writes) client.forget(write.sent.id);
  };
  std::vector<std::uint32_t> lengths;
  for (;;) {
    RequestBatch batch;
    lengths.clear();
    // Replies that came together are taken before more is sent: the WRITEs
    // they make room for then go out in one batch, not one by one.
    const bool answered = !writes.empty() && writes.front().sent.answered();
    while (!source_done && !answered) {
      const std::uint32_t chunk = pacing.chunk();
      if (in_flight > 0 && !pacing.can_send(in_flight + chunk)) break;
      if (in_flight > 0 && in_flight + chunk > writes_room(pacing)) break;
      if (writes.size() + lengths.size() >= client.in_flight_factor()) break;
      if (node->is_cancelled()) {
        forget_writes();
        co_return fail(Problem::Cancelled{});
      }
      auto piece = co_await source.next(chunk);
      if (!piece) {
        forget_writes();
        co_return fail(piece.error());
      }
      if (!*piece) {
        source_done = true;
        break;
      }
      const auto length = static_cast<std::uint32_t>((*piece)->bytes.size());
      char* at = client.add_write(batch, handle, (*piece)->offset, length);
      std::memcpy(at, (*piece)->bytes.data(), length);
      lengths.push_back(length);
      in_flight += length;
    }
    const bool closing_now = source_done && !closing_sent;
    if (closing_now) {
      add_closing(client, batch, handle, attrs, client.offers_fsync());
      closing_sent = true;
    }
    if (!batch.empty()) {
      auto sent = co_await client.send(std::move(batch));
      if (!sent) {
        forget_writes();
        co_return fail(sent.error());
      }
      if (closing_now) {
        closing.close = std::move(sent->back());
        sent->pop_back();
        if (client.offers_fsync()) {
          closing.fsync = std::move(sent->back());
          sent->pop_back();
        }
        closing.setstat = std::move(sent->back());
        sent->pop_back();
      }
      for (std::size_t i = 0; i < lengths.size(); ++i)
        writes.push_back(Write{std::move((*sent)[i]), lengths[i]});
    }
    if (writes.empty()) break;
    Write write = std::move(writes.front());
    writes.pop_front();
    const auto sent_at = write.sent.sent;
    auto ok = sftp::check_reply(co_await client.await_reply(write.sent), sftp::expect_ok, partial);
    if (!ok) {
      forget_writes();
      if (closing.close) client.forget(closing.close->id);
      co_return fail(ok.error());
    }
    in_flight -= write.length;
    written += write.length;
    pacing.record(sftp::Clock::now() - sent_at, write.length);
    node->add_progress(write.length);
    if (node->is_cancelled()) {
      forget_writes();
      co_return fail(Problem::Cancelled{});
    }
  }
  auto closed = co_await await_closing(client, std::move(closing), partial, attrs);
  if (!closed) co_return fail(closed.error());
  co_return written;
}

// The source's handle, when it has one of its own to close.
struct SourceOpener {
  std::function<asio::awaitable<Result<std::unique_ptr<Chunks>>>()> open;
  std::function<asio::awaitable<void>(Chunks&)> close;
};

// One attempt on one target: opening, the pipeline, the put-aside, the rename.
asio::awaitable<Result<Attempt>> send_through_partial(SftpClient& client, const Bytes& target,
                                                      const SourceOpener& opener,
                                                      queue::SendOptions& options,
                                                      const signals::Node& node,
                                                      const PartialNote& note) {
  const Bytes partial = target + partial_suffix();
  // The LSTAT of the target and the OPEN of the partial file go together.
  RequestBatch batch;
  client.add_path_request(batch, sftp::fxp::LSTAT, target);
  client.start_request(batch, sftp::fxp::OPEN, partial.size() + 32);
  sftp::wire::put_string(batch.packet(), partial);
  sftp::wire::put_u32(batch.packet(), sftp::fxf::WRITE | sftp::fxf::CREAT | sftp::fxf::TRUNC);
  Attrs private_rights;
  private_rights.permissions = PARTIAL_MODE;
  sftp::wire::put_attrs(batch.packet(), private_rights);
  auto sent = co_await client.send(std::move(batch));
  if (!sent) co_return fail(sent.error());
  auto looked = sftp::check_reply(co_await client.await_reply((*sent)[0]), sftp::expect_attrs,
                                  target);
  auto opened = sftp::check_reply(co_await client.await_reply((*sent)[1]), sftp::expect_handle,
                                  partial);
  if (!looked && looked.error().connection_gone()) co_return fail(looked.error());
  if (!opened && opened.error().connection_gone()) co_return fail(opened.error());
  const TargetState state = target_state(looked);

  // Tidies the partial file after a failure that did not come from this
  // server's connection; one a cut leaves stays, and is told.
  auto tidy = [&](const std::optional<Bytes>& handle,
                  const Problem& problem) -> asio::awaitable<void> {
    if (problem.connection_gone()) {
      if (note) note(partial, true);
      co_return;
    }
    if (handle) (void)co_await client.handle_request(sftp::fxp::CLOSE, *handle);
    (void)co_await client.remove(partial);
  };

  // What tidies like any failure that is no cut.
  const Problem no_cut = Problem::Cancelled{};
  if (state.kind == TargetState::Kind::Link) {
    std::optional<Bytes> handle;
    if (opened) handle = *opened;
    co_await tidy(handle, no_cut);
    auto text = co_await client.readlink(target);
    if (!text) co_return fail(text.error());
    co_return Attempt{Follow{link_destination(target, *text)}};
  }
  if (state.kind == TargetState::Kind::Folder) {
    std::optional<Bytes> handle;
    if (opened) handle = *opened;
    co_await tidy(handle, no_cut);
    co_return fail(Problem::Exists{target});
  }
  if (!looked && !looked.error().is<Problem::Missing>()) {
    std::optional<Bytes> handle;
    if (opened) handle = *opened;
    co_await tidy(handle, looked.error());
    co_return fail(looked.error());
  }
  if (!opened) co_return fail(opened.error());
  const Bytes handle = *opened;

  auto source = co_await opener.open();
  if (!source) {
    co_await tidy(handle, no_cut);
    co_return fail(source.error());
  }
  Chunks& chunks = **source;
  // The replaced file's rights when it had some, else those a new file
  // takes, else the source's.
  Attrs attrs;
  const std::uint32_t rights = state.kind == TargetState::Kind::File && state.permissions
                                   ? (*state.permissions & sftp::MODE_BITS)
                                   : options.new_file_rights.value_or(chunks.mode());
  attrs.permissions = sftp::TYPE_FILE | rights;
  if (options.keep_times && chunks.modified()) {
    attrs.atime = chunks.modified();
    attrs.mtime = chunks.modified();
  }
  auto written = co_await write_pipeline(client, handle, partial, chunks, attrs, node);
  const bool source_failed = chunks.failed_there();
  if (opener.close) co_await opener.close(chunks);
  if (!written) {
    // A failure of the source leaves this server's connection sound: the
    // partial file goes.
    Problem problem = written.error();
    if (source_failed && problem.connection_gone()) {
      (void)co_await client.handle_request(sftp::fxp::CLOSE, handle);
      (void)co_await client.remove(partial);
    } else {
      co_await tidy(handle, problem);
    }
    co_return fail(std::move(problem));
  }

  Sent result;
  result.bytes = *written;
  result.written = target;
  result.replaced = state.kind != TargetState::Kind::Missing;
  std::optional<trash::KeptInLot> kept;
  if (result.replaced && options.lot) {
    // Whatever stands there goes aside, even when the server gave no rights
    // for it; a failure is said, never silent.
    auto aside = co_await trash::keep_in_transfer_lot(client, *options.lot, target);
    if (!aside) {
      if (aside.error().connection_gone()) {
        if (note) note(partial, true);
        co_return fail(aside.error());
      }
      result.untrashed = true;
    } else {
      kept = std::move(*aside);
    }
  }
  auto replaced = co_await client.replace(partial, target);
  if (!replaced.result) {
    Problem problem = replaced.result.error();
    if (problem.connection_gone()) {
      if (note) note(partial, true);
    } else if (!replaced.kept_aside) {
      // Nothing took the target's place: what stood there stays, and the
      // lot does not keep it as replaced.
      if (kept) co_await trash::take_back_from_transfer_lot(client, std::move(*kept), target);
      (void)co_await client.remove(partial);
    }
    co_return fail(std::move(problem));
  }
  if (note) note(partial, false);
  co_return Attempt{std::move(result)};
}

asio::awaitable<Result<Sent>> send_following(SftpClient& client, Bytes target,
                                             const SourceOpener& opener,
                                             queue::SendOptions options, signals::Node node,
                                             PartialNote note, bool local_source,
                                             const std::shared_ptr<std::atomic<bool>>& marker) {
  const Bytes first = target;
  Bytes current = std::move(target);
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt > LINKS_FOLLOWED) co_return fail(Problem::LinkLoop{first});
    const Bytes partial = current + partial_suffix();
    auto outcome = co_await send_through_partial(client, current, opener, options, node, note);
    if (!outcome) {
      if (local_source || !marker->load())
        co_return fail(sftp::target_problem(outcome.error(), partial, current));
      co_return fail(outcome.error());
    }
    if (auto* follow = std::get_if<Follow>(&*outcome)) {
      current = std::move(follow->target);
      continue;
    }
    co_return std::get<Sent>(std::move(*outcome));
  }
}

}  // namespace

asio::awaitable<Result<Sent>> send_file(SftpClient& client, Bytes target, std::string local,
                                        queue::SendOptions options, signals::Node node,
                                        PartialNote note) {
  // A local file that cannot be read fails before anything is written; the
  // descriptor that tells it is the one the first attempt reads.
  local::Fd first(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  if (!first.ok()) co_return fail(local_problem(local, errno));
  SourceOpener opener;
  opener.open = [&local, &first]() -> asio::awaitable<Result<std::unique_ptr<Chunks>>> {
    const int fd = first.ok() ? first.release() : ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      co_return fail(local_problem(local, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      co_return fail(local_problem(local, error));
    }
    std::optional<std::uint32_t> modified;
    if (info.st_mtime >= 0)
      modified = static_cast<std::uint32_t>(
          std::min<std::int64_t>(info.st_mtime, std::numeric_limits<std::uint32_t>::max()));
    std::unique_ptr<Chunks> chunks = std::make_unique<LocalChunks>(
        fd, local, static_cast<std::uint64_t>(info.st_size),
        static_cast<std::uint32_t>(info.st_mode) & 0777, modified);
    co_return chunks;
  };
  co_return co_await send_following(client, std::move(target), opener, std::move(options),
                                    std::move(node), std::move(note), true, nullptr);
}

asio::awaitable<Result<Sent>> send_from_server(SftpClient& client, Bytes target,
                                               ServerSource source, queue::SendOptions options,
                                               signals::Node node, PartialNote note) {
  auto marker = source.failed_there;
  SourceOpener opener;
  opener.open = [&source]() -> asio::awaitable<Result<std::unique_ptr<Chunks>>> {
    SftpClient& there = *source.client;
    // The OPEN and a STAT for the rights go together.
    RequestBatch batch;
    there.start_request(batch, sftp::fxp::OPEN, source.path.size() + 16);
    sftp::wire::put_string(batch.packet(), source.path);
    sftp::wire::put_u32(batch.packet(), sftp::fxf::READ);
    sftp::wire::put_attrs(batch.packet(), Attrs{});
    there.add_path_request(batch, sftp::fxp::STAT, source.path);
    auto sent = co_await there.send(std::move(batch));
    if (!sent) {
      source.failed_there->store(true);
      co_return fail(sent.error());
    }
    auto handle = sftp::check_reply(co_await there.await_reply((*sent)[0]), sftp::expect_handle,
                                    source.path);
    auto attrs = sftp::check_reply(co_await there.await_reply((*sent)[1]), sftp::expect_attrs,
                                   source.path);
    if (!handle) {
      source.failed_there->store(true);
      co_return fail(handle.error());
    }
    std::uint32_t mode = DEFAULT_FILE_MODE;
    if (attrs && attrs->permissions) mode = *attrs->permissions & 0777;
    std::unique_ptr<Chunks> chunks = std::make_unique<ServerChunks>(source, *handle, mode);
    co_return chunks;
  };
  opener.close = [](Chunks& chunks) -> asio::awaitable<void> {
    co_await static_cast<ServerChunks&>(chunks).close();
  };
  co_return co_await send_following(client, std::move(target), opener, std::move(options),
                                    std::move(node), std::move(note), false, marker);
}

}  // namespace tessaly::transfer
