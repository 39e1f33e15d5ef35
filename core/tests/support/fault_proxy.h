// A TCP proxy of our own between a client under test and its server, that
// breaks the path on demand: cut every connection, stall it, delay it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

class FaultProxy {
 public:
  // Listens on address (127.0.0.1 or ::1) on a free port, and forwards each
  // connection to target_port on the same address. Throws std::runtime_error
  // when it cannot listen.
  explicit FaultProxy(std::uint16_t target_port, std::string address = "127.0.0.1");
  // Closes every connection and the listener, and joins its thread.
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

  // Each of these takes effect before it returns.

  // Closes both sides of every connection open now; later connections are
  // forwarded as usual.
  void cut();
  // Stops forwarding either way: bytes stay where they are, the sockets stay
  // open, new connections are accepted but get nothing through.
  void stall();
  void resume();
  // Holds each byte at least this long after it arrived before forwarding
  // it; zero forwards at once.
  void delay(std::chrono::milliseconds each_way);
  // While on, each new connection is closed as soon as it is accepted, as
  // with a server that has gone away.
  void refuse(bool on);
  // Where connections made from now on are forwarded (a restarted server).
  void set_target(std::uint16_t target_port);

  // Connections accepted since the start.
  std::size_t connections() const { return accepted_.load(); }
  // Connections open now.
  std::size_t open_connections() const { return open_.load(); }
  // Waits until at least count connections have been accepted.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const;
  // Bytes passed on from servers to clients since the start: a request's
  // answer has gone by once this has grown.
  std::size_t bytes_to_clients() const { return to_clients_.load(); }

 private:
  struct Connection;

  void loop();
  void run_on_loop(std::function<void()> command);
  void accept_one();
  void close_all();

  std::string address_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd that interrupts the loop's poll

  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;  // under mutex_

  // Owned by the loop thread.
  std::uint16_t target_port_;
  bool stalled_ = false;
  bool refusing_ = false;
  std::chrono::milliseconds delay_{0};
  std::vector<std::unique_ptr<Connection>> connections_;

  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> to_clients_{0};
  std::thread thread_;
};

}  // namespace tessaly::testing
