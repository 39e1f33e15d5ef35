/*
 * Checks the rules for asking a site whether it still answers, first through plain functions fed
 * from tables, then through a SiteChecks object. In the fixture, a check reaches an HTTP handler
 * that hands out queued answers in order, and its outcome comes back through hooks or stays as the
 * recorded answer. Answers must therefore be queued before the check that uses them, and one must
 * be recorded before a failure can be told. The tests move the clock by hand, except the last,
 * which waits real time.
 */
#include "domains/site_checks.h"

#include <gtest/gtest.h>

#include <deque>

#include "paths/paths.h"
#include "support/memory_platform.h"
#include "support/wait.h"

namespace tessaly::site {
namespace {

using namespace std::chrono_literals;
using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpReply;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;
using tessaly::testing::MemoryPlatform;
using tessaly::testing::run_call;
using Time = std::chrono::steady_clock::time_point;

TEST(SiteChecks, TheRequestReadsNoBodyAndFollowsFiveRedirections) {
  EXPECT_EQ(request("https://example.org"), (HttpRequest{"https://example.org", 10'000, 0, 5}));
}

// A notice needs an earlier answer, a cause, and a crossing between good and bad. The status
// decides the side: 200 and 399 are good, 404 and 500 bad, so going from 404 to 500 crosses
// nothing and stays silent.
TEST(SiteChecks, OnlyAChangeAgainstARecordedAnswerIsTold) {
  const Answer ok = answer_of(200), not_found = answer_of(404), broken = answer_of(500);
  const std::optional<std::string> cause = ".htaccess";
  // Stays empty: a check without a cause just sets the point of comparison, so even 200 to 500 is
  // not told.
  const std::optional<std::string> baseline;
  const struct {
    const char* name;
    std::optional<Answer> before;
    Answer now;
    std::optional<std::string> cause;
    std::optional<Notice> told;
  } cases[] = {
      {"good turned bad", ok, broken, cause,
       Notice{SiteFailure{"/w", "https://a.org", 500, ".htaccess"}}},
      {"bad turned good", broken, ok, cause, Notice{Recovered{"/w"}}},
      {"bad stays bad", not_found, broken, cause, std::nullopt},
      {"good stays good", ok, ok, cause, std::nullopt},
      {"first answer", std::nullopt, broken, cause, std::nullopt},
      {"baseline", ok, broken, baseline, std::nullopt},
      {"redirection is good", ok, answer_of(399), cause, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(notice(c.before, c.now, "/w", "https://a.org", c.cause), c.told) << c.name;
  // The cause is the last name of the path without its slash. The lone byte E9 is not valid UTF-8
  // and comes out as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(cause_of("/w/img/caf\xE9/"), "caf\xEF\xBF\xBD");
}

TEST(SiteChecks, PrivateHostsAreKnownInEveryLiteralForm) {
  const struct {
    std::string host;
    bool is_private;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.1", true},
      {"0x7f.0.0.1", true},
      {"0177.0.0.1", true},
      {"2130706433", true},
      {"0x7f000001", true},
      {"127.0.0.1.", true},
      {"0.0.0.0", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"100.64.0.1", true},
      {"100.128.0.1", false},
      {"8.8.8.8", false},
      {"12.34.56", false},
      {"256.1.1.1", false},
      {"1.2.3.4.5", false},
      {"08.1.1.1", false},
      {"localhost", true},
      {"LocalHost", true},
      {"shop.localhost", true},
      {"localhost.example", false},
      {"notlocalhost", false},
      {"example.org", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"fe80::1%eth0", true},
      {"fd12:3456::1", true},
      {"fec0::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:192.168.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"64:ff9b::10.0.0.1", true},
      {"2606:4700::1111", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_host(c.host), c.is_private) << c.host;
  // Brackets, port and path go but the case of the host stays, so is_private_host has to ignore
  // case itself, as the LocalHost row requires.
  EXPECT_EQ(host_of_site("https://[::1]:8080"), "::1");
  EXPECT_EQ(host_of_site("http://Example.org:8080/x"), "Example.org");
  EXPECT_EQ(host_of_site("https://example.org"), "example.org");
}

// Folder and address must match as a pair: /w with another address fails, and so does /x with the
// address confirmed for /w. A slash at the end of the folder makes no difference.
TEST(SiteChecks, OnlyConfirmedPublicSitesAreAskedOnTheirOwn) {
  // The private and the damaged site are confirmed here too, so their rows fail for the address
  // and the state, not for a missing confirmation.
  const std::set<ConfirmedSite> confirmed = {
      {"/w", "https://example.org"}, {"/lan", "http://192.168.1.10"}, {"/bad", "%s"}};
  const struct {
    const char* name;
    Domain domain;
    bool may;
  } cases[] = {
      {"confirmed", {"/w", "https://example.org", "/w/", DomainState::Ok}, true},
      {"folder with its slash", {"/w/", "https://example.org", "/w/", DomainState::Moved}, true},
      {"another address in config.xml", {"/w", "https://evil.example", "", DomainState::Ok}, false},
      {"found on the server only", {"/x", "https://example.org", "", DomainState::Ok}, false},
      {"private address", {"/lan", "http://192.168.1.10", "", DomainState::Ok}, false},
      {"damaged", {"/bad", "%s", "", DomainState::Damaged}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_check_automatically(c.domain, confirmed), c.may) << c.name;
}

// A session's domains and windows, the app's answers and a clock, for the
// checks to run against.
class ChecksTest : public ::testing::Test {
 protected:
  ChecksTest() {
    platform_ = std::make_shared<MemoryPlatform>();
    platform_->set_http([this](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
      // Given when no answer is queued, so an unplanned request ends as a timeout instead of
      // leaving the check waiting.
      HttpResult answer = HttpFailed{HttpFailure::TimedOut, "no answer"};
      {
        // The lock ends before give is called, because the hooks that a check may go on to call
        // lock the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (!answers_.empty()) {
          answer = answers_.front();
          answers_.pop_front();
        }
      }
      reply->give(std::move(answer));
    });
    // Only the first domain can be checked. The second is missing from the confirmed list, the
    // third has a private address and the fourth is damaged.
    domains_ = {
        {"/home/u/www", "https://example.org", "/home/u/www/", DomainState::Ok},
        {"/home/u/found", "https://found.example", "/home/u/found/", DomainState::Ok},
        {"/home/u/lan", "http://10.0.0.2", "/home/u/lan/", DomainState::Ok},
        {"/home/u/broken", "", "", DomainState::Damaged},
    };
    Hooks hooks;
    hooks.domain_of = [this](BytesView path) -> std::optional<Domain> {
      std::optional<Domain> best;
      // The longest folder containing the path wins; between equal lengths the earlier one stays.
      for (const Domain& d : domains_) {
        if (paths::is_within(path, d.folder) && (!best || d.folder.size() > best->folder.size()))
          best = d;
      }
      return best;
    };
    hooks.failed = [this](SiteFailure f) {
      std::lock_guard lock(mutex_);
      failures_.push_back(std::move(f));
    };
    hooks.recovered = [this](Bytes folder) {
      std::lock_guard lock(mutex_);
      recoveries_.push_back(std::move(folder));
    };
    checks_ = SiteChecks::make(platform_, std::move(hooks), [this] { return now_; });
    checks_->set_confirmed({{"/home/u/www/", "https://example.org"},
                            {"/home/u/lan", "http://10.0.0.2"},
                            {"/home/u/broken", ""}});
  }

  void answer(HttpResult result) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(result));
  }
  // The true returned inside says just that the coroutine finished; what the check found is read
  // from failures(), recoveries() or the recorded answer. A failed ASSERT leaves this helper but
  // not the calling test.
  void run_check(Bytes folder, std::optional<std::string> cause = std::nullopt) {
    auto outcome = run_call<bool>(rt_, [&]() -> asio::awaitable<Result<bool>> {
      co_await check(checks_, folder, cause);
      co_return true;
    });
    ASSERT_TRUE(outcome.has_value());
  }
  std::vector<SiteFailure> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::vector<Bytes> recoveries() {
    std::lock_guard lock(mutex_);
    return recoveries_;
  }

  api::Runtime rt_;
  std::shared_ptr<MemoryPlatform> platform_;
  std::vector<Domain> domains_;
  // The clock given to checks_ reads this through the fixture. No lock covers it or domains_, so
  // change them between checks.
  Time now_{};
  std::shared_ptr<SiteChecks> checks_;
  std::mutex mutex_;
  std::deque<HttpResult> answers_;
  std::vector<SiteFailure> failures_;
  std::vector<Bytes> recoveries_;
};

TEST_F(ChecksTest, BaselinesAreDueOnlyForConfirmedPublicSitesWithTheSettingOn) {
  const std::vector<Bytes> added = {"/home/u/www", "/home/u/found", "/home/u/lan", "/home/u/broken",
                                    "/elsewhere"};
  EXPECT_TRUE(checks_->baselines_due(added, /*check_site=*/false).empty());
  EXPECT_EQ(checks_->baselines_due(added, true), std::vector<Bytes>{"/home/u/www"});
  answer(HttpResponse{200, "", ""});
  // Once the 200 is recorded there is a point of comparison, and the folder drops out of the list.
  run_check("/home/u/www");
  EXPECT_TRUE(checks_->baselines_due(added, true).empty()) << "an answer is recorded already";
}

// Two paths changed at 10 s open one wait, due at 12 s. The changes at 10.3, 10.6 and 10.9 s
// schedule nothing more and just replace the cause, so a long burst does not put the check off.
TEST_F(ChecksTest, ABurstOfChangesGivesOneCheckNamingTheLastItem) {
  now_ = Time{} + 10s;
  const std::vector<Bytes> first = {"/home/u/www/a.html", "/home/u/www/img/b.png"};
  EXPECT_EQ(checks_->note_changes(first, true),
            (std::vector<SiteChecks::Scheduled>{{"/home/u/www", now_ + 2s}}));
  for (const char* path : {"/home/u/www/c", "/home/u/www/d", "/home/u/www/.htaccess"}) {
    now_ += 300ms;
    const Bytes changed = path;
    EXPECT_TRUE(checks_->note_changes({&changed, 1}, true).empty()) << path;
  }
  // Taking the cause empties it and ends the wait. The second call therefore gives nothing, and
  // the next change is scheduled afresh, due at 12.9 s.
  EXPECT_EQ(checks_->take_cause("/home/u/www"), ".htaccess");
  EXPECT_EQ(checks_->take_cause("/home/u/www"), std::nullopt);

  const Bytes next = "/home/u/www/e/";
  EXPECT_EQ(checks_->note_changes({&next, 1}, true),
            (std::vector<SiteChecks::Scheduled>{{"/home/u/www", now_ + 2s}}));
  EXPECT_EQ(checks_->take_cause("/home/u/www"), "e");
}

TEST_F(ChecksTest, ChangesOutsideCheckedDomainsScheduleNothing) {
  const std::vector<Bytes> paths = {"/home/u/other/x", "/home/u/found/x", "/home/u/lan/x",
                                    "/home/u/broken/x"};
  EXPECT_TRUE(checks_->note_changes(paths, true).empty());
  const Bytes inside = "/home/u/www/x";
  EXPECT_TRUE(checks_->note_changes({&inside, 1}, /*check_site=*/false).empty());
  // A change noted with the setting off must leave no cause behind, or a later check would name
  // it.
  EXPECT_EQ(checks_->take_cause("/home/u/www"), std::nullopt);
}

TEST_F(ChecksTest, ASiteThatBreaksAfterAChangeIsToldThenItsRecovery) {
  // The order of the four answers matters: 200 sets the baseline, 500 is told, 404 stays silent as
  // bad after bad, and the last 200 gives the recovery.
  answer(HttpResponse{200, "", ""});
  run_check("/home/u/www");
  EXPECT_EQ(platform_->requests(),
            (std::vector<HttpRequest>{{"https://example.org", 10'000, 0, 5}}));
  EXPECT_TRUE(failures().empty());

  answer(HttpResponse{500, "", ""});
  run_check("/home/u/www", ".htaccess");
  EXPECT_EQ(failures(),
            (std::vector<SiteFailure>{{"/home/u/www", "https://example.org", 500, ".htaccess"}}));

  answer(HttpResponse{404, "", ""});
  run_check("/home/u/www", "x");
  EXPECT_EQ(failures().size(), 1u) << "it was failing already";

  answer(HttpResponse{200, "", ""});
  run_check("/home/u/www", "y");
  EXPECT_EQ(recoveries(), std::vector<Bytes>{"/home/u/www"});
}

TEST_F(ChecksTest, NoAnswerRecordsNothing) {
  answer(HttpResponse{200, "", ""});
  run_check("/home/u/www");
  // Too many redirections counts as no answer, not as a bad status, so 200 stays recorded and the
  // 503 after it is still good turned bad.
  answer(HttpFailed{HttpFailure::TooManyRedirects, "six"});
  run_check("/home/u/www", "a");
  EXPECT_EQ(checks_->answer("/home/u/www"), answer_of(200));
  answer(HttpResponse{503, "", ""});
  run_check("/home/u/www", "b");
  EXPECT_EQ(failures().size(), 1u) << "compared with the last answer recorded";
}

// A cause is given, yet with nothing recorded earlier the site may have been broken before the
// change.
TEST_F(ChecksTest, AFirstFailingAnswerIsOnlyRecorded) {
  answer(HttpResponse{500, "", ""});
  run_check("/home/u/www", ".htaccess");
  EXPECT_EQ(checks_->answer("/home/u/www"), answer_of(500));
  EXPECT_TRUE(failures().empty());
}

TEST_F(ChecksTest, SitesNotConfirmedPrivateOrWithoutAddressAreNeverAsked) {
  for (const char* folder : {"/home/u/found", "/home/u/lan", "/home/u/broken", "/nowhere"})
    run_check(folder, "x");
  EXPECT_TRUE(platform_->requests().empty());
  // A config.xml rewritten on the server with another address is not trusted.
  domains_[0].url = "https://elsewhere.example";
  run_check("/home/u/www");
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(ChecksTest, ADelayedCheckWaitsUntilItsTimeAndTakesTheLastCause) {
  // Built apart from checks_, with a null clock and a 50 ms delay, so now_ plays no part. The
  // recovered hook can be null because the answers go from good to bad and no recovery arises.
  auto checks =
      SiteChecks::make(platform_,
                       Hooks{[this](BytesView) { return std::optional<Domain>(domains_[0]); },
                             [this](SiteFailure f) {
                               std::lock_guard lock(mutex_);
                               failures_.push_back(std::move(f));
                             },
                             nullptr},
                       nullptr, 50ms);
  checks->confirm({"/home/u/www", "https://example.org"});
  answer(HttpResponse{200, "", ""});
  answer(HttpResponse{500, "", ""});
  auto outcome = run_call<bool>(rt_, [&]() -> asio::awaitable<Result<bool>> {
    Bytes folder = "/home/u/www";
    std::optional<std::string> no_cause;
    // Records the 200 first; without it the 500 would be a first answer and go untold.
    co_await check(checks, std::move(folder), std::move(no_cause));
    const std::vector<Bytes> burst = {"/home/u/www/a", "/home/u/www/b"};
    auto scheduled = checks->note_changes(burst, true);
    if (scheduled.size() != 1) co_return false;
    const auto started = std::chrono::steady_clock::now();
    co_await check_later(checks, scheduled[0].folder, scheduled[0].due);
    // The limit is below the 50 ms delay because the due time is fixed in note_changes, before
    // started is read, so slightly less than 50 ms can remain.
    co_return std::chrono::steady_clock::now() - started >= 40ms;
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, true);
  EXPECT_EQ(failures(),
            (std::vector<SiteFailure>{{"/home/u/www", "https://example.org", 500, "b"}}));
}

}  // namespace
}  // namespace tessaly::site
