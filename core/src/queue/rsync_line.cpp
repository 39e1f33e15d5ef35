#include "queue/rsync_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "browse/rows.h"
#include "names/names.h"
#include "paths/paths.h"
#include "queue/items.h"
#include "queue/left_runs.h"
#include "queue/queue.h"
#include "queue/replaced.h"
#include "rsync/output.h"
#include "trash/transfer_lot.h"
#include "uuid/uuid.h"

namespace tessaly::queue_rsync {
namespace {

using queue::ItemJob;
using queue::Names;
using queue::LeftBehind;
using queue::Outcome;

Bytes joined(const Names& names) {
  Bytes path;
  for (const Bytes& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

Bytes with_slash(Bytes path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Moves the item's counter by the difference (a decrease too: the counter
// wraps back).
void move_bytes(ItemJob& job, std::uint64_t from, std::uint64_t to) {
  if (to >= from)
    job.counter->add_progress(to - from);
  else
    job.counter->add_progress(static_cast<std::uint64_t>(0) - (from - to));
}

// A file rsync named as vanished: its path ends with the file's relative
// path (rsync names it from the sending side's root).
bool vanished(const std::vector<std::string>& names, const Bytes& relative) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return name == relative ||
           (name.size() > relative.size() && name.ends_with(relative) &&
            name[name.size() - relative.size() - 1] == '/');
  });
}

bool fills_disk(const Problem& problem) {
  const auto* local = problem.as<Problem::Local>();
  return problem.is<Problem::NoSpace>() || (local && local->kind == LocalIssue::Full);
}

bool is_problem_of_line(const Problem& problem) {
  return problem.connection_gone() || problem.is<Problem::Cancelled>();
}

}  // namespace

void line_progress(ItemJob& job, RunProgress& run, BytesView line) {
  if (auto progress = rsync::parse_progress(line)) {
    const std::uint64_t bytes = std::min(progress->bytes, run.total);
    move_bytes(job, run.bytes, bytes);
    run.bytes = bytes;
    if (progress->counts) {
      const auto [remaining, total] = *progress->counts;
      const std::uint32_t done = total > remaining ? total - remaining : 0;
      job.line->files_done = run.base + std::min(run.files, done);
    }
    return;
  }
  const std::string_view text = names::trim_white(line);
  if (text.empty() || text.find(": ") != std::string_view::npos) return;
  for (std::string_view skip : {"sending incremental file list", "receiving incremental file list",
                                "receiving file list", "sent ", "total size is ",
                                "created directory"})
    if (text.starts_with(skip)) return;
  std::string name = rsync::unescape_name(line);
  if (name.empty() || name.back() == '/') return;
  ++run.names;
  queue::set_current_file(*job.line, std::move(name));
}

asio::awaitable<Result<bool>> run(queue::Queue& queue, ItemJob& job,
                                  const queue::RsyncSetup& setup, const rsync::RsyncJob& command,
                                  const RunPart& part, rsync::RunTimings timings) {
  queue::Walk& walk = *job.walk;
  RunProgress progress;
  for (std::size_t i : part.files) progress.total += walk.tables.files[i].size;
  progress.files = static_cast<std::uint32_t>(part.files.size());
  progress.base = job.line->files_done.load();
  queue.set_item_state(job.id, TransferState::Running{});

  rsync::LineReader reader = [&job, &progress](BytesView line) {
    line_progress(job, progress, line);
  };
  rsync::Programs programs{setup.rsync, setup.relay};
  auto ended = co_await rsync::run(std::move(programs), setup.listener, command,
                                   std::move(reader), job.counter, timings);
  queue::clear_current_file(*job.line);

  const auto take_back = [&] {
    move_bytes(job, progress.bytes, 0);
    job.line->files_done = progress.base;
  };
  if (ended && (!ended->code || *ended->code == 23)) {
    // A file that vanished before it was sent did not arrive, whatever the
    // exit code says: it stays for the SFTP passes.
    const auto gone = ended->warnings ? rsync::vanished_names(*ended->warnings)
                                      : std::vector<std::string>{};
    std::uint64_t arrived = 0;
    std::uint32_t count = 0;
    for (std::size_t i : part.files) {
      const auto& file = walk.tables.files[i];
      if (vanished(gone, joined(file.names))) continue;
      walk.files[i] = Outcome::done(file.size);
      arrived += file.size;
      ++count;
    }
    for (std::size_t i : part.folders) walk.folders[i] = Outcome::done(0);
    move_bytes(job, progress.bytes, arrived);
    job.line->files_done = progress.base + count;
    job.rsync_cuts = 0;
    co_return true;
  }
  take_back();
  if (!ended && ended.error().connection_gone()) {
    job.rsync_cuts = progress.names <= 1 ? job.rsync_cuts + 1 : 1;
    co_return fail(ended.error());
  }
  if (!ended && ended.error().is<Problem::Cancelled>()) co_return fail(ended.error());
  // Exit 24, or rsync failed: it is not used again for this item.
  job.rsync_failed = true;
  job.line->by_rsync = false;
  // A full disk would stop the SFTP passes as it stopped rsync (where the
  // server's SFTP says no more than "Failure"): the line ends saying whose
  // disk it is, and a retry once there is room goes on by SFTP.
  if (!ended && fills_disk(ended.error())) co_return fail(ended.error());
  co_return false;
}

Bytes list_links_command(BytesView folder) {
  return "find " + paths::quote(paths::dash_safe(folder)) + " -type l -print0";
}

std::set<Bytes> read_links(BytesView output, BytesView folder) {
  const Bytes prefix = with_slash(paths::dash_safe(folder));
  std::set<Bytes> links;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\0', at);
    if (end == BytesView::npos) end = output.size();
    const BytesView piece = output.substr(at, end - at);
    if (piece.starts_with(prefix)) links.insert(Bytes(piece.substr(prefix.size())));
    at = end + 1;
  }
  return links;
}

asio::awaitable<Result<std::optional<std::set<Bytes>>>> list_links(const queue::QueueLink& link,
                                                                   BytesView folder) {
  auto output = co_await link.run_command(list_links_command(folder));
  if (!output) {
    if (is_problem_of_line(output.error())) co_return fail(output.error());
    co_return std::optional<std::set<Bytes>>{};
  }
  if (output->status != 0u || output->cut) co_return std::optional<std::set<Bytes>>{};
  co_return std::optional(read_links(output->out, folder));
}

Bytes clean_partial_command(BytesView path, bool folder) {
  const Bytes marker(browse::PARTIAL_MARKER);
  if (folder)
    return "find " + paths::quote(paths::dash_safe(path)) + " -type d -name " + marker +
           " -prune -exec rm -rf {} +";
  const Bytes file = paths::trim(path);
  const Bytes partials = paths::join(paths::parent(file), marker);
  return "rm -f " + paths::quote(paths::dash_safe(paths::join(partials, paths::last_name(file)))) +
         "; rmdir " + paths::quote(paths::dash_safe(partials)) + " 2>/dev/null";
}

asio::awaitable<bool> clean_partial_dirs(const queue::QueueLink& link, BytesView path,
                                         bool folder) {
  auto output = co_await link.run_command(clean_partial_command(path, folder));
  co_return output.has_value();
}

namespace {

// Settles what the run replaced: a file whose old version stayed by the
// user's choice is kept, one the trash did not take with nobody to answer
// failed (each is as it was before the run), and one whose new version went
// beside it under a numbered name arrived under that name.
asio::awaitable<void> trash_replaced(queue::Queue& queue, ItemJob& job, const RunPart& part,
                                     std::string kept, std::string root,
                                     const std::string& target) {
  const queue::QueueLink& link = *queue.link();
  auto ask = queue::ask_user(queue.shared_from_this(), job.id);
  auto refused = co_await queue::trash_kept(queue.runtime(), link, std::move(kept), std::move(root),
                                            std::move(ask));
  queue::Walk& walk = *job.walk;
  for (auto& back : refused) {
    for (std::size_t i : part.files) {
      const auto& file = walk.tables.files[i];
      const std::string path =
          walk.tables.root_is_folder
              ? queue::local_target(target, file.names, walk.tables.local_names)
              : target;
      if (path != back.path) continue;
      if (back.beside) {
        queue::note_beside(job, i, *back.beside);
        break;
      }
      // The old file stayed, so the new one did not arrive.
      if (walk.files[i].kind == Outcome::Kind::Done) {
        move_bytes(job, file.size, 0);
        if (job.line->files_done > 0) --job.line->files_done;
      }
      walk.files[i] = back.problem ? Outcome::failed(std::move(*back.problem)) : Outcome::kept();
      break;
    }
  }
}

}  // namespace

asio::awaitable<Result<void>> carry(queue::Queue& queue, ItemJob& job,
                                    const queue::Connection& connection, queue::RsyncSetup setup,
                                    queue::Engines& rest, rsync::RunTimings timings) {
  queue::Walk& walk = *job.walk;
  const bool folder = walk.tables.root_is_folder;
  const queue::Place target = job.arrival ? *job.arrival : queue::destination(job);
  const bool upload = target.on_server();
  const auto& link = *queue.link();

  rsync::RsyncJob command;
  RunPart part;
  std::optional<Bytes> backup_parent;
  std::optional<std::string> kept;       // a download's backup folder
  std::optional<std::string> kept_root;  // the folder it mirrors
  std::set<Bytes> links;
  if (upload) {
    const auto& request = std::get<queue::UploadRequest>(job.request);
    const Bytes server = target.path;
    if (!folder) {
      auto attrs = co_await connection->work->lstat(server);
      const bool regular = attrs && attrs->permissions &&
                           (*attrs->permissions & S_IFMT) == S_IFREG;
      if (!attrs && attrs.error().connection_gone()) {
        ++job.prepare_cuts;
        co_return fail(attrs.error());
      }
      if (!attrs && !attrs.error().is<Problem::Missing>()) co_return fail(attrs.error());
      if (!regular) {
        // Nothing there to replace: SFTP carries it, and its line says so.
        job.line->by_rsync = false;
        co_return co_await rest.upload(queue, job, connection, server);
      }
      command.options = {"--ignore-times"};
      command.source = walk.tables.files.front().source.value_or(request.local);
      command.destination = rsync::remote_arg(server);
      part.files = {0};
      backup_parent = paths::parent(server);
    } else {
      auto found = co_await connection->work->stat(server);
      if (!found && found.error().connection_gone()) {
        ++job.prepare_cuts;
        co_return fail(found.error());
      }
      if (!found) {
        auto created = co_await connection->work->mkdir(server);
        if (!created) {
          if (created.error().connection_gone()) ++job.prepare_cuts;
          co_return fail(created.error());
        }
        queue.note_write({job.id, server, server, 0, true, true});
      } else {
        auto listed = co_await list_links(link, server);
        if (!listed) co_return fail(listed.error());
        if (!*listed) {
          job.rsync_failed = true;
          job.line->by_rsync = false;
          co_return co_await rest.upload(queue, job, connection, server);
        }
        links = std::move(**listed);
        backup_parent = server;
      }
      command.source = with_slash(request.local);
      command.destination = rsync::remote_arg(with_slash(server));
    }
  } else {
    const auto& request = std::get<queue::DownloadRequest>(job.request);
    if (!folder) {
      struct stat info {};
      if (::stat(target.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        job.line->by_rsync = false;
        co_return co_await rest.download(queue, job, connection, target.path);
      }
      command.options = {"--ignore-times"};
      command.source = rsync::remote_arg(request.path);
      command.destination = target.path;
      part.files = {0};
      kept_root = std::filesystem::absolute(target.path).parent_path().string();
    } else {
      std::error_code error;
      std::filesystem::create_directories(target.path, error);
      if (error)
        co_return fail(Problem::Local{target.path, LocalIssue::Other, error.message()});
      command.source = rsync::remote_arg(with_slash(request.path));
      command.destination = with_slash(target.path);
      kept_root = std::filesystem::absolute(target.path).string();
    }
    // What rsync replaces waits in a folder of its own beside what it
    // writes, on the same disk, until it goes to the desktop's trash.
    kept = (std::filesystem::path(*kept_root) / (std::string(queue::KEPT_MARKER) + uuid::new_id()))
               .string();
    command.options.push_back("--backup");
    command.options.push_back("--backup-dir=" + *kept);
  }

  if (folder) {
    Bytes list;
    for (std::size_t i = 0; i < walk.folders.size(); ++i) {
      if (walk.folders[i].kind != Outcome::Kind::Pending) continue;
      part.folders.push_back(i);
      list += joined(walk.tables.folders[i]) + '\0';
    }
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      if (walk.files[i].kind != Outcome::Kind::Pending) continue;
      const Bytes relative = joined(walk.tables.files[i].names);
      if (links.count(relative)) continue;  // SFTP writes through the link
      part.files.push_back(i);
      list += relative + '\0';
    }
    command.files = std::move(list);
  }

  if (backup_parent) {
    if (!job.lot) job.lot = co_await link.open_lot(TrashGesture::Upload, target.path);
    if (job.lot) {
      for (auto& option : trash::backup_options(*job.lot, paths::absolute(*backup_parent,
                                                                          connection->home)))
        command.options.push_back(std::move(option));
    }
  }

  const LeftBehind left{upload ? LeftBehind::Side::Remote : LeftBehind::Side::Local,
                        target.path, folder};
  const bool runs = !part.files.empty() || !part.folders.empty();
  Result<bool> ran = true;
  if (runs) {
    // Recorded before rsync starts: its partial folders are found again
    // whatever becomes of the run or of the application.
    co_await queue::save_left_run(job, setup.left, left);
    // So is the folder that keeps what it replaces: a run that never
    // reaches its end leaves the old files there, which the next session
    // puts in the trash.
    if (kept) co_await queue::save_left_run(job, setup.left, queue::kept_run(*kept));
    ran = co_await run(queue, job, setup, command, part, timings);
    // Whatever became of the run, what it replaced goes to the trash now.
    if (kept) {
      co_await trash_replaced(queue, job, part, *kept, *kept_root,
                              std::filesystem::absolute(target.path).string());
      std::error_code gone;
      if (!std::filesystem::exists(*kept, gone) && !gone)
        co_await queue::forget_left_run(job, setup.left, queue::kept_run(*kept));
    }
  }
  if (upload && folder) link.relist(target.path);
  if (upload && !folder && ran && *ran)
    queue.note_write({job.id, target.path, target.path, walk.tables.files.front().size, false,
                      false});
  // Only a cut run keeps its partial folders, for the attempt that goes on
  // from them. A stopped run leaves nothing, and neither does one that
  // rsync gave up on: rsync never carries this item again, so its partial
  // files serve no later attempt, and they would hold room that the SFTP
  // passes or the user need.
  const bool completed = ran && *ran;
  const bool cut = !ran && ran.error().connection_gone();
  bool cleaned = false;
  if (runs && !completed && !cut) {
    if (upload) {
      cleaned = co_await clean_partial_dirs(link, target.path, folder);
    } else {
      co_await queue::remove_local_partials(queue.runtime(), target.path, folder);
      cleaned = true;
    }
  }
  // A cut run stays recorded: its partial folders serve the next attempt.
  // So does one whose partial folders could not be removed, until its line
  // is cleared or a later session of the connection cleans them.
  if (runs && (completed || cleaned)) co_await queue::forget_left_run(job, setup.left, left);
  if (!ran) co_return fail(ran.error());

  const bool pending =
      std::any_of(walk.files.begin(), walk.files.end(),
                  [](const Outcome& o) { return o.kind == Outcome::Kind::Pending; }) ||
      std::any_of(walk.folders.begin(), walk.folders.end(),
                  [](const Outcome& o) { return o.kind == Outcome::Kind::Pending; });
  if (!pending) co_return Result<void>{};
  if (upload) co_return co_await rest.upload(queue, job, connection, target.path);
  co_return co_await rest.download(queue, job, connection, target.path);
}

}  // namespace tessaly::queue_rsync
