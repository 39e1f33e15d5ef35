// The search's find, read as it streams, and its walk over SFTP.
#include "operations/search/search.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "names/names.h"
#include "operations/report.h"
#include "paths/paths.h"
#include "ssh/client.h"
#include "ssh/commands.h"
#include "ssh/connection.h"

namespace tessaly {

SearchQuery search_query(Bytes start, std::string text, bool hidden) {
  return SearchQuery{std::move(start), std::move(text), SEARCH_DEPTH, hidden, SEARCH_LIMIT};
}

}  // namespace tessaly

namespace tessaly::search {

namespace {

constexpr std::string_view DOMAIN_MARKER = ".vellonDomain";

// What the search has found so far, and where it goes.
struct Finding {
  const work::Context& context;
  const browse::NameFilter& filter;
  const Bytes& key;
  std::uint32_t limit;
  std::uint32_t found = 0;
  // The names already looked up among the cached rows, found or not: a
  // search of many items of one owner looks once.
  std::unordered_map<std::uint32_t, std::optional<std::string>> owners;
  std::unordered_map<std::uint32_t, std::optional<std::string>> groups;
  bool at_limit() const { return found >= limit; }
};

// A stat gives numbers only: the entry takes the names the listings gave
// the same owner and group, a number standing for one that none gave.
void name_owner(Finding& finding, sftp::Entry& entry) {
  if (entry.owner_group || !entry.uid || !entry.gid) return;
  const bool owner_asked = finding.owners.contains(*entry.uid);
  const bool group_asked = finding.groups.contains(*entry.gid);
  if (!owner_asked || !group_asked) {
    const browse::KnownNames known =
        browse::known_names(finding.context.cache(), owner_asked ? std::nullopt : entry.uid,
                            group_asked ? std::nullopt : entry.gid);
    if (!owner_asked) finding.owners.emplace(*entry.uid, known.owner);
    if (!group_asked) finding.groups.emplace(*entry.gid, known.group);
  }
  const std::optional<std::string>& owner = finding.owners.at(*entry.uid);
  const std::optional<std::string>& group = finding.groups.at(*entry.gid);
  if (!owner && !group) return;
  entry.owner_group = std::pair{owner.value_or(std::to_string(*entry.uid)), group.value_or(std::to_string(*entry.gid))};
}

// The matches among the paths, counted, up to the limit.
std::vector<Bytes> keep_matches(Finding& finding, std::vector<Bytes> paths_read) {
  std::vector<Bytes> kept;
  for (auto& path : paths_read) {
    if (finding.at_limit()) break;
    if (!browse::matches_filter(finding.filter, paths::last_name(path))) continue;
    ++finding.found;
    kept.push_back(std::move(path));
  }
  return kept;
}

// The entries of the matched paths, a page of at most ROW_BATCH at a time.
// A path that cannot be read is left out; it stays counted.
asio::awaitable<Result<void>> take_found(Finding& finding, std::vector<Bytes> matched) {
  for (std::size_t from = 0; from < matched.size(); from += ROW_BATCH) {
    const std::size_t to = std::min(matched.size(), from + ROW_BATCH);
    std::vector<Bytes> batch(matched.begin() + from, matched.begin() + to);
    auto entries = co_await operations::entries_of(finding.context.sftp(), batch);
    if (!entries) co_return fail(entries.error());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto& entry = (*entries)[i];
      if (!entry) continue;
      const Bytes location = paths::parent_folder(batch[i]).value_or(Bytes());
      name_owner(finding, *entry);
      browse::put_search_row(finding.context.cache(), finding.key, location, std::move(*entry));
    }
  }
  co_return Result<void>{};
}

// find's run: standard error and the exit status, the output having been
// used as it came.
struct FindOutcome {
  Bytes err;
  std::optional<std::uint32_t> status;
};

asio::awaitable<Result<FindOutcome>> stream_find(Finding& finding, const FindCommand& find,
                                                 BytesView start, signals::Node cancel) {
  Bytes framed(ssh::MARKER_PREFIX);
  framed += find.command.text();
  auto opened = co_await finding.context.live()->ssh->open_exec(std::move(framed));
  if (!opened) co_return fail(opened.error());
  std::shared_ptr<ssh::Channel> channel = std::move(*opened);
  auto stop = [channel] {
    auto closing = [channel]() -> asio::awaitable<void> { co_await channel->close(); };
    asio::co_spawn(channel->executor(), std::move(closing), asio::detached);
  };
  auto watching = cancel->on_cancel_chain(stop);
  if (cancel->is_cancelled()) {
    co_await channel->close();
    co_return fail(Problem::Cancelled{});
  }
  co_await channel->send_eof();

  FindOutcome outcome;
  ssh::MarkedOutput out_marked, err_marked;
  Bytes carry;
  auto use_output = [&](BytesView bytes) -> asio::awaitable<Result<void>> {
    auto matched = keep_matches(finding, split_output(carry, bytes, find.prefix, start));
    co_return co_await take_found(finding, std::move(matched));
  };
  for (;;) {
    auto event = co_await channel->next();
    if (!event) co_return fail(event.error());
    using Kind = ssh::Channel::Event::Kind;
    if (event->kind == Kind::Closed) break;
    if (event->kind == Kind::Data) {
      ssh::Released released = out_marked.push(event->data);
      if (released.noise) finding.context.live()->ssh->keep_shell_talk(*released.noise);
      auto used = co_await use_output(released.output);
      if (!used) {
        co_await channel->close();
        co_return fail(used.error());
      }
      if (finding.at_limit()) {
        co_await channel->close();
        co_return outcome;
      }
    } else if (event->kind == Kind::ErrorData) {
      ssh::Released released = err_marked.push(event->data);
      ssh::append_within(outcome.err, released.output);
    } else if (event->kind == Kind::ExitStatus) {
      outcome.status = event->status;
    }
  }
  if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
  if (!out_marked.marker_seen()) co_return fail(Problem::NoCommand{});
  ssh::append_within(outcome.err, err_marked.finish().output);
  co_return outcome;
}

// One folder's entries: the folders below to the depth queued, the
// matches put in the view; true once the limit is reached.
bool take_entries(Finding& finding, const Bytes& folder, std::uint32_t level, std::uint32_t depth,
                  bool hidden, std::vector<sftp::Entry>& entries,
                  std::deque<std::pair<Bytes, std::uint32_t>>& queue) {
  for (auto& entry : entries) {
    if (entry.name == DOMAIN_MARKER) continue;
    if (!hidden && entry.name.starts_with('.')) continue;
    if (entry.type == sftp::ItemType::Folder && level < depth)
      queue.emplace_back(paths::join(folder, entry.name), level + 1);
    if (!browse::matches_filter(finding.filter, entry.name)) continue;
    browse::put_search_row(finding.context.cache(), finding.key, folder, std::move(entry));
    if (++finding.found >= finding.limit) return true;
  }
  return false;
}

// The walk over SFTP, folder by folder, first in first out.
asio::awaitable<Result<browse::SearchCounts>> walk(Finding& finding, const Bytes& start,
                                                   std::uint32_t depth, bool hidden,
                                                   signals::Node cancel) {
  browse::SearchCounts counts;
  std::optional<Problem> failed;
  std::deque<std::pair<Bytes, std::uint32_t>> queue;
  queue.emplace_back(start, 1);
  while (!queue.empty()) {
    if (cancel->is_cancelled()) {
      counts.stopped = true;
      break;
    }
    std::pair<Bytes, std::uint32_t> next = std::move(queue.front());
    queue.pop_front();
    Bytes asked = next.first.empty() ? Bytes(".") : next.first;
    auto listed = co_await finding.context.sftp().list_folder(std::move(asked));
    if (!listed) {
      if (next.first == start || listed.error().connection_gone()) {
        failed = listed.error();
        break;
      }
      if (listed.error().is<Problem::Denied>()) ++counts.unreadable;
    } else if (take_entries(finding, next.first, next.second, depth, hidden, *listed, queue)) {
      counts.limit_reached = true;
      break;
    }
  }
  counts.found = finding.found;
  if (failed) co_return fail(std::move(*failed));
  co_return counts;
}

}  // namespace

FindCommand find_command(BytesView start, std::uint32_t depth, bool hidden) {
  Bytes prefix = paths::find_start(start);
  FindCommand find{commands::ShellCommand({"find"}), prefix};
  find.command.push("find ").push(paths::quote(prefix)).push(" ");
  find.command.push("-mindepth 1 -maxdepth ").push(std::to_string(depth));
  find.command.push(" \\( -name .vellonDomain");
  if (!hidden) find.command.push(" -o -name '.*'");
  find.command.push(" \\) -prune -o -print0");
  return find;
}

std::vector<Bytes> split_output(Bytes& carry, BytesView chunk, BytesView prefix, BytesView start) {
  carry.append(chunk);
  std::vector<Bytes> found;
  const std::size_t end = carry.rfind('\0');
  if (end == Bytes::npos) return found;
  BytesView records(carry.data(), end + 1);
  std::size_t from = 0;
  while (from < records.size()) {
    const std::size_t stop = records.find('\0', from);
    BytesView record = records.substr(from, stop - from);
    from = stop + 1;
    if (!record.starts_with(prefix)) continue;
    BytesView rest = record.substr(prefix.size());
    const std::size_t slashes = rest.find_first_not_of('/');
    if (slashes == BytesView::npos) continue;
    // A prefix that does not end a folder's name is no prefix ("/var/www"
    // before "/var/wwwx/...").
    if (slashes == 0 && !prefix.ends_with('/')) continue;
    found.push_back(paths::join(start, rest.substr(slashes)));
  }
  carry.erase(0, end + 1);
  return found;
}

std::uint32_t count_unreadable(BytesView errors) {
  const std::string text = ssh::utf8_lossy(errors);
  std::uint32_t count = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + from, end - from);
    if (line.find("Permission denied") != std::string_view::npos ||
        line.find("Operation not permitted") != std::string_view::npos)
      ++count;
    from = end + 1;
  }
  return count;
}

asio::awaitable<void> run_search(const work::Context& context, SearchQuery query, Bytes key,
                                 signals::Node cancel) {
  const browse::NameFilter filter = browse::fold_filter(query.text);
  const std::uint32_t depth = query.depth == 0 ? 1 : std::min(query.depth, SEARCH_MAX_DEPTH);
  const std::uint32_t limit = std::max<std::uint32_t>(query.limit, 1);
  Bytes start = query.start.empty() ? Bytes() : paths::trim(query.start);
  Finding finding{context, filter, key, limit};

  auto end_with = [&](Result<browse::SearchCounts> ended) {
    if (ended) {
      browse::end_search(context.cache(), key, *ended);
    } else {
      context.report(ended.error());
      browse::fail_search(context.cache(), key, ended.error());
    }
  };

  const FindCommand find = find_command(start, depth, query.hidden);
  auto ran = co_await stream_find(finding, find, start, cancel);
  if (ran) {
    if (auto missing = commands::missing_tool(find.command.tools(),
                                              ssh::ShellOutput{{}, ran->err, ran->status}))
      ran = fail(*missing);
  }
  if (!ran && ran.error().is<Problem::NoCommand>()) {
    end_with(co_await walk(finding, start, depth, query.hidden, cancel));
    co_return;
  }
  if (!ran && ran.error().is<Problem::Cancelled>()) {
    browse::SearchCounts counts;
    counts.found = finding.found;
    counts.stopped = true;
    end_with(counts);
    co_return;
  }
  if (!ran) {
    end_with(fail(ran.error()));
    co_return;
  }
  browse::SearchCounts counts;
  counts.found = std::min(finding.found, limit);
  counts.limit_reached = finding.found >= limit;
  counts.unreadable = count_unreadable(ran->err);
  end_with(counts);
}

}  // namespace tessaly::search
