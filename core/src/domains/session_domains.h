// The web domains of one server session: the domains met so far, found as
// folders are listed, kept and forgotten, and the bodies of the gestures that
// tie, untie, set right and test a folder's site. The session holds the store
// of domains (it survives reconnections) and tells the windows.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browse/cache.h"
#include "bytes/bytes.h"
#include "domains/domain.h"
#include "domains/marker.h"
#include "domains/web_address.h"
#include "domains/witness.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "signals/signals.h"
#include "work/work.h"

namespace tessaly::site {
class SiteChecks;
}

namespace tessaly::domains {

// Told of folder keys that became domains and of those that stopped being
// ones. Called with the hook's lock held: it must return at once.
using DomainsHook =
    std::function<void(const std::vector<Bytes>& added, const std::vector<Bytes>& removed)>;

// One session's domains. Each map has its own lock, held for one lookup,
// copy or update and never together with another.
class SessionDomains {
 public:
  // Set once by the session; a second setting is dropped.
  void set_hook(DomainsHook hook);

  // The kept domain of a folder key, and every kept domain in key order.
  std::optional<Domain> kept(BytesView key) const;
  std::vector<Domain> kept_all() const;

  // Where a domain folder really is.
  std::optional<Bytes> real_path(BytesView key) const;
  std::map<Bytes, Bytes> real_paths() const;
  // Records the folder's real path unless one is recorded already.
  void note_real_path(BytesView key, Bytes real);

 private:
  friend bool keep_domain(SessionDomains&, const Domain&, const browse::CacheRef&);
  friend bool forget_domain(SessionDomains&, BytesView, const browse::CacheRef&);
  friend void notify_hook(SessionDomains&, std::vector<Bytes>, std::vector<Bytes>);
  friend std::optional<Domain> domain_of_path(const SessionDomains&, BytesView);
  friend std::vector<Domain> forget_within(SessionDomains&, BytesView, const browse::CacheRef&);

  mutable std::mutex kept_mutex_;
  std::map<Bytes, Domain> kept_;
  mutable std::mutex real_mutex_;
  std::map<Bytes, Bytes> real_paths_;
  std::mutex hook_mutex_;
  std::optional<DomainsHook> hook_;
};

// Keeps the domain under its folder key and marks its row in the parent's
// listing (always, even when nothing else changes); whether the kept
// domains changed. A change is told to the hook.
bool keep_domain(SessionDomains& domains, const Domain& domain, const browse::CacheRef& cache);
// Drops the folder's domain and real path and clears its row's mark;
// whether a domain was dropped. A drop is told to the hook.
bool forget_domain(SessionDomains& domains, BytesView folder, const browse::CacheRef& cache);
// Forgets every domain at or under `path`, and every folder looked at for
// one there: what a removed or moved folder held. The domains forgotten, in
// key order.
std::vector<Domain> forget_within(SessionDomains& domains, BytesView path,
                                  const browse::CacheRef& cache);
// The closest kept domain at the path or above it.
std::optional<Domain> domain_of_path(const SessionDomains& domains, BytesView path);
// Calls the hook, when one is set and either list holds a key.
void notify_hook(SessionDomains& domains, std::vector<Bytes> added, std::vector<Bytes> removed);

// The domains as a window lists them: sorted by folder bytes, one per real
// folder (the one whose path is the real one, else the first in order).
std::vector<Domain> session_domains(const SessionDomains& domains);
// The web address of the item at `path`, folder-like when the cache lists
// it as a folder or a link to one.
std::optional<WebAddress> web_address(const SessionDomains& domains, const browse::CacheRef& cache,
                                      BytesView path);

// Copies of the live connection's home pair.
HomeForms pwd_form_copy(const work::LiveConnection& live);

// The discovery that follows one completed listing: the listed folder's
// marked sub-folders (and the folder itself when it holds a marker) are
// kept, its other sub-folders forgotten. Whether the kept domains changed.
// Never fails: a failure ends the run early.
asio::awaitable<bool> discover(browse::ListingRecord record,
                               std::shared_ptr<work::LiveConnection> live,
                               std::shared_ptr<SessionDomains> domains, browse::CacheRef cache);

// How deep under a moved folder its domains are looked for: the folder and
// two levels of folders under it.
inline constexpr int MOVED_DOMAINS_DEPTH = 3;

// The command that finds the domain folders under `folder`, printing the
// marker folders' paths, each followed by a NUL byte.
Bytes moved_domains_command(BytesView folder);
// The domain folders that command's output names, sorted by their bytes.
std::vector<Bytes> domain_folders_of(BytesView output);

// The domain folders at most two levels under `folder` (the folder itself
// included), sorted by their bytes: by one find on the server, or by a walk
// over SFTP where the account runs no commands. `cancel` is checked before
// each level of the walk.
asio::awaitable<Result<std::vector<Bytes>>> find_moved_domains(
    std::shared_ptr<work::LiveConnection> live, Bytes folder, signals::Node cancel);

// The domains of a folder the app moved to `to`: those under its old path
// forgotten, those under the new one found and kept, each whose config.xml
// records another path written again. A failure to find or read them keeps
// none and is the result; whether the kept domains changed either way.
struct MovedDomains {
  bool changed = false;
  std::optional<Problem> problem;
};
asio::awaitable<MovedDomains> follow_moved_folder(std::shared_ptr<work::LiveConnection> live,
                                                  std::shared_ptr<SessionDomains> domains,
                                                  browse::CacheRef cache, Renaming renaming,
                                                  signals::Node cancel);

// What a domain gesture needs of its session beyond the work context.
struct DomainWork {
  std::shared_ptr<SessionDomains> domains;
  std::shared_ptr<site::SiteChecks> checks;  // none: no site is checked
  // Starts the first check of each folder's site that is due.
  std::function<void(std::span<const Bytes> folders)> start_checks;
};

// The gestures' bodies; the runner settles their failures, the session tells
// the windows. Associating marks the folder for the address and keeps its
// domain; dissociating removes the marker (nobody cancels it: a marker half
// removed would tie the folder to nothing); repairing writes the marker of a
// moved domain again where it now is; testing runs the witness test and, when
// the token came back from the address the folder is tied to, confirms the
// site.
asio::awaitable<Result<Domain>> associate(const work::Context& context, DomainWork work,
                                          Bytes folder, std::string url);
asio::awaitable<Result<void>> dissociate(const work::Context& context, DomainWork work,
                                         Bytes folder);
asio::awaitable<Result<Domain>> repair(const work::Context& context, DomainWork work,
                                       Bytes folder);
asio::awaitable<Result<WitnessReport>> test(const work::Context& context, DomainWork work,
                                            Bytes folder, std::string url, signals::Node cancel);

}  // namespace tessaly::domains
