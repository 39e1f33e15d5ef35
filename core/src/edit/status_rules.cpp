/*
 * Derives what an edit's status shows and permits from the values passed in, and changes none of
 * them. The unsent save check empties the version list, which first_status puts into the status.
 * The two lookups at the end then go by the lists in the status they are given, not by the disk,
 * so a request is judged by what that status offered. Refusals are built by one helper and carry
 * the path that was asked for.
 */
#include "edit/status_rules.h"

#include <algorithm>
#include <variant>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::edit {

namespace fs = std::filesystem;

namespace {

using S = EditState;

template <class V>
const V* as(const EditState& state) {
  // Null when the state holds another alternative, so one call serves both as the test and as the
  // access.
  return std::get_if<V>(&state.value);
}

Problem not_offered(const fs::path& path, std::string message) {
  return Problem::Local{names::utf8_lossy(path.native()), LocalIssue::Missing, std::move(message)};
}

}  // namespace

bool holds_unsent_save(const EditState& state) {
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        // A state that is not named here counts as holding nothing unsent. One added to the
        // variant later still compiles, and its versions would be offered unless it is listed here
        // too.
        return std::is_same_v<T, S::Sending> || std::is_same_v<T, S::Conflict> ||
               std::is_same_v<T, S::ServerGone> || std::is_same_v<T, S::WaitingForConnection> ||
               std::is_same_v<T, S::Failed> || std::is_same_v<T, S::Doubt>;
      },
      state.value);
}

std::vector<EditVersion> versions_offered(const EditRecord& record, const EditState& state) {
  std::vector<EditVersion> offered;
  if (holds_unsent_save(state)) return offered;
  // The record's list has its newest version at the back, hence the reverse walk.
  for (auto it = record.versions.rbegin(); it != record.versions.rend(); ++it) {
    // Every version with this digest is left out, not just the newest: with digests a, b, a for
    // versions 1 to 3 and a in the record, only version 2 is offered.
    if (it->digest == record.digest) continue;
    offered.push_back(EditVersion{it->number, it->at, it->size, it->origin});
  }
  return offered;
}

EditStatus first_status(const EditPaths& paths, const EditRecord& record,
                        const std::optional<CopyStamp>& copy) {
  EditStatus status;
  status.id = paths.id;
  status.path = record.path;
  status.display = names::text(record.path);
  status.name = names::text(paths::last_name(record.path));
  // When there is no working copy path, local_path keeps the value it was constructed with.
  if (auto working = paths.working_copy(record.name))
    status.local_path = names::utf8_lossy(working->native());
  status.editor = record.editor;
  status.size = copy ? copy->size : record.server_size;
  status.opened_size = record.opened_size;
  status.opened_modified = record.opened_modified;
  status.server_size = record.server_size;
  status.server_modified = record.server_modified;
  status.sent_at = record.sent_at;
  // Reads the state as EditStatus constructs it, since nothing above sets one.
  status.versions = versions_offered(record, status.state);
  return status;
}

EditEvent event_between(const EditState& before, const EditState& after) {
  // Past this block both states hold the same alternative, which is why the pointers taken from
  // the earlier state below can be dereferenced without a test.
  if (before.value.index() != after.value.index()) {
    if (as<S::Sent>(after)) return EditEvent::Sent;
    if (as<S::Conflict>(after) || as<S::ServerGone>(after) || as<S::Doubt>(after))
      return EditEvent::Asked;
    if (as<S::Failed>(after)) return EditEvent::Failed;
    return EditEvent::Changed;
  }
  // Two Sent states in a row are told apart by their time alone: from 100 to 105 is a new Sent,
  // from 100 to 100 just Changed.
  if (const auto* sent = as<S::Sent>(after))
    return sent->at != as<S::Sent>(before)->at ? EditEvent::Sent : EditEvent::Changed;
  if (const auto* conflict = as<S::Conflict>(after))
    return *conflict != *as<S::Conflict>(before) ? EditEvent::Asked : EditEvent::Changed;
  if (const auto* failed = as<S::Failed>(after))
    return *failed != *as<S::Failed>(before) ? EditEvent::Failed : EditEvent::Changed;
  if (const auto* doubt = as<S::Doubt>(after))
    return *doubt != *as<S::Doubt>(before) ? EditEvent::Asked : EditEvent::Changed;
  // ServerGone ends up here when it follows itself: entering it asks the user, staying in it does
  // not ask again.
  return EditEvent::Changed;
}

Result<fs::path> offered_version(const EditPaths& paths, const EditStatus& status,
                                 std::uint32_t number) {
  // The file itself is not looked for, so a listed version whose file has gone still gives its
  // path, and reading it is what fails.
  const bool offered = std::any_of(status.versions.begin(), status.versions.end(),
                                   [&](const EditVersion& v) { return v.number == number; });
  if (!offered) {
    return fail(not_offered(paths.version(number),
                            "version " + std::to_string(number) + " is not offered"));
  }
  return paths.version(number);
}

Result<fs::path> offered_saved_as(const EditPaths& paths, const EditStatus& status,
                                  std::string_view name) {
  // Only a name the listing gave, so never one that leads out of the folder.
  const bool listed = std::find(status.saved_as.begin(), status.saved_as.end(), name) !=
                      status.saved_as.end();
  // Joined before the check because the refusal names this path as well.
  const fs::path file = paths.folder / std::string(name);
  if (!listed) return fail(not_offered(file, "not a file saved under another name"));
  return file;
}

}  // namespace tessaly::edit
