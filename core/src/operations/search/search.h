// A search by name under one server folder: one find streams every path to
// a depth, the names are matched here, and what matches fills the search's
// folder view page by page. An account that may not run commands is walked
// over SFTP by the same rules.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "browse/cache.h"
#include "browse/filter.h"
#include "bytes/bytes.h"
#include "operations/commands/commands.h"
#include "problem/problem.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly {

struct SearchQuery {
  Bytes start;
  std::string text;
  std::uint32_t depth = 0;  // 1: the start's own entries only
  bool hidden = false;
  std::uint32_t limit = 0;
  bool operator==(const SearchQuery&) const = default;
};

inline constexpr std::uint32_t SEARCH_DEPTH = 10;
inline constexpr std::uint32_t SEARCH_LIMIT = 1000;
// The deepest a search goes, whatever it asks.
inline constexpr std::uint32_t SEARCH_MAX_DEPTH = 50;

// A query with the interface's depth and limit.
SearchQuery search_query(Bytes start, std::string text, bool hidden);

}  // namespace tessaly

namespace tessaly::search {

// The paths read from a page of entries at once.
inline constexpr std::size_t ROW_BATCH = 64;

// The find command of the query, and the start as find prints it before
// every path.
struct FindCommand {
  commands::ShellCommand command;
  Bytes prefix;
};
FindCommand find_command(BytesView start, std::uint32_t depth, bool hidden);

// The complete NUL-ended records of the carry and the chunk, as server
// paths under the real start; the unfinished rest stays in the carry.
// Records that do not begin with the prefix and hold something after it
// and its slashes are dropped.
std::vector<Bytes> split_output(Bytes& carry, BytesView chunk, BytesView prefix, BytesView start);

// The lines of find's errors that tell a folder was refused.
std::uint32_t count_unreadable(BytesView errors);

// Fills the search folder at `key` as the query finds items and ends it
// with its counts or its failure. Never fails: everything goes to the view.
asio::awaitable<void> run_search(const work::Context& context, SearchQuery query, Bytes key,
                                 signals::Node cancel);

}  // namespace tessaly::search
