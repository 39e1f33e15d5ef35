// The session's side of its web domains: setting them up when the session
// is made, telling the windows, the site checks that changes start, and the
// gestures run through the operation runner.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "domains/session_domains.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "signals/signals.h"
#include "store/connection.h"

namespace tessaly::site {
class SiteChecks;
}

namespace tessaly::session {

class Shared;

// Sets the session's domains up when its shared parts are made: the
// runtime, the site checks (into `shared`), the domains hook (first checks
// of new sites, the store's domain folders) and the cache's listing hook.
void install_domains(const std::shared_ptr<Shared>& shared);

// The sites the user confirmed, as the stored connection keeps them (its
// paths in their real form): read once the session's home is known.
void load_confirmed_sites(const Shared& shared, std::vector<ConfirmedSite> sites);

// The discovery that follows one completed listing; the windows hear
// domains_changed when the kept domains changed.
asio::awaitable<void> discover_domains(browse::ListingRecord record, std::weak_ptr<Shared> shared);

// Asks at once the site of each folder whose first check is due: the
// setting on, no answer recorded, the site confirmed and public.
void check_sites_now(const Shared& shared, const std::shared_ptr<site::SiteChecks>& checks,
                     std::span<const Bytes> folders);

// Sends every window domains_changed through the observers thread.
void tell_domains_changed(const Shared& shared);

// The app changed these paths on the server: the sites whose folders hold
// them are checked again a little later, when the setting is on.
void note_site_changes(const std::shared_ptr<Shared>& shared, const std::vector<Bytes>& paths);

// Whether the stored connection is read-only (a connection the store no
// longer has is not).
bool stored_read_only(const Shared& shared);

// The session's domain gestures, each through the operation runner; every
// window hears domains_changed after one that changed them. The read-only
// guard is the caller's.
asio::awaitable<Result<Domain>> associate_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                 std::string url);
asio::awaitable<Result<void>> dissociate_domain(std::shared_ptr<Shared> shared, Bytes folder);
asio::awaitable<Result<Domain>> repair_domain(std::shared_ptr<Shared> shared, Bytes folder);
asio::awaitable<Result<WitnessReport>> test_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                   std::string url, signals::Node cancel);

}  // namespace tessaly::session
