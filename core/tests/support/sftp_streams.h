// Byte streams for SFTP tests: the pipes of a local sftp-server, an
// in-memory pair for the scripted fake server, and a tap between a client
// and a real server that can hide extensions, answer chosen requests
// itself, or cut the stream.
#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "sftp/sftp.h"

namespace tessaly::testing {

inline constexpr const char* SFTP_SERVER = "/usr/lib/openssh/sftp-server";

// A queue of byte pieces with one waiting reader. Any thread may push or
// close; pop completes on the caller's executor.
class ByteQueue : public std::enable_shared_from_this<ByteQueue> {
 public:
  static std::shared_ptr<ByteQueue> make(asio::any_io_executor executor);
  // False once the queue is closed: the bytes are dropped.
  bool push(Bytes bytes);
  // Closed, a drained queue gives nullopt; with discard, so does a full one.
  void close(bool discard);
  asio::awaitable<std::optional<Bytes>> pop();

 private:
  explicit ByteQueue(asio::any_io_executor executor);
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer wake_;  // cancelled to wake the reader
  std::mutex mutex_;
  std::deque<Bytes> items_;
  bool closed_ = false;
};

// Two connected ends: what one writes, the other reads. Closing one end
// ends its reads at once and the other's once it has read what was sent.
std::pair<std::shared_ptr<sftp::Stream>, std::shared_ptr<sftp::Stream>> memory_stream_pair(
    asio::any_io_executor executor);

struct SftpServerOptions {
  // Run as this account (from root); else as the test process's own user.
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  std::filesystem::path start_folder = "/";
  // The program to run instead, with its words, found on PATH: one whose
  // standard input and output reach an SFTP server (`ssh -s host sftp`).
  std::vector<std::string> program;
};

// sftp-server (or the program the options name) as a child process, spoken
// to over its standard input and output. The child ends when the stream is closed and is reaped when the
// stream goes. Throws std::runtime_error when it cannot be started.
std::shared_ptr<sftp::Stream> sftp_server_stream(asio::any_io_executor executor,
                                                 const SftpServerOptions& options);

// One request as a server sees it.
struct SeenRequest {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  Bytes body;  // what follows the id
};

// The first SSH string of a request's body: the path of most requests, the
// name of an EXTENDED one.
Bytes first_string(const SeenRequest& request);

// Reply packets, whole with their length prefix.
namespace replies {
Bytes packet(std::uint8_t type, std::uint32_t id, BytesView body);
Bytes status(std::uint32_t id, std::uint32_t code, std::string_view message = "");
Bytes handle(std::uint32_t id, BytesView handle);
Bytes data(std::uint32_t id, BytesView data);
Bytes attrs(std::uint32_t id, const sftp::Attrs& attrs);
Bytes name(std::uint32_t id, const std::vector<sftp::NameEntry>& entries);
Bytes extended(std::uint32_t id, BytesView data);
// A VERSION packet with its extension pairs.
Bytes version(std::uint32_t version, const std::vector<std::pair<Bytes, Bytes>>& extensions = {});
}  // namespace replies

// A scripted SFTP server for what OpenSSH never does. It waits for INIT,
// sends its greeting (noise and a VERSION, or anything else), then hands
// each request to the script and sends what the script gives back.
class FakeSftpServer : public std::enable_shared_from_this<FakeSftpServer> {
 public:
  struct Greeting {
    std::vector<Bytes> pieces;  // each written on its own
    bool then_cut = false;
  };
  struct Answer {
    Bytes send;        // zero or more whole packets
    bool cut = false;  // then end the stream
  };
  using Script = std::function<Answer(const SeenRequest&)>;

  // Starts serving on `end` at once.
  static std::shared_ptr<FakeSftpServer> serve(asio::any_io_executor executor,
                                               std::shared_ptr<sftp::Stream> end,
                                               Greeting greeting, Script script);
  std::vector<SeenRequest> requests() const;

 private:
  FakeSftpServer(std::shared_ptr<sftp::Stream> end, Greeting greeting, Script script)
      : end_(std::move(end)), greeting_(std::move(greeting)), script_(std::move(script)) {}
  asio::awaitable<void> run();

  std::shared_ptr<sftp::Stream> end_;
  Greeting greeting_;
  Script script_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

// Sits between a client and a real server. The tap splits what the client
// writes into packets, records each and asks `on_request` whether to
// forward it, answer it itself, or cut.
class TapStream : public sftp::Stream, public std::enable_shared_from_this<TapStream> {
 public:
  struct Verdict {
    enum class Kind { Forward, Answer, Cut } kind = Kind::Forward;
    Bytes answer;  // for Answer: whole packets handed to the client
    static Verdict forward() { return {}; }
    static Verdict answer_with(Bytes packets) { return {Kind::Answer, std::move(packets)}; }
    static Verdict cut() { return {Kind::Cut, {}}; }
  };
  using OnRequest = std::function<Verdict(const SeenRequest&)>;

  // The VERSION the server sends reaches the client without the extensions
  // named in `hidden`.
  static std::shared_ptr<TapStream> make(asio::any_io_executor executor,
                                         std::shared_ptr<sftp::Stream> inner,
                                         std::set<std::string> hidden, OnRequest on_request);
  ~TapStream() override;

  asio::awaitable<std::optional<Bytes>> read() override;
  asio::awaitable<Result<void>> write(Bytes data) override;
  void close() override;

  // Every request the client wrote (INIT excluded), answered or forwarded.
  std::vector<SeenRequest> requests() const;
  std::vector<std::uint8_t> request_types() const;

 private:
  TapStream(std::shared_ptr<sftp::Stream> inner, std::shared_ptr<ByteQueue> inbox,
            std::set<std::string> hidden, OnRequest on_request);
  asio::awaitable<void> pump();

  std::shared_ptr<sftp::Stream> inner_;
  std::shared_ptr<ByteQueue> inbox_;
  std::set<std::string> hidden_;
  OnRequest on_request_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  bool cut_ = false;
};

}  // namespace tessaly::testing
