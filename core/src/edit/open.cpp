// Opening an edit, taking up a kept one, and starting it.
#include <sys/stat.h>

#include <utility>

#include "edit/limits.h"
#include "edit/live.h"
#include "edit/status_rules.h"
#include "edit/versions.h"
#include "edit/waits.h"
#include "local/local.h"
#include "names/names.h"
#include "store/store.h"
#include "uuid/uuid.h"

namespace tessaly::edit {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t REGULAR_TYPE = 0100000;
constexpr std::uint32_t TYPE_MASK = 0170000;

// The one answer for an id that gives no paths, a record of another connection and a working copy
// that is missing.
Problem no_such_edit(std::string_view id) {
  return Problem::Local{std::string(id), LocalIssue::Other, "no edit of this connection by that id"};
}

// The server of the session's connection, waiting for one (and for the
// cancellation) when it has none.
asio::awaitable<Result<std::shared_ptr<EditServer>>> server_of(const SessionEdits& edits,
                                                               const signals::Node& cancel) {
  if (auto server = edits.host().current()) co_return server;
  auto host = &edits.host();
  auto waiting = [host]() { return host->wait_connected(); };
  auto waited = co_await waits::unless_cancelled<std::shared_ptr<EditServer>>(std::move(waiting),
                                                                             cancel);
  // No value is the cancellation. Otherwise the host's answer is passed on, its error included, as
  // when the session closes during the wait.
  if (!waited) co_return fail(Problem::Cancelled{});
  co_return std::move(*waited);
}

// The downloaded working copy's own steps: its digest, its record and its
// first version; the record written into the stored record.
asio::awaitable<Result<std::unique_ptr<StoredRecord>>> record_fresh(
    SessionEdits& edits, const EditPaths& paths, EditRecord record, const fs::path& working) {
  auto digest_of = [working] { return file_sha1(working); };
  auto digest = co_await api::on_blocking_pool(edits.runtime(), std::move(digest_of));
  if (!digest) co_return fail(digest.error());
  record.digest = *digest;
  // Noted at opening, so that a later look doubts a byte order mark only where the file had none.
  record.marked = guards::starts_with_mark(working);
  // Copied, since the editor goes on with the working copy; a send gives up its snapshot instead.
  // A version that cannot be kept does not stop the opening: the list then starts empty.
  auto kept = keep_version(paths, {}, working, VersionFrom::Copy, record.digest,
                           record.server_size, EditVersionOrigin::Opened);
  if (kept && *kept) record.versions = std::move(**kept);

  // Problems met in reading are dropped because the value is replaced whole below; the read serves
  // to get the StoredRecord that is written through.
  std::vector<Problem> dropped;
  auto stored = read_record(paths.record, dropped);
  auto change = [record = std::move(record)](EditRecord& value) -> Result<void> {
    value = record;
    return {};
  };
  auto written = co_await write_record(edits.runtime(), *stored, std::move(change));
  if (!written) co_return fail(written.error());
  co_return std::move(stored);
}

}  // namespace

std::shared_ptr<Edit> start(std::shared_ptr<SessionEdits> edits, EditPaths paths, LockFile lock,
                            std::unique_ptr<StoredRecord> record, bool fresh) {
  // The value, the stamp and the status are taken before the paths and the record are moved into
  // the edit.
  const EditRecord value = record->value();
  std::optional<CopyStamp> stamp;
  if (auto working = paths.working_copy(value.name)) stamp = file_modified(*working);
  EditStatus status = first_status(paths, value, stamp);
  // A fresh copy counts as looked at already. One taken up has no looked stamp, as it may hold a
  // save that was not sent.
  WatchState state{std::chrono::steady_clock::now(), stamp, fresh ? stamp : std::nullopt, false};
  auto edit = std::make_shared<Edit>(edits, std::move(paths), std::move(record), std::move(lock),
                                     status, std::move(state), !fresh);
  // When another edit of the path is open, nothing is told and no watch starts for this one. Its
  // files stay, and the caller decides about them.
  if (auto open = edits->add_unless_open(edit); open != edit) return open;
  // Told before the watch is spawned, so that the windows hear of the edit before its watch can
  // change it.
  edits->listener().tell(std::move(status), EditEvent::Changed);
  // The task holds a share of the edit, which therefore lives at least as long as its watch.
  auto task = [edit]() -> asio::awaitable<void> { co_await edit::watch(edit); };
  edits->runtime().spawn(std::move(task), [](std::exception_ptr) {});
  return edit;
}

// The record and the copy are checked before the lock is taken, and a failure removes nothing, so
// the kept edit can be tried again.
asio::awaitable<Result<std::shared_ptr<Edit>>> find_unsent(std::shared_ptr<SessionEdits> edits,
                                                           std::string id) {
  if (auto open = edits->find_by_id(id)) co_return open;
  auto paths = paths_of(edits->edits_folder(), id);
  if (!paths) co_return fail(no_such_edit(id));
  std::vector<Problem> problems;
  auto stored = read_record(paths->record, problems);
  if (!problems.empty()) co_return fail(problems.front());
  const EditRecord record = stored->value();
  const auto working = paths->working_copy(record.name);
  // A record without a connection belongs to none, even when the session's own is empty too.
  if (record.connection.empty() || record.connection != edits->connection() || !working ||
      !file_modified(*working))
    co_return fail(no_such_edit(id));
  auto lock = paths->take_lock();
  if (!lock) co_return fail(lock.error());
  co_return start(edits, std::move(*paths), std::move(*lock), std::move(stored), false);
}

// Goes from the cheapest answer to the dearest: the open edit, a kept one, then a new folder with
// its lock, download and record. The first lookup is only a short cut, because another opening can
// get ahead during the waits; add_unless_open, called by start, decides. `large_ok` and `editor`
// count only for a fresh edit.
asio::awaitable<Result<std::shared_ptr<Edit>>> open(std::shared_ptr<SessionEdits> edits,
                                                    Bytes path, bool large_ok,
                                                    EditorChoice editor, signals::Node cancel) {
  if (auto open = edits->find_by_path(path)) co_return open;
  // Finding the unsent edits reads every kept working copy whole.
  auto listing = [folder = edits->edits_folder(), connection = edits->connection()] {
    return unsent_edits(folder, connection);
  };
  const std::vector<UnsentEdit> unsent =
      co_await api::on_blocking_pool(edits->runtime(), std::move(listing));
  // A kept edit is taken up or its failure returned; no fresh copy is downloaded beside its unsent
  // changes.
  for (const UnsentEdit& kept : unsent)
    if (kept.path == path) co_return co_await find_unsent(edits, kept.id);

  auto server = co_await server_of(*edits, cancel);
  if (!server) co_return fail(server.error());
  auto attrs = co_await (*server)->stat(path);
  if (!attrs) {
    if (attrs.error().connection_gone()) (*server)->lost(attrs.error());
    co_return fail(attrs.error());
  }
  // Permissions 0100644 give 0100000 under the mask and pass; a folder's 0040755 gives 0040000 and
  // is refused. Without permissions the type is unknown, and the file is let through.
  if (attrs->permissions && (*attrs->permissions & TYPE_MASK) != REGULAR_TYPE)
    co_return fail(Problem::Refused{path, "not a file"});
  // A size the server leaves out counts as 0 and so passes the limit. A file exactly at the limit
  // passes without `large_ok` as well.
  const std::uint64_t size = attrs->size.value_or(0);
  if (size > EDIT_ASK_ABOVE && !large_ok) co_return fail(Problem::TooLarge{size});

  auto name = copy_name_of(path);
  if (!name) co_return fail(name.error());
  const std::string id = uuid::new_id();
  auto paths = paths_of(edits->edits_folder(), id);
  if (!paths) co_return fail(no_such_edit(id));
  if (auto made = paths->make_folder(); !made) co_return fail(made.error());
  auto lock = paths->take_lock();
  if (!lock) co_return fail(lock.error());

  // From here on a failure, or another opening of the path that won,
  // leaves nothing of this one behind.
  auto undone = [&](LockFile& held) {
    held.release();
    paths->remove_all();
  };
  const fs::path working = *paths->working_copy(*name);
  auto downloaded = co_await (*server)->download(path, working, cancel);
  if (!downloaded) {
    if (downloaded.error().connection_gone()) (*server)->lost(downloaded.error());
    undone(*lock);
    co_return fail(downloaded.error());
  }
  // The copy of a server file is the user's alone, whatever the download
  // made of it.
  ::chmod(working.c_str(), local::PRIVATE_FILE_MODE);

  EditRecord record;
  record.connection = edits->connection();
  record.path = path;
  record.name = *name;
  record.editor = std::move(editor);
  record.opened_at = store::now_seconds();
  // Both pairs start equal; a send later renews only the server's. They come from the STAT made
  // before the download, so a change on the server in between, if it shows in the size or the
  // second, is met as a Conflict at the first send.
  record.opened_size = record.server_size = size;
  record.opened_modified = record.server_modified = server_time(*attrs);
  auto stored = co_await record_fresh(*edits, *paths, std::move(record), working);
  if (!stored) {
    undone(*lock);
    co_return fail(stored.error());
  }
  // Copied because `paths` is moved away in the next call, while the id and the folder are still
  // needed after it.
  const EditPaths made = *paths;
  auto started = start(edits, std::move(*paths), std::move(*lock), std::move(*stored), true);
  // Another opening of the path won: its edit is the one, this one's files go
  // (its lock went with the edit that was never started).
  if (started->id() != made.id) made.remove_all();
  co_return started;
}

}  // namespace tessaly::edit
