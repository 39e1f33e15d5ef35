/*
 * Mirrors a folder between this computer and the server with rsync, either for real or as a dry
 * run that lists what would change. Both ways check the local folder, build their options from the
 * same plan and read rsync's output line by line. The real run's reader moves the byte counter and
 * fills a tally under its mutex. The dry run's reader fills a preview, whose deletions are then
 * grouped and, when sending, weighed against the estimated size of the server's folder.
 */
#include "rsync/mirror.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "paths/paths.h"
#include "rsync/errors.h"
#include "rsync/output.h"

namespace tessaly::mirror {
namespace {

constexpr std::string_view FILES_LABEL = "Number of files: ";
// rsync's exit when --max-delete stopped its removals.
constexpr std::uint32_t DELETE_LIMIT_CODE = 25;

// With the slash rsync transfers what the folder holds; without it, it would create the folder
// itself inside the destination.
std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool sending(const PointPlan& plan) { return plan.direction == SyncDirection::ToServer; }

// A path of the point's folder as rsync's rules match it: anchored at the
// transfer's root, a folder with its slash.
std::string anchored(std::string_view path, bool folder) {
  std::string pattern = "/" + literal_pattern(path);
  if (folder) pattern += '/';
  return pattern;
}

}  // namespace

std::string literal_pattern(std::string_view path) {
  // rsync reads a backslash as an escape only in a pattern that has a wildcard. So a\b stays as it
  // is, while a\b* must become a\\b\* to match that one name.
  if (path.find_first_of("*?[") == std::string_view::npos) return std::string(path);
  std::string pattern;
  for (char c : path) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::vector<std::string> never_sent(bool sending) {
  std::vector<std::string> patterns = {".vellonDomain/", ".tsy-partial/", ".tsy-replaced-*/",
                                       "*.tsy-waiting"};
  // These names are left out only on the way to the server; the patterns above apply in both
  // directions.
  if (sending) patterns.insert(patterns.end(), {".DS_Store", "Thumbs.db", "desktop.ini", "._*"});
  return patterns;
}

std::vector<std::string> kept_private() {
  return {".git/", ".svn/", ".hg/", "*~", "*.swp", "*.swo", "*.bak", "*.orig"};
}

MirrorArgs options(const PointPlan& plan, bool dry_run) {
  MirrorArgs args;
  auto& o = args.options;
  // The item lines that parse_itemized reads have this shape: the change flags, the length, the
  // name. Changing it means changing that parser too.
  o.push_back("--out-format=%i %l %n");
  // This takes back the link copying that --archive implies, so rsync skips symbolic links and the
  // readers record them as left out.
  o.push_back("--no-links");
  if (dry_run) o.push_back("--dry-run");
  // Removals happen only towards the server; a run that fetches never deletes local files,
  // whatever the plan says.
  const bool deletes = sending(plan) && plan.deletes;
  if (deletes) {
    o.push_back("--delete-after");
    // A limit of zero adds no option, just like an absent one.
    if (plan.max_delete && *plan.max_delete > 0)
      o.push_back("--max-delete=" + std::to_string(*plan.max_delete));
    // P rules protect a file on the receiving side from removal; it can still be sent or replaced.
    for (std::string_view file : HOSTING_FILES) o.push_back("--filter=P " + std::string(file));
  }
  if (sending(plan) && !dry_run && plan.trash_folder) {
    o.push_back("--backup");
    o.push_back("--backup-dir=" + *plan.trash_folder);
  } else if (!sending(plan) && plan.replaced_folder) {
    o.push_back("--backup");
    o.push_back("--backup-dir=" + *plan.replaced_folder);
  }
  // An exclude both hides a file from the sender and protects it on the receiver. As these rules
  // come before the R rules below, an excluded file stays even if the list of removals names it.
  for (const std::string& pattern : never_sent(sending(plan))) o.push_back("--exclude=" + pattern);
  if (sending(plan))
    for (const std::string& pattern : kept_private()) o.push_back("--exclude=" + pattern);
  for (const std::string& pattern : plan.excluded) o.push_back("--exclude=" + pattern);
  for (const Bytes& link : plan.links) o.push_back("--exclude=" + anchored(link, false));
  // The first rule that matches decides: the listed removals are at risk,
  // everything else of the server's folder is kept.
  if (deletes && !dry_run && plan.removable) {
    // For a file old/a.txt the rule is "R /old/a.txt", for a folder old it is "R /old/". The
    // closing "P *" matches at every depth, so with an empty list nothing is removed, and whatever
    // appeared on the server since the list was made stays.
    for (const SyncItem& item : *plan.removable)
      o.push_back("--filter=R " + anchored(item.path, item.folder));
    o.push_back("--filter=P *");
  }
  const std::string local = with_slash(plan.local);
  const std::string server = rsync::remote_arg(with_slash(plan.server));
  args.source = sending(plan) ? local : server;
  args.destination = sending(plan) ? server : local;
  return args;
}

Result<void> check_local(const PointPlan& plan) {
  struct stat info {};
  // stat follows links, so a link to a folder passes as the folder it leads to.
  if (::stat(plan.local.c_str(), &info) != 0) return fail(rsync::local_problem(plan.local, errno));
  if (!S_ISDIR(info.st_mode))
    return fail(Problem::Local{plan.local, LocalIssue::Other, "not a directory"});
  return {};
}

namespace {

// rsync names what it does by its path within the point's folder: a name
// that would lead anywhere else (absolute, climbing with "..", or cut short
// by a NUL its escapes made) is no such path, whoever printed it, and is
// neither counted, listed nor removed.
bool within_point(std::string_view name) {
  if (name.starts_with('/') || name.find('\0') != std::string_view::npos) return false;
  // Looks at each part between slashes, so "a/../b" is refused while "a..b" passes. When no slash
  // is left, end becomes the name's length and the next start lies past it, which ends the loop.
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    if (name.substr(at, end - at) == "..") return false;
    at = end + 1;
  }
  return true;
}

// A removal names something within the folder, never the folder itself.
bool names_point(std::string_view name) {
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    // Empty parts and "." lead nowhere, so "", "." and "./" all name the folder itself, while
    // "./a" does not.
    if (!part.empty() && part != ".") return false;
    at = end + 1;
  }
  return true;
}

// An item of the point: within its folder, and no removal of the folder.
bool point_item(const rsync::ItemLine& item) {
  return within_point(item.name) &&
         (item.kind != rsync::ItemLine::Kind::Deleting || !names_point(item.name));
}

}  // namespace

void run_lines(const PointPlan& plan, SyncTally& tally, RunRecords& records, BytesView line) {
  if (auto progress = rsync::parse_progress(line)) {
    // Only the difference from the last figure goes to the counter: after 300, a line saying 500
    // adds 200. The cap keeps this run from adding more than its planned total.
    const std::uint64_t bytes = std::min(progress->bytes, records.total);
    // A decrease wraps the counter back.
    records.counter->add_progress(bytes - records.bytes);
    records.bytes = bytes;
    return;
  }
  if (line.empty()) return;
  auto item = rsync::parse_itemized(line);
  if (!item || !point_item(*item)) return;
  // The name is carried out of the locked block, so that the callback runs without the tally's
  // mutex held.
  std::optional<std::string> on_its_way;
  {
    std::lock_guard lock(tally.mutex);
    switch (item->kind) {
      case rsync::ItemLine::Kind::New:
        if (item->folder) break;
        ++tally.sent;
        on_its_way = item->name;
        break;
      case rsync::ItemLine::Kind::Changed:
        if (item->folder) break;
        ++tally.replaced;
        on_its_way = item->name;
        break;
      case rsync::ItemLine::Kind::Deleting:
        ++tally.deleted;
        // rsync gives names relative to the point; the tally keeps the server's full path.
        tally.removed.push_back({paths::join(plan.server, item->name), item->folder});
        break;
      case rsync::ItemLine::Kind::SkippedNonRegular:
        tally.links.push_back(item->name);
        break;
    }
  }
  if (on_its_way && records.current_file) records.current_file(std::move(*on_its_way));
}

asio::awaitable<Result<rsync::RunOutcome>> run_sync(const PointPlan& plan, SyncTally& tally,
                                                    RunRecords& records, signals::Node cancel,
                                                    rsync::RunTimings timings) {
  if (auto checked = check_local(plan); !checked) co_return fail(checked.error());
  const MirrorArgs args = options(plan, false);
  const rsync::RsyncJob job{args.options, std::nullopt, args.source, args.destination};
  // The reader holds references, so the plan, the tally and the records must live until this
  // coroutine ends.
  rsync::LineReader reader = [&plan, &tally, &records](BytesView line) {
    run_lines(plan, tally, records, line);
  };
  co_return co_await rsync::run(plan.programs, plan.listener, job, std::move(reader),
                                std::move(cancel), timings);
}

bool stopped_removing(const Problem& problem) {
  const auto* failed = problem.as<Problem::CommandFailed>();
  // A failure that was recognised as something else, such as a full disk, or one without an exit
  // code does not count as the limit.
  return failed && failed->code == DELETE_LIMIT_CODE;
}

void preview_lines(SyncPreview& preview, BytesView line) {
  if (line.empty() || rsync::parse_progress(line)) return;
  auto item = rsync::parse_itemized(line);
  if (!item) {
    // Lines that are no items may be rsync's closing statistics; the first number found under the
    // label is kept.
    if (!preview.files_listed) preview.files_listed = rsync::stats_number(line, FILES_LABEL);
    return;
  }
  if (!point_item(*item)) return;
  SyncItem entry{item->name, item->size, item->folder};
  switch (item->kind) {
    // Unlike in a real run's tally, folders are listed here too: rsync's file count includes them,
    // and measure subtracts this list from that count.
    case rsync::ItemLine::Kind::New:
      preview.bytes += entry.size;
      preview.to_send.push_back(std::move(entry));
      break;
    case rsync::ItemLine::Kind::Changed:
      preview.bytes += entry.size;
      preview.to_replace.push_back(std::move(entry));
      break;
    case rsync::ItemLine::Kind::Deleting:
      preview.to_delete.push_back(std::move(entry));
      break;
    case rsync::ItemLine::Kind::SkippedNonRegular:
      preview.links_left.push_back(std::move(entry.path));
      break;
  }
}

std::vector<SyncDeletion> group_deletions(const std::vector<SyncItem>& to_delete) {
  const auto lies_in = [](std::string_view path, std::string_view folder) {
    // The slash test keeps "img2/a" from counting as part of "img", and the size test keeps a
    // folder from lying in itself.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
  };
  std::vector<const SyncItem*> tops;
  for (const SyncItem& item : to_delete) {
    if (!item.folder) continue;
    // Only the outermost deleted folders get a line of their own; with "old" and "old/sub" both
    // listed, "old/sub" is covered by "old".
    const bool inner = std::any_of(to_delete.begin(), to_delete.end(), [&](const SyncItem& other) {
      return other.folder && lies_in(item.path, other.path);
    });
    if (!inner) tops.push_back(&item);
  }
  std::vector<SyncDeletion> lines;
  for (const SyncItem* top : tops) {
    // The folder counts as well: "old" with "old/a" and "old/b" makes one line of 3.
    std::uint64_t count = 0;
    for (const SyncItem& item : to_delete)
      if (item.path == top->path || lies_in(item.path, top->path)) ++count;
    lines.push_back({top->path, true, count});
  }
  std::map<std::string, std::vector<const SyncItem*>> groups;
  for (const SyncItem& item : to_delete) {
    const bool covered = std::any_of(tops.begin(), tops.end(), [&](const SyncItem* top) {
      return item.path == top->path || lies_in(item.path, top->path);
    });
    // Each deleted folder is a top or lies in one, so what goes on from here is single files whose
    // parent folder stays.
    if (covered) continue;
    const std::size_t slash = item.path.rfind('/');
    groups[slash == std::string::npos ? std::string() : item.path.substr(0, slash)].push_back(
        &item);
  }
  for (const auto& [parent, items] : groups) {
    // Files at the point's root are listed one by one however many they are, as they have no
    // folder name to stand for them.
    if (parent.empty() || items.size() <= GROUPED_AFTER) {
      for (const SyncItem* item : items) lines.push_back({item->path, item->folder, 1});
    } else {
      lines.push_back({parent, true, items.size()});
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const SyncDeletion& a, const SyncDeletion& b) { return a.path < b.path; });
  return lines;
}

void measure(SyncPreview& preview) {
  const std::uint64_t d = preview.to_delete.size();
  if (preview.files_listed) {
    const bool root_new = std::any_of(preview.to_send.begin(), preview.to_send.end(),
                                      [](const SyncItem& item) { return item.path == "."; });
    // What is new or a skipped link is not taken to be on the server, nor is the point's own
    // folder counted; if that folder is new, its "." is already among the items to send. With 120
    // listed, 20 to send, 3 links and 10 to delete, 130 - 24 leaves 106.
    const std::uint64_t minus =
        preview.to_send.size() + preview.links_left.size() + (root_new ? 0 : 1);
    const std::uint64_t plus = *preview.files_listed + d;
    // The test before subtracting avoids unsigned wrap-around, and the server holds at least what
    // would be deleted from it.
    preview.server_items = std::max(plus > minus ? plus - minus : 0, d);
  } else {
    preview.server_items = d;
  }
  // Multiplying instead of dividing avoids rounding and a division by zero. With nothing to delete
  // neither test holds.
  preview.asks_deletions =
      d > DELETIONS_ASKED || d * 100 > preview.server_items * DELETIONS_ASKED_PERCENT;
  // Without rsync's count the server's size was set to the number of deletions, which would look
  // like losing everything; so the count is required here.
  preview.unlike = preview.files_listed && d > 0 &&
                   (preview.server_items == d || d * 100 > preview.server_items * UNLIKE_PERCENT);
}

asio::awaitable<Result<SyncPreview>> preview_sync(const PointPlan& plan, signals::Node cancel) {
  if (auto checked = check_local(plan); !checked) co_return fail(checked.error());
  const MirrorArgs args = options(plan, true);
  const rsync::RsyncJob job{args.options, std::nullopt, args.source, args.destination};
  SyncPreview preview;
  // The preview lives in this coroutine's frame, so the reference stays valid while the run is
  // awaited.
  rsync::LineReader reader = [&preview](BytesView line) { preview_lines(preview, line); };
  auto ran = co_await rsync::run(plan.programs, plan.listener, job, std::move(reader),
                                 std::move(cancel));
  if (!ran) co_return fail(ran.error());
  preview.deletions = group_deletions(preview.to_delete);
  // Fetching deletes nothing, so there the server's size and the two flags keep their initial
  // values.
  if (sending(plan)) measure(preview);
  co_return preview;
}

}  // namespace tessaly::mirror
