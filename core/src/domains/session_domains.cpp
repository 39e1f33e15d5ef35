/*
 * Keeps what a session knows of its domains in two tables, the domains and the real paths of their
 * folders, both keyed by browse::folder_key and each behind its own mutex. Listings, renames and
 * the user's gestures read or write markers on the server first, then end in keep_domain or
 * forget_domain, which update the table, the cached row and the hook together. A rename differs in
 * that forget_within drops the old paths before the server is searched. The windows read sorted
 * copies, so no lock is held while they use them.
 */
#include "domains/session_domains.h"

#include <algorithm>
#include <utility>

#include "browse/folder_key.h"
#include "domains/sftp_files.h"
#include "domains/site_checks.h"
#include "names/names.h"
#include "paths/paths.h"
#include "sftp/client.h"
#include "ssh/connection.h"

namespace tessaly::domains {

// --- SessionDomains ----------------------------------------------------------

void SessionDomains::set_hook(DomainsHook hook) {
  std::lock_guard lock(hook_mutex_);
  // The first hook given stays; a later one is dropped.
  if (!hook_) hook_ = std::move(hook);
}

// Gives a copy made under the lock, so the caller holds nothing that a later change to the table
// could invalidate.
std::optional<Domain> SessionDomains::kept(BytesView key) const {
  std::lock_guard lock(kept_mutex_);
  auto found = kept_.find(browse::folder_key(key));
  if (found == kept_.end()) return std::nullopt;
  return found->second;
}

std::vector<Domain> SessionDomains::kept_all() const {
  std::lock_guard lock(kept_mutex_);
  std::vector<Domain> all;
  all.reserve(kept_.size());
  for (const auto& [key, domain] : kept_) all.push_back(domain);
  return all;
}

std::optional<Bytes> SessionDomains::real_path(BytesView key) const {
  std::lock_guard lock(real_mutex_);
  auto found = real_paths_.find(browse::folder_key(key));
  if (found == real_paths_.end()) return std::nullopt;
  return found->second;
}

// A snapshot: session_domains looks up many folders in it without taking the lock for each.
std::map<Bytes, Bytes> SessionDomains::real_paths() const {
  std::lock_guard lock(real_mutex_);
  return real_paths_;
}

// The first path noted for a folder stays. Forgetting the folder removes it, after which discover
// asks the server again.
void SessionDomains::note_real_path(BytesView key, Bytes real) {
  std::lock_guard lock(real_mutex_);
  real_paths_.try_emplace(browse::folder_key(key), std::move(real));
}

// --- Keeping and forgetting ----------------------------------------------------

namespace {

// The flag sits on the folder's row in its parent's listing, so the root, which has no parent, has
// no row to mark.
void mark_row(const browse::CacheRef& cache, BytesView folder, bool domain) {
  if (!cache) return;
  auto parent = paths::parent_folder(folder);
  if (!parent) return;
  browse::set_row_domain(cache, *parent, paths::last_name(folder), domain);
}

}  // namespace

// Returns whether the table changed. A new domain and one whose address, recorded path or state
// differs are both reported to the hook as added; an identical one is not reported.
bool keep_domain(SessionDomains& domains, const Domain& domain, const browse::CacheRef& cache) {
  // Done even when the domain turns out to be unchanged: the parent's listing may have been cached
  // anew since, without the flag.
  mark_row(cache, domain.folder, true);
  Bytes key = browse::folder_key(domain.folder);
  {
    // The lock ends with this block, before the hook is called, so that the hook can read the kept
    // domains.
    std::lock_guard lock(domains.kept_mutex_);
    auto [at, fresh] = domains.kept_.try_emplace(key, domain);
    if (!fresh) {
      if (at->second == domain) return false;
      at->second = domain;
    }
  }
  notify_hook(domains, {std::move(key)}, {});
  return true;
}

// Returns whether a domain was kept. The real path goes in either case, so a folder marked again
// later is resolved afresh.
bool forget_domain(SessionDomains& domains, BytesView folder, const browse::CacheRef& cache) {
  Bytes key = browse::folder_key(folder);
  {
    std::lock_guard lock(domains.real_mutex_);
    domains.real_paths_.erase(key);
  }
  {
    std::lock_guard lock(domains.kept_mutex_);
    // The usual end when discover passes an ordinary sub-folder: no row is touched and the hook is
    // not called.
    if (domains.kept_.erase(key) == 0) return false;
  }
  mark_row(cache, folder, false);
  notify_hook(domains, {}, {std::move(key)});
  return true;
}

// Takes the path itself and what lies inside it out of both tables, and gives back the domains
// removed.
std::vector<Domain> forget_within(SessionDomains& domains, BytesView path,
                                  const browse::CacheRef& cache) {
  {
    std::lock_guard lock(domains.real_mutex_);
    std::erase_if(domains.real_paths_,
                  [&](const auto& entry) { return paths::is_within(entry.first, path); });
  }
  std::vector<Domain> taken;
  {
    std::lock_guard lock(domains.kept_mutex_);
    for (auto it = domains.kept_.begin(); it != domains.kept_.end();) {
      if (paths::is_within(it->first, path)) {
        // Moved out before the entry is erased; erase then gives the iterator to go on with.
        taken.push_back(std::move(it->second));
        it = domains.kept_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Rows and hook are served after both locks are released. With nothing taken, the list stays
  // empty and notify_hook returns at once.
  std::vector<Bytes> removed;
  for (const Domain& domain : taken) {
    mark_row(cache, domain.folder, false);
    removed.push_back(browse::folder_key(domain.folder));
  }
  notify_hook(domains, {}, std::move(removed));
  return taken;
}

void notify_hook(SessionDomains& domains, std::vector<Bytes> added, std::vector<Bytes> removed) {
  if (added.empty() && removed.empty()) return;
  // The hook runs with this lock held, so its calls come one at a time. It must not keep or forget
  // a domain itself, as that would come back to this lock.
  std::lock_guard lock(domains.hook_mutex_);
  if (domains.hook_) (*domains.hook_)(added, removed);
}

// The innermost domain wins, found by the longest key: for /srv/shop/img, /srv/shop (9 bytes)
// beats /srv (4 bytes).
std::optional<Domain> domain_of_path(const SessionDomains& domains, BytesView path) {
  std::lock_guard lock(domains.kept_mutex_);
  // Points into the table, which is valid because the lock is held until the copy is returned.
  const Domain* closest = nullptr;
  std::size_t closest_length = 0;
  for (const auto& [key, domain] : domains.kept_) {
    if (!paths::is_within(path, key)) continue;
    if (!closest || key.size() > closest_length) {
      closest = &domain;
      closest_length = key.size();
    }
  }
  if (!closest) return std::nullopt;
  return *closest;
}

// --- What the windows read -----------------------------------------------------

namespace {

// By folder bytes, a prefix before the longer path.
std::vector<Domain> sorted_domains(const SessionDomains& domains) {
  std::vector<Domain> all = domains.kept_all();
  std::stable_sort(all.begin(), all.end(),
                   [](const Domain& a, const Domain& b) { return a.folder < b.folder; });
  return all;
}

}  // namespace

// Lists a folder reached through several paths once. If /home/bob/site and /srv/site both resolve
// to /srv/site, /srv/site is listed; if two links lead there and the real path is not among the
// domains, the first link in order is.
std::vector<Domain> session_domains(const SessionDomains& domains) {
  std::vector<Domain> sorted = sorted_domains(domains);
  // Taken after the domains and under another lock, so a domain may have no real path here; its
  // own key then stands for it.
  const std::map<Bytes, Bytes> real = domains.real_paths();
  auto identity_of = [&](const Domain& d) {
    Bytes key = browse::folder_key(d.folder);
    auto found = real.find(key);
    return found == real.end() ? key : found->second;
  };
  // Worked out before the loops, since the last one moves the domains out of the sorted list.
  std::vector<Bytes> identities;
  identities.reserve(sorted.size());
  for (const Domain& d : sorted) identities.push_back(identity_of(d));

  // Of the domains reached through several paths, the one at the real path,
  // else the first in order.
  std::map<Bytes, std::size_t> chosen;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    auto [at, fresh] = chosen.try_emplace(identities[i], i);
    // A later domain replaces the chosen one just when it sits at the real path and the chosen one
    // does not.
    if (!fresh && sorted[at->second].folder != identities[i] && sorted[i].folder == identities[i])
      at->second = i;
  }
  std::vector<Domain> listed;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (chosen[identities[i]] == i) listed.push_back(std::move(sorted[i]));
  }
  return listed;
}

// Whether the path is a folder is taken from the cached listing of its parent, without asking the
// server. With no cache, no such row, or the root, it counts as not being a folder.
std::optional<WebAddress> web_address(const SessionDomains& domains, const browse::CacheRef& cache,
                                      BytesView path) {
  const Bytes item = paths::trim(path);
  bool folder_like = false;
  if (auto parent = paths::parent_folder(item); parent && cache) {
    if (auto entry = browse::cached_entry(cache, *parent, paths::last_name(item))) {
      folder_like =
          entry->type == sftp::ItemType::Folder ||
          (entry->type == sftp::ItemType::Link && entry->target_type == sftp::ItemType::Folder);
    }
  }
  const std::vector<Domain> kept = sorted_domains(domains);
  return web_address_of(item, folder_like, kept);
}

// By value, so that a coroutine keeps the same pair across its suspensions.
HomeForms pwd_form_copy(const work::LiveConnection& live) { return live.home_pair; }

// --- Discovery -----------------------------------------------------------------

asio::awaitable<bool> discover(browse::ListingRecord record,
                               std::shared_ptr<work::LiveConnection> live,
                               std::shared_ptr<SessionDomains> domains, browse::CacheRef cache) {
  // Sorts the sub-folders of a listing into marked and unmarked, reads the configuration of the
  // marked ones and forgets the others. The result tells whether the kept domains changed.
  SftpFiles files(live->work);
  std::vector<Bytes> children;
  children.reserve(record.subfolders.size());
  for (const Bytes& name : record.subfolders) children.push_back(paths::join(record.folder, name));
  std::vector<Bytes> marked_folders;
  std::vector<Bytes> unmarked;
  if (!children.empty()) {
    // A copy goes into the call, because the answers are matched to the children by position
    // afterwards.
    std::vector<Bytes> asked = children;
    auto found = co_await marked(files, std::move(asked));
    // A failed round says nothing about the markers: going on would forget domains that are still
    // there.
    if (!found || found->size() != children.size()) co_return false;
    for (std::size_t i = 0; i < children.size(); ++i)
      ((*found)[i] ? marked_folders : unmarked).push_back(std::move(children[i]));
  }
  // A folder's own listing never forgets its domain: its parent's does.
  if (record.has_domain_marker) marked_folders.push_back(record.folder);

  bool changed = false;
  if (!marked_folders.empty()) {
    const HomeForms home = pwd_form_copy(*live);
    for (const Bytes& folder : marked_folders) {
      Bytes read_folder = folder;
      HomeForms read_home = home;
      auto domain = co_await read_config(files, std::move(read_folder), std::move(read_home));
      // Stops at the first failure with the changes made so far; the unmarked folders are then
      // left for another listing.
      if (!domain) co_return changed;
      // Asked once per folder, until it is forgotten. The path is noted before keep_domain calls
      // the hook, so a hook that lists the domains already finds it.
      if (!domains->real_path(folder)) {
        Bytes asked = folder;
        auto real = co_await live->work->realpath(std::move(asked));
        // When the server gives no real path, the folder stands as its own.
        domains->note_real_path(folder, paths::trim(real ? *real : folder));
      }
      // The call stands left of the || on purpose: the other way round, keep_domain would be
      // skipped after the first change. The loop over the unmarked folders keeps the same order.
      changed = keep_domain(*domains, *domain, cache) || changed;
    }
  }
  for (const Bytes& folder : unmarked) changed = forget_domain(*domains, folder, cache) || changed;
  co_return changed;
}

// --- Domains of a moved folder -------------------------------------------------

Bytes moved_domains_command(BytesView folder) {
  // The text after the folder starts without a blank, so command_arg has to end its argument with
  // one. The -print0 separates the results with NUL, which a path cannot contain, whereas it may
  // contain a line feed.
  Bytes command("LC_ALL=C find ");
  paths::command_arg(command, folder);
  command.append("-maxdepth ").append(std::to_string(MOVED_DOMAINS_DEPTH));
  command.append(" -type d -name ").append(MARKER).append(" -print0");
  return command;
}

// Turns the output of find into the folders that hold the markers: /srv/shop/.vellonDomain becomes
// /srv/shop.
std::vector<Bytes> domain_folders_of(BytesView output) {
  // The slash belongs to the ending, so a folder called x.vellonDomain does not pass for a marker.
  Bytes ending("/");
  ending.append(MARKER);
  std::vector<Bytes> folders;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    // A last piece without its NUL is read like the others.
    if (end == BytesView::npos) end = output.size();
    const BytesView piece = output.substr(start, end - start);
    start = end + 1;
    // Cutting the ending off here would leave an empty path instead of the root.
    if (piece == ending) folders.emplace_back("/");
    else if (piece.ends_with(ending))
      folders.emplace_back(piece.substr(0, piece.size() - ending.size()));
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

namespace {

// The same search level by level over SFTP: each level's marked folders
// kept, its sub-folders (never a marker) the next level.
asio::awaitable<Result<std::vector<Bytes>>> walk_for_domains(
    std::shared_ptr<work::LiveConnection> live, Bytes folder, signals::Node cancel) {
  SftpFiles files(live->work);
  std::vector<Bytes> found;
  std::vector<Bytes> level{std::move(folder)};
  // Asks for markers at the depths find would reach: the first round looks directly inside the
  // folder, which is depth 1 for find, and the last at MOVED_DOMAINS_DEPTH.
  for (int depth = 0; depth < MOVED_DOMAINS_DEPTH && !level.empty(); ++depth) {
    // Looked at once per level, so the requests of a level already begun are finished first.
    if (cancel->is_cancelled()) co_return fail(Problem::Cancelled{});
    std::vector<Bytes> asked = level;
    auto marks = co_await marked(files, std::move(asked));
    if (!marks) co_return fail(marks.error());
    for (std::size_t i = 0; i < level.size() && i < marks->size(); ++i)
      if ((*marks)[i]) found.push_back(level[i]);
    // Sub-folders of this level could only hold markers beyond the limit, so they are not listed.
    if (depth + 1 == MOVED_DOMAINS_DEPTH) break;
    std::vector<Bytes> next;
    for (const Bytes& parent : level) {
      Bytes listed_folder = parent;
      auto listed = co_await live->work->list_folder(std::move(listed_folder));
      if (!listed) {
        // A folder that vanished or may not be read is passed over with what it holds; another
        // failure ends the search, since its result would be incomplete.
        if (listed.error().is<Problem::Missing>() || listed.error().is<Problem::Denied>()) continue;
        co_return fail(listed.error());
      }
      // Links are not followed, which keeps the walk inside the folder and free of loops.
      for (const sftp::Entry& entry : *listed)
        if (entry.type == sftp::ItemType::Folder && entry.name != MARKER)
          next.push_back(paths::join(parent, entry.name));
    }
    level = std::move(next);
  }
  std::sort(found.begin(), found.end());
  co_return found;
}

}  // namespace

// One find on the server where commands can be run, else the walk over SFTP, which needs a listing
// per folder. A failure other than NoCommand is returned without trying the walk.
asio::awaitable<Result<std::vector<Bytes>>> find_moved_domains(
    std::shared_ptr<work::LiveConnection> live, Bytes folder, signals::Node cancel) {
  auto output = co_await live->ssh->run_shell(moved_domains_command(folder), cancel);
  if (output) co_return domain_folders_of(output->out);
  if (!output.error().is<Problem::NoCommand>()) co_return fail(output.error());
  co_return co_await walk_for_domains(std::move(live), std::move(folder), std::move(cancel));
}

asio::awaitable<MovedDomains> follow_moved_folder(std::shared_ptr<work::LiveConnection> live,
                                                  std::shared_ptr<SessionDomains> domains,
                                                  browse::CacheRef cache, Renaming renaming,
                                                  signals::Node cancel) {
  MovedDomains outcome;
  // The old paths are gone whatever the search below finds, so they are forgotten first, and the
  // outcome reports that change even if a later step fails.
  outcome.changed = !forget_within(*domains, renaming.from, cache).empty();
  const HomeForms home = pwd_form_copy(*live);
  auto folders = co_await find_moved_domains(live, renaming.to, cancel);
  if (!folders) {
    outcome.problem = folders.error();
    co_return outcome;
  }
  SftpFiles files(live->work);
  std::vector<Domain> found;
  for (const Bytes& folder : *folders) {
    Bytes read_folder = folder;
    HomeForms read_home = home;
    auto domain = co_await read_config(files, std::move(read_folder), std::move(read_home));
    // After renaming /srv/a to /srv/b the file still records /srv/a/, so the domain reads as Moved
    // and is written again with /srv/b/. A Damaged one has no usable address to write and is kept
    // as read.
    if (domain && domain->state == DomainState::Moved) {
      HomeForms write_home = home;
      domain = co_await write_config(files, folder, domain->url, std::move(write_home));
    }
    // Catches a failure of the read as well as of the rewrite, as both leave their result in
    // domain.
    if (!domain) {
      outcome.problem = domain.error();
      co_return outcome;
    }
    found.push_back(std::move(*domain));
  }
  // Reached once the folders have all been read and, where needed, rewritten; a failure above
  // returns before anything is kept.
  for (const Domain& domain : found) outcome.changed = keep_domain(*domains, domain, cache) || outcome.changed;
  outcome.changed = outcome.changed || !found.empty();
  co_return outcome;
}

// --- Gestures --------------------------------------------------------------------

namespace {

// Marks the folder for the address and keeps the domain it gives: the end of
// associating and of repairing.
asio::awaitable<Result<Domain>> mark_and_keep(const work::Context& context, DomainWork work,
                                              Bytes folder, std::string url) {
  // The context is held by reference and has to outlive the coroutine, here and in the gestures
  // below.
  SftpFiles files(context.live()->work);
  HomeForms home = pwd_form_copy(*context.live());
  auto marked = co_await mark_folder(files, std::move(folder), std::move(url), std::move(home));
  if (!marked) co_return marked;
  const Bytes key = browse::folder_key(marked->folder);
  // The user tied this folder to this address: its site may be checked.
  if (work.checks) work.checks->confirm(site::ConfirmedSite{key, marked->url});
  // Comes after the confirmation, so that a check started from the hook already finds the site
  // confirmed.
  const bool changed = keep_domain(*work.domains, *marked, context.cache());
  // Unchanged, the hook was not told: the first check is started here.
  if (!changed && work.start_checks) work.start_checks(std::span<const Bytes>(&key, 1));
  co_return marked;
}

}  // namespace

asio::awaitable<Result<Domain>> associate(const work::Context& context, DomainWork work,
                                          Bytes folder, std::string url) {
  co_return co_await mark_and_keep(context, std::move(work), std::move(folder), std::move(url));
}

asio::awaitable<Result<void>> dissociate(const work::Context& context, DomainWork work,
                                         Bytes folder) {
  signals::Node never = signals::CancelNode::make();
  Bytes marker = marker_path(folder);
  auto removed = co_await context.sftp().remove_file(std::move(marker), std::move(never));
  // A marker that is already missing is the state asked for, so the rest is still done.
  if (!removed && !removed.error().is<Problem::Missing>()) co_return fail(removed.error());
  // Forgotten after the server has removed the marker: on a failure above, the table still agrees
  // with the server.
  forget_domain(*work.domains, folder, context.cache());
  if (work.checks) work.checks->unconfirm(folder);
  co_return Result<void>{};
}

// Writes the marker again with the address it holds and the folder's present path, which turns a
// Moved domain into an Ok one.
asio::awaitable<Result<Domain>> repair(const work::Context& context, DomainWork work,
                                       Bytes folder) {
  SftpFiles files(context.live()->work);
  HomeForms home = pwd_form_copy(*context.live());
  Bytes read_folder = folder;
  auto read = co_await read_config(files, std::move(read_folder), std::move(home));
  if (!read) co_return read;
  // A damaged configuration gives no address to write back, so the user has to associate the
  // folder again.
  if (read->state == DomainState::Damaged) co_return fail(Problem::DomainDamaged{folder});
  co_return co_await mark_and_keep(context, std::move(work), std::move(folder),
                                   std::move(read->url));
}

asio::awaitable<Result<WitnessReport>> test(const work::Context& context, DomainWork work,
                                            Bytes folder, std::string url, signals::Node cancel) {
  witness::TestServices services;
  services.files = std::make_shared<SftpFiles>(context.live()->work);
  // Without a store the platform keeps its default.
  if (context.store()) services.platform = context.store()->platform();
  services.read_only = context.read_only();
  // What the test meets on the web is noted, never taken for a lost
  // connection.
  services.note_problem = [&context](const Problem& problem) { context.note(problem); };
  // Made now, because the folder is moved into the test; the address is copied for the same reason
  // and compared afterwards.
  const Bytes key = browse::folder_key(folder);
  std::string typed = url;
  auto report =
      co_await witness::test(std::move(services), std::move(folder), std::move(typed), std::move(cancel));
  if (!report) co_return report;

  // The token came back from the address the folder is tied to: the user
  // has shown that site to be this folder's, so it may be checked.
  if (std::holds_alternative<WitnessReport::Confirmed>(report->value)) {
    // Both addresses are compared in normalised form, so a different spelling of the same address
    // still counts. Testing an address the folder is not tied to confirms nothing.
    auto normalised = parse_web_address(url);
    // Looked up after the test, so a domain changed or forgotten while it ran is judged as it
    // stands now.
    auto kept = work.domains->kept(key);
    if (work.checks && normalised && kept && kept->url == *normalised) {
      work.checks->confirm(site::ConfirmedSite{key, *normalised});
      // The span covers a local key, so start_checks has to copy what it needs after it returns.
      if (work.start_checks) work.start_checks(std::span<const Bytes>(&key, 1));
    }
  }
  co_return report;
}

}  // namespace tessaly::domains
