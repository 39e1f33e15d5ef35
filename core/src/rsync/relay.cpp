/*
 * Opens a Unix socket, accepts the relay program's connections on it and takes a connection
 * through a fixed order of steps: hello, token, run number, exec channel, pump. The accept loop
 * runs on its own strand and starts a detached task on a fresh strand for a connection it takes.
 * Listener, connections and run guards share one RelayShared, whose map decides which run numbers
 * are served and whose counters a run reads for its totals. A run has to be registered before its
 * relay program connects, and new hellos for it are turned away once its guard is gone.
 */
#include "rsync/relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "rsync/errors.h"
#include "rsync/pump.h"

namespace tessaly::rsync {
namespace {

// An operation awaited with this returns its error as a value instead of throwing, so a closed
// socket or cancelled timer is an ordinary branch.
constexpr auto TUPLE = asio::experimental::as_tuple(asio::use_awaitable);

// A Unix socket address holds its path in a small fixed buffer, 108 bytes on Linux; this bound
// leaves room for the ending null.
constexpr std::size_t MOST_SOCKET_PATH = 103;
// Sent when the channel could not be opened although the connection still stands; a connection
// that is gone gives NO_STATUS instead.
constexpr std::uint32_t NOT_RUN = 126;

using Acceptor = asio::local::stream_protocol::acceptor;

class SshExecChannel final : public ExecChannel {
 public:
  explicit SshExecChannel(std::shared_ptr<ssh::Channel> channel) : channel_(std::move(channel)) {}
  asio::awaitable<Result<Event>> next() override { co_return co_await channel_->next(); }
  asio::awaitable<Result<void>> write(BytesView data) override {
    co_return co_await channel_->write(data);
  }
  asio::awaitable<void> send_eof() override { co_await channel_->send_eof(); }
  asio::awaitable<void> close() override { co_await channel_->close(); }
  asio::any_io_executor executor() const override { return channel_->executor(); }

 private:
  std::shared_ptr<ssh::Channel> channel_;
};

// Sixteen random bytes become 32 hex digits. Digits alone keep the token free of the dot that
// token_line() puts after it and of slashes, as its start goes into the socket's file name.
Result<std::string> new_token() {
  std::array<unsigned char, 16> random{};
  if (::getentropy(random.data(), random.size()) != 0)
    return fail(Problem::Local{"", LocalIssue::Other, std::strerror(errno)});
  constexpr char DIGITS[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : random) {
    // The high half comes first: 0xa7 gives 10, so 'a', then 7, so '7'.
    token += DIGITS[byte >> 4];
    token += DIGITS[byte & 15];
  }
  return token;
}

// Counts a connection as checked once, whichever way its hello ends.
class Unchecked {
 public:
  // Takes over a count that listen() has already raised; it does not raise it itself.
  explicit Unchecked(std::shared_ptr<RelayShared> shared) : shared_(std::move(shared)) {}
  ~Unchecked() { checked(); }
  // Dropping the pointer makes a second call do nothing, so the early call in serve_relay and the
  // destructor subtract one between them.
  void checked() {
    if (shared_) shared_->unchecked.fetch_sub(1);
    shared_.reset();
  }

 private:
  std::shared_ptr<RelayShared> shared_;
};

// The next peer, taken close-on-exec: asio's own accept gives a descriptor
// that a program the core starts meanwhile would inherit.
asio::awaitable<std::pair<std::error_code, RelaySocket>> accept_peer(Acceptor& acceptor,
                                                                     asio::any_io_executor strand) {
  for (;;) {
    auto [error] = co_await acceptor.async_wait(asio::socket_base::wait_read, TUPLE);
    if (error) co_return std::pair{error, RelaySocket(strand)};
    // The acceptor is non-blocking, so a peer that left after the wait gives EAGAIN here and the
    // loop waits again, instead of the strand standing still.
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      co_return std::pair{std::error_code(errno, asio::error::get_system_category()),
                          RelaySocket(strand)};
    }
    RelaySocket socket(strand);
    std::error_code assigned;
    socket.assign(asio::local::stream_protocol(), fd, assigned);
    // A failed assign leaves the descriptor with this function; after a successful one the socket
    // owns it.
    if (assigned) ::close(fd);
    co_return std::pair{assigned, std::move(socket)};
  }
}

// Holds the acceptor, link and shared state but not the listener, whose destructor can therefore
// run and end this loop by closing the acceptor.
asio::awaitable<void> listen(std::shared_ptr<Acceptor> acceptor, asio::any_io_executor io,
                             std::string token, std::shared_ptr<RelayLink> link,
                             std::shared_ptr<RelayShared> shared, RelayTimings timings) {
  for (;;) {
    auto strand = asio::make_strand(io);
    auto [error, socket] = co_await accept_peer(*acceptor, strand);
    // The close can come after the wait has already completed without an error, so the acceptor's
    // state is looked at as well as the error.
    if (!acceptor->is_open() || error == asio::error::operation_aborted) co_return;
    if (error) {
      // Out of descriptors or memory for a moment, a peer that left before
      // it was accepted: none of it ends the session's relay.
      asio::steady_timer pause(co_await asio::this_coro::executor, timings.accept_pause);
      co_await pause.async_wait(TUPLE);
      continue;
    }
    // This loop alone raises the count, so between the check and the add it can only fall. With a
    // limit of 16, a connection that finds 15 unchecked is taken and one that finds 16 is closed.
    if (shared->unchecked.load() >= timings.most_unchecked) {
      std::error_code ignored;
      socket.close(ignored);
      continue;
    }
    // Counted before the task starts, so that a burst accepted before any of the tasks has run
    // still meets the limit.
    shared->unchecked.fetch_add(1);
    asio::co_spawn(strand, serve_relay(std::move(socket), token, link, shared, timings),
                   asio::detached);
  }
}

// Beats until the connection is no longer served. A beat is five bytes
// sent at once or not at all: a full socket means the relay program has
// bytes to read and needs no beat.
asio::awaitable<void> keep_beating(RelaySocket& socket, std::shared_ptr<RelayBeat> beat,
                                   std::shared_ptr<asio::steady_timer> timer,
                                   std::chrono::milliseconds every) {
  const auto head = encode_header(FrameType::Beat, 0);
  for (;;) {
    timer->expires_after(every);
    co_await timer->async_wait(TUPLE);
    // `over` has to be tested first: once it is set, the socket behind the reference may be gone.
    if (beat->over || !socket.is_open()) co_return;
    // A beat sent now could land inside a frame that is partly written and break the stream, so
    // this turn is left out.
    if (beat->writing) continue;
    (void)::send(socket.native_handle(), head.data(), head.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

constexpr std::string_view PLACE_PREFIX = "tsy-relay-";

// A run of the app that was killed leaves its socket's folder under /tmp:
// this user's folders named after a process that no longer runs go when a
// new one is made.
void remove_left_places() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(PLACE_PREFIX, 0) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(PLACE_PREFIX.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // For "4711-ab12Cd" the number stops at the dash and passes. `rest` ends where `name` does, so
    // `*end` reads at worst the string's final null. Zero and negative numbers are refused because
    // kill() takes them for process groups.
    if (error != std::errc{} || end == rest.data() || *end != '-' || pid <= 0) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link with a fitting name is passed over, as are
    // other users' folders.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    // Signal 0 only asks whether the process exists. ESRCH alone proves that it does not; EPERM,
    // for one, means that it runs under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

std::shared_ptr<ExecChannel> exec_channel_over(std::shared_ptr<ssh::Channel> channel) {
  return std::make_shared<SshExecChannel>(std::move(channel));
}

// The pointer is copied under the lock, so the caller's run stays alive even when its guard
// removes the number right afterwards.
std::shared_ptr<RelayRun> RelayShared::find_run(std::uint64_t number) {
  std::lock_guard lock(mutex);
  auto found = runs.find(number);
  return found == runs.end() ? nullptr : found->second;
}

Result<RelayPlace> relay_place() { return relay_place(std::getenv("XDG_RUNTIME_DIR")); }

Result<RelayPlace> relay_place(const char* runtime) {
  if (runtime && *runtime == '/') {
    // The folder must be a real directory of this user without any rights for group or others:
    // 0700 passes, while 0750 & 077 leaves 050 and falls through to /tmp.
    struct stat info {};
    if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) == 0)
      return RelayPlace{runtime, false};
  }
  remove_left_places();
  // The process number in the name is what remove_left_places() later judges by; mkdtemp replaces
  // the X's in this string in place.
  std::string folder = "/tmp/" + std::string(PLACE_PREFIX) + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp makes the folder with the rights of its owner alone.
  if (::mkdtemp(folder.data()) == nullptr) return fail(local_problem("/tmp", errno));
  return RelayPlace{folder, true};
}

RelayListener::RunGuard::RunGuard(std::shared_ptr<RelayListener> listener, std::uint64_t number,
                                  std::shared_ptr<RelayRun> run)
    : listener_(std::move(listener)), number_(number), run_(std::move(run)) {}

// Connections already being served keep their own pointer to the run. The guard's pointer to the
// listener keeps the mutex alive until the lock is released.
RelayListener::RunGuard::~RunGuard() {
  std::lock_guard lock(listener_->shared_->mutex);
  listener_->shared_->runs.erase(number_);
}

std::string RelayListener::RunGuard::token_line() const {
  return listener_->token_ + "." + std::to_string(number_);
}

// Numbers count up from 0 and are not used again by this listener. The run is in the map before
// the caller can learn its number, so a hello cannot come too early.
std::unique_ptr<RelayListener::RunGuard> RelayListener::register_run() {
  const std::uint64_t number = shared_->next_run.fetch_add(1);
  auto run = std::make_shared<RelayRun>();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->runs[number] = run;
  }
  return std::make_unique<RunGuard>(shared_from_this(), number, std::move(run));
}

RelayListener::~RelayListener() {
  if (acceptor_) {
    // The accept loop uses the acceptor on this strand, so the close is posted there; the captured
    // pointer keeps the acceptor alive until then.
    asio::post(acceptor_executor_, [acceptor = acceptor_] {
      std::error_code ignored;
      acceptor->close(ignored);
    });
  }
  ::unlink(socket_path_.c_str());
  // rmdir takes only an empty folder, so the socket file has to be unlinked first.
  if (place_.ours) ::rmdir(place_.folder.c_str());
}

Result<std::shared_ptr<RelayListener>> open_listener(asio::any_io_executor executor,
                                                     std::shared_ptr<RelayLink> link,
                                                     RelayPlace place, RelayTimings timings) {
  auto token = new_token();
  if (!token) return fail(token.error());
  // The token's first eight digits keep listeners in one folder apart. Under /run/user/1000 the
  // path has 14 + 5 + 8 + 5 = 32 bytes.
  std::string path = place.folder + "/tsy-" + token->substr(0, 8) + ".sock";
  if (path.size() > MOST_SOCKET_PATH || path.find('\0') != std::string::npos)
    return fail(Problem::Local{path, LocalIssue::Other, "the socket's path is too long"});
  ::unlink(path.c_str());

  std::shared_ptr<RelayListener> listener(new RelayListener());
  listener->place_ = place;
  listener->acceptor_executor_ = asio::make_strand(executor);
  auto acceptor = std::make_shared<Acceptor>(listener->acceptor_executor_);
  std::error_code error;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    error = std::error_code(errno, asio::error::get_system_category());
  else
    acceptor->assign(asio::local::stream_protocol(), fd, error);
  // Up to here an error with a valid descriptor means that assign did not take it. After later
  // failures the acceptor closes it.
  if (error && fd >= 0) ::close(fd);
  if (!error) acceptor->non_blocking(true, error);
  if (!error) acceptor->bind(asio::local::stream_protocol::endpoint(path), error);
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    if (place.ours) ::rmdir(place.folder.c_str());
    return fail(local_problem(path, error.value()));
  }
  listener->socket_path_ = std::move(path);
  listener->token_ = *token;
  listener->acceptor_ = acceptor;
  // The loop gets the plain executor for its connections, so their strands run independently of
  // the acceptor's.
  asio::co_spawn(listener->acceptor_executor_,
                 listen(std::move(acceptor), executor, std::move(*token), std::move(link),
                        listener->shared_, timings),
                 asio::detached);
  return listener;
}

asio::awaitable<std::optional<Frame>> read_frame(RelaySocket& socket, std::uint32_t most) {
  std::array<char, FRAME_HEADER> head{};
  auto [error, n] = co_await asio::async_read(socket, asio::buffer(head),
                                              TUPLE);
  if (error) co_return std::nullopt;
  const FrameHeader header = decode_header(head);
  // The length is the peer's word, so it is checked before memory is set aside for it.
  if (header.length > most) co_return std::nullopt;
  Frame frame{header.type, Bytes(header.length, '\0')};
  if (header.length > 0) {
    auto [payload_error, m] = co_await asio::async_read(
        socket, asio::buffer(frame.payload), TUPLE);
    if (payload_error) co_return std::nullopt;
  }
  co_return frame;
}

// Header and payload go out as one write. The caller keeps the payload in place until it completes
// and has no second write running on the socket, or the frames could mix.
asio::awaitable<std::error_code> write_frame(RelaySocket& socket, FrameType type,
                                             BytesView payload) {
  const auto head = encode_header(type, static_cast<std::uint32_t>(payload.size()));
  const std::array<asio::const_buffer, 2> parts = {asio::buffer(head),
                                                   asio::buffer(payload.data(), payload.size())};
  auto [error, n] =
      co_await asio::async_write(socket, parts, TUPLE);
  co_return error;
}

asio::awaitable<void> serve_relay(RelaySocket socket, std::string token,
                                  std::shared_ptr<RelayLink> link,
                                  std::shared_ptr<RelayShared> shared, RelayTimings timings) {
  Unchecked unchecked(shared);
  // A peer that never says its hello does not hold a place for long.
  auto heard = std::make_shared<bool>(false);
  asio::steady_timer deadline(socket.get_executor(), timings.hello);
  // An expiry that is already queued cannot be cancelled any more. `heard` makes such a late call
  // return before it touches the socket, which may be gone by then.
  deadline.async_wait([&socket, heard](std::error_code error) {
    if (error || *heard) return;
    std::error_code ignored;
    socket.cancel(ignored);
  });
  auto first = co_await read_frame(socket, MOST_HELLO);
  *heard = true;
  deadline.cancel();
  // Given back now rather than at the end, since otherwise a few long transfers would use up the
  // places for new connections.
  unchecked.checked();
  if (!first || first->type != static_cast<std::uint8_t>(FrameType::Hello)) co_return;
  auto hello = parse_hello(first->payload);
  if (!hello || !same_token(hello->token, token)) co_return;
  // Only a run the core registered and has not ended is served: a peer
  // that knows the token but names no such run gets nothing.
  if (!hello->run) co_return;
  auto run = shared->find_run(*hello->run);
  if (!run) co_return;
  // Paired with `done` at the end: a cancelled run waits until the two are equal.
  run->connections.fetch_add(1);
  auto beat = std::make_shared<RelayBeat>();
  auto beat_timer = std::make_shared<asio::steady_timer>(socket.get_executor());
  // The beat's task holds the socket by reference: it looks at it only
  // while `over` is unset, and this task sets it before the socket goes.
  asio::co_spawn(socket.get_executor(), keep_beating(socket, beat, beat_timer, timings.beat),
                 asio::detached);
  // Its destructor runs before the socket parameter goes, and the cancelled timer wakes the beat's
  // task at once instead of after the rest of its interval.
  struct Over {
    RelayBeat& beat;
    asio::steady_timer& timer;
    ~Over() {
      beat.over = true;
      timer.cancel();
    }
  } over{*beat, *beat_timer};

  // The beat is already running, so the relay program hears from the core even while the channel
  // is slow to open.
  auto channel = co_await link->open_exec(std::move(hello->command));
  if (!channel) {
    std::uint32_t status = NOT_RUN;
    // The counter is what lets run() report a lost connection instead of an rsync failure.
    if (channel.error().connection_gone()) {
      shared->ended_without_status.fetch_add(1);
      status = NO_STATUS;
    }
    const Bytes payload = exit_payload(status);
    beat->writing = true;
    (void)co_await write_frame(socket, FrameType::Exit, payload);
    beat->writing = false;
  } else {
    // rsync's input is read on a second descriptor of the connection, on
    // the channel's own strand: its pieces then reach the channel, and the
    // probes the server, without a hop to another thread for each.
    std::shared_ptr<RelaySocket> input;
    // Without an executor, or when the copy fails, `input` stays null and the connection is still
    // served.
    if (auto where = (*channel)->executor()) {
      const int copy = ::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0);
      if (copy >= 0) {
        input = std::make_shared<RelaySocket>(where);
        std::error_code error;
        input->assign(asio::local::stream_protocol(), copy, error);
        if (error) {
          ::close(copy);
          input = nullptr;
        }
      }
    }
    co_await pump(socket, std::move(input), std::move(*channel), run->stop, link, shared, beat);
  }
  run->done.fetch_add(1);
}

}  // namespace tessaly::rsync
