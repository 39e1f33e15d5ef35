// One run of the local rsync through the session's relay: its command line
// and environment, its list of files on standard input, its output lines
// handed over as they come, its exit turned into an outcome, and its
// cancellation.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "rsync/command.h"
#include "rsync/relay.h"
#include "signals/signals.h"

namespace tessaly::rsync {

// A run that ended well.
struct RunOutcome {
  std::optional<std::uint32_t> code;    // 23 or 24; none for 0
  std::optional<std::string> warnings;  // rsync's standard error with 23 or 24
  bool vanished = false;                // 24: files vanished on the sending side
  std::uint64_t sent = 0;               // carried by the relay during the run
  std::uint64_t received = 0;
  bool operator==(const RunOutcome&) const = default;
};

// Called with each line of standard output, in order.
using LineReader = std::function<void(BytesView line)>;

struct RunTimings {
  // After a cancellation: how long rsync has to exit before it is killed,
  // and how long its relay connections have to end.
  std::chrono::milliseconds exit_wait{3'000};
  std::chrono::milliseconds relay_wait{3'000};
};

// Splits rsync's output at every carriage return or line feed.
class LineSplitter {
 public:
  void feed(BytesView bytes, const LineReader& reader);
  // What is left, as a last line even when empty.
  void finish(const LineReader& reader);

 private:
  Bytes held_;
};

asio::awaitable<Result<RunOutcome>> run(Programs programs, std::shared_ptr<RelayListener> listener,
                                        const RsyncJob& job, LineReader reader,
                                        signals::Node cancel, RunTimings timings = {});

// Runs "rsync --version" and tells whether that rsync may carry the relay's
// runs. Blocks: for the blocking pool.
bool local_rsync_usable(const std::string& rsync);

}  // namespace tessaly::rsync
