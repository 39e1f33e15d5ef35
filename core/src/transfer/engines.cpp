// The queue's engines over SFTP: an item's preparation (its walk, made once
// and kept), its passes (folders first, then the files still pending, as
// many at once as the queue's permits allow) for uploads, downloads and
// copies between servers, and the gestures' checks of names.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"
#include "queue/check.h"
#include "queue/items.h"
#include "queue/queue.h"
#include "queue/replaced.h"
#include "queue/rsync_line.h"
#include "queue/sync.h"
#include "signals/watch.h"
#include "transfer/local_io.h"
#include "transfer/transfer.h"

namespace tessaly::transfer {
namespace fs = std::filesystem;

using queue::Connection;
using queue::ItemJob;
using queue::Names;
using queue::Outcome;
using queue::Queue;
using queue::WalkTables;

namespace {

// What a pass's files noted, under its own mutex.
struct PassNotes {
  // Files of one pass may end at the same time, so both lists are touched only under this lock;
  // sending_pass() moves them into the job once the files are joined.
  std::mutex mutex;
  std::vector<ThroughLink> through_links;
  std::vector<std::string> untrashed;
};

// Counts the files of a walk into the item's line as they are found.
FileFound counting(const std::shared_ptr<queue::LineProgress>& line) {
  // The line is captured by value, so the counters live as long as the walk holds this callback.
  return [line](std::uint64_t size) {
    line->files_total.fetch_add(1);
    line->bytes_total.fetch_add(size);
  };
}

// Both totals go back to zero before a walk because counting() only adds: a walk that failed
// halfway and is made again would count its first files twice.
void start_preparing(Queue& queue, ItemJob& job) {
  queue.set_item_state(job.id, TransferState::Preparing{});
  job.line->bytes_total = 0;
  job.line->files_total = 0;
}

// The vectors run parallel to the tables: files[i] and file_cuts[i] belong to tables.files[i],
// folders[i] to tables.folders[i]. Reordering or resizing one without the others would give
// outcomes to the wrong entries.
void store_walk(ItemJob& job, WalkTables tables) {
  queue::Walk walk;
  walk.folders.assign(tables.folders.size(), Outcome{});
  walk.files.assign(tables.files.size(), Outcome{});
  walk.file_cuts.assign(tables.files.size(), 0);
  // Moved last, since the sizes above are read from the tables.
  walk.tables = std::move(tables);
  job.walk = std::move(walk);
}

// Gives indices in walk order. Files settled by an earlier pass are left out: with outcomes done,
// pending, failed, pending the result is 1 and 3.
std::vector<std::size_t> pending_files(const queue::Walk& walk) {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < walk.files.size(); ++i)
    if (walk.files[i].kind == Outcome::Kind::Pending) pending.push_back(i);
  return pending;
}

// Compares whole components, not text: the folder {a} holds the file {a, c} but not {ab, c}. The
// size test comes first so that std::equal never reads past the end of the file's names.
bool lies_in(const Names& folder, const Names& file) {
  return folder.size() < file.size() && std::equal(folder.begin(), folder.end(), file.begin());
}

// A pending file inside a failed folder fails with the folder's problem.
void fail_inside(queue::Walk& walk) {
  // Only pending files change, so one that arrived in an earlier pass keeps its outcome. A file
  // below two failed folders takes the problem of the first in walk order, for it is no longer
  // pending when the second is reached.
  for (std::size_t f = 0; f < walk.folders.size(); ++f) {
    if (walk.folders[f].kind != Outcome::Kind::Failed) continue;
    for (std::size_t i = 0; i < walk.files.size(); ++i)
      if (walk.files[i].kind == Outcome::Kind::Pending &&
          lies_in(walk.tables.folders[f], walk.tables.files[i].names))
        walk.files[i] = Outcome::failed(*walk.folders[f].problem);
  }
}

std::string file_text(const Names& names, const std::string& root_text) {
  // No names means that the file is the item itself, so the item's own name is shown; otherwise
  // the text is the path relative to the item's root.
  if (names.empty()) return root_text;
  return names::text(queue::join_components("", names));
}

// A file that did not arrive takes back what it had counted.
void take_back(const signals::Node& node) {
  const std::uint64_t counted = node->done();
  // The amount is unsigned, so subtracting is done by wrapping: with 5 counted, 2^64 - 5 is added
  // and the sum comes back to 0.
  if (counted > 0) node->add_progress(std::uint64_t(0) - counted);
}

using FileTask = std::function<asio::awaitable<Result<std::uint64_t>>(std::size_t index)>;

// The pass loop: the pending files started in order, each once a permit of
// the item's pool is free, and joined; a cut or a cancel starts no more.
asio::awaitable<queue::PassOutcome> run_files(ItemJob& job, const std::vector<std::size_t>& pending,
                                              const FileTask& task,
                                              asio::any_io_executor executor) {
  // Shared by the loop and the coroutine of each file: results wait here until the loop absorbs
  // them, and running counts the files started but not ended. It is held by shared_ptr because a
  // coroutine still rings the bell after lowering running, when the loop may already have
  // returned.
  struct Ended {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, Result<std::uint64_t>>> results;
    std::size_t running = 0;
    signals::Watch bell;
  };
  auto ended = std::make_shared<Ended>();
  queue::PassOutcome outcome;
  // Sorts the results that have come in. A lost connection or a cancel leaves its file in flight
  // and stops the pass, the first such problem being the one kept; any other failure belongs to
  // its file alone and the pass goes on. Only run_files() itself calls this, so outcome needs no
  // lock.
  auto absorb = [&] {
    std::lock_guard lock(ended->mutex);
    for (auto& [index, result] : ended->results) {
      if (result) {
        outcome.done.emplace_back(index, *result);
      } else if (result.error().connection_gone() || result.error().is<Problem::Cancelled>()) {
        outcome.in_flight.push_back(index);
        if (!outcome.problem) outcome.problem = result.error();
      } else {
        outcome.others.emplace_back(index, Outcome::failed(result.error()));
      }
    }
    ended->results.clear();
  };
  for (std::size_t index : pending) {
    absorb();
    // A problem already absorbed stands; the cancel is looked at only when there is none.
    if (!outcome.problem && job.counter->is_cancelled()) outcome.problem = Problem::Cancelled{};
    if (outcome.problem) break;
    // This wait bounds how many files go at once. A permit that holds nothing is taken as a cancel
    // during the wait.
    auto permit = co_await job.permits->acquire(job.counter);
    if (!permit.holds()) {
      outcome.problem = Problem::Cancelled{};
      break;
    }
    // Files may have ended while the loop waited for the permit; a cut among them stops the pass
    // before another file starts.
    absorb();
    if (outcome.problem) break;
    {
      // Raised before the coroutine is spawned, not inside it: the join below could otherwise read
      // 0 while a file has been started but has not yet run.
      std::lock_guard lock(ended->mutex);
      ++ended->running;
    }
    // The task is captured by reference and so must outlive the coroutine, which is what the join
    // below is for. The permit moves in and is held for as long as the file is being carried.
    auto one = [ended, &task, index,
                permit = std::move(permit)]() mutable -> asio::awaitable<void> {
      Result<std::uint64_t> result = fail(Problem::lost("the file's task failed"));
      try {
        result = co_await task(index);
      } catch (const std::exception& e) {
        // A throw becomes an ordinary result. Left to escape, it would skip the lowering of
        // running, and the join would go on waiting for this file.
        result = fail(Problem::lost(e.what()));
      }
      permit.release();
      {
        // The result is filed and the count lowered under one lock, so that when the loop reads 0
        // each result is already there for the last absorb().
        std::lock_guard lock(ended->mutex);
        ended->results.emplace_back(index, std::move(result));
        --ended->running;
      }
      ended->bell.changed();
    };
    asio::co_spawn(executor, std::move(one), asio::detached);
  }
  // The join, also reached after a cut or a cancel: the files already started still use references
  // into the frames of run_files() and its caller.
  for (;;) {
    // The next change is asked for before running is read. In the other order the last file could
    // end between the two steps, and the loop would wait for a ring already gone.
    auto next = ended->bell.next_change();
    {
      std::lock_guard lock(ended->mutex);
      if (ended->running == 0) break;
    }
    if (!next) break;
    co_await signals::until_cancelled(*next);
  }
  // Takes in what ended during the join, which the loop above never saw.
  absorb();
  co_return outcome;
}

// Folders of an upload or a copy made on this server, the root first.
asio::awaitable<Result<void>> make_folders(Queue& queue, ItemJob& job, sftp::SftpClient& client,
                                           const Bytes& target) {
  queue::Walk& walk = *job.walk;
  // root_made and the folders' outcomes are kept in the walk, so a pass made again after a cut
  // asks the server only for the folders still missing.
  if (walk.tables.root_is_folder && !walk.root_made) {
    auto made = co_await make_folder(client, target);
    if (!made) {
      // Only a lost connection is counted; copy() compares this count before and after its pass to
      // tell a cut among the folders from one in a file. Any failure of the root ends the pass,
      // for everything else lies inside it.
      if (made.error().connection_gone()) ++job.prepare_cuts;
      co_return fail(made.error());
    }
    if (*made) queue.note_write(queue::ServerWrite{job.id, target, target, 0, true, true});
    walk.root_made = true;
  }
  for (std::size_t i = 0; i < walk.folders.size(); ++i) {
    if (walk.folders[i].kind != Outcome::Kind::Pending) continue;
    // The folders not reached stay pending, so a later pass can go on from here.
    if (job.counter->is_cancelled()) co_return fail(Problem::Cancelled{});
    const Bytes path = queue::join_components(target, walk.tables.folders[i]);
    auto made = co_await make_folder(client, path);
    if (made) {
      walk.folders[i] = Outcome::done(0);
      if (*made) queue.note_write(queue::ServerWrite{job.id, path, path, 0, true, true});
    } else if (made.error().connection_gone()) {
      // The folder keeps its pending outcome and is tried again by the next pass.
      ++job.prepare_cuts;
      co_return fail(made.error());
    } else {
      // A refusal concerns this folder alone: the loop goes on, and fail_inside() hands the
      // problem to the files below it.
      walk.folders[i] = Outcome::failed(made.error());
    }
  }
  // Must come before the caller gathers the pending files, or files whose folder could not be made
  // would still be sent.
  fail_inside(walk);
  co_return Result<void>{};
}

PartialNote partial_note(const std::shared_ptr<queue::QueueLink>& link) {
  // The callback shares ownership of the link, so it does not depend on the frame that made it.
  return [link](BytesView partial, bool left) { link->partial_left(partial, left); };
}

// The record-keeping of a file that arrived on this server.
void note_sent(Queue& queue, ItemJob& job, PassNotes& notes, const Bytes& asked,
               const Sent& sent) {
  {
    // A file written elsewhere than asked went through a link: asked "/www/a" and written "/srv/a"
    // gives one entry with both paths. A file that the trash did not take is listed by the path
    // really written.
    std::lock_guard lock(notes.mutex);
    if (sent.written != asked)
      notes.through_links.push_back(
          ThroughLink{names::text(asked), names::text(sent.written), !sent.replaced});
    if (sent.untrashed) notes.untrashed.push_back(names::text(sent.written));
  }
  // Done after the lock is released, so that other files ending now are not held up by the queue's
  // record.
  queue.note_write(queue::ServerWrite{job.id, asked, sent.written, sent.bytes, false,
                                      !sent.replaced});
}

// The pass of an upload or a copy: folders, the lot, the files; the
// problem that stopped it.
using SendTask = std::function<asio::awaitable<Result<Sent>>(std::size_t index, Bytes target,
                                                             queue::SendOptions options,
                                                             signals::Node node)>;
// Shared by upload() and copy(), which differ in the send they hand over. Only a problem that
// stops the whole pass is returned; the failure of a single file goes into the walk.
asio::awaitable<Result<void>> sending_pass(Queue& queue, ItemJob& job, sftp::SftpClient& client,
                                           const Bytes& target, const SendTask& send) {
  auto folders = co_await make_folders(queue, job, client, target);
  if (!folders) co_return folders;
  std::vector<std::size_t> pending = pending_files(*job.walk);
  // A replacement chosen by the user needs a lot; keep_replaced asks for one whatever the origin
  // and the decision.
  const bool replaces = job.origin == Origin::User && job.decision == ConflictChoice::Replace;
  // No lot is asked for when no file is left to send. The result is dropped on purpose: without a
  // lot the files are still sent.
  if ((replaces || job.keep_replaced) && !pending.empty())
    (void)co_await queue.item_lot(job, TrashGesture::Upload, target);
  queue.set_item_state(job.id, TransferState::Running{});
  PassNotes notes;
  // Shown for an item that is a single file: the target "/www/a.txt" gives "a.txt".
  const std::string root_text = names::text(paths::last_name(paths::trim(target)));
  // A copy, so that the lot set for this pass does not change the job's own options. The lot is
  // read after item_lot(), which is given the job.
  queue::SendOptions options = job.options;
  options.lot = job.lot;
  const auto link = queue.link();
  // Captures this frame by reference, notes included; run_files() joins its files before the frame
  // goes.
  FileTask task = [&](std::size_t index) -> asio::awaitable<Result<std::uint64_t>> {
    const queue::WalkFile& file = job.walk->tables.files[index];
    // Several files share the line, so the ticket tells end_current_file() which of them has
    // ended.
    const std::uint64_t ticket = queue::set_current_file(*job.line, file_text(file.names, root_text));
    // Each file counts on a node of its own under the job's counter, so take_back() withdraws this
    // file's bytes and no others.
    auto node = signals::CancelNode::make(job.counter);
    const Bytes path = queue::join_components(target, file.names);
    auto writing = link->mark_writing(path);
    auto sent = co_await send(index, path, options, node);
    // Ends the mark as soon as the send is over, before the records below, instead of at the end
    // of the coroutine.
    writing.reset();
    queue::end_current_file(*job.line, ticket, sent.has_value());
    if (!sent) {
      take_back(node);
      co_return fail(sent.error());
    }
    note_sent(queue, job, notes, path, *sent);
    co_return sent->bytes;
  };
  queue::PassOutcome outcome = co_await run_files(job, pending, task, client.executor());
  {
    // Done even when the pass was stopped: files that arrived before the cut are not sent again,
    // so their notes would be lost. They are added to those of earlier passes.
    std::lock_guard lock(notes.mutex);
    for (auto& through : notes.through_links) job.through_links.push_back(std::move(through));
    for (auto& path : notes.untrashed) job.untrashed.push_back(std::move(path));
  }
  // Enters the results in the walk, from which the next pass gathers what is still pending.
  auto stopped = queue::apply_pass(*job.walk, std::move(outcome));
  if (stopped) co_return fail(std::move(*stopped));
  co_return Result<void>{};
}

// Keeps no progress of its own: the walk, the arrival and the counts of cuts live in the ItemJob.
// An item can therefore be handed in again with another connection and go on where it stopped.
class SftpEngines final : public queue::Engines {
 public:
  explicit SftpEngines(std::shared_ptr<queue::Engines> others) : others_(std::move(others)) {}

  asio::awaitable<void> check_batch(std::shared_ptr<Queue> queue, std::uint64_t batch) override {
    co_await queue::conflicts::check_batch(std::move(queue), batch);
  }

  asio::awaitable<Result<void>> prepare(Queue& queue, ItemJob& job,
                                        const Connection& connection) override {
    // A kept walk is left alone together with its totals; making it anew would wipe the outcomes
    // of files already carried.
    if (job.walk) co_return Result<void>{};
    if (const auto* upload = std::get_if<queue::UploadRequest>(&job.request)) {
      start_preparing(queue, job);
      auto tables = walk_upload_item(upload->local, upload->name, counting(job.line));
      if (!tables) co_return fail(tables.error());
      store_walk(job, std::move(*tables));
      co_return Result<void>{};
    }
    if (const auto* download = std::get_if<queue::DownloadRequest>(&job.request)) {
      start_preparing(queue, job);
      // On a case-blind disk "README" and "readme" are one name, which the walk has to know when
      // it settles the local names.
      auto tables = co_await walk_download_item(*connection->work, download->path,
                                                local::case_blind(download->folder),
                                                counting(job.line), job.counter);
      if (!tables) {
        if (tables.error().connection_gone()) ++job.prepare_cuts;
        co_return fail(tables.error());
      }
      store_walk(job, std::move(*tables));
    }
    // A copy gets no walk here: copy() makes it, since it needs the connection to the other
    // server.
    co_return Result<void>{};
  }

  asio::awaitable<Result<void>> upload(Queue& queue, ItemJob& job, const Connection& connection,
                                       Bytes target) override {
    // The pass dereferences the walk throughout, so prepare() must have succeeded first.
    if (!job.walk) co_return fail(Problem::lost("the item was not prepared"));
    const auto link = queue.link();
    // An edit's copy is private to this computer: a file it makes anew on
    // the server gets the rights the server's own tools would give it.
    if (job.origin == Origin::Edit && !job.options.new_file_rights) {
      auto rights = co_await link->new_file_rights();
      // Kept in the job, so a later pass does not ask again; DEFAULT_FILE_MODE stands in when the
      // link has no answer.
      job.options.new_file_rights = rights.value_or(DEFAULT_FILE_MODE);
    }
    SendTask send = [&job, &connection, link](std::size_t index, Bytes path,
                                              queue::SendOptions options,
                                              signals::Node node) -> asio::awaitable<Result<Sent>> {
      const auto& source = job.walk->tables.files[index].source;
      // The source is optional because walks of local and of server trees fill the same table
      // type; an upload cannot do without it.
      if (!source) co_return fail(Problem::lost("a file without its source"));
      co_return co_await send_file(*connection->work, std::move(path), *source,
                                   std::move(options), std::move(node), partial_note(link));
    };
    co_return co_await sending_pass(queue, job, *connection->work, target, send);
  }

  asio::awaitable<Result<void>> download(Queue& queue, ItemJob& job, const Connection& connection,
                                         std::string target) override {
    if (!job.walk) co_return fail(Problem::lost("the item was not prepared"));
    queue::Walk& walk = *job.walk;
    // std::get throws for any other kind of request, so only a download may be given here.
    const auto& source = std::get<queue::DownloadRequest>(job.request).path;
    if (walk.tables.root_is_folder && !walk.root_made) {
      std::error_code ec;
      fs::create_directories(target, ec);
      // An error counts only when no folder is there afterwards. For the root it ends the item;
      // for a folder below, it is kept as that folder's outcome.
      if (ec && !fs::is_directory(target)) co_return fail(local_problem(target, ec.value()));
      walk.root_made = true;
    }
    for (std::size_t i = 0; i < walk.folders.size(); ++i) {
      if (walk.folders[i].kind != Outcome::Kind::Pending) continue;
      const std::string path =
          queue::local_target(target, walk.tables.folders[i], walk.tables.local_names);
      std::error_code ec;
      fs::create_directories(path, ec);
      if (ec && !fs::is_directory(path))
        walk.folders[i] = Outcome::failed(local_problem(path, ec.value()));
      else
        walk.folders[i] = Outcome::done(0);
    }
    // Comes before the pending files are gathered, as in make_folders(), so that no file is
    // fetched into a folder that could not be made.
    fail_inside(walk);
    queue.set_item_state(job.id, TransferState::Running{});
    const std::string root_text = names::utf8_lossy(local::file_name(target));
    sftp::SftpClient& client = *connection->work;
    const auto link = queue.link();
    api::Runtime& rt = queue.runtime();
    // What the user chose for files the trash did not take, by file.
    struct Placed {
      // The files run side by side, so both lists are filled under this lock and read again after
      // the join. They hold indices into the walk's files.
      std::mutex mutex;
      std::vector<std::size_t> kept;
      std::vector<std::pair<std::size_t, std::string>> beside;
    };
    auto placed = std::make_shared<Placed>();
    const std::vector<std::size_t> pending = pending_files(walk);
    // shared_from_this() requires the queue to be owned by a shared_ptr.
    const auto ask = queue::ask_user(queue.shared_from_this(), job.id);
    FileTask task = [&](std::size_t index) -> asio::awaitable<Result<std::uint64_t>> {
      const queue::WalkFile& file = walk.tables.files[index];
      const std::uint64_t ticket =
          queue::set_current_file(*job.line, file_text(file.names, root_text));
      auto node = signals::CancelNode::make(job.counter);
      // Size and time are those the walk found, not asked of the server anew here.
      sftp::Attrs attrs;
      attrs.size = file.size;
      attrs.permissions = sftp::TYPE_FILE;
      attrs.mtime = file.modified;
      // What the file replaces here goes to the desktop's trash first.
      // How many files come after this one, for a question asked about it:
      // counted only when a question is put.
      queue::AskUntrashed asking = [ask, &pending, index](queue::Untrashed untrashed) {
        // With 2, 5 and 9 pending and index 5, the distance to the end is 2, less this file
        // itself: 1 remains. The index comes from pending, so the search always finds it.
        untrashed.remaining = static_cast<std::uint32_t>(
            pending.end() - std::find(pending.begin(), pending.end(), index) - 1);
        return ask(std::move(untrashed));
      };
      // Both are set through references by the callback below while the fetch is awaited, and read
      // once it has returned.
      bool kept = false;
      std::optional<std::string> beside;
      BeforeReplacing before =
          [&rt, &kept, &beside, link, placed, index, asking](
              std::string there,
              std::string partial) -> asio::awaitable<Result<std::optional<std::string>>> {
        auto placing =
            co_await queue::trash_before_replacing(rt, *link, there, std::move(partial), asking);
        // No path means that the user keeps the file there, the same path that it is replaced,
        // another path that the new file goes beside it. A failure sets neither variable and is
        // passed on as it is.
        if (placing && (!*placing || **placing != there)) {
          kept = !*placing;
          if (kept) {
            std::lock_guard lock(placed->mutex);
            placed->kept.push_back(index);
          } else {
            beside = **placing;
          }
        }
        co_return placing;
      };
      auto fetched =
          co_await fetch_file(client, queue::join_components(source, file.names), std::move(attrs),
                              queue::local_target(target, file.names, walk.tables.local_names),
                              job.options.keep_times, node, std::move(before));
      // A name beside the one there counts only once the file arrived under it.
      if (fetched && beside) {
        std::lock_guard lock(placed->mutex);
        placed->beside.emplace_back(index, std::move(*beside));
      }
      // A fetch may succeed although the user kept the file there; for the line and the count it
      // has then not arrived, and its bytes are taken back.
      queue::end_current_file(*job.line, ticket, fetched && !kept);
      if (!fetched || kept) take_back(node);
      co_return fetched;
    };
    queue::PassOutcome outcome = co_await run_files(job, pending, task, client.executor());
    // Must come before the kept files are marked: their fetches may have been reported as done,
    // and the outcome set below has to replace that.
    auto stopped = queue::apply_pass(walk, std::move(outcome));
    {
      std::lock_guard lock(placed->mutex);
      // The user kept the file there: the one fetched did not arrive.
      for (std::size_t index : placed->kept) walk.files[index] = Outcome::kept();
      for (const auto& [index, path] : placed->beside) queue::note_beside(job, index, path);
    }
    // Returned only now, so that the choices made before a cut are recorded and not asked for
    // again.
    if (stopped) co_return fail(std::move(*stopped));
    co_return Result<void>{};
  }

  asio::awaitable<queue::CopyOutcome> copy(Queue& queue, ItemJob& job, const Connection& here,
                                           const Connection& other) override {
    using Cut = queue::CopyOutcome::Cut;
    const auto& request = std::get<queue::CopyRequest>(job.request);
    // Pairs a problem with the side it came from: Here is the server written to, Other the one
    // read from.
    auto outcome = [](Problem problem, Cut cut) {
      return queue::CopyOutcome{fail(std::move(problem)), cut};
    };
    // The destination is settled once and kept. On a later pass the item's own files, already
    // sent, would make the name look taken, and KeepBoth would choose yet another.
    if (!job.arrival) {
      const queue::Place planned = queue::destination(job);
      queue::Place found = planned;
      if (job.decision == ConflictChoice::KeepBoth) {
        // The numbering of a name depends on whether the source is a folder, so the other server
        // is asked first.
        auto folder = co_await server_folder(other, request.path);
        if (!folder) {
          if (folder.error().connection_gone()) ++job.prepare_cuts;
          co_return outcome(folder.error(), Cut::Other);
        }
        // n is the number of the next candidate, not of the one being tested. The planned name is
        // tried first; if it and number 2 are both taken, the test at n = 4 finds number 3 free
        // and keeps it.
        for (std::uint64_t n = 2;; ++n) {
          auto taken = co_await server_taken(here, found.path);
          if (!taken) {
            if (taken.error().connection_gone()) ++job.prepare_cuts;
            co_return outcome(taken.error(), Cut::Here);
          }
          if (!*taken) break;
          found = queue::Place::server(
              paths::join(request.folder, names::numbered(request.name, n, *folder)));
        }
      }
      queue::note_arrival(job, found, planned);
      // Set only when the name is certain: a cut during the search leaves it empty, and the next
      // attempt searches again.
      job.arrival = found;
    }
    if (!job.walk) {
      start_preparing(queue, job);
      // The walk reads the other server. It is told false where prepare() passes case_blind(),
      // since no local folder receives the files.
      auto tables = co_await walk_download_item(*other->work, request.path, false,
                                                counting(job.line), job.counter);
      if (!tables) {
        if (tables.error().connection_gone()) ++job.prepare_cuts;
        co_return outcome(tables.error(), Cut::Other);
      }
      // Names keep their bytes from one server to the other.
      tables->old_names.clear();
      tables->local_names.clear();
      store_walk(job, std::move(*tables));
    }
    const Bytes target = job.arrival->path;
    const auto link = queue.link();
    const auto source_link = request.source;
    SendTask send = [&job, &here, &other, &request, link, source_link](
                        std::size_t index, Bytes path, queue::SendOptions options,
                        signals::Node node) -> asio::awaitable<Result<Sent>> {
      const queue::WalkFile& file = job.walk->tables.files[index];
      ServerSource source;
      source.client = other->work;
      source.path = queue::join_components(request.path, file.names);
      source.size = file.size;
      // Left unset when times are not to be kept.
      if (options.keep_times) source.modified = file.modified;
      // Taken before source is moved into the send; the marker is shared, so what the send sets
      // can be read afterwards.
      auto marker = source.failed_there;
      auto sent = co_await send_from_server(*here->work, std::move(path), std::move(source),
                                            std::move(options), std::move(node),
                                            partial_note(link));
      // A cut is told to the side it came from.
      if (!sent && sent.error().connection_gone()) {
        if (marker->load()) {
          // Without a source link, a cut on that side is only returned with the result.
          if (source_link) source_link->connection_lost(other, sent.error());
        } else {
          link->connection_lost(here, sent.error());
        }
      }
      co_return sent;
    };
    // The count may already hold cuts from earlier attempts, so only a change matters: 2 before
    // and 3 after means that the folder step was cut in this pass.
    const std::uint32_t cuts_before = job.prepare_cuts;
    auto pass = co_await sending_pass(queue, job, *here->work, target, send);
    if (pass) co_return queue::CopyOutcome{Result<void>{}, Cut::Neither};
    // The folders' step failing on a cut is this server's; a file's cut was
    // told by its task.
    const Cut cut = job.prepare_cuts != cuts_before ? Cut::Here : Cut::Neither;
    co_return outcome(pass.error(), cut);
  }

  asio::awaitable<Result<void>> rsync_line(Queue& queue, ItemJob& job,
                                           const Connection& connection,
                                           queue::RsyncSetup setup) override {
    // What rsync leaves (a refusal, a vanished file, a failed run) goes by
    // this engine's own passes.
    co_return co_await queue_rsync::carry(queue, job, connection, std::move(setup), *this);
  }

  asio::awaitable<Result<void>> sync(Queue& queue, ItemJob& job,
                                     const Connection& connection) override {
    // The files behind the server's links go by this engine's sends, which
    // write through a link.
    queue_sync::LinkSender send = [&connection, link = queue.link()](
                                      Bytes target, std::string local, queue::SendOptions options,
                                      signals::Node node)
        -> asio::awaitable<Result<queue_sync::LinkSent>> {
      auto sent = co_await send_file(*connection->work, std::move(target), std::move(local),
                                     std::move(options), std::move(node), partial_note(link));
      if (!sent) co_return fail(sent.error());
      // The second value is true for a file made anew, the reverse of replaced.
      co_return queue_sync::LinkSent{sent->written, !sent->replaced, sent->untrashed};
    };
    co_return co_await queue_sync::carry(queue, job, connection, std::move(send));
  }

 private:
  std::shared_ptr<queue::Engines> others_;
};

}  // namespace

std::shared_ptr<queue::Engines> sftp_engines(std::shared_ptr<queue::Engines> others) {
  // Null is allowed and stands for the queue's unbuilt engines.
  if (!others) others = queue::unbuilt_engines();
  return std::make_shared<SftpEngines>(std::move(others));
}

}  // namespace tessaly::transfer
