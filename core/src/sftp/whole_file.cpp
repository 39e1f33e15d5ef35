// Small server files read and written in one piece; a write goes through a
// partial file beside the target, renamed over it when complete.
#include <algorithm>

#include "runtime/constants.h"
#include "sftp/client.h"

namespace tessaly::sftp {

Problem target_problem(const Problem& problem, BytesView partial, BytesView target) {
  return std::visit(
      [&](const auto& c) -> Problem {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Problem::Missing> || std::is_same_v<C, Problem::Denied> ||
                      std::is_same_v<C, Problem::Exists> || std::is_same_v<C, Problem::Refused> ||
                      std::is_same_v<C, Problem::NoSpace>) {
          if (c.path == partial) {
            C named = c;
            named.path = Bytes(target);
            return named;
          }
        }
        return problem;
      },
      problem.value());
}

asio::awaitable<Result<Bytes>> read_whole_file(SftpClient& client, Bytes path,
                                               std::uint64_t limit) {
  Attrs none;
  auto handle = co_await client.open(path, fxf::READ, std::move(none));
  if (!handle) co_return fail(handle.error());

  Bytes content;
  std::optional<Problem> problem;
  while (content.size() < limit) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        limit - content.size(), std::max<std::uint32_t>(1, client.max_read_length())));
    auto sent = co_await client.read(*handle, content.size(), want);
    auto data = check_reply(co_await client.reply_to(std::move(sent)), expect_data, path);
    if (!data) {
      problem = data.error();
      break;
    }
    if (!*data || (*data)->empty()) break;
    const std::size_t room = static_cast<std::size_t>(limit - content.size());
    content.append((*data)->view().substr(0, room));
  }
  // Nothing is learnt from the CLOSE's reply: it is not awaited.
  (void)co_await client.handle_request(fxp::CLOSE, std::move(*handle));
  if (problem) co_return fail(std::move(*problem));
  co_return content;
}

asio::awaitable<Result<std::vector<Result<Bytes>>>> read_whole_files(SftpClient& client,
                                                                     std::vector<Bytes> paths,
                                                                     std::uint64_t limit) {
  std::vector<Result<Bytes>> results;
  results.reserve(paths.size());
  for (std::size_t start = 0; start < paths.size(); start += LOOKUP_BATCH) {
    const std::size_t end = std::min(paths.size(), start + LOOKUP_BATCH);
    std::vector<Request> opens;
    opens.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      Request r = client.start_request(fxp::OPEN, paths[i].size() + 32);
      wire::put_string(r.packet, paths[i]);
      wire::put_u32(r.packet, fxf::READ);
      wire::put_attrs(r.packet, Attrs{});
      opens.push_back(std::move(r));
    }
    // Every OPEN of the group goes out before any reply is awaited.
    std::vector<InFlight> sent;
    for (auto& r : opens) {
      auto out = co_await client.request(std::move(r));
      if (!out) {
        for (const auto& s : sent) client.forget(s.id);
        co_return fail(out.error());
      }
      sent.push_back(std::move(*out));
    }
    struct Reading {
      Result<Bytes> content = Bytes();
      std::optional<Bytes> handle;
      bool done = false;
    };
    std::vector<Reading> group(sent.size());
    for (std::size_t k = 0; k < sent.size(); ++k) {
      auto handle = check_reply(co_await client.await_reply(sent[k]), expect_handle,
                                paths[start + k]);
      if (!handle && handle.error().connection_gone()) {
        for (std::size_t j = k + 1; j < sent.size(); ++j) client.forget(sent[j].id);
        co_return fail(handle.error());
      }
      if (handle) {
        group[k].handle = std::move(*handle);
      } else {
        group[k].content = fail(handle.error());
        group[k].done = true;
      }
    }
    // One READ for each file still open per round, the round's READs
    // pipelined, until every file has ended or reached the limit.
    std::optional<Problem> gone;
    for (;;) {
      std::vector<std::pair<std::size_t, InFlight>> reads;
      for (std::size_t k = 0; k < group.size() && !gone; ++k) {
        if (group[k].done) continue;
        const std::uint64_t have = group[k].content->size();
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            limit - have, std::max<std::uint32_t>(1, client.max_read_length())));
        auto out = co_await client.read(*group[k].handle, have, want);
        if (!out) {
          gone = out.error();
          break;
        }
        reads.emplace_back(k, std::move(*out));
      }
      if (reads.empty()) break;
      for (auto& [k, read] : reads) {
        if (gone) {
          client.forget(read.id);
          continue;
        }
        auto data = check_reply(co_await client.await_reply(read), expect_data, paths[start + k]);
        auto& one = group[k];
        if (!data) {
          if (data.error().connection_gone()) gone = data.error();
          one.content = fail(data.error());
          one.done = true;
        } else if (!*data || (*data)->empty()) {
          one.done = true;
        } else {
          const std::size_t room = static_cast<std::size_t>(limit - one.content->size());
          one.content->append((*data)->view().substr(0, room));
          one.done = one.content->size() >= limit;
        }
      }
      if (gone) break;
    }
    if (gone) co_return fail(std::move(*gone));
    // Nothing is learnt from the CLOSEs' replies: they are not awaited.
    for (auto& one : group)
      if (one.handle) (void)co_await client.handle_request(fxp::CLOSE, std::move(*one.handle));
    for (auto& one : group) results.push_back(std::move(one.content));
  }
  co_return results;
}

asio::awaitable<Result<void>> write_whole_file(SftpClient& client, Bytes path, Bytes bytes,
                                               std::uint32_t mode) {
  const Bytes partial = path + partial_suffix();
  Attrs rights;
  rights.permissions = mode;
  auto handle = co_await client.open(partial, fxf::WRITE | fxf::CREAT | fxf::TRUNC, rights);
  if (!handle) co_return fail(target_problem(handle.error(), partial, path));

  std::optional<Problem> problem;
  // Everything goes out in one batch before any reply is awaited.
  RequestBatch batch;
  const std::size_t chunk = std::max<std::uint32_t>(1, client.max_write_length());
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    const auto length = static_cast<std::uint32_t>(std::min(chunk, bytes.size() - offset));
    char* at = client.add_write(batch, *handle, offset, length);
    std::copy_n(bytes.data() + offset, length, at);
  }
  // With the type bits of the file written: some servers skip a value of 0.
  Attrs file_rights;
  file_rights.permissions = TYPE_FILE | (mode & MODE_BITS);
  client.add_fsetstat(batch, *handle, file_rights);
  const bool flushing = client.offers_fsync();
  if (flushing) client.add_fsync(batch, *handle);
  // The CLOSE goes with them: the server takes the requests in order, so
  // it closes after the last of them whatever their replies say, and one
  // round trip less is waited for.
  client.add_handle_request(batch, fxp::CLOSE, *handle);
  std::vector<InFlight> writes;
  std::optional<InFlight> setstat_sent, fsync_sent, close_sent;
  auto sent = co_await client.send(std::move(batch));
  if (!sent) {
    problem = sent.error();
  } else {
    close_sent = std::move(sent->back());
    sent->pop_back();
    if (flushing) {
      fsync_sent = std::move(sent->back());
      sent->pop_back();
    }
    setstat_sent = std::move(sent->back());
    sent->pop_back();
    writes = std::move(*sent);
  }

  // The replies in the order sent; the first failure stops the waiting and
  // the dispatcher drops the replies still due.
  for (auto& write : writes) {
    if (problem) break;
    auto ok = check_reply(co_await client.await_reply(std::move(write)), expect_ok, path);
    if (!ok) problem = ok.error();
  }
  bool mode_by_path = false;
  if (!problem && setstat_sent) {
    auto reply = co_await client.await_reply(std::move(*setstat_sent));
    const auto* status = reply ? std::get_if<reply::Status>(&*reply) : nullptr;
    if (!reply) {
      problem = reply.error();
    } else if (status && status->code == fx::OP_UNSUPPORTED) {
      mode_by_path = true;
    } else if (auto ok = expect_ok(*reply, path); !ok) {
      problem = ok.error();
    }
  }
  if (!problem && fsync_sent) {
    auto ok = check_reply(co_await client.await_reply(std::move(*fsync_sent)), expect_ok, path);
    if (!ok) problem = ok.error();
  }
  writes.clear();

  // The handle is closed in every case; a failed CLOSE is the failure when
  // nothing failed before.
  Result<void> closed;
  if (close_sent) {
    auto reply = co_await client.await_reply(std::move(*close_sent));
    closed = check_reply(std::move(reply), expect_ok, BytesView());
  } else {
    closed = co_await client.close(std::move(*handle));
  }
  if (!problem && !closed) problem = closed.error();
  if (!problem && mode_by_path) {
    auto set = co_await client.set_mode(partial, mode);
    if (!set) problem = set.error();
  }
  // Once the old target has been moved aside and could not be put back, the
  // partial file may be the only copy of either content: it stays.
  bool keep_partial = false;
  if (!problem) {
    auto replaced = co_await client.replace(partial, path);
    if (replaced.result) co_return Result<void>{};
    problem = replaced.result.error();
    keep_partial = replaced.kept_aside.has_value();
  }
  if (!keep_partial && !problem->connection_gone()) (void)co_await client.remove(partial);
  co_return fail(target_problem(*problem, partial, path));
}

}  // namespace tessaly::sftp
