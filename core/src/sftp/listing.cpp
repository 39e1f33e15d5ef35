// Folder listings with their READDIRs pipelined and links resolved in
// batches, and tree removal with REMOVEs sent in chunks.
#include <deque>

#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::sftp {

namespace {

// Names a listing never gives: they cannot name an item of the folder.
bool kept_name(BytesView name) {
  // The tests are for whole names or for single characters: "..a" is kept, while "a/b" and a name
  // with a NUL in it are dropped. remove_tree joins these names to its folder, so a ".." let
  // through would lead it out of that folder.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == BytesView::npos && name.find('\0') == BytesView::npos;
}

// Sends one READDIR and queues it; the problem when it cannot be sent.
asio::awaitable<std::optional<Problem>> send_readdir(SftpClient& client, const Bytes& handle,
                                                     std::deque<InFlight>& queue) {
  // The handle and the queue are references held across this wait, so the caller must keep both
  // alive until it ends. read_dir_pages does so by awaiting the call at once.
  auto sent = co_await client.handle_request(fxp::READDIR, handle);
  if (!sent) co_return sent.error();
  queue.push_back(std::move(*sent));
  co_return std::nullopt;
}

// A page's names as entries; the names are let go at once, so a page is
// never held twice.
std::vector<Entry> entries_of_page(std::vector<NameEntry>& page) {
  std::vector<Entry> converted;
  converted.reserve(page.size());
  for (const auto& n : page) converted.push_back(entry_from_name(n));
  // clear() alone destroys the names but keeps the vector's memory, hence the shrink_to_fit after
  // it. The page belongs to read_dir_pages and outlives this call, so the memory would otherwise
  // stay held while the taker works on.
  page.clear();
  page.shrink_to_fit();
  return converted;
}

}  // namespace

// Keeps a fixed number of READDIRs out on one handle and awaits them in the order they were sent,
// each page of names sending one more. At a depth of 4, the first page brings a fifth request and
// four are out again. Pages reach the taker as they come, so when this fails the taker may already
// have had some; the callers here then give up what they gathered.
asio::awaitable<Result<void>> SftpClient::read_dir_pages(Bytes folder, NameTaker take) {
  // A refused OPENDIR returns at once, as there is no handle to close yet. Past this point
  // failures go into `problem`, so that the CLOSE below is still sent.
  auto handle = check_reply(co_await path_request(fxp::OPENDIR, folder), expect_handle, folder);
  if (!handle) co_return fail(handle.error());

  std::optional<Problem> problem;
  std::deque<InFlight> queue;
  // A depth of 0 would leave the queue empty and the loop unentered, and a full folder would be
  // reported as read with no names.
  const std::uint64_t depth = std::max<std::uint64_t>(1, readdir_depth_);
  RequestBatch first;
  for (std::uint64_t i = 0; i < depth; ++i) add_handle_request(first, fxp::READDIR, *handle);
  auto sent = co_await send(std::move(first));
  if (!sent) {
    problem = sent.error();
  } else {
    queue.assign(std::make_move_iterator(sent->begin()), std::make_move_iterator(sent->end()));
  }
  // A page either puts a new request on the queue or sets `problem`, so once the first batch is
  // out the queue does not run dry by itself: the loop ends at END_OF_FILE or on a problem.
  while (!problem && !queue.empty()) {
    InFlight oldest = std::move(queue.front());
    queue.pop_front();
    auto reply = co_await await_reply(std::move(oldest));
    if (!reply) {
      problem = reply.error();
      break;
    }
    if (auto* page = std::get_if<reply::Name>(&*reply)) {
      // The next READDIR goes out before the page is handed over, so that
      // the server is never left without it while the taker works.
      problem = co_await send_readdir(*this, *handle, queue);
      // When the send above failed, the page in hand is still filtered and handed over; the loop's
      // condition then ends the reading.
      std::vector<NameEntry> kept;
      kept.reserve(page->entries.size());
      for (auto& entry : page->entries)
        if (kept_name(entry.name)) kept.push_back(std::move(entry));
      take(kept);
      continue;
    }
    const auto* status = std::get_if<reply::Status>(&*reply);
    if (status && status->code == fx::END_OF_FILE) break;
    problem = status ? status_problem(status->code, status->message, folder) : lost(*reply);
  }
  // The READDIRs still out are left to the dispatcher, which drops their
  // replies; the handle is closed without waiting.
  queue.clear();
  (void)co_await handle_request(fxp::CLOSE, std::move(*handle));
  // Told only now, after the CLOSE has gone out. The outcome of the CLOSE itself is dropped and
  // does not change the result.
  if (problem) co_return fail(std::move(*problem));
  co_return Result<void>{};
}

asio::awaitable<Result<std::vector<NameEntry>>> SftpClient::read_dir(Bytes folder,
                                                                     NamePage pages) {
  std::vector<NameEntry> names;
  NameTaker take = [&names, &pages](std::vector<NameEntry>& page) {
    // The callback must see the page before the insert below, which moves the names out and leaves
    // the page's entries emptied.
    if (pages) pages(std::span<const NameEntry>(page));
    names.insert(names.end(), std::make_move_iterator(page.begin()),
                 std::make_move_iterator(page.end()));
  };
  auto read = co_await read_dir_pages(std::move(folder), std::move(take));
  if (!read) co_return fail(read.error());
  co_return names;
}

asio::awaitable<Result<std::vector<Entry>>> SftpClient::list_folder(Bytes folder) {
  EntryPage pages = no_pages;
  co_return co_await list_folder(std::move(folder), std::move(pages));
}

asio::awaitable<Result<std::vector<Entry>>> SftpClient::list_folder(Bytes folder,
                                                                    EntryPage pages) {
  // Each page becomes entries as it comes, so the names of a large folder
  // are never all held beside its entries.
  std::vector<Entry> entries;
  // Positions, not pointers: `entries` grows with each page and may move its items. A first page
  // of a file, a link and a link gives 1 and 2 here.
  std::vector<std::size_t> links;
  NameTaker take = [&entries, &links, &pages](std::vector<NameEntry>& page) {
    std::vector<Entry> converted = entries_of_page(page);
    if (pages) pages(converted);
    for (auto& entry : converted) {
      // The size before the push is the position this entry is about to take.
      if (entry.type == ItemType::Link) links.push_back(entries.size());
      entries.push_back(std::move(entry));
    }
  };
  auto read = co_await read_dir_pages(folder, std::move(take));
  if (!read) co_return fail(read.error());

  // Pointers can be taken from here on, since the reading is over and `entries` no longer grows
  // while the links are resolved.
  std::vector<std::pair<Bytes, Entry*>> asked;
  asked.reserve(links.size());
  for (std::size_t index : links)
    asked.emplace_back(paths::join(folder, entries[index].name), &entries[index]);
  auto resolved = co_await resolve_links(std::move(asked));
  if (!resolved) co_return fail(resolved.error());
  co_return entries;
}

// Names and folder places cover the whole listing, while `left` holds just what the taker did not
// take, each with its place in `names`. For a file a, a folder b and a link c, with only a taken:
// names are a, b, c; folders is 1; left is (1, b) and (2, c); links is 1, the position of c in
// `left`.
asio::awaitable<Result<TakenListing>> SftpClient::list_folder_taking(Bytes folder,
                                                                     EntryTaker take) {
  TakenListing listing;
  std::vector<std::size_t> links;  // into listing.left
  NameTaker offer = [&listing, &links, &take](std::vector<NameEntry>& page) {
    std::vector<Entry> converted = entries_of_page(page);
    const std::vector<bool> taken = take(converted);
    for (std::size_t i = 0; i < converted.size(); ++i) {
      Entry& entry = converted[i];
      const std::size_t place = listing.names.size();
      listing.names.push_back(entry.name);
      if (entry.type == ItemType::Folder) listing.folders.push_back(place);
      // A taker may answer with fewer flags than entries; those past the end count as not taken.
      if (i < taken.size() && taken[i]) continue;
      if (entry.type == ItemType::Link) links.push_back(listing.left.size());
      listing.left.emplace_back(place, std::move(entry));
    }
  };
  // The folder is copied, not moved, because the links' paths are joined to it below.
  auto read = co_await read_dir_pages(folder, std::move(offer));
  if (!read) co_return fail(read.error());

  std::vector<std::pair<Bytes, Entry*>> asked;
  asked.reserve(links.size());
  for (std::size_t index : links) {
    Entry& entry = listing.left[index].second;
    asked.emplace_back(paths::join(folder, entry.name), &entry);
  }
  auto resolved = co_await resolve_links(std::move(asked));
  if (!resolved) co_return fail(resolved.error());
  co_return listing;
}

// The entries are written through the pointers across several waits, so the caller must keep them
// in place until this returns. A refusal by the server is a reply like others and leaves that
// field as it was; a failed wait or send fails the whole call.
asio::awaitable<Result<void>> SftpClient::resolve_links(
    std::vector<std::pair<Bytes, Entry*>> links) {
  struct Link {
    Entry* entry;
    InFlight stat;
    InFlight readlink;
  };
  for (std::size_t start = 0; start < links.size(); start += LINK_BATCH) {
    const std::size_t end = std::min(links.size(), start + LINK_BATCH);
    RequestBatch requests;
    for (std::size_t i = start; i < end; ++i) {
      add_path_request(requests, fxp::STAT, links[i].first);
      add_path_request(requests, fxp::READLINK, links[i].first);
    }
    auto sent = co_await send(std::move(requests));
    if (!sent) co_return fail(sent.error());
    std::vector<Link> batch;
    batch.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      // Each link added two requests, STAT then READLINK, so its pair starts at twice its place in
      // the batch: the third link has slots 4 and 5. The order of adding above must match this.
      const std::size_t at = 2 * (i - start);
      batch.push_back({links[i].second, std::move((*sent)[at]), std::move((*sent)[at + 1])});
    }
    // A broken link keeps no target type; a refused READLINK no target.
    for (auto& link : batch) {
      auto stat = co_await await_reply(std::move(link.stat));
      if (!stat) co_return fail(stat.error());
      if (const auto* a = std::get_if<reply::Attributes>(&*stat))
        link.entry->target_type = item_type(a->attrs.permissions);
      auto target = co_await await_reply(std::move(link.readlink));
      if (!target) co_return fail(target.error());
      if (auto* n = std::get_if<reply::Name>(&*target); n && !n->entries.empty())
        link.entry->link_target = std::move(n->entries.front().name);
    }
  }
  co_return Result<void>{};
}

// Gives one reply per index, in index order. `add` must add exactly one request each time, since
// replies are matched to indexes by position alone. A count of 0 sends nothing and gives an empty
// list.
asio::awaitable<Result<std::vector<Result<SftpReply>>>> SftpClient::grouped(
    std::size_t count, RequestAdder add) {
  std::vector<Result<SftpReply>> replies;
  replies.reserve(count);
  for (std::size_t start = 0; start < count; start += LOOKUP_BATCH) {
    const std::size_t end = std::min(count, start + LOOKUP_BATCH);
    RequestBatch requests;
    for (std::size_t i = start; i < end; ++i) add(requests, i);
    // A batch that cannot be sent leaves none of its slots waiting.
    auto out = co_await send(std::move(requests));
    if (!out) co_return fail(out.error());
    std::vector<InFlight>& sent = *out;
    // Whatever fails the whole call leaves no slot waiting for its reply.
    auto forget_from = [this, &sent](std::size_t first) {
      for (std::size_t k = first; k < sent.size(); ++k) forget(sent[k].id);
    };
    for (std::size_t k = 0; k < sent.size(); ++k) {
      auto reply = co_await await_reply(std::move(sent[k]));
      if (!reply) {
        // Starts after k, because slot k has already been moved into await_reply.
        forget_from(k + 1);
        co_return fail(reply.error());
      }
      replies.push_back(std::move(reply));
    }
  }
  co_return replies;
}

namespace {

// Each path's request of one type.
auto path_requests(SftpClient& client, std::uint8_t type, const std::vector<Bytes>& paths) {
  // The paths are held by reference, so they must outlive the whole of grouped(). lstat_all and
  // remove_all keep them in their own frames while they await it.
  return [&client, type, &paths](RequestBatch& batch, std::size_t i) {
    client.add_path_request(batch, type, paths[i]);
  };
}

// Each reply checked, naming its path; a reply of the wrong kind is a
// channel gone wrong, which fails the whole call.
template <class T, class Check>
Result<std::vector<Result<T>>> checked(std::vector<Result<SftpReply>> replies,
                                       const std::vector<Bytes>& paths, Check check) {
  std::vector<Result<T>> results;
  results.reserve(replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    Result<T> one = check_reply(std::move(replies[i]), check, paths[i]);
    // A refusal for one path stays in the results at that path's position, and the others go on.
    if (!one && one.error().connection_gone()) return fail(one.error());
    results.push_back(std::move(one));
  }
  return results;
}

Result<void> expect_removed(SftpReply reply, BytesView path) { return expect_ok(reply, path); }

}  // namespace

asio::awaitable<Result<std::vector<Result<Attrs>>>> SftpClient::lstat_all(
    std::vector<Bytes> paths) {
  auto replies = co_await grouped(paths.size(), path_requests(*this, fxp::LSTAT, paths));
  if (!replies) co_return fail(replies.error());
  co_return checked<Attrs>(std::move(*replies), paths, expect_attrs);
}

asio::awaitable<Result<std::vector<Result<void>>>> SftpClient::remove_all(
    std::vector<Bytes> paths) {
  auto replies = co_await grouped(paths.size(), path_requests(*this, fxp::REMOVE, paths));
  if (!replies) co_return fail(replies.error());
  co_return checked<void>(std::move(*replies), paths, expect_removed);
}

asio::awaitable<Result<std::vector<Result<Entry>>>> SftpClient::entries_of(
    std::vector<Bytes> paths) {
  auto looked = co_await lstat_all(paths);
  if (!looked) co_return fail(looked.error());
  std::vector<Result<Entry>> results;
  results.reserve(paths.size());
  std::vector<std::size_t> links;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto& attrs = (*looked)[i];
    if (!attrs) {
      results.push_back(fail(attrs.error()));
      continue;
    }
    results.push_back(entry_for_path(paths[i], *attrs));
    if (results.back()->type == ItemType::Link) links.push_back(i);
  }
  std::vector<std::pair<Bytes, Entry*>> asked;
  asked.reserve(links.size());
  // Only positions whose lookup succeeded are in `links`, so there is an entry to point to;
  // `results` has finished growing by now.
  for (std::size_t i : links) asked.emplace_back(paths[i], &*results[i]);
  auto resolved = co_await resolve_links(std::move(asked));
  if (!resolved) co_return fail(resolved.error());
  co_return results;
}

// Empties the folder before removing it: files first, then each inner folder by recursion, then
// the folder itself. Two files beside a folder holding one file count as 3 files and 2 folders. A
// failure or a cancel returns no counts, and what was removed until then stays removed.
asio::awaitable<Result<RemovalCounts>> SftpClient::remove_tree(Bytes folder,
                                                               signals::Node cancel) {
  if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
  NamePage no_names;
  auto names = co_await read_dir(folder, std::move(no_names));
  if (!names) co_return fail(names.error());

  // A listing's attributes are the item's own: a link to a folder is
  // removed as a file, what it leads to untouched.
  std::vector<Bytes> folders, others;
  for (const auto& n : *names) {
    const bool is_folder = item_type(n.attrs.permissions) == ItemType::Folder;
    (is_folder ? folders : others).push_back(paths::join(folder, n.name));
  }

  RemovalCounts counts;
  for (std::size_t start = 0; start < others.size(); start += REMOVE_CHUNK) {
    const std::size_t end = std::min(others.size(), start + REMOVE_CHUNK);
    std::vector<Bytes> chunk(others.begin() + static_cast<std::ptrdiff_t>(start),
                             others.begin() + static_cast<std::ptrdiff_t>(end));
    auto removed = co_await remove_all(std::move(chunk));
    if (!removed) co_return fail(removed.error());
    for (auto& one : *removed) {
      // Gone already counts as removed.
      if (!one && !one.error().is<Problem::Missing>()) co_return fail(std::move(one.error()));
      ++counts.files;
    }
    // Looked at between chunks, so a cancel during a chunk takes effect once that chunk's replies
    // are in. Inner folders look again as they start.
    if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
  }

  for (auto& inner : folders) {
    auto removed = co_await remove_tree(inner, cancel);
    if (!removed) co_return fail(removed.error());
    counts.files += removed->files;
    counts.folders += removed->folders;
  }

  auto removed = co_await rmdir(std::move(folder));
  if (!removed) co_return fail(removed.error());
  ++counts.folders;
  co_return counts;
}

}  // namespace tessaly::sftp
