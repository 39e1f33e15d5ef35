// The core's side of the relay socket: the listener a session makes once,
// the rsync runs registered with it, and the serving of each connection of
// the relay program up to the pump (its hello checked, its run found, its
// exec channel opened on the session's connection).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "rsync/frames.h"
#include "signals/signals.h"
#include "ssh/client.h"

namespace tessaly::rsync {

using RelaySocket = asio::local::stream_protocol::socket;

// An exec channel as the pump uses it; over the SSH connection's channel in
// the core, a scripted one in tests.
class ExecChannel {
 public:
  using Event = ssh::Channel::Event;
  virtual ~ExecChannel() = default;
  // The next event; Closed once the channel ended.
  virtual asio::awaitable<Result<Event>> next() = 0;
  // The bytes must stay where they are until the write has completed.
  virtual asio::awaitable<Result<void>> write(BytesView data) = 0;
  virtual asio::awaitable<void> send_eof() = 0;
  virtual asio::awaitable<void> close() = 0;
  // The strand the channel's work runs on, where the pump serves it without
  // a hop to another thread for every piece; none when it has no such place.
  virtual asio::any_io_executor executor() const { return {}; }
};
std::shared_ptr<ExecChannel> exec_channel_over(std::shared_ptr<ssh::Channel> channel);

// What the session gives its listener; it holds the session weakly.
class RelayLink {
 public:
  virtual ~RelayLink() = default;
  // An exec channel of the session's live connection running the command.
  virtual asio::awaitable<Result<std::shared_ptr<ExecChannel>>> open_exec(Bytes command) = 0;
  // A keepalive that wants a reply, after everything written before it;
  // completes once answered, or at once when it cannot be sent.
  virtual asio::awaitable<void> probe() = 0;
};

// One rsync run as its relay connections see it.
struct RelayRun {
  // Sent by the runner at a cancellation: every connection of the run stops.
  signals::Node stop = signals::CancelNode::make();
  std::atomic<std::uint64_t> connections{0};  // hellos accepted for the run
  std::atomic<std::uint64_t> done{0};         // of them, ended
};

// Shared by the listener, its connections and the session's runs.
struct RelayShared {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<RelayRun>> runs;  // under mutex
  std::atomic<std::uint64_t> next_run{0};
  std::atomic<std::uint64_t> sent_bytes{0};      // standard input carried to the server
  std::atomic<std::uint64_t> received_bytes{0};  // standard output carried back
  // Connections whose command ended without an exit status, or whose
  // channel could not be opened for a cut connection.
  std::atomic<std::uint64_t> ended_without_status{0};
  // Connections accepted whose hello is not checked yet.
  std::atomic<std::uint32_t> unchecked{0};

  std::shared_ptr<RelayRun> find_run(std::uint64_t number);
};

// A served connection's beat: an empty frame now and then, while nothing
// else is written, tells the relay program that the core still serves it
// through a command's long silences. Used on the connection's strand.
struct RelayBeat {
  bool writing = false;  // a frame is on its way: no beat now
  bool over = false;     // the connection is no longer served
};

struct RelayTimings {
  // A connection that has not said its hello by then is closed.
  std::chrono::milliseconds hello{10'000};
  // After an accept that failed, the next one is tried after this.
  std::chrono::milliseconds accept_pause{100};
  // Connections beyond this many unchecked ones are closed at once.
  std::uint32_t most_unchecked = 16;
  // A served connection's beat comes this often; the relay program gives a
  // connection that stays quiet for four of them up.
  std::chrono::milliseconds beat{15'000};
};

// Where the socket lies: $XDG_RUNTIME_DIR when it is this user's private
// folder, else a private folder made under /tmp (ours: removed at the end).
struct RelayPlace {
  std::string folder;
  bool ours = false;
};
Result<RelayPlace> relay_place();
// The same with `runtime`, a value of XDG_RUNTIME_DIR (null when unset).
Result<RelayPlace> relay_place(const char* runtime);

class RelayListener : public std::enable_shared_from_this<RelayListener> {
 public:
  ~RelayListener();
  RelayListener(const RelayListener&) = delete;
  RelayListener& operator=(const RelayListener&) = delete;

  const std::string& socket_path() const { return socket_path_; }
  const std::string& token() const { return token_; }
  const std::shared_ptr<RelayShared>& shared() const { return shared_; }

  // A registered run; its end removes the run's number.
  class RunGuard {
   public:
    RunGuard(std::shared_ptr<RelayListener> listener, std::uint64_t number,
             std::shared_ptr<RelayRun> run);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    std::uint64_t number() const { return number_; }
    const std::shared_ptr<RelayRun>& run() const { return run_; }
    // The token and the run's number, as the relay program says them.
    std::string token_line() const;

   private:
    std::shared_ptr<RelayListener> listener_;
    std::uint64_t number_;
    std::shared_ptr<RelayRun> run_;
  };
  std::unique_ptr<RunGuard> register_run();

 private:
  friend Result<std::shared_ptr<RelayListener>> open_listener(asio::any_io_executor,
                                                              std::shared_ptr<RelayLink>,
                                                              RelayPlace, RelayTimings);
  RelayListener() = default;

  std::string socket_path_;
  std::string token_;
  RelayPlace place_;
  std::shared_ptr<RelayShared> shared_ = std::make_shared<RelayShared>();
  std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor_;
  asio::any_io_executor acceptor_executor_;
};

// Makes the socket in the place and starts its accept loop.
Result<std::shared_ptr<RelayListener>> open_listener(asio::any_io_executor executor,
                                                     std::shared_ptr<RelayLink> link,
                                                     RelayPlace place, RelayTimings timings = {});

// The next frame, or none: the connection ended or failed, or the frame
// announced more than `most` bytes.
asio::awaitable<std::optional<Frame>> read_frame(RelaySocket& socket, std::uint32_t most);
// The header and the payload, whole; the first failure.
asio::awaitable<std::error_code> write_frame(RelaySocket& socket, FrameType type,
                                             BytesView payload);

// One connection of the relay program, from its hello to its end.
asio::awaitable<void> serve_relay(RelaySocket socket, std::string token,
                                  std::shared_ptr<RelayLink> link,
                                  std::shared_ptr<RelayShared> shared, RelayTimings timings);

}  // namespace tessaly::rsync
