// The relay pump: once a relay connection's exec channel is open, carries
// rsync's standard input to the channel, paced by the connection's measured
// throughput, and the command's output, error and exit status back as
// frames.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "rsync/relay.h"
#include "sftp/throughput.h"

namespace tessaly::rsync {

// The exit status sent when rsync gave none (it was killed by a signal).
inline constexpr std::uint32_t NO_STATUS = 255;

// How much of rsync's input may be on its way to the server: probes (a
// keepalive that wants a reply) confirm what was written before them, and
// their round trips move the window.
class RelayPacer {
 public:
  static constexpr std::uint32_t CHUNK = 32'768;
  // The largest piece written at once: what one SSH packet of CHUNK bytes
  // (the most OpenSSH's sshd takes on a session channel) carries once libssh
  // has kept 10 bytes of it for the message's header. A piece of CHUNK
  // bytes would leave as a full packet and one of 10 bytes, each sealed,
  // sent and polled for on its own.
  static constexpr std::uint32_t LARGEST_PIECE = CHUNK - 10;
  static constexpr std::uint32_t DEPTH = 128;
  static constexpr std::uint32_t SMALLEST_PIECE = 4'096;
  // A probe follows every this many bytes written.
  static constexpr std::uint64_t PROBE_EVERY = 4'096;

  // Probes wake early when `stop` is sent.
  RelayPacer(std::shared_ptr<RelayLink> link, signals::Node stop,
             asio::any_io_executor executor);

  // The bytes that may be written now; waits for probes as needed. None
  // when the stop was sent meanwhile.
  asio::awaitable<std::optional<std::uint32_t>> allowance();
  void note_written(std::uint64_t bytes);
  asio::awaitable<void> await_probe();

  double window() const { return throughput_.window(); }
  std::uint64_t in_flight() const { return in_flight_; }
  std::uint64_t unprobed() const { return unprobed_; }
  std::size_t probes() const { return probes_.size(); }

 private:
  struct Probe;
  std::uint32_t piece() const;

  sftp::Throughput throughput_;
  std::shared_ptr<RelayLink> link_;
  signals::Node stop_;
  asio::any_io_executor link_executor_;
  std::deque<std::pair<std::shared_ptr<Probe>, std::uint64_t>> probes_;
  std::uint64_t in_flight_ = 0;
  std::uint64_t unprobed_ = 0;
};

// Runs both directions until both have ended. The socket's executor must be
// the strand the connection runs on. When `input` is given (a second
// descriptor of the same connection), rsync's input is read from it on its
// own executor. The connection's beat, when given, is told of each frame
// on its way to the relay program.
asio::awaitable<void> pump(RelaySocket& socket, std::shared_ptr<RelaySocket> input,
                           std::shared_ptr<ExecChannel> channel,
                           signals::Node stop, std::shared_ptr<RelayLink> link,
                           std::shared_ptr<RelayShared> shared,
                           std::shared_ptr<RelayBeat> beat = nullptr);

}  // namespace tessaly::rsync
