/*
 * Keeps a connection's list of rsync runs that may have left something behind, and cleans up after
 * them. A run enters the file and its item's job through save_left_run and leaves both through
 * forget_left_run; clean_runs takes those still listed, removes what they left and forgets them
 * one by one, so that a cleaning cut short keeps the rest for another time. Runs are matched with
 * LeftBehind::same throughout, not with ==, so that two spellings of a local path are one run.
 * Changes to the list go through the store's write_file, whose result is dropped.
 */
#include "queue/left_runs.h"

#include <stdexcept>

#include "names/names.h"
#include "queue/items.h"
#include "queue/replaced.h"
#include "queue/rsync_line.h"
#include "store/document.h"

namespace tessaly::queue {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t FORMAT = 1;
constexpr const char* FOLDER = "rsync-left";

// A file of this computer that kept its earlier version after a run that
// did not finish, said in the journal with where its new version is.
void tell_kept_back(const QueueLink& link, const KeptBack& back) {
  // A problem is told in place of the sentence below; with neither a problem nor a new version
  // beside, nothing is written.
  if (back.problem) {
    link.note_problem(*back.problem);
  } else if (back.beside) {
    link.note_problem(Problem::Local{back.path, LocalIssue::Other,
                                     "went back to its earlier version, which the trash did not "
                                     "take; the new one is at " +
                                         *back.beside});
  }
}

}  // namespace

// Local paths are compared as text, without looking at the disk or resolving links. "/d/./a" and
// "/d/a/" both become "/d/a/": the first is normalised, and joining an empty name adds the
// separator it lacks.
bool LeftBehind::same(const LeftBehind& other) const {
  if (side != other.side || folder != other.folder) return false;
  if (side == Side::Remote) return path == other.path;
  // A trailing separator makes no difference either.
  return (fs::path(path).lexically_normal() / "") ==
         (fs::path(other.path).lexically_normal() / "");
}

// Nothing in the record marks this kind of run apart; clean_runs recognises it by the folder's
// name, so the path must be that of the kept folder itself.
LeftBehind kept_run(std::string folder) {
  return LeftBehind{LeftBehind::Side::Local, Bytes(std::move(folder)), true};
}

// Reads elements such as {"Local": {"path": "/d/a", "folder": true}}. The first malformed one ends
// the reading: the runs before it are still returned, and the errors tell the caller that the list
// is not whole.
std::vector<LeftBehind> read_left_runs(const json::Value& document, json::Errors& errors) {
  json::Fields fields(document, {"runs"}, errors);
  std::vector<LeftBehind> runs;
  const json::Value* list = fields.array("runs");
  if (!list) {
    errors.fail("missing field `runs`");
    return runs;
  }
  for (const json::Value& element : list->items()) {
    // The test for exactly one member also ensures that front() below has something to give.
    if (!element.is_object() || element.members().size() != 1) {
      errors.fail("a run is an object of one case");
      break;
    }
    const auto& [name, body] = element.members().front();
    if (name != "Remote" && name != "Local") {
      errors.fail("unknown variant `" + name + "`, expected one of `Remote`, `Local`");
      break;
    }
    json::Fields run(body, {"path", "folder"}, errors);
    // Needed because the boolean read below falls back to false: without this test a missing
    // `folder` would pass for a single file's run.
    if (!run.has("path") || !run.has("folder")) {
      errors.fail("a run needs `path` and `folder`");
      break;
    }
    LeftBehind left;
    left.side = name == "Remote" ? LeftBehind::Side::Remote : LeftBehind::Side::Local;
    // A server path may hold bytes that are not UTF-8 and has its own form in the document; a
    // local one is a plain string. write_left_runs makes the same distinction, and the two must
    // stay in step.
    left.path = left.side == LeftBehind::Side::Remote ? run.form("path") : run.string("path");
    left.folder = run.boolean("folder", false);
    runs.push_back(std::move(left));
  }
  return runs;
}

std::string write_left_runs(const std::vector<LeftBehind>& runs) {
  auto list = json::Value::array();
  for (const LeftBehind& run : runs) {
    const bool remote = run.side == LeftBehind::Side::Remote;
    // A local path is written as a JSON string, which can only hold Unicode text. The throw comes
    // before any document is made, so no partial text is returned.
    if (!remote && !names::is_utf8(run.path))
      throw std::runtime_error("path contains invalid UTF-8 characters");
    auto body = json::Value::object();
    body.add("path", remote ? json::form(run.path) : json::Value::string(run.path));
    body.add("folder", json::Value::boolean(run.folder));
    auto element = json::Value::object();
    element.add(remote ? "Remote" : "Local", std::move(body));
    list.push(std::move(element));
  }
  return store::write_document(FORMAT, {{"runs", std::move(list)}});
}

LeftRuns::LeftRuns(api::Runtime& rt, store::FileRead<std::vector<LeftBehind>> read,
                   std::filesystem::path path)
    : rt_(rt), file_(std::move(path), std::move(read.value), std::move(read.refusal)) {}

// The connection's text becomes a file name, "c1" giving rsync-left/c1.json, so it must be fit for
// one. The object is made only after the read has ended, so runs() has the stored list from the
// start.
asio::awaitable<std::shared_ptr<LeftRuns>> LeftRuns::open(api::Runtime& rt, fs::path app_folder,
                                                           std::string connection) {
  const fs::path folder = app_folder / FOLDER;
  const fs::path path = folder / (connection + ".json");
  // Holds copies because it runs on another thread; the path is needed again below.
  auto reading = [folder, path] {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return store::read_file<std::vector<LeftBehind>>(path, {}, read_left_runs);
  };
  auto read = co_await api::on_blocking_pool(rt, std::move(reading));
  co_return std::make_shared<LeftRuns>(rt, std::move(read), path);
}

asio::awaitable<void> LeftRuns::save(LeftBehind run) {
  // A run listed already costs no write, as when an item starts again with the same target.
  for (const LeftBehind& listed : file_.value())
    if (listed.same(run)) co_return;
  auto change = [run](std::vector<LeftBehind>& runs) -> Result<void> {
    runs.push_back(run);
    return {};
  };
  auto writer = [](const std::vector<LeftBehind>& runs) { return write_left_runs(runs); };
  (void)co_await store::write_file(rt_, file_, std::move(change), std::move(writer));
}

asio::awaitable<void> LeftRuns::forget(LeftBehind run) {
  auto change = [run](std::vector<LeftBehind>& runs) -> Result<void> {
    // Takes out every entry that matches, so a run listed twice is forgotten at once.
    std::erase_if(runs, [&](const LeftBehind& listed) { return listed.same(run); });
    return {};
  };
  auto writer = [](const std::vector<LeftBehind>& runs) { return write_left_runs(runs); };
  (void)co_await store::write_file(rt_, file_, std::move(change), std::move(writer));
}

// The job must outlive the wait, being held by reference. The file comes first, so the run is on
// record before the job lists it. Without a record neither is touched.
asio::awaitable<void> save_left_run(ItemJob& job, const std::shared_ptr<LeftRuns>& record,
                                    LeftBehind run) {
  if (!record) co_return;
  co_await record->save(run);
  // Kept with the job so that its leftovers can be cleaned later through the same record.
  job.left_record = record;
  for (const LeftBehind& held : job.left_runs)
    if (held.same(run)) co_return;
  job.left_runs.push_back(std::move(run));
}

asio::awaitable<void> forget_left_run(ItemJob& job, const std::shared_ptr<LeftRuns>& record,
                                      LeftBehind run) {
  if (!record) co_return;
  co_await record->forget(run);
  std::erase_if(job.left_runs, [&](const LeftBehind& held) { return held.same(run); });
}

// Needs a record and a link that are not null. The runs are the coroutine's own copy, so
// forgetting one does not disturb the loop over them. A run passed over with `continue` stays
// listed.
asio::awaitable<void> clean_runs(std::shared_ptr<LeftRuns> record, std::shared_ptr<QueueLink> link,
                                 std::vector<LeftBehind> runs) {
  bool connected = link->connection() != nullptr;
  const AskUntrashed ask = ask_any_window(link);
  for (const LeftBehind& run : runs) {
    if (run.side == LeftBehind::Side::Remote) {
      // Waits only when a server run comes up, so local runs ahead of it are cleaned without a
      // connection. If the wait fails, later local runs are still cleaned.
      if (!connected) connected = (co_await link->wait_connected()).has_value();
      if (!connected) continue;
      if (!co_await queue_rsync::clean_partial_dirs(*link, run.path, run.folder)) continue;
    } else if (is_kept_folder(run.path)) {
      // What the run replaced goes to the trash from where it was, and
      // the new files take their places. Where the trash refuses one, a
      // window is asked as the run itself would have asked; the journal
      // keeps every file that stayed as it was.
      const fs::path kept(run.path);
      auto refused = co_await trash_kept(record->runtime(), *link, kept.string(),
                                         kept.parent_path().string(), ask);
      for (const KeptBack& back : refused) tell_kept_back(*link, back);
      std::error_code ec;
      // A folder whose presence cannot be told counts as still there, so its run is not forgotten
      // while it may hold the user's files.
      if (fs::exists(kept, ec) || ec) continue;
    } else {
      // Gives no result to test, unlike the two cases above: the run is forgotten after this one
      // try.
      co_await remove_local_partials(record->runtime(), run.path, run.folder);
    }
    // Forgotten only after its cleaning, so that a stop in between repeats the work at a later
    // session instead of losing track of it.
    co_await record->forget(run);
  }
}

asio::awaitable<void> clean_left_runs(std::shared_ptr<LeftRuns> record,
                                      std::shared_ptr<QueueLink> link) {
  // The connection comes first: a session that never connects leaves the
  // record as it was.
  if (!link->connection()) {
    auto connected = co_await link->wait_connected();
    if (!connected) co_return;
  }
  // Copied after the wait, to have the list as it stands once connected, and before the call,
  // which moves the record away. A run saved later is not in this copy and is left alone.
  std::vector<LeftBehind> runs = record->runs();
  co_await clean_runs(std::move(record), std::move(link), std::move(runs));
}

}  // namespace tessaly::queue
