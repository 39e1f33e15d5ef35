/*
 * Asks the sites of domains over HTTP after files under them change, and tells when one begins to
 * fail or recovers. A site is asked only while its folder and address form a confirmed pair and
 * its host is not a local or private one. note_changes gathers changes into one pending cause per
 * folder, check_later waits and takes that cause, and check asks, records the answer and compares
 * it with the one before. baselines_due picks folders with no answer yet, so that later checks
 * have something to compare with. Confirmed pairs, causes and answers are keyed by trimmed folder,
 * each collection under its own mutex, and no hook runs with one held.
 */
#include "domains/site_checks.h"

#include <arpa/inet.h>

#include <array>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "names/names.h"
#include "paths/paths.h"

namespace tessaly::site {
namespace {

constexpr std::string_view SCHEME_SEPARATOR = "://";
constexpr std::string_view LOCALHOST = "localhost";
constexpr std::uint16_t FAILING_STATUS = 400;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One part of an IPv4 literal as inet_aton and the URL parsers read it:
// "0x" and hexadecimal digits, a leading "0" and octal digits, or decimal.
std::optional<std::uint64_t> ipv4_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    // A lone "0" is too short for this branch and stays decimal. "010" gives 8, and "08" is
    // refused below because 8 is no octal digit.
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Tested after each digit, so the 64-bit value cannot overflow however long the part is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

// The address an IPv4 literal names, in its 1 to 4 part forms ("127.1" is
// 127.0.0.1: the last part fills the bytes that are left).
std::optional<std::uint32_t> ipv4_literal(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    auto part = ipv4_part(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    // At most four parts, which keeps the bit count computed from 5 - parts.size() below at 8 or
    // more.
    if (parts.size() > 4) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  // With "127.1" there are two parts, so 24 bits are left: 127 goes to the top byte, 1 fits under
  // 2^24, and the address is 0x7F000001. A single part may fill all 32 bits, so "2130706433" is
  // the same address.
  const std::size_t left_bits = 8 * (5 - parts.size());
  if (parts.back() >= (std::uint64_t{1} << left_bits)) return std::nullopt;
  address |= parts.back();
  return static_cast<std::uint32_t>(address);
}

bool in_block(std::uint32_t address, std::uint32_t block, unsigned prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == block;
}

bool is_private_ipv4(std::uint32_t a) {
  return in_block(a, 0x00000000, 8)       // "this network": 0.0.0.0 reaches this computer
         || in_block(a, 0x0A000000, 8)    // 10/8
         || in_block(a, 0x64400000, 10)   // 100.64/10, shared address space
         || in_block(a, 0x7F000000, 8)    // loopback
         || in_block(a, 0xA9FE0000, 16)   // link-local
         || in_block(a, 0xAC100000, 12)   // 172.16/12
         || in_block(a, 0xC0A80000, 16);  // 192.168/16
}

std::uint32_t ipv4_at(const std::array<unsigned char, 16>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

bool is_private_ipv6(const std::array<unsigned char, 16>& b) {
  bool zero_prefix = true;  // ::/96: unspecified, loopback, IPv4-compatible
  for (std::size_t i = 0; i < 12; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix) return is_private_ipv4(ipv4_at(b, 12));
  bool mapped = b[10] == 0xFF && b[11] == 0xFF;  // ::ffff:0:0/96
  for (std::size_t i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped) return is_private_ipv4(ipv4_at(b, 12));
  bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B;  // 64:ff9b::/96
  for (std::size_t i = 4; i < 12; ++i) nat64 = nat64 && b[i] == 0;
  if (nat64) return is_private_ipv4(ipv4_at(b, 12));
  if ((b[0] & 0xFE) == 0xFC) return true;                  // fc00::/7, unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10, link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;  // fec0::/10, old site-local
  return false;
}

}  // namespace

platform::HttpRequest request(std::string url) {
  return {std::move(url), CHECK_TIMEOUT_MS, CHECK_MAX_BODY, CHECK_MAX_REDIRECTS};
}

// Statuses from 400 up count as failing, so 404 and 500 fail, while 200, or a 302 that comes back
// as the final answer, does not.
Answer answer_of(std::uint16_t status) { return {status >= FAILING_STATUS, status}; }

std::optional<Notice> notice(const std::optional<Answer>& before, const Answer& now,
                             BytesView folder, std::string_view url,
                             const std::optional<std::string>& cause) {
  // Only a turn between good and failing is told. 200 then 500 gives a SiteFailure, 500 then 503
  // nothing, 503 then 200 a Recovered. A first answer has nothing to compare with, and a check
  // without a cause stays quiet.
  if (!cause || !before) return std::nullopt;
  if (now.failing && !before->failing)
    return Notice{SiteFailure{Bytes(folder), std::string(url), now.status, *cause}};
  if (!now.failing && before->failing) return Notice{Recovered{Bytes(folder)}};
  return std::nullopt;
}

std::string cause_of(BytesView path) { return names::utf8_lossy(paths::last_name(path)); }

std::string host_of_site(std::string_view url) {
  const std::size_t sep = url.find(SCHEME_SEPARATOR);
  std::string_view rest =
      sep == std::string_view::npos ? url : url.substr(sep + SCHEME_SEPARATOR.size());
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // The length leaves out the opening bracket: in "[::1]:80" the closing one is at 4, so 3
    // characters from 1 give "::1". The colons inside the brackets would otherwise be taken for
    // the start of a port.
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of(":/?#")));
}

bool is_private_host(std::string_view host) {
  const std::string lower = ascii_lower(host);
  std::string_view name = lower;
  if (name.ends_with('.')) name.remove_suffix(1);
  // The character before the suffix must be a dot, so "api.localhost" matches and "mylocalhost"
  // does not.
  if (name == LOCALHOST || (name.size() > LOCALHOST.size() && name.ends_with(LOCALHOST) &&
                            name[name.size() - LOCALHOST.size() - 1] == '.'))
    return true;
  if (auto v4 = ipv4_literal(name)) return is_private_ipv4(*v4);
  // A zone ("fe80::1%eth0") belongs to link-local addresses only.
  std::string v6(lower.substr(0, lower.find('%')));
  std::array<unsigned char, 16> bytes{};
  // inet_pton returns 1 only for a well-formed address, so any other name ends up as not private.
  if (inet_pton(AF_INET6, v6.c_str(), bytes.data()) == 1) return is_private_ipv6(bytes);
  return false;
}

bool may_check_automatically(const Domain& domain, const std::set<ConfirmedSite>& confirmed) {
  if (domain.state == DomainState::Damaged || domain.url.empty()) return false;
  // The pair must match exactly. When a folder's domain gets another address, its site is no
  // longer asked until that new pair is confirmed. The folder is trimmed here because the set
  // holds trimmed folders.
  if (!confirmed.contains(ConfirmedSite{paths::trim(domain.folder), domain.url})) return false;
  return !is_private_host(host_of_site(domain.url));
}

// --- SiteChecks --------------------------------------------------------------

std::shared_ptr<SiteChecks> SiteChecks::make(std::shared_ptr<platform::Platform> platform,
                                             Hooks hooks, Clock clock,
                                             std::chrono::milliseconds delay) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  return std::shared_ptr<SiteChecks>(
      new SiteChecks(std::move(platform), std::move(hooks), std::move(clock), delay));
}

SiteChecks::SiteChecks(std::shared_ptr<platform::Platform> platform, Hooks hooks, Clock clock,
                       std::chrono::milliseconds delay)
    : platform_(std::move(platform)),
      hooks_(std::move(hooks)),
      clock_(std::move(clock)),
      delay_(delay) {}

// Replaces the whole set and calls no hook, unlike confirm. The new set is built before the lock
// is taken, so readers wait only for the swap.
void SiteChecks::set_confirmed(std::vector<ConfirmedSite> sites) {
  std::set<ConfirmedSite> keyed;
  for (ConfirmedSite& site : sites) {
    site.folder = paths::trim(site.folder);
    keyed.insert(std::move(site));
  }
  std::lock_guard lock(confirmed_mutex_);
  confirmed_ = std::move(keyed);
}

void SiteChecks::confirm(ConfirmedSite site) {
  site.folder = paths::trim(site.folder);
  {
    std::lock_guard lock(confirmed_mutex_);
    // A pair already held changes nothing, so the hook is not told of it again.
    if (confirmed_.contains(site)) return;
    // One address per folder: tying it anew replaces the old one.
    std::erase_if(confirmed_, [&](const ConfirmedSite& s) { return s.folder == site.folder; });
    confirmed_.insert(site);
  }
  // Called after the lock is released, so the hook can call back into confirmed() or trusted()
  // without waiting on it.
  if (hooks_.confirmed) hooks_.confirmed(std::move(site));
}

void SiteChecks::unconfirm(BytesView folder) {
  Bytes key = paths::trim(folder);
  {
    std::lock_guard lock(confirmed_mutex_);
    // A folder that had no confirmed pair returns here, and the hook hears only of real removals.
    if (std::erase_if(confirmed_, [&](const ConfirmedSite& s) { return s.folder == key; }) == 0)
      return;
  }
  if (hooks_.unconfirmed) hooks_.unconfirmed(std::move(key));
}

std::set<ConfirmedSite> SiteChecks::confirmed() const {
  std::lock_guard lock(confirmed_mutex_);
  return confirmed_;
}

bool SiteChecks::trusted(const Domain& domain) const {
  std::lock_guard lock(confirmed_mutex_);
  // The lock covers the whole test because the set is passed by reference, not copied.
  return may_check_automatically(domain, confirmed_);
}

std::vector<Bytes> SiteChecks::baselines_due(std::span<const Bytes> added, bool check_site) const {
  std::vector<Bytes> due;
  if (!check_site || !hooks_.domain_of) return due;
  for (const Bytes& folder : added) {
    const Bytes key = paths::trim(folder);
    {
      // Released before domain_of and trusted are called, so the results lock is never held
      // together with the confirmed one.
      std::lock_guard lock(results_mutex_);
      if (results_.contains(key)) continue;
    }
    const std::optional<Domain> domain = hooks_.domain_of(key);
    if (domain && trusted(*domain)) due.push_back(key);
  }
  return due;
}

std::vector<SiteChecks::Scheduled> SiteChecks::note_changes(std::span<const Bytes> paths,
                                                            bool check_site) {
  std::vector<Scheduled> scheduled;
  if (!check_site || !hooks_.domain_of) return scheduled;
  for (const Bytes& path : paths) {
    const std::optional<Domain> domain = hooks_.domain_of(path);
    if (!domain || !trusted(*domain)) continue;
    Bytes key = paths::trim(domain->folder);
    std::string cause = cause_of(path);
    std::lock_guard lock(pending_mutex_);
    // Only the first change of a folder schedules a check; later ones just replace the cause.
    // Three files changed before the check runs give one entry, due delay_ after the first change
    // and naming the last file. The key is copied into the map, so it can still be moved from
    // below.
    auto [entry, fresh] = pending_.insert_or_assign(key, std::move(cause));
    if (fresh) scheduled.push_back({std::move(key), clock_() + delay_});
  }
  return scheduled;
}

std::optional<std::string> SiteChecks::take_cause(BytesView folder) {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(paths::trim(folder));
  if (it == pending_.end()) return std::nullopt;
  std::string cause = std::move(it->second);
  // Erasing the entry is what lets the folder's next change schedule a check again.
  pending_.erase(it);
  return cause;
}

std::optional<Answer> SiteChecks::answer(BytesView folder) const {
  std::lock_guard lock(results_mutex_);
  auto it = results_.find(paths::trim(folder));
  if (it == results_.end()) return std::nullopt;
  return it->second;
}

// Stores the new answer and returns the one it replaces, or none for a folder's first. Both happen
// under one lock, so two checks of a folder that overlap each see the answer stored just before
// theirs.
std::optional<Answer> SiteChecks::record(BytesView folder, Answer now) {
  std::lock_guard lock(results_mutex_);
  auto it = results_.find(paths::trim(folder));
  if (it == results_.end()) {
    results_.emplace(paths::trim(folder), now);
    return std::nullopt;
  }
  const Answer before = it->second;
  it->second = now;
  return before;
}

asio::awaitable<void> check(std::shared_ptr<SiteChecks> checks, Bytes folder,
                            std::optional<std::string> cause) {
  if (!checks || !checks->hooks_.domain_of) co_return;
  const std::optional<Domain> domain = checks->hooks_.domain_of(folder);
  // Asked again when it runs: the domain, or its config.xml, may have
  // changed since the check was scheduled.
  if (!domain || domain->url.empty() || !checks->trusted(*domain)) co_return;

  platform::HttpRequest asked = request(domain->url);
  auto asking = platform::ask_app(checks->platform_, std::move(asked));
  const platform::HttpResult result = co_await std::move(asking);
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response) co_return;  // no answer: the last one recorded stays

  const Answer now = answer_of(response->status);
  // Recorded whether or not a notice follows, so a check without a cause still sets what the next
  // one is compared with.
  const std::optional<Answer> before = checks->record(folder, now);
  std::optional<Notice> told = notice(before, now, paths::trim(folder), domain->url, cause);
  if (!told) co_return;
  if (auto* failure = std::get_if<SiteFailure>(&*told)) {
    if (checks->hooks_.failed) checks->hooks_.failed(std::move(*failure));
  } else if (checks->hooks_.recovered) {
    checks->hooks_.recovered(std::move(std::get<Recovered>(*told).folder));
  }
}

asio::awaitable<void> check_later(std::shared_ptr<SiteChecks> checks, Bytes folder,
                                  std::chrono::steady_clock::time_point due) {
  if (!checks) co_return;
  const auto wait = due - checks->clock_();
  // A due time already past skips the timer and checks right away.
  if (wait > std::chrono::steady_clock::duration::zero()) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(wait);
    std::error_code ignored;  // a cancelled wait checks at once
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  // Taken after the wait, so it names the latest change, and before the request, so a change made
  // while the site is being asked schedules a check of its own.
  std::optional<std::string> cause = checks->take_cause(folder);
  auto checking = check(checks, std::move(folder), std::move(cause));
  co_await std::move(checking);
}

}  // namespace tessaly::site
