/*
 * Turns an item's job into what the user is told of it, and gives the path, leftover and
 * engine-choice helpers used around a transfer. What a pass did enters the walk through
 * apply_pass, as outcomes and cut counters; report_of reads those outcomes beside the walk's
 * tables, and final_state weighs that report with the run's own result. The walk's outcome lists
 * and its tables share their indexes, so entry i of one describes entry i of the other. Names
 * changed on arrival must be noted in the job before the report is made, since paths and renames
 * are worked out from there.
 */
#include "queue/items.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "browse/rows.h"
#include "local/local.h"
#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::queue {
namespace fs = std::filesystem;

namespace {

// Gathers the call operators of several lambdas in one object, so that std::visit picks by the
// request's type. A request type that no lambda takes does not compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

bool is_sync(const ItemJob& job) { return std::holds_alternative<SyncRequest>(job.request); }

// What a report says that keeps an item from a plain Done.
bool says_something(const TransferReport& report, bool sync) {
  for (const Skipped& skipped : report.skipped) {
    const auto& reason = skipped.reason.value;
    // Leaving a name that was already there is the user's choice, so an item skipped whole still
    // ends as a plain Done.
    if (std::holds_alternative<SkipReason::AlreadyThere>(reason)) continue;
    // report_of lists every link a synchronisation passed over; only for other transfers is a
    // skipped link a remark.
    if (sync && std::holds_alternative<SkipReason::Link>(reason)) continue;
    return true;
  }
  // Renames, old names and links followed are in the report too, but do not change the state.
  return !report.failed.empty() || !report.secrets.empty() || !report.untrashed.empty();
}

}  // namespace

// Empty names give the root itself: an entry without names stands for the item, as when a single
// file is transferred.
Bytes join_components(BytesView root, const Names& names) {
  Bytes path(root);
  for (const Bytes& name : names) path = paths::join(path, name);
  return path;
}

std::string line_path_text(BytesView root, const Names& names) {
  return names::text(join_components(root, names));
}

// The map is keyed by the whole relative path in its original names, not by one name or by renamed
// parents. With {a} mapped to "a (2)", the names {a, b} look up {a}, then {a, b}, and give root/a
// (2)/b.
std::string local_target(const std::string& root, const Names& names,
                         const std::map<Names, std::string>& local_names) {
  fs::path path = root;
  Names upto;
  for (const Bytes& name : names) {
    upto.push_back(name);
    auto renamed = local_names.find(upto);
    path /= renamed != local_names.end() ? renamed->second : names::text(name);
  }
  return path.string();
}

// Built afresh from the job at each call, changing nothing in it. The walk's part comes first; a
// synchronisation then overwrites the file count, the bytes and the skipped list with its own
// figures.
TransferReport report_of(const ItemJob& job) {
  TransferReport report;
  const Bytes root = server_path(job);
  if (const auto* download = std::get_if<DownloadRequest>(&job.request)) {
    if (!names::is_utf8(paths::last_name(download->path)))
      report.old_names.push_back(names::text(download->path));
  }
  if (job.renamed_self) report.renamed.push_back(*job.renamed_self);
  if (job.walk) {
    const Walk& walk = *job.walk;
    const WalkTables& tables = walk.tables;
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      // Only files that arrived count, so the bytes of a file cut halfway are not in the total.
      if (walk.files[i].kind != Outcome::Kind::Done) continue;
      ++report.files;
      report.bytes += walk.files[i].bytes;
      // A secret is told only once its file has arrived; one that failed or was kept back is not
      // listed here.
      const auto& source = tables.files[i].source;
      if (source && std::find(tables.secrets.begin(), tables.secrets.end(), *source) !=
                        tables.secrets.end())
        report.secrets.push_back(*source);
    }
    for (const Outcome& folder : walk.folders)
      if (folder.kind == Outcome::Kind::Done) ++report.folders;
    // The root has a flag of its own instead of an entry among the folders: a root made with two
    // folders made below it counts 3.
    if (tables.root_is_folder && walk.root_made) ++report.folders;
    // This assignment replaces the list, so the kept files have to be added after it.
    report.skipped = tables.skipped;
    // A file of this computer the user kept over the one arriving.
    const Place arrival = job.arrival ? *job.arrival : destination(job);
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      if (walk.files[i].kind != Outcome::Kind::Kept) continue;
      const std::string path =
          local_target(arrival.path, tables.files[i].names, tables.local_names);
      report.skipped.push_back(Skipped{path, {SkipReason::AlreadyThere{}}});
    }
    // By the bytes of the relative paths, not name by name.
    std::vector<std::pair<Bytes, const std::string*>> renamed;
    for (const auto& [names, local] : tables.local_names)
      renamed.emplace_back(join_components("", names), &local);
    // The map's own order compares name by name and puts {a, b} before {a-b}. As joined bytes
    // "a-b" comes before "a/b", because "-" is a smaller byte than "/".
    std::sort(renamed.begin(), renamed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [relative, local] : renamed)
      report.renamed.push_back(Renamed{names::text(paths::join(root, relative)), *local});
    for (const Names& names : tables.old_names)
      report.old_names.push_back(line_path_text(root, names));
    // A Failed outcome has to carry its problem: this loop and the next one read it without a
    // test.
    for (std::size_t i = 0; i < walk.folders.size(); ++i) {
      if (walk.folders[i].kind == Outcome::Kind::Failed)
        report.failed.push_back(ItemProblem::of(join_components(root, tables.folders[i]),
                                                *walk.folders[i].problem));
    }
    for (std::size_t i = 0; i < walk.files.size(); ++i) {
      if (walk.files[i].kind == Outcome::Kind::Failed)
        report.failed.push_back(ItemProblem::of(join_components(root, tables.files[i].names),
                                                *walk.files[i].problem));
    }
  }
  report.through_links = job.through_links;
  report.untrashed = job.untrashed;
  report.arrived_as = job.arrived_as;
  if (!is_sync(job)) {
    if (job.decision == ConflictChoice::Skip)
      report.skipped.push_back(Skipped{place_text(destination(job)), {SkipReason::AlreadyThere{}}});
  } else {
    // Widened before the addition, so that the sum is made in 64 bits.
    report.files = std::uint64_t(job.sync.sent) + job.sync.replaced;
    report.sync = SyncResult{job.sync.sent, job.sync.replaced, job.sync.removed, job.sync.complete};
    // A point waiting to run again has no counter yet: nothing sent.
    report.bytes = job.counter ? job.counter->done() : 0;
    // Drops what a walk may have put there: for a synchronisation only the links it met are
    // listed.
    report.skipped.clear();
    for (const std::string& link : job.sync.links)
      report.skipped.push_back(Skipped{link, {SkipReason::Link{}}});
    // Listed as failures, these paths make a run that otherwise succeeded end with remarks.
    for (const Bytes& path : job.sync.unseen)
      report.failed.push_back(ItemProblem::of(path, Problem::UnseenDeletions{}));
  }
  return report;
}

// Expects the report made from the same job. The run's own failure decides first, then the failure
// of a lone file, then the remarks. A file that failed inside a folder does not fail the item: it
// is in the report's failures and gives DoneWithRemarks.
TransferState final_state(const ItemJob& job, const TransferReport& report,
                          const Result<void>& outcome) {
  if (!outcome) {
    if (outcome.error().is<Problem::Cancelled>()) return TransferState::Cancelled{};
    return TransferState::Failed{outcome.error()};
  }
  // A single file that did not arrive shows its own cause.
  if (job.walk && !job.walk->tables.root_is_folder && !job.walk->files.empty() &&
      job.walk->files.front().kind == Outcome::Kind::Failed)
    return TransferState::Failed{*job.walk->files.front().problem};
  if (says_something(report, is_sync(job))) return TransferState::DoneWithRemarks{};
  return TransferState::Done{};
}

// Indexes are those of the walk's files and are not checked. Only a lost connection raises the
// counters, and only for the files then in flight: a pass that ended for another cause uses up
// none of their resumptions.
std::optional<Problem> apply_pass(Walk& walk, PassOutcome pass) {
  for (const auto& [file, bytes] : pass.done) walk.files[file] = Outcome::done(bytes);
  for (auto& [file, outcome] : pass.others) walk.files[file] = std::move(outcome);
  if (pass.problem && pass.problem->connection_gone()) {
    for (std::size_t file : pass.in_flight) ++walk.file_cuts[file];
  }
  // A member of a parameter is not moved by a plain return, so the move is written out.
  return std::move(pass.problem);
}

// The largest counter, not the sum: counters of 1 for the preparation, 0 for rsync and {0, 2, 1}
// for the files give 2. Many files cut once each still count as 1.
std::uint32_t attempt(const ItemJob& job) {
  std::uint32_t most = std::max(job.prepare_cuts, job.rsync_cuts);
  if (job.walk) {
    for (std::uint32_t cuts : job.walk->file_cuts) most = std::max(most, cuts);
  }
  return most;
}

// Worked out from the request alone, so it stays the planned place even after the item arrived
// under another name; note_beside compares against it.
Place destination(const ItemJob& job) {
  return std::visit(
      Overload{
          [](const DownloadRequest& r) {
            return Place::local((fs::path(r.folder) / r.name).string());
          },
          [](const UploadRequest& r) { return Place::server(paths::join(r.folder, r.name)); },
          [](const CopyRequest& r) { return Place::server(paths::join(r.folder, r.name)); },
          [](const SyncRequest& r) {
            return r.direction == SyncDirection::FromServer ? Place::local(r.local)
                                                             : Place::server(r.server);
          },
      },
      job.request);
}

// The source for a download, the point's server folder for a synchronisation whatever its
// direction. For an upload or a copy the actual arrival goes before the planned path, so that the
// report names what was really written.
Bytes server_path(const ItemJob& job) {
  if (const auto* download = std::get_if<DownloadRequest>(&job.request)) return download->path;
  if (const auto* sync = std::get_if<SyncRequest>(&job.request)) return sync->server;
  if (job.arrival && job.arrival->on_server()) return job.arrival->path;
  if (const auto* upload = std::get_if<UploadRequest>(&job.request))
    return paths::join(upload->folder, upload->name);
  const auto& copy = std::get<CopyRequest>(job.request);
  return paths::join(copy.folder, copy.name);
}

void note_arrival(ItemJob& job, const Place& place, const Place& planned) {
  if (place == planned) return;
  job.arrived_as = place.on_server() ? names::text(paths::last_name(place.path))
                                     : names::utf8_lossy(local::file_name(place.path));
}

// Needs the job's walk. A file below the root becomes a rename in the tables, which local_target
// and the report then follow; a file that is the item itself changes the item's arrival instead.
void note_beside(ItemJob& job, std::size_t index, const std::string& path) {
  WalkTables& tables = job.walk->tables;
  const Names& names = tables.files[index].names;
  if (!names.empty()) {
    tables.local_names[names] = local::file_name(path);
    return;
  }
  const Place there = Place::local(path);
  note_arrival(job, there, destination(job));
  job.arrival = there;
}

std::string place_text(const Place& place) {
  return place.on_server() ? names::text(place.path) : place.path;
}

ItemSummary server_summary(BytesView path) {
  ItemSummary summary;
  summary.name = names::text(paths::last_name(path));
  summary.folder = names::text(paths::parent(paths::trim(path)));
  return summary;
}

Bytes trash_place(const TransferLot& lot, BytesView path) { return trash::backup_folder(lot, path); }

// The ticket is kept beside the name so that end_current_file can tell whether its file is still
// the one shown.
std::uint64_t set_current_file(LineProgress& line, std::string file) {
  const std::uint64_t ticket = line.starts.fetch_add(1) + 1;
  std::lock_guard lock(line.mutex);
  line.current = std::move(file);
  line.current_changes = ticket;
  return ticket;
}

void end_current_file(LineProgress& line, std::uint64_t ticket, bool arrived) {
  if (arrived) line.files_done.fetch_add(1);
  std::lock_guard lock(line.mutex);
  // With files 1 and 2 started in that order, the end of file 1 finds ticket 2 here and leaves the
  // second name showing.
  if (line.current && line.current_changes == ticket) line.current.reset();
}

// Clears whichever file is shown, without a ticket; an end that comes later finds nothing to
// clear.
void clear_current_file(LineProgress& line) {
  std::lock_guard lock(line.mutex);
  line.current.reset();
}

namespace {

// Every ".tsy-partial" folder inside the folder, at any depth; links are
// never followed.
void remove_partial_folders(const fs::path& folder, int depth) {
  // Deeper than any folder a transfer writes; stops a loop of bind mounts.
  constexpr int DEEPEST = 256;
  if (depth > DEEPEST) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> below;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code kind_ec;
    // is_directory follows links, so the second test is what keeps a linked folder from being
    // entered or removed.
    if (!it->is_directory(kind_ec) || it->is_symlink(kind_ec)) continue;
    if (it->path().filename() == browse::PARTIAL_MARKER) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    } else {
      below.push_back(it->path());
    }
  }
  // Entered once the listing is over, so that this folder is no longer being read while those
  // below it change.
  for (const fs::path& sub : below) remove_partial_folders(sub, depth + 1);
}

}  // namespace

void remove_local_partials(const std::string& path, bool folder) {
  if (folder) {
    remove_partial_folders(path, 0);
    return;
  }
  const fs::path file = path;
  const fs::path partials = file.parent_path() / std::string(browse::PARTIAL_MARKER);
  std::error_code ignored;
  fs::remove(partials / local::file_name(file), ignored);
  // Other files of the same folder may have partials here, so the folder goes only when empty. If
  // it does not exist, is_empty fails and gives false.
  if (fs::is_empty(partials, ignored)) fs::remove(partials, ignored);
}

asio::awaitable<void> remove_local_partials(api::Runtime& rt, std::string path, bool folder) {
  auto removing = [path = std::move(path), folder] {
    remove_local_partials(path, folder);
    return true;
  };
  (void)co_await api::on_blocking_pool(rt, std::move(removing));
}

// Each test before the last ones rules rsync out; the order matters only for the walk, which the
// later tests read.
bool use_rsync(const ItemJob& job) {
  if (!job.walk) return false;
  if (job.origin == Origin::Edit) return false;
  if (job.rsync_failed) return false;
  const WalkTables& tables = job.walk->tables;
  // rsync writes names as the source has them, so an item with names changed for this computer
  // goes by SFTP.
  if (!tables.local_names.empty() || !tables.old_names.empty()) return false;
  if (!names::is_utf8(server_path(job))) return false;
  auto all_utf8 = [](const Names& names) {
    return std::all_of(names.begin(), names.end(),
                       [](const Bytes& name) { return names::is_utf8(name); });
  };
  if (!std::all_of(tables.folders.begin(), tables.folders.end(), all_utf8)) return false;
  for (const WalkFile& file : tables.files)
    if (!all_utf8(file.names)) return false;
  // A folder goes by rsync whatever its size, while a single file must reach the threshold;
  // exactly the threshold is enough.
  if (tables.root_is_folder) return true;
  return !tables.files.empty() && tables.files.front().size >= RSYNC_THRESHOLD;
}

}  // namespace tessaly::queue
