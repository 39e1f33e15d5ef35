// Folder listings with their READDIRs pipelined and links resolved in
// batches, and tree removal with REMOVEs sent in chunks.
#include <deque>

#include "paths/paths.h"
#include "sftp/client.h"

namespace tessaly::sftp {

namespace {

// Names a listing never gives: they cannot name an item of the folder.
bool kept_name(BytesView name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == BytesView::npos && name.find('\0') == BytesView::npos;
}

// Sends one READDIR and queues it; the problem when it cannot be sent.
asio::awaitable<std::optional<Problem>> send_readdir(SftpClient& client, const Bytes& handle,
                                                     std::deque<InFlight>& queue) {
  auto sent = co_await client.handle_request(fxp::READDIR, handle);
  if (!sent) co_return sent.error();
  queue.push_back(std::move(*sent));
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<Result<void>> SftpClient::read_dir_pages(Bytes folder, NameTaker take) {
  auto handle = check_reply(co_await path_request(fxp::OPENDIR, folder), expect_handle, folder);
  if (!handle) co_return fail(handle.error());

  std::optional<Problem> problem;
  std::deque<InFlight> queue;
  const std::uint64_t depth = std::max<std::uint64_t>(1, readdir_depth_);
  RequestBatch first;
  for (std::uint64_t i = 0; i < depth; ++i) add_handle_request(first, fxp::READDIR, *handle);
  auto sent = co_await send(std::move(first));
  if (!sent) {
    problem = sent.error();
  } else {
    queue.assign(std::make_move_iterator(sent->begin()), std::make_move_iterator(sent->end()));
  }
  while (!problem && !queue.empty()) {
    InFlight oldest = std::move(queue.front());
    queue.pop_front();
    auto reply = co_await await_reply(std::move(oldest));
    if (!reply) {
      problem = reply.error();
      break;
    }
    if (auto* page = std::get_if<reply::Name>(&*reply)) {
      std::vector<NameEntry> kept;
      kept.reserve(page->entries.size());
      for (auto& entry : page->entries)
        if (kept_name(entry.name)) kept.push_back(std::move(entry));
      take(kept);
      problem = co_await send_readdir(*this, *handle, queue);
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
  if (problem) co_return fail(std::move(*problem));
  co_return Result<void>{};
}

asio::awaitable<Result<std::vector<NameEntry>>> SftpClient::read_dir(Bytes folder,
                                                                     NamePage pages) {
  std::vector<NameEntry> names;
  NameTaker take = [&names, &pages](std::vector<NameEntry>& page) {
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
  std::vector<std::size_t> links;
  NameTaker take = [&entries, &links, &pages](std::vector<NameEntry>& page) {
    std::vector<Entry> converted;
    converted.reserve(page.size());
    for (const auto& n : page) converted.push_back(entry_from_name(n));
    page.clear();
    page.shrink_to_fit();
    if (pages) pages(converted);
    for (auto& entry : converted) {
      if (entry.type == ItemType::Link) links.push_back(entries.size());
      entries.push_back(std::move(entry));
    }
  };
  auto read = co_await read_dir_pages(folder, std::move(take));
  if (!read) co_return fail(read.error());

  std::vector<std::pair<Bytes, Entry*>> asked;
  asked.reserve(links.size());
  for (std::size_t index : links)
    asked.emplace_back(paths::join(folder, entries[index].name), &entries[index]);
  auto resolved = co_await resolve_links(std::move(asked));
  if (!resolved) co_return fail(resolved.error());
  co_return entries;
}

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

asio::awaitable<Result<std::vector<Result<Attrs>>>> SftpClient::lstat_all(std::vector<Bytes> paths) {
  std::vector<Result<Attrs>> results;
  results.reserve(paths.size());
  for (std::size_t start = 0; start < paths.size(); start += LOOKUP_BATCH) {
    const std::size_t end = std::min(paths.size(), start + LOOKUP_BATCH);
    RequestBatch requests;
    for (std::size_t i = start; i < end; ++i) add_path_request(requests, fxp::LSTAT, paths[i]);
    // A batch that cannot be sent leaves none of its slots waiting.
    auto out = co_await send(std::move(requests));
    if (!out) co_return fail(out.error());
    std::vector<InFlight>& sent = *out;
    // Whatever fails the whole call leaves no slot waiting for its reply.
    auto forget_from = [this, &sent](std::size_t first) {
      for (std::size_t k = first; k < sent.size(); ++k) forget(sent[k].id);
    };
    for (std::size_t i = start; i < end; ++i) {
      // No reply (a time-out, the channel's end) is a connection gone too.
      auto attrs = check_reply(co_await await_reply(sent[i - start]), expect_attrs, paths[i]);
      if (!attrs && attrs.error().connection_gone()) {
        forget_from(i - start + 1);
        co_return fail(attrs.error());
      }
      results.push_back(std::move(attrs));
    }
  }
  co_return results;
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
    NameEntry named;
    named.name = paths::last_name(paths[i]);
    named.attrs = std::move(*attrs);
    results.push_back(entry_from_name(named));
    if (results.back()->type == ItemType::Link) links.push_back(i);
  }
  std::vector<std::pair<Bytes, Entry*>> asked;
  asked.reserve(links.size());
  for (std::size_t i : links) asked.emplace_back(paths[i], &*results[i]);
  auto resolved = co_await resolve_links(std::move(asked));
  if (!resolved) co_return fail(resolved.error());
  co_return results;
}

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
  struct Removal {
    const Bytes* path;
    InFlight sent;
  };
  for (std::size_t start = 0; start < others.size(); start += REMOVE_CHUNK) {
    const std::size_t end = std::min(others.size(), start + REMOVE_CHUNK);
    RequestBatch requests;
    for (std::size_t i = start; i < end; ++i) add_path_request(requests, fxp::REMOVE, others[i]);
    auto sent = co_await send(std::move(requests));
    if (!sent) co_return fail(sent.error());
    std::vector<Removal> chunk;
    chunk.reserve(end - start);
    for (std::size_t i = start; i < end; ++i)
      chunk.push_back({&others[i], std::move((*sent)[i - start])});
    for (auto& removal : chunk) {
      auto reply = co_await await_reply(std::move(removal.sent));
      if (!reply) co_return fail(reply.error());
      const auto* status = std::get_if<reply::Status>(&*reply);
      if (!status) co_return fail(lost(*reply));
      // Gone already counts as removed.
      if (status->code != fx::OK && status->code != fx::NO_SUCH_FILE)
        co_return fail(status_problem(status->code, status->message, *removal.path));
      ++counts.files;
    }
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
