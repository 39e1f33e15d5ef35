#include "session/domains.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "runtime/runtime.h"
#include "browse/folder_key.h"
#include "domains/site_checks.h"
#include "names/names.h"
#include "paths/paths.h"
#include "session/observers.h"
#include "session/sftp_files.h"
#include "session/shared.h"

namespace tessaly::domains {

// --- SessionDomains ----------------------------------------------------------

void SessionDomains::set_runtime(api::Runtime* runtime) {
  std::lock_guard lock(runtime_mutex_);
  runtime_ = runtime;
}

api::Runtime* SessionDomains::runtime() const {
  std::lock_guard lock(runtime_mutex_);
  return runtime_;
}

void SessionDomains::set_hook(DomainsHook hook) {
  std::lock_guard lock(hook_mutex_);
  if (!hook_) hook_ = std::move(hook);
}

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

std::map<Bytes, Bytes> SessionDomains::real_paths() const {
  std::lock_guard lock(real_mutex_);
  return real_paths_;
}

void SessionDomains::note_real_path(BytesView key, Bytes real) {
  std::lock_guard lock(real_mutex_);
  real_paths_.try_emplace(browse::folder_key(key), std::move(real));
}

// --- Keeping and forgetting ----------------------------------------------------

namespace {

void mark_row(const browse::CacheRef& cache, BytesView folder, bool domain) {
  if (!cache) return;
  auto parent = paths::parent_folder(folder);
  if (!parent) return;
  browse::set_row_domain(cache, *parent, paths::last_name(folder), domain);
}

}  // namespace

bool keep_domain(SessionDomains& domains, const Domain& domain, const browse::CacheRef& cache) {
  mark_row(cache, domain.folder, true);
  Bytes key = browse::folder_key(domain.folder);
  {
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

bool forget_domain(SessionDomains& domains, BytesView folder, const browse::CacheRef& cache) {
  Bytes key = browse::folder_key(folder);
  {
    std::lock_guard lock(domains.real_mutex_);
    domains.real_paths_.erase(key);
  }
  {
    std::lock_guard lock(domains.kept_mutex_);
    if (domains.kept_.erase(key) == 0) return false;
  }
  mark_row(cache, folder, false);
  notify_hook(domains, {}, {std::move(key)});
  return true;
}

void notify_hook(SessionDomains& domains, std::vector<Bytes> added, std::vector<Bytes> removed) {
  if (added.empty() && removed.empty()) return;
  std::lock_guard lock(domains.hook_mutex_);
  if (domains.hook_) (*domains.hook_)(added, removed);
}

std::optional<Domain> domain_of_path(const SessionDomains& domains, BytesView path) {
  std::lock_guard lock(domains.kept_mutex_);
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

std::vector<Domain> session_domains(const SessionDomains& domains) {
  std::vector<Domain> sorted = sorted_domains(domains);
  const std::map<Bytes, Bytes> real = domains.real_paths();
  auto identity_of = [&](const Domain& d) {
    Bytes key = browse::folder_key(d.folder);
    auto found = real.find(key);
    return found == real.end() ? key : found->second;
  };
  std::vector<Bytes> identities;
  identities.reserve(sorted.size());
  for (const Domain& d : sorted) identities.push_back(identity_of(d));

  // Of the domains reached through several paths, the one at the real path,
  // else the first in order.
  std::map<Bytes, std::size_t> chosen;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    auto [at, fresh] = chosen.try_emplace(identities[i], i);
    if (!fresh && sorted[at->second].folder != identities[i] && sorted[i].folder == identities[i])
      at->second = i;
  }
  std::vector<Domain> listed;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (chosen[identities[i]] == i) listed.push_back(std::move(sorted[i]));
  }
  return listed;
}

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

HomeForms pwd_form_copy(const session::LiveConnection& live) { return live.home_pair; }

// --- Discovery -----------------------------------------------------------------

asio::awaitable<void> discover(browse::ListingRecord record, std::weak_ptr<session::Shared> weak,
                               std::weak_ptr<SessionDomains> weak_domains) {
  auto shared = weak.lock();
  auto domains = weak_domains.lock();
  if (!shared || !domains) co_return;
  auto live = shared->connection();
  if (!live) co_return;
  session::SftpFiles files((*live)->work);

  std::vector<Bytes> children;
  children.reserve(record.subfolders.size());
  for (const Bytes& name : record.subfolders) children.push_back(paths::join(record.folder, name));
  std::vector<Bytes> marked_folders;
  std::vector<Bytes> unmarked;
  if (!children.empty()) {
    std::vector<Bytes> asked = children;
    auto found = co_await marked(files, std::move(asked));
    if (!found || found->size() != children.size()) co_return;
    for (std::size_t i = 0; i < children.size(); ++i)
      ((*found)[i] ? marked_folders : unmarked).push_back(std::move(children[i]));
  }
  // A folder's own listing never forgets its domain: its parent's does.
  if (record.has_domain_marker) marked_folders.push_back(record.folder);

  bool changed = false;
  if (!marked_folders.empty()) {
    const HomeForms home = pwd_form_copy(**live);
    for (const Bytes& folder : marked_folders) {
      Bytes read_folder = folder;
      HomeForms read_home = home;
      auto domain = co_await read_config(files, std::move(read_folder), std::move(read_home));
      if (!domain) co_return;
      if (!domains->real_path(folder)) {
        Bytes asked = folder;
        auto real = co_await (*live)->work->realpath(std::move(asked));
        domains->note_real_path(folder, paths::trim(real ? *real : folder));
      }
      changed = keep_domain(*domains, *domain, shared->cache()) || changed;
    }
  }
  for (const Bytes& folder : unmarked)
    changed = forget_domain(*domains, folder, shared->cache()) || changed;
  if (changed) session::tell_domains_changed(*shared);
}

}  // namespace tessaly::domains

namespace tessaly::session {
namespace {

using domains::HomeForms;
using domains::SessionDomains;

// The store's domain folders are updated in the order the hook heard of
// them, one update at a time: a domain found and dissociated at once must
// not be stored as found.
class StoreUpdates : public std::enable_shared_from_this<StoreUpdates> {
 public:
  StoreUpdates(std::shared_ptr<Store> store, std::string id, api::Runtime* runtime)
      : store_(std::move(store)), id_(std::move(id)), runtime_(runtime) {}

  void push(std::vector<Bytes> added, std::vector<Bytes> removed) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back({std::move(added), std::move(removed)});
      if (running_) return;
      running_ = true;
    }
    auto self = shared_from_this();
    auto drain = [self]() -> asio::awaitable<void> { co_await self->drain(); };
    if (!runtime_ || !runtime_->spawn(std::move(drain), [](std::exception_ptr) {})) {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
  }

 private:
  struct Update {
    std::vector<Bytes> added, removed;
  };

  asio::awaitable<void> drain() {
    for (;;) {
      Update next;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          co_return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      std::string id = id_;
      co_await store_->note_domains(std::move(id), std::move(next.added), std::move(next.removed));
    }
  }

  const std::shared_ptr<Store> store_;
  const std::string id_;
  api::Runtime* const runtime_;
  std::mutex mutex_;
  std::deque<Update> waiting_;
  bool running_ = false;
};

api::Runtime* runtime_of(const Shared& shared) { return shared.domains()->runtime(); }

// Spawns the first check of each folder's site that is due: the setting
// on, no answer recorded, the site confirmed and public.
void spawn_baselines(const Shared& shared, const std::shared_ptr<site::SiteChecks>& checks,
                     std::span<const Bytes> folders) {
  api::Runtime* runtime = runtime_of(shared);
  if (!checks || !runtime) return;
  const bool check_site = shared.store()->settings().check_site;
  for (Bytes& folder : checks->baselines_due(folders, check_site)) {
    auto task = [checks, folder = std::move(folder)]() -> asio::awaitable<void> {
      co_await site::check(checks, folder, std::nullopt);
    };
    runtime->spawn(std::move(task), [](std::exception_ptr) {});
  }
}

// The common handling of a gesture's failure: a dead connection is reported
// (with the generation the body used), and the failure is journaled.
template <class T>
Result<T> settled(Shared& shared, const std::shared_ptr<LiveConnection>& live, Result<T> result) {
  if (result) return result;
  const Problem& problem = result.error();
  if (problem.connection_gone())
    shared.connection_lost(live->generation, problem);
  shared.journal()->note_problem(problem, BytesView(live->home));
  return result;
}

// Without a live connection the gesture fails at once; noted with no home.
Result<std::shared_ptr<LiveConnection>> live_connection(Shared& shared) {
  auto live = shared.connection();
  if (!live) shared.journal()->note_problem(live.error());
  return live;
}

// Marks the folder for the address and keeps the domain it gives: the
// end of associating and of repairing.
asio::awaitable<Result<Domain>> mark_and_keep(std::shared_ptr<Shared> shared,
                                              std::shared_ptr<LiveConnection> live, Bytes folder,
                                              std::string url) {
  SftpFiles files(live->work);
  HomeForms home = domains::pwd_form_copy(*live);
  auto marked =
      co_await domains::mark_folder(files, std::move(folder), std::move(url), std::move(home));
  if (!marked) co_return settled(*shared, live, std::move(marked));
  const Bytes key = browse::folder_key(marked->folder);
  auto checks = shared->site_checks();
  // The user tied this folder to this address: its site may be checked.
  if (checks) checks->confirm(site::ConfirmedSite{key, marked->url});
  const bool changed = domains::keep_domain(*shared->domains(), *marked, shared->cache());
  // Unchanged, the hook was not told: the first check is started here.
  if (!changed) spawn_baselines(*shared, checks, std::span<const Bytes>(&key, 1));
  tell_domains_changed(*shared);
  co_return marked;
}

}  // namespace

void tell_domains_changed(const Shared& shared) {
  shared.observers().send({ObserverMessage::Call{observer_call::domains_changed()}});
}

bool stored_read_only(const Shared& shared) {
  auto stored = shared.store()->connection(shared.id());
  return stored && stored->read_only;
}

void install_domains(const std::shared_ptr<Shared>& shared, api::Runtime& runtime) {
  const std::shared_ptr<SessionDomains>& domains = shared->domains();
  domains->set_runtime(&runtime);
  std::weak_ptr<Shared> weak = shared;
  std::weak_ptr<SessionDomains> weak_domains = domains;

  site::Hooks hooks;
  hooks.domain_of = [domains](BytesView path) { return domains::domain_of_path(*domains, path); };
  hooks.failed = [weak](SiteFailure failure) {
    if (auto s = weak.lock())
      s->observers().send({ObserverMessage::Call{observer_call::site_failed(std::move(failure))}});
  };
  hooks.recovered = [weak](Bytes folder) {
    if (auto s = weak.lock())
      s->observers().send(
          {ObserverMessage::Call{observer_call::site_recovered(std::move(folder))}});
  };
  auto checks = site::SiteChecks::make(shared->store()->platform(), std::move(hooks));
  shared->set_site_checks(checks);
  std::weak_ptr<site::SiteChecks> weak_checks = checks;

  auto updates = std::make_shared<StoreUpdates>(shared->store(), shared->id(), &runtime);
  domains->set_hook([weak, weak_checks, updates](const std::vector<Bytes>& added,
                                                 const std::vector<Bytes>& removed) {
    if (auto s = weak.lock(); s && !added.empty()) spawn_baselines(*s, weak_checks.lock(), added);
    updates->push(added, removed);
  });

  browse::set_listing_hook(
      shared->cache(), [weak, weak_domains, rt = &runtime](const browse::ListingRecord& record) {
        auto task = [record, weak, weak_domains]() -> asio::awaitable<void> {
          co_await domains::discover(record, weak, weak_domains);
        };
        rt->spawn(std::move(task), [](std::exception_ptr) {});
      });
}

void note_site_changes(const std::shared_ptr<Shared>& shared, const std::vector<Bytes>& paths) {
  auto checks = shared->site_checks();
  api::Runtime* runtime = runtime_of(*shared);
  if (!checks || !runtime) return;
  const bool check_site = shared->store()->settings().check_site;
  for (auto& scheduled : checks->note_changes(paths, check_site)) {
    auto task = [checks, scheduled = std::move(scheduled)]() -> asio::awaitable<void> {
      co_await site::check_later(checks, scheduled.folder, scheduled.due);
    };
    runtime->spawn(std::move(task), [](std::exception_ptr) {});
  }
}

asio::awaitable<Result<Domain>> associate_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                 std::string url) {
  auto live = live_connection(*shared);
  if (!live) co_return fail(live.error());
  co_return co_await mark_and_keep(shared, *live, std::move(folder), std::move(url));
}

asio::awaitable<Result<void>> dissociate_domain(std::shared_ptr<Shared> shared, Bytes folder) {
  auto live = live_connection(*shared);
  if (!live) co_return fail(live.error());
  // Nobody cancels it: a marker half removed would tie the folder to nothing.
  signals::Node never = signals::CancelNode::make();
  Bytes marker = domains::marker_path(folder);
  auto removed = co_await (*live)->work->remove_file(std::move(marker), std::move(never));
  if (!removed && !removed.error().is<Problem::Missing>()) {
    Result<void> failed = fail(removed.error());
    co_return settled(*shared, *live, std::move(failed));
  }
  domains::forget_domain(*shared->domains(), folder, shared->cache());
  if (auto checks = shared->site_checks()) checks->unconfirm(folder);
  tell_domains_changed(*shared);
  co_return Result<void>{};
}

asio::awaitable<Result<Domain>> repair_domain(std::shared_ptr<Shared> shared, Bytes folder) {
  auto live = live_connection(*shared);
  if (!live) co_return fail(live.error());
  SftpFiles files((*live)->work);
  HomeForms home = domains::pwd_form_copy(**live);
  Bytes read_folder = folder;
  auto read = co_await domains::read_config(files, std::move(read_folder), std::move(home));
  if (!read) co_return settled(*shared, *live, std::move(read));
  if (read->state == DomainState::Damaged) {
    Result<Domain> damaged = fail(Problem::DomainDamaged{folder});
    co_return settled(*shared, *live, std::move(damaged));
  }
  co_return co_await mark_and_keep(shared, *live, std::move(folder), std::move(read->url));
}

asio::awaitable<Result<WitnessReport>> test_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                   std::string url, signals::Node cancel) {
  auto live = live_connection(*shared);
  if (!live) co_return fail(live.error());
  std::shared_ptr<journal::Journal> journal = shared->journal();
  const Bytes home = (*live)->home;
  domains::witness::TestServices services;
  services.files = std::make_shared<SftpFiles>((*live)->work);
  services.platform = shared->store()->platform();
  services.read_only = stored_read_only(*shared);
  services.note_problem = [journal, home](const Problem& problem) {
    journal->note_problem(problem, BytesView(home));
  };
  const Bytes key = browse::folder_key(folder);
  std::string typed = url;
  auto report = co_await domains::witness::test(std::move(services), std::move(folder),
                                                std::move(typed), std::move(cancel));
  if (!report) co_return settled(*shared, *live, std::move(report));

  // The token came back from the address the folder is tied to: the user
  // has shown that site to be this folder's, so it may be checked.
  if (std::holds_alternative<WitnessReport::Confirmed>(report->value)) {
    auto normalised = domains::parse_web_address(url);
    auto kept = shared->domains()->kept(key);
    auto checks = shared->site_checks();
    if (checks && normalised && kept && kept->url == *normalised) {
      checks->confirm(site::ConfirmedSite{key, *normalised});
      spawn_baselines(*shared, checks, std::span<const Bytes>(&key, 1));
    }
  }
  co_return report;
}

}  // namespace tessaly::session
