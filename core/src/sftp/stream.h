// The duplex byte stream an SFTP client talks over: an SSH channel running
// the "sftp" subsystem, or, in tests, the pipes of a local sftp-server.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "bytes/bytes.h"
#include "problem/problem.h"

namespace tessaly::ssh {
class Channel;
}

namespace tessaly::sftp {

class Stream {
 public:
  virtual ~Stream() = default;
  // The next bytes that arrived, never empty; nullopt once the peer ended
  // the stream, the transport failed, or close() was called. Only one read
  // at a time; a read in progress when close() is called ends with nullopt.
  virtual asio::awaitable<std::optional<Bytes>> read() = 0;
  // Writes all of the bytes. Callers keep writes apart: one at a time.
  virtual asio::awaitable<Result<void>> write(Bytes data) = 0;
  // Ends the stream; any thread, any time, more than once.
  virtual void close() = 0;
  // Where reads and writes cost least, when the stream has such a home
  // (an SSH channel's connection strand); the client runs its reader and
  // writer there.
  virtual std::optional<asio::any_io_executor> home() const { return std::nullopt; }
};

// The data of a session channel whose "sftp" subsystem has started. Output
// on the error stream and the channel's other messages are not part of it.
std::shared_ptr<Stream> channel_stream(std::shared_ptr<ssh::Channel> channel);

}  // namespace tessaly::sftp
