// The rsync line of an upload or a download: what rsync is to carry, the
// run through the session's relay with rsync's lines moving the item, what
// arrived marked in the item's walk, and the rest handed to the SFTP passes
// of the queue's engines.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/engines.h"
#include "queue/link.h"
#include "queue/records.h"
#include "rsync/command.h"
#include "rsync/runner.h"

namespace tessaly::queue_rsync {

// The counters of one run that rsync's lines move.
struct RunProgress {
  std::uint64_t total = 0;  // the sizes of the run's files
  std::uint32_t files = 0;  // the run's file count
  std::uint32_t base = 0;   // the item's files done at the start
  std::uint64_t bytes = 0;  // what the progress lines told so far
  std::uint32_t names = 0;  // file names seen
};

// One line of rsync's output: a progress line moves the item's bytes and
// files, a file's name becomes the file on its way.
void line_progress(queue::ItemJob& job, RunProgress& run, BytesView line);

// What one run carries: indices into the item's walk.
struct RunPart {
  std::vector<std::size_t> folders;
  std::vector<std::size_t> files;
};

// One run; true when rsync carried its part, false when it refused (the
// SFTP passes carry everything still pending), or TimedOut, Lost, Cancelled,
// or the full disk that stopped it.
asio::awaitable<Result<bool>> run(queue::Queue& queue, queue::ItemJob& job,
                                  const queue::RsyncSetup& setup, const rsync::RsyncJob& command,
                                  const RunPart& part, rsync::RunTimings timings = {});

// The links under a server folder, by their paths relative to it.
Bytes list_links_command(BytesView folder);
std::set<Bytes> read_links(BytesView output, BytesView folder);
// None when they could not be listed; a problem only for a cut or a cancel.
asio::awaitable<Result<std::optional<std::set<Bytes>>>> list_links(const queue::QueueLink& link,
                                                                   BytesView folder);

// Removes rsync's partial folders on the server; whether the command ran.
Bytes clean_partial_command(BytesView path, bool folder);
asio::awaitable<bool> clean_partial_dirs(const queue::QueueLink& link, BytesView path, bool folder);

// The whole line of an item: the run, then the SFTP rest through `rest`.
asio::awaitable<Result<void>> carry(queue::Queue& queue, queue::ItemJob& job,
                                    const queue::Connection& connection, queue::RsyncSetup setup,
                                    queue::Engines& rest, rsync::RunTimings timings = {});

}  // namespace tessaly::queue_rsync
