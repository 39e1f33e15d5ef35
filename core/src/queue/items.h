// The queue's bookkeeping around one item: its report, the record of each
// pass of an engine over its files with the cut counters that limit
// resumptions, where it goes and arrives, and the small helpers the worker
// and the engines share.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "queue/link.h"
#include "queue/queue_snapshot.h"
#include "queue/records.h"
#include "runtime/runtime.h"
#include "ssh/conflict.h"

namespace tessaly::queue {

// What an item did, from its job.
TransferReport report_of(const ItemJob& job);
// The final state of an item whose run gave `outcome`.
TransferState final_state(const ItemJob& job, const TransferReport& report,
                          const Result<void>& outcome);

// The end of one pass over a walk's files.
struct PassOutcome {
  std::optional<Problem> problem;  // what ended the pass
  std::vector<std::pair<std::size_t, std::uint64_t>> done;  // file, bytes
  std::vector<std::pair<std::size_t, Outcome>> others;      // file, new outcome
  std::vector<std::size_t> in_flight;
};
// Records the pass in the walk; gives the problem that ended it.
std::optional<Problem> apply_pass(Walk& walk, PassOutcome pass);
// The largest of the item's cut counters.
std::uint32_t attempt(const ItemJob& job);

// Where the item is planned to arrive.
Place destination(const ItemJob& job);
// The server path the item concerns.
Bytes server_path(const ItemJob& job);
// Notes the name it arrives under when that is not the planned one.
void note_arrival(ItemJob& job, const Place& place, const Place& planned);
std::string place_text(const Place& place);
// The walk's file `index` of a download arrived at `path`, a numbered name
// beside the file it would have replaced (the user kept both).
void note_beside(ItemJob& job, std::size_t index, const std::string& path);
// A name already there known by its path alone.
ItemSummary server_summary(BytesView path);
// Where a replaced server path goes in the lot: under the lot's folder, by
// its whole path.
Bytes trash_place(const TransferLot& lot, BytesView path);
// The readable text of a path under an item's root.
std::string line_path_text(BytesView root, const Names& names);
// The root joined with each name in turn.
Bytes join_components(BytesView root, const Names& names);
// The path of this computer of a walk entry: each name in its local form.
std::string local_target(const std::string& root, const Names& names,
                         const std::map<Names, std::string>& local_names);

// The file on its way; the ticket tells a later file's start from it.
std::uint64_t set_current_file(LineProgress& line, std::string file);
void end_current_file(LineProgress& line, std::uint64_t ticket, bool arrived);
void clear_current_file(LineProgress& line);

// rsync's partial leftovers on this computer: its ".tsy-partial" folders
// inside a folder (recursively), or a file's beside it. Failures ignored.
void remove_local_partials(const std::string& path, bool folder);
// The same on the runtime's blocking pool, for a task of the runtime.
asio::awaitable<void> remove_local_partials(api::Runtime& rt, std::string path, bool folder);

// Whether an upload or a download goes by rsync.
bool use_rsync(const ItemJob& job);

}  // namespace tessaly::queue
