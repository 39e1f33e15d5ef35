/*
 * Connects a session's domains with its store, its site checks and its windows. install_domains
 * sets the hooks through which found or dropped domains, confirmed sites and new folder listings
 * arrive; store changes then pass through one ordered queue, while checks and discoveries run as
 * tasks of their own. The gestures asked for by a window share run_gesture. install_domains has to
 * come before load_confirmed_sites and note_site_changes, which do nothing while the session has
 * no site checks.
 */
#include "session/domains.h"

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "browse/folder_key.h"
#include "store/connection_rules.h"
#include "domains/site_checks.h"
#include "runtime/runtime.h"
#include "session/observers.h"
#include "session/runner.h"
#include "session/shared.h"

namespace tessaly::session {
namespace {

using domains::HomeForms;
using domains::SessionDomains;

// The store's domain folders and confirmed sites are updated in the order
// the session heard of them, one update at a time: a domain found and
// dissociated at once must not be stored as found.
class StoreUpdates : public std::enable_shared_from_this<StoreUpdates> {
 public:
  StoreUpdates(std::shared_ptr<Store> store, std::string id, api::Runtime* runtime)
      : store_(std::move(store)), id_(std::move(id)), runtime_(runtime) {}

  void push(std::vector<Bytes> added, std::vector<Bytes> removed) {
    queue([added = std::move(added), removed = std::move(removed)](
              Store& store, std::string id) mutable -> asio::awaitable<void> {
      co_await store.note_domains(std::move(id), std::move(added), std::move(removed));
    });
  }

  // The site kept for its folder (`url` set) or dropped (none).
  void push_site(Bytes folder, std::optional<std::string> url) {
    // Goes through the same queue as the folders, so a site confirmed and then dropped ends as
    // dropped.
    queue([folder = std::move(folder), url = std::move(url)](
              Store& store, std::string id) -> asio::awaitable<void> {
      auto change = [&](std::vector<Connection>& list) -> Result<void> {
        for (Connection& connection : list)
          if (connection.id == id) {
            if (url) connections::keep_confirmed_site(connection, ConfirmedSite{folder, *url});
            else connections::drop_confirmed_site(connection, folder);
            return {};
          }
        // The connection may have left the store while the update waited; nothing is changed then,
        // and the result is dropped below.
        return fail(Problem::ConnectionUnknown{id});
      };
      (void)co_await store.change_connections(std::move(change));
    });
  }

 private:
  using Update = std::function<asio::awaitable<void>(Store&, std::string id)>;

  // At most one drain runs at a time. Push A finds running_ false, sets it and starts a drain;
  // push B, arriving while A is being stored, only joins the queue, and the same drain takes it
  // next.
  void queue(Update update) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(update));
      if (running_) return;
      running_ = true;
    }
    // The running task owns the queue object, so updates already pushed are still stored after the
    // hooks that pushed them are gone.
    auto self = shared_from_this();
    auto drain = [self]() -> asio::awaitable<void> { co_await self->drain(); };
    // When no task can be started the update stays at its place in the queue, and the next push
    // tries again, with the older update still first.
    if (!runtime_ || !runtime_->spawn(std::move(drain), [](std::exception_ptr) {})) {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
  }

  asio::awaitable<void> drain() {
    for (;;) {
      // Kept in this frame until its update is done: the update is a coroutine that reads its
      // captures from this function object. The lock is let go before the wait, so pushes are not
      // held up by the store.
      Update next;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          // Cleared under the same lock that found the queue empty. A push therefore either comes
          // before and is taken by this loop, or comes after and starts a new drain; none is left
          // between the two.
          running_ = false;
          co_return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      co_await next(*store_, id_);
    }
  }

  const std::shared_ptr<Store> store_;
  const std::string id_;
  api::Runtime* const runtime_;
  std::mutex mutex_;
  std::deque<Update> waiting_;
  bool running_ = false;
};

// What the gestures need of the session beyond their work context.
domains::DomainWork domain_work(const std::shared_ptr<Shared>& shared) {
  domains::DomainWork work;
  work.domains = shared->domains();
  work.checks = shared->site_checks();
  // Weak references, so that work still holding this function does not keep the session or its
  // checks alive; once the session is gone the call does nothing.
  std::weak_ptr<Shared> weak = shared;
  std::weak_ptr<site::SiteChecks> weak_checks = work.checks;
  work.start_checks = [weak, weak_checks](std::span<const Bytes> folders) {
    if (auto s = weak.lock()) check_sites_now(*s, weak_checks.lock(), folders);
  };
  return work;
}

// Runs a gesture through the runner; one that succeeds tells every window.
template <class T, class Body>
asio::awaitable<Result<T>> run_gesture(std::shared_ptr<Shared> shared, Body body, bool tells) {
  // The domain work is put together when the runner calls this, not when the gesture is asked for.
  auto run = [shared, body = std::move(body)](const work::Context& context) {
    return body(context, domain_work(shared));
  };
  Result<T> result = co_await run_operation<T>(shared, std::move(run));
  // A failed gesture sends nothing from here; its caller gets the problem in the result.
  if (result && tells) tell_domains_changed(*shared);
  co_return result;
}

}  // namespace

// Starts a separate task for each folder that baselines_due returns, which may be fewer than were
// given, and returns without waiting. Each task owns the checks until its own check ends.
void check_sites_now(const Shared& shared, const std::shared_ptr<site::SiteChecks>& checks,
                     std::span<const Bytes> folders) {
  if (!checks) return;
  api::Runtime& runtime = shared.runtime();
  const bool check_site = shared.store()->settings().check_site;
  for (Bytes& folder : checks->baselines_due(folders, check_site)) {
    auto task = [checks, folder = std::move(folder)]() -> asio::awaitable<void> {
      co_await site::check(checks, folder, std::nullopt);
    };
    runtime.spawn(std::move(task), [](std::exception_ptr) {});
  }
}

void tell_domains_changed(const Shared& shared) {
  shared.observers().send({ObserverMessage::Call{observer_call::domains_changed()}});
}

// A connection the store no longer has counts as not read-only.
bool stored_read_only(const Shared& shared) {
  auto stored = shared.store()->connection(shared.id());
  return stored && stored->read_only;
}

void install_domains(const std::shared_ptr<Shared>& shared) {
  const std::shared_ptr<SessionDomains>& domains = shared->domains();
  // The hooks below are kept by objects the session itself owns, such as its domains. A strong
  // reference in them would form a cycle, and the session would never be destroyed.
  std::weak_ptr<Shared> weak = shared;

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
  api::Runtime& runtime = shared->runtime();
  // Holds the store and the id rather than the session, so the hooks can push without locking the
  // session first.
  auto updates = std::make_shared<StoreUpdates>(shared->store(), shared->id(), &runtime);
  hooks.confirmed = [updates](site::ConfirmedSite site) {
    updates->push_site(std::move(site.folder), std::move(site.url));
  };
  hooks.unconfirmed = [updates](Bytes folder) { updates->push_site(std::move(folder), std::nullopt); };
  auto checks = site::SiteChecks::make(shared->store()->platform(), std::move(hooks));
  shared->set_site_checks(checks);
  std::weak_ptr<site::SiteChecks> weak_checks = checks;

  domains->set_hook([weak, weak_checks, updates](const std::vector<Bytes>& added,
                                                 const std::vector<Bytes>& removed) {
    // Only added folders get a check at once. The store hears of both lists, even when the session
    // has gone and no check is started.
    if (auto s = weak.lock(); s && !added.empty()) check_sites_now(*s, weak_checks.lock(), added);
    updates->push(added, removed);
  });

  browse::set_listing_hook(
      shared->cache(), [weak, rt = &runtime](const browse::ListingRecord& record) {
        // Discovery may ask the server, so it runs as its own task and the listing does not wait
        // for it. The record is copied because the hook gets it by reference and the task outlives
        // the call.
        auto task = [record, weak]() -> asio::awaitable<void> {
          co_await discover_domains(record, weak);
        };
        rt->spawn(std::move(task), [](std::exception_ptr) {});
      });
}

void load_confirmed_sites(const Shared& shared, std::vector<ConfirmedSite> sites) {
  if (auto checks = shared.site_checks()) checks->set_confirmed(std::move(sites));
}

asio::awaitable<void> discover_domains(browse::ListingRecord record, std::weak_ptr<Shared> weak) {
  auto shared = weak.lock();
  if (!shared) co_return;
  // Without a connection this listing's discovery is given up, not put off.
  auto live = shared->connection();
  if (!live) co_return;
  const bool changed =
      co_await domains::discover(std::move(record), *live, shared->domains(), shared->cache());
  if (changed) tell_domains_changed(*shared);
}

void note_site_changes(const std::shared_ptr<Shared>& shared, const std::vector<Bytes>& paths) {
  auto checks = shared->site_checks();
  if (!checks) return;
  api::Runtime& runtime = shared->runtime();
  const bool check_site = shared->store()->settings().check_site;
  // Each item carries its folder and the time its check is due; check_later gets both, so this
  // function returns at once.
  for (auto& scheduled : checks->note_changes(paths, check_site)) {
    auto task = [checks, scheduled = std::move(scheduled)]() -> asio::awaitable<void> {
      co_await site::check_later(checks, scheduled.folder, scheduled.due);
    };
    runtime.spawn(std::move(task), [](std::exception_ptr) {});
  }
}

asio::awaitable<Result<Domain>> associate_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                 std::string url) {
  auto body = [folder = std::move(folder), url = std::move(url)](const work::Context& context,
                                                                 domains::DomainWork work) {
    return domains::associate(context, std::move(work), folder, url);
  };
  co_return co_await run_gesture<Domain>(std::move(shared), std::move(body), true);
}

asio::awaitable<Result<void>> dissociate_domain(std::shared_ptr<Shared> shared, Bytes folder) {
  auto body = [folder = std::move(folder)](const work::Context& context,
                                           domains::DomainWork work) {
    return domains::dissociate(context, std::move(work), folder);
  };
  co_return co_await run_gesture<void>(std::move(shared), std::move(body), true);
}

asio::awaitable<Result<Domain>> repair_domain(std::shared_ptr<Shared> shared, Bytes folder) {
  auto body = [folder = std::move(folder)](const work::Context& context,
                                           domains::DomainWork work) {
    return domains::repair(context, std::move(work), folder);
  };
  co_return co_await run_gesture<Domain>(std::move(shared), std::move(body), true);
}

asio::awaitable<Result<WitnessReport>> test_domain(std::shared_ptr<Shared> shared, Bytes folder,
                                                   std::string url, signals::Node cancel) {
  auto body = [folder = std::move(folder), url = std::move(url), cancel = std::move(cancel)](
                  const work::Context& context, domains::DomainWork work) {
    return domains::test(context, std::move(work), folder, url, cancel);
  };
  // False: a test that succeeds sends no domains_changed, unlike the three gestures above.
  co_return co_await run_gesture<WitnessReport>(std::move(shared), std::move(body), false);
}

}  // namespace tessaly::session
