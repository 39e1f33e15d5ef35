// The import of the older version's projects into the store, with the app's
// own copies of embedded keys, and of its language and editor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "legacy/legacy.h"
#include "legacy/text.h"
#include "local/descriptors.h"
#include "local/local.h"
#include "names/names.h"
#include "store/connection_rules.h"
#include "store/store.h"
#include "store/store_file.h"
#include "uuid/uuid.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace legacy {
namespace {

using local::fsync_retrying;
using local::write_all;

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

Result<void> write_key_copy(const fs::path& file, std::string_view key) {
  const fs::path folder = file.parent_path();
  if (auto error = local::make_private_folder(folder))
    return fail(store::local_problem(folder, error));
  // The file is made inside the folder as opened, never through a link, so
  // that the key cannot be written anywhere but there.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(store::local_problem(folder, last_error()));
  const std::string name = file.filename().native();
  // Created new with 0600 from the start: at no moment can another account
  // read it. The mask can only narrow that; fchmod restores exactly 0600.
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const auto error = last_error();
    ::close(dir);
    return fail(store::local_problem(file, error));
  }
  auto undo = [&](std::error_code error) -> Result<void> {
    ::close(fd);
    ::unlinkat(dir, name.c_str(), 0);
    ::close(dir);
    return fail(store::local_problem(file, error));
  };
  if (::fchmod(fd, 0600) != 0) return undo(last_error());
  if (!write_all(fd, key)) return undo(last_error());
  if (fsync_retrying(fd) != 0) return undo(last_error());
  if (::close(fd) != 0 && errno != EINTR) {
    const auto error = last_error();
    ::unlinkat(dir, name.c_str(), 0);
    ::close(dir);
    return fail(store::local_problem(file, error));
  }
  // The folder's entry reaches the device too; its failure changes nothing
  // for the file, which is written.
  fsync_retrying(dir);
  ::close(dir);
  return {};
}

}  // namespace legacy

namespace import {
namespace {

using SecretKind = Store::SecretKind;

Connection connection_of(const LegacyProjectFile& project, std::string id, const fs::path& copy) {
  Connection c;
  c.id = std::move(id);
  c.name = names::trim_white(project.name).empty() ? project.host : project.name;
  c.host = project.host;
  c.port = project.port;
  c.user = project.user;
  // A key that did not read back has no copy: the connection signs in by
  // password until the user gives it a key.
  c.auth = project.embedded_key_lost() ? Auth{Auth::Password{}}
                                       : legacy::auth_of(project, copy.native());
  c.show_hidden = project.show_hidden;
  for (const LegacyBookmark& b : project.bookmarks)
    c.bookmarks.push_back(Bookmark::make(b.path, b.name));
  c.imported = Imported{
      project.uuid.value_or(""), legacy::detail::path_text(project.file), store::now_seconds(), {}};
  for (const LegacySyncPoint& p : project.sync_points)
    c.sync_points.push_back(SyncPoint::make(p.server, p.local));
  return c;
}

asio::awaitable<Result<void>> write_copy(api::Runtime& rt, fs::path copy, std::string key) {
  auto write = [copy, key = std::move(key)] { return legacy::write_key_copy(copy, key); };
  std::optional<Result<void>> written;
  try {
    written.emplace(co_await api::on_blocking_pool(rt, std::move(write)));
  } catch (...) {
  }
  if (!written) {
    co_return fail(Problem::Local{legacy::detail::path_text(copy), LocalIssue::Other,
                                  "the write did not complete"});
  }
  co_return std::move(*written);
}

}  // namespace

asio::awaitable<void> import_project(std::shared_ptr<Store> store, std::string file,
                                     LegacyProjectFile project, ImportReport& report) {
  if (const Problem* problem = project.problem()) {
    report.failed.push_back({std::move(file), project.name, *problem});
    co_return;
  }
  if (legacy::imported_connection(*store, project)) {
    report.already_imported.push_back(project.name);
    co_return;
  }

  std::string id = uuid::new_id();
  const fs::path copy = store->app_folder() / legacy::KEYS_FOLDER / id;
  bool copied = false;
  if (std::holds_alternative<LegacyAuth::EmbeddedKey>(project.auth.value) && project.key) {
    auto written = co_await write_copy(store->runtime(), copy, *project.key);
    if (!written) {
      report.failed.push_back({std::move(file), project.name, written.error()});
      co_return;
    }
    copied = true;
  }
  // No copy of a key outlives the import of its project.
  auto drop_copy = [&] {
    if (copied) ::unlink(copy.c_str());
  };

  auto prepared = store->prepare_connection(connection_of(project, std::move(id), copy));
  if (!prepared) {
    drop_copy();
    report.failed.push_back({std::move(file), project.name, prepared.error()});
    co_return;
  }
  Connection record = std::move(*prepared);
  // Looked for again under the writer lock: another import may have saved
  // this project since the look above.
  bool imported_meanwhile = false;
  auto add = [&record, &project,
              &imported_meanwhile](std::vector<Connection>& list) -> Result<void> {
    if (legacy::imported_connection(list, project)) {
      imported_meanwhile = true;
      return fail(Problem::Cancelled{});  // nothing is written
    }
    record.name = connections::available_name(list, record.name, record.id);
    list.push_back(record);
    return {};
  };
  auto saved = co_await store->change_connections(std::move(add));
  if (imported_meanwhile) {
    drop_copy();
    report.already_imported.push_back(project.name);
    co_return;
  }
  if (!saved) {
    drop_copy();
    report.failed.push_back({std::move(file), project.name, saved.error()});
    co_return;
  }

  report.added += 1;
  if (project.has_secret()) report.secrets_left_in_files = true;
  bool all_kept = project.unreadable().empty();
  const std::pair<SecretKind, const std::optional<std::string>*> secrets[] = {
      {SecretKind::Password, &project.password}, {SecretKind::Passphrase, &project.passphrase}};
  for (const auto& [kind, value] : secrets) {
    if (!*value) continue;
    auto kept = co_await store->set_secret(record.id, kind, **value);
    if (!kept) all_kept = false;
  }
  if (!all_kept) report.secrets_not_kept.push_back(project.name);
}

asio::awaitable<ImportReport> import_projects(std::shared_ptr<Store> store,
                                              std::vector<std::string> projects, bool with_settings,
                                              std::optional<fs::path> application_support) {
  ImportReport report;
  for (std::string& file : projects) {
    LegacyProjectFile project = legacy::read_project(fs::path(file));
    co_await import_project(store, std::move(file), std::move(project), report);
  }
  if (!with_settings || !application_support) co_return report;

  const auto older =
      legacy::read_settings(legacy::older_settings_path(*application_support).settings);
  if (!older) co_return report;
  Settings settings = store->settings();
  if (!settings.language) settings.language = older->language;
  if (std::holds_alternative<EditorChoice::System>(settings.editor.value) && older->editor)
    settings.editor = EditorChoice{EditorChoice::App{*older->editor}};
  // Saved even when nothing changed; a failure leaves the app's settings.
  (void)co_await store->save_settings(std::move(settings));
  co_return report;
}

}  // namespace import
}  // namespace tessaly
