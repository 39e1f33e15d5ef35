// The check of names already there for one gesture: what stands at each
// item's destination and what the item is, as a question shows them; the
// local names of a download gesture kept apart; and the gesture's task that
// decides its items by its rule or by asking its window.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "sftp/client.h"
#include "ssh/conflict.h"

namespace tessaly::queue {

class Queue;

namespace conflicts {

// What stands at the server path (a link told by what it leads to), none
// when nothing does; only a cut fails.
asio::awaitable<Result<std::optional<ItemSummary>>> server_summary(sftp::SftpClient& client,
                                                                   Bytes path);
// The same for every path, in their order; the first cut fails the whole.
asio::awaitable<Result<std::vector<std::optional<ItemSummary>>>> summaries(
    sftp::SftpClient& client, std::vector<Bytes> paths);
// What stands at a path of this computer; what cannot be read is a file of
// size 0 without a date.
ItemSummary local_summary(const std::string& path);
// Whether anything (a link that leads nowhere too) stands at the path.
bool local_taken(const std::string& path);

// One download of a gesture, as the local names are settled.
struct DownloadName {
  std::uint64_t item = 0;
  Bytes name;  // its last name on the server
  bool folder = false;
};
// The new local name of each download that the local disk would take for
// the name of another one of the gesture, by item: the first in order
// (composed names first, then by bytes) keeps its name, the others are
// numbered, every name chosen taken for the rest.
std::map<std::uint64_t, std::string> local_names(const std::vector<DownloadName>& downloads,
                                                 bool case_blind);

// The gesture's task: decides every undecided item of the batch, asking
// where the rule says so; a check that keeps failing ends its items after
// the worker's count of retries.
asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch);

}  // namespace conflicts
}  // namespace tessaly::queue
