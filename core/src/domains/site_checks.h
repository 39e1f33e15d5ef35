// Site checks: a domain's home page is asked once when the domain becomes
// known, to learn how it answers, and again a little after each burst of
// changes the app makes in its folder; a site that answered well and now
// answers with an error is reported with the item changed last, and its
// recovery likewise.
//
// Only sites the user tied or confirmed in this app are ever asked on their
// own, and never one whose host is a loopback, link-local or private address:
// a config.xml found on a server is someone else's text, and must not make
// this computer fetch whatever it names.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bytes/bytes.h"
#include "domains/domain.h"
#include "domains/site_failure.h"
#include "platform/platform.h"
#include "store/connection.h"

namespace tessaly {

namespace site {

// From the first change of a burst to the check.
inline constexpr std::chrono::milliseconds SITE_CHECK_DELAY{2000};
inline constexpr std::uint32_t CHECK_TIMEOUT_MS = 10'000;
inline constexpr std::uint32_t CHECK_MAX_BODY = 0;  // only the status counts
inline constexpr std::uint32_t CHECK_MAX_REDIRECTS = 5;

// The request of a check of the site at `url`.
platform::HttpRequest request(std::string url);

// The last answer of a domain's home page.
struct Answer {
  bool failing = false;  // status 400 or above
  std::uint16_t status = 0;
  bool operator==(const Answer&) const = default;
};
Answer answer_of(std::uint16_t status);

struct Recovered {
  Bytes folder;
  bool operator==(const Recovered&) const = default;
};
using Notice = std::variant<SiteFailure, Recovered>;

// What a check tells the windows: only a check after a change (with a
// cause), and only against an answer recorded before; a failure when a good
// answer turned bad, a recovery when a bad one turned good.
std::optional<Notice> notice(const std::optional<Answer>& before, const Answer& now,
                             BytesView folder, std::string_view url,
                             const std::optional<std::string>& cause);

// The cause a changed path gives: its last name, as UTF-8 with invalid
// sequences replaced.
std::string cause_of(BytesView path);

// The host of a site address, brackets of an IPv6 literal removed.
std::string host_of_site(std::string_view url);
// Whether the host is a loopback, link-local, private or unspecified
// address, written as an IPv4 literal (in any form the URL parsers of the
// platform read: "127.1", "0x7f.0.0.1", ...), as an IPv6 literal, or as
// "localhost" or a name under it.
bool is_private_host(std::string_view host);

// A folder tied to a site by the user in this app: associated, repaired or
// confirmed by the witness test. The pair is what is trusted: a config.xml
// that later names another address is not. Kept in the stored connection,
// so that a later session checks the same sites.
using ConfirmedSite = ::tessaly::ConfirmedSite;

// Whether the domain may be asked with no gesture of the user: it has an
// address, the user tied or confirmed that address for that folder, and the
// address's host is not a private one.
bool may_check_automatically(const Domain& domain, const std::set<ConfirmedSite>& confirmed);

// What a check needs of the session.
struct Hooks {
  // The closest domain at the folder or above it (domains::domain_of_path).
  std::function<std::optional<Domain>(BytesView)> domain_of;
  // Sent to every window through the observers thread, when the session is
  // still there (Shared::tell_site_failed / tell_site_recovered).
  std::function<void(SiteFailure)> failed;
  std::function<void(Bytes)> recovered;
  // The user tied a folder to a site, or untied it: kept where it outlives
  // the session. Called with no lock held; none: kept for the session only.
  std::function<void(ConfirmedSite)> confirmed;
  std::function<void(Bytes folder)> unconfirmed;
};

// One session's checks: the last answers, the pending causes and the sites
// the user confirmed, each under its own lock, none held across a wait.
class SiteChecks : public std::enable_shared_from_this<SiteChecks> {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static std::shared_ptr<SiteChecks> make(std::shared_ptr<platform::Platform> platform, Hooks hooks,
                                          Clock clock = nullptr,
                                          std::chrono::milliseconds delay = SITE_CHECK_DELAY);

  // The user's ties: loaded once from the store, added to at each gesture
  // (which the hooks hear).
  void set_confirmed(std::vector<ConfirmedSite> sites);
  void confirm(ConfirmedSite site);
  void unconfirm(BytesView folder);
  std::set<ConfirmedSite> confirmed() const;

  // Domains became known: the folders whose baseline check is due now (the
  // setting on, no answer recorded yet, the site confirmed and public).
  std::vector<Bytes> baselines_due(std::span<const Bytes> added, bool check_site) const;

  // A check scheduled by a burst of changes: run check_later with it.
  struct Scheduled {
    Bytes folder;
    std::chrono::steady_clock::time_point due;
    bool operator==(const Scheduled&) const = default;
  };
  // The app changed these paths on the server: each one inside a checked
  // domain becomes that domain's pending cause (the last one wins); a
  // domain without a pending cause before gets a check, due one delay after
  // this first change.
  std::vector<Scheduled> note_changes(std::span<const Bytes> paths, bool check_site);

  // Removes and gives the folder's pending cause.
  std::optional<std::string> take_cause(BytesView folder);
  std::optional<Answer> answer(BytesView folder) const;

 private:
  friend asio::awaitable<void> check(std::shared_ptr<SiteChecks> checks, Bytes folder,
                                     std::optional<std::string> cause);
  friend asio::awaitable<void> check_later(std::shared_ptr<SiteChecks> checks, Bytes folder,
                                           std::chrono::steady_clock::time_point due);

  SiteChecks(std::shared_ptr<platform::Platform> platform, Hooks hooks, Clock clock,
             std::chrono::milliseconds delay);
  bool trusted(const Domain& domain) const;
  // Records the answer under the folder and gives the one recorded before.
  std::optional<Answer> record(BytesView folder, Answer now);

  std::shared_ptr<platform::Platform> platform_;
  Hooks hooks_;
  Clock clock_;
  std::chrono::milliseconds delay_;

  mutable std::mutex results_mutex_;
  std::map<Bytes, Answer> results_;
  std::mutex pending_mutex_;
  std::map<Bytes, std::string> pending_;
  mutable std::mutex confirmed_mutex_;
  std::set<ConfirmedSite> confirmed_;
};

// One check of the folder's domain (the task the session spawns): asks its
// home page, records the answer and tells the windows what changed (only
// with a cause). No answer, or a domain that may not be asked: nothing
// recorded, nothing told. A check without a cause is the baseline.
asio::awaitable<void> check(std::shared_ptr<SiteChecks> checks, Bytes folder,
                            std::optional<std::string> cause);
// Waits until `due`, takes the folder's pending cause and checks.
asio::awaitable<void> check_later(std::shared_ptr<SiteChecks> checks, Bytes folder,
                                  std::chrono::steady_clock::time_point due);

}  // namespace site
}  // namespace tessaly
