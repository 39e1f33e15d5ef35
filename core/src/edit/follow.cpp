// Open edits following what the app itself did on the server to their files.
#include <utility>

#include "edit/live.h"
#include "edit/saved_as.h"
#include "edit/status_rules.h"
#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::edit {

namespace {

// `path`, at or under `from`, as it is under `to`.
Bytes moved_path(BytesView path, BytesView from, BytesView to) {
  const Bytes old_path = paths::trim(path);
  const Bytes old_folder = paths::trim(from);
  BytesView rest = BytesView(old_path).substr(old_folder.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest.empty() ? paths::trim(to) : paths::join(paths::trim(to), rest);
}

// Whether the edit holds something the server has not, with its watch lock
// held: a copy that cannot be read counts as holding it, so that it is kept.
asio::awaitable<bool> holds_unsent(Edit& edit) {
  if (holds_unsent_save(edit.status().state)) co_return true;
  const EditRecord record = edit.record_copy();
  if (!saved_as(edit.paths().folder, record).empty()) co_return true;
  auto digest_of = [working = edit.working_copy()] { return file_sha1(working); };
  auto digest = co_await api::on_blocking_pool(edit.context().runtime(), std::move(digest_of));
  co_return !digest || *digest != record.digest;
}

}  // namespace

asio::awaitable<std::vector<std::pair<Bytes, Bytes>>> follow_move(
    std::shared_ptr<SessionEdits> edits, Bytes from, Bytes to) {
  std::vector<std::pair<Bytes, Bytes>> moved;
  for (const auto& edit : edits->edits()) {
    if (!paths::is_within(edit->record_copy().path, from)) continue;
    // Under the watch lock: no look sends to the old path once it moved.
    auto guard = co_await edit->watch_lock().acquire();
    if (edit->watch_state().stopped) continue;
    const Bytes old_path = edit->record_copy().path;
    if (!paths::is_within(old_path, from)) continue;
    const Bytes new_path = moved_path(old_path, from, to);
    if (new_path == old_path) continue;
    auto change = [new_path](EditRecord& record) -> Result<void> {
      record.path = new_path;
      return {};
    };
    auto written = co_await write_record(edits->runtime(), edit->record(), std::move(change));
    if (!written) continue;
    edit->change_status([&](EditStatus& status, const EditRecord&) {
      status.path = new_path;
      status.display = names::text(new_path);
      status.name = names::text(paths::last_name(new_path));
    });
    moved.emplace_back(old_path, new_path);
  }
  co_return moved;
}

asio::awaitable<void> follow_removal(std::shared_ptr<SessionEdits> edits, Bytes path) {
  for (const auto& edit : edits->edits()) {
    if (!paths::is_within(edit->record_copy().path, path)) continue;
    // A save on its way to a path that is gone is stopped first.
    stop_watch(*edit);
    auto guard = co_await edit->watch_lock().acquire();
    if (edit->watch_state().stopped) continue;
    const bool keep = co_await holds_unsent(*edit);
    end(*edit, edit->watch_state(), !keep);
  }
}

}  // namespace tessaly::edit
