// The user's answers on an edit, the gestures that put other content in
// place of the working copy, and the ends on request.
#include <sys/stat.h>

#include <utility>

#include "edit/live.h"
#include "edit/saved_as.h"
#include "edit/status_rules.h"
#include "edit/versions.h"
#include "edit/waits.h"
#include "local/local.h"
#include "names/names.h"
#include "store/store_file.h"

namespace tessaly::edit {
namespace fs = std::filesystem;

namespace {

template <class V>
bool in_state(const Edit& edit) {
  return std::holds_alternative<V>(edit.status().state.value);
}

// The text is for telling a path to people: bytes that are not UTF-8 are lost in it, so it cannot
// be relied on to find the file again.
std::string text_of(const fs::path& path) { return names::utf8_lossy(path.native()); }

// The live server, or Lost "the session is reconnecting".
Result<std::shared_ptr<EditServer>> live_server(const Edit& edit) {
  if (auto server = edit.context().host().current()) return server;
  return fail(Problem::reconnecting());
}

// STAT then download of the server's file to `local`, a cut told to the
// session; the STAT's attributes.
asio::awaitable<Result<sftp::Attrs>> fetch(const Edit& edit, const std::shared_ptr<EditServer>& server,
                                           const Bytes& path, const fs::path& local) {
  // A problem that means the connection is gone is told to the server object before it is
  // returned; another one, such as a file that is not there, goes back to the caller and leaves
  // the session alone.
  auto told = [&](Problem problem) {
    if (problem.connection_gone()) server->lost(problem);
    return fail(std::move(problem));
  };
  auto attrs = co_await server->stat(path);
  if (!attrs) co_return told(attrs.error());
  // The STAT came first, so a server file changed in between leaves attributes older than the
  // content, not newer.
  auto downloaded = co_await server->download(path, local, edit.second_cancel());
  if (!downloaded) co_return told(downloaded.error());
  // A copy of a server file is the user's alone, whatever the download made.
  ::chmod(local.c_str(), local::PRIVATE_FILE_MODE);
  co_return std::move(*attrs);
}

// The name appended to the record's "aside" unless there already.
asio::awaitable<Result<void>> note_aside(Edit& edit, std::string name) {
  // The search and the append run inside the record's own change, on the record as it is then, so
  // noting the same name twice leaves one entry.
  auto change = [name = std::move(name)](EditRecord& record) -> Result<void> {
    if (std::find(record.aside.begin(), record.aside.end(), name) == record.aside.end())
      record.aside.push_back(name);
    return {};
  };
  co_return co_await write_record(edit.context().runtime(), edit.record(), std::move(change));
}

// The server's version in place of the working copy, with the watch lock
// held; the watch then takes the new content for what the server has.
asio::awaitable<Result<void>> take_server(Edit& edit, WatchState& watch) {
  auto server = live_server(edit);
  if (!server) co_return fail(server.error());
  const EditRecord record = edit.record_copy();
  const fs::path working = edit.working_copy();
  auto attrs = co_await fetch(edit, *server, record.path, working);
  if (!attrs) co_return fail(attrs.error());
  // The digest is taken from the file as it lies on disk after the download, and on the blocking
  // pool because hashing reads the whole file.
  auto digest_of = [working] { return file_sha1(working); };
  auto digest = co_await api::on_blocking_pool(edit.context().runtime(), std::move(digest_of));
  if (!digest) co_return fail(digest.error());
  // A server that tells no size is recorded as 0.
  const std::uint64_t size = attrs->size.value_or(0);
  const std::optional<std::int64_t> modified = server_time(*attrs);
  std::optional<std::vector<KeptVersion>> versions;
  // Keeping a version is a side matter: when it fails or has no new list to give, versions stays
  // empty, the record's own list is left as it was and the exchange goes on.
  if (auto kept = keep_version(edit.paths(), record.versions, working, VersionFrom::Copy, *digest,
                               size, EditVersionOrigin::Server);
      kept && *kept)
    versions = std::move(**kept);
  const bool marked = guards::starts_with_mark(working);
  // Size, time, digest and mark go into one record write because they describe the same content.
  // The references stay good because the write is awaited here, while the locals still live.
  auto change = [&](EditRecord& value) -> Result<void> {
    value.server_size = size;
    value.server_modified = modified;
    value.digest = *digest;
    value.marked = marked;
    if (versions) value.versions = *versions;
    return {};
  };
  auto written = co_await write_record(edit.context().runtime(), edit.record(), std::move(change));
  if (!written) co_return fail(written.error());
  // The stamp is read after the download has replaced the file. With seen and looked both set to
  // it, the watch does not take the core's own write for a save by the user.
  const auto stamp = file_modified(working);
  watch.seen = watch.looked = stamp;
  watch.changed_at = std::chrono::steady_clock::now();
  // The status turns to Watching last, so a failed fetch, digest or record write leaves the state,
  // and with it the user's question, standing.
  edit.change_status([&](EditStatus& status, const EditRecord&) {
    status.state = EditState{EditState::Watching{}};
    status.size = status.server_size = size;
    status.server_modified = modified;
  });
  co_return Result<void>{};
}

// The user's content set aside under the marked name, then the server's.
asio::awaitable<Result<std::optional<std::string>>> keep_both(Edit& edit, WatchState& watch,
                                                              const std::string& mark) {
  // The order protects the user's content: a free name is found, noted in the record, filled with
  // a copy, and then take_server may write over the working copy. With "page.html" and the mark
  // "local" the copy is "page (local).html", or "page (local) (2).html" when the first name is
  // taken.
  const EditRecord record = edit.record_copy();
  const fs::path aside = free_marked_path(edit.paths().folder, mark_name(record.name, mark));
  auto noted = co_await note_aside(edit, aside.filename().string());
  if (!noted) co_return fail(noted.error());
  const fs::path working = edit.working_copy();
  auto copying = [working, aside] { return copy_private(working, aside); };
  auto copied = co_await api::on_blocking_pool(edit.context().runtime(), std::move(copying));
  // A failed copy must return here, since the next step replaces the content that was to be kept.
  if (!copied) co_return fail(copied.error());
  auto taken = co_await take_server(edit, watch);
  if (!taken) co_return fail(taken.error());
  co_return std::optional<std::string>(text_of(aside));
}

// The mark taken off the copy when it still begins with one.
Result<void> unmark(const Edit& edit) {
  // The file is read afresh, as the user may have saved it without the mark since the question was
  // asked. Fewer than three bytes, or other first bytes, count as done and nothing is written. The
  // five bytes EF BB BF 68 69 are put back as the two bytes 68 69.
  const fs::path working = edit.working_copy();
  auto bytes = read_whole(working);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() < 3 || bytes->compare(0, 3, "\xEF\xBB\xBF") != 0) return {};
  return put_in_place(edit.paths(), working, std::string_view(*bytes).substr(3));
}

}  // namespace

// Carries out the user's answer with the watch lock held to the end. KeepBoth alone gives a text,
// the path of the copy set aside; the other choices give an empty optional, and so does an answer
// that does not fit the present state.
asio::awaitable<Result<std::optional<std::string>>> resolve(std::shared_ptr<Edit> edit,
                                                            EditResolution choice,
                                                            std::string mark) {
  using R = Result<std::optional<std::string>>;
  auto guard = co_await edit->watch_lock().acquire();
  WatchState& watch = edit->watch_state();
  if (watch.stopped) co_return fail(Problem::Cancelled{});
  // The state is read after the lock is held, so the answer is judged by what the edit has become
  // and not by what the window showed when the user chose.
  const EditState state = edit->status().state;
  const bool gone = std::holds_alternative<EditState::ServerGone>(state.value);
  const auto missing = [&] { return Problem::Missing{edit->record_copy().path}; };

  if (gone || std::holds_alternative<EditState::Conflict>(state.value)) {
    switch (choice) {
      case EditResolution::SendMine: {
        auto sent = co_await send_once(edit, watch, LookMode::SendMine);
        if (!sent) co_return fail(sent.error());
        co_return R{};
      }
      case EditResolution::TakeServer: {
        // With the file gone from the server there is nothing to take, so this choice and KeepBoth
        // answer Missing with the server path; SendMine still goes through.
        if (gone) co_return fail(missing());
        auto taken = co_await take_server(*edit, watch);
        if (!taken) co_return fail(taken.error());
        co_return R{};
      }
      case EditResolution::KeepBoth:
        if (gone) co_return fail(missing());
        co_return co_await keep_both(*edit, watch, mark);
      default:
        co_return R{};
    }
  }
  if (const auto* doubt = std::get_if<EditState::Doubt>(&state.value)) {
    // SendAnyway settles whichever doubt stands, while RemoveMark is acted on for a byte order
    // mark and passed over for another doubt.
    if (choice == EditResolution::SendAnyway) {
      auto sent = co_await send_once(edit, watch, LookMode::SendAnyway);
      if (!sent) co_return fail(sent.error());
    } else if (choice == EditResolution::RemoveMark && doubt->doubt == EditDoubt::ByteOrderMark) {
      // The task holds the shared pointer, not a reference, so the edit lives as long as the work
      // on the pool.
      auto unmarking = [edit] { return unmark(*edit); };
      auto unmarked =
          co_await api::on_blocking_pool(edit->context().runtime(), std::move(unmarking));
      if (!unmarked) co_return fail(unmarked.error());
      // The send is a Normal one, not SendAnyway: the user has answered for the mark and nothing
      // else.
      auto sent = co_await send_once(edit, watch, LookMode::Normal);
      if (!sent) co_return fail(sent.error());
    }
  }
  co_return R{};
}

// Downloads the server's version beside the working copy and gives its path as text. Neither the
// working copy nor the watch state is touched, so the watch lock is not taken. The marked name is
// used as it is, without numbering, so asking again with the same mark leads to the same name.
asio::awaitable<Result<std::string>> server_copy(std::shared_ptr<Edit> edit, std::string mark) {
  auto server = live_server(*edit);
  if (!server) co_return fail(server.error());
  const EditRecord record = edit->record_copy();
  const std::string name = mark_name(record.name, mark);
  const fs::path local = edit->paths().folder / name;
  // Noted first: the file is the core's, never one saved under another name.
  auto noted = co_await note_aside(*edit, name);
  if (!noted) co_return fail(noted.error());
  auto fetched = co_await fetch(*edit, *server, record.path, local);
  if (!fetched) co_return fail(fetched.error());
  co_return text_of(local);
}

// Puts a file saved under another name in the working copy's place. Nothing is sent here: the
// watch is woken to find the changed copy.
asio::awaitable<Result<void>> send_instead(std::shared_ptr<Edit> edit, std::string name) {
  {
    auto guard = co_await edit->watch_lock().acquire();
    if (edit->watch_state().stopped) co_return fail(Problem::Cancelled{});
    auto file = offered_saved_as(edit->paths(), edit->status(), name);
    if (!file) co_return fail(file.error());
    // The listing gave the name as text: the file itself is found by it,
    // whatever bytes its name is made of.
    const fs::path saved =
        saved_as_file(edit->paths().folder, edit->record_copy(), name).value_or(*file);
    std::error_code error;
    // Both names lie in the edit's folder, so the rename replaces the working copy in one step,
    // and the other name is gone afterwards. That is why it is then taken off the status.
    fs::rename(saved, edit->working_copy(), error);
    if (error) co_return fail(store::local_problem(saved, error));
    edit->change_status([&](EditStatus& status, const EditRecord&) { std::erase(status.saved_as, name); });
  }
  // The inner block has let go of the watch lock by now, so the woken watch does not run into it.
  edit->wake_up().give();
  co_return Result<void>{};
}

// Puts a kept version back as the working copy and wakes the watch, in the same shape as
// send_instead. The offer is checked under the lock, before the number is used.
asio::awaitable<Result<void>> restore(std::shared_ptr<Edit> edit, std::uint32_t number) {
  {
    auto guard = co_await edit->watch_lock().acquire();
    if (edit->watch_state().stopped) co_return fail(Problem::Cancelled{});
    auto version = offered_version(edit->paths(), edit->status(), number);
    if (!version) co_return fail(version.error());
    auto putting = [edit, number] {
      return restore_version(edit->paths(), edit->working_copy(), number);
    };
    auto put = co_await api::on_blocking_pool(edit->context().runtime(), std::move(putting));
    if (!put) co_return fail(put.error());
  }
  edit->wake_up().give();
  co_return Result<void>{};
}

// Sends what is left to send, then ends the edit whether or not that went well; the result tells
// of the send. An edit that had already ended gives success and is not touched.
asio::awaitable<Result<void>> finish_edit(std::shared_ptr<Edit> edit, bool removal_allowed) {
  edit->watch_cancel()->cancel();
  auto guard = co_await edit->watch_lock().acquire();
  WatchState& watch = edit->watch_state();
  if (watch.stopped) co_return Result<void>{};
  Result<void> result;
  // A problem from may_send stands in for the send, and as a failure it also keeps the files.
  if (auto pending = edit->may_send()) {
    result = fail(std::move(*pending));
  } else {
    result = co_await send_once(edit, watch, LookMode::Normal);
  }
  const bool saved_beside = !saved_as(edit->paths().folder, edit->record_copy()).empty();
  // The files go only when the send succeeded, the caller allows it and no file saved under
  // another name lies in the folder. One such file is enough to keep everything, as removal would
  // take the user's work with it.
  end(*edit, watch, result.has_value() && removal_allowed && !saved_beside);
  co_return result;
}

// Ends the edit without a last send and removes its files. The check for stopped matters: files
// that an earlier end chose to keep are not removed by a late call.
asio::awaitable<void> drop_edit(std::shared_ptr<Edit> edit) {
  stop_watch(*edit);
  auto guard = co_await edit->watch_lock().acquire();
  if (!edit->watch_state().stopped) end(*edit, edit->watch_state(), true);
}

}  // namespace tessaly::edit
