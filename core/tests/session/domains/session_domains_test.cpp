// A session's web domains against a real sshd: found by listing, tied,
// untied, set right and tested through the session's methods.
#include <gtest/gtest.h>

#include "operations/changes.h"
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "api/core.h"
#include "browse/browser.h"
#include "browse/folder_view.h"
#include "domains/marker.h"
#include "session/domains.h"
#include "session/shared.h"
#include "support/memory_platform.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Counts the domains_changed each window hears.
class DomainsObserver : public testing::RecordingObserver {
 public:
  // Called through the observers thread while the test polls changed(), hence the atomic counter.
  void domains_changed() override { ++changed_; }
  int changed() const { return changed_.load(); }

 private:
  std::atomic<int> changed_{0};
};

// A test first lays out folders on disk with marked_folder or plain_folder, then calls open, then
// works through session_. The sshd runs on this machine, so the same files can be reached two
// ways: through the session by path(), and directly by local(), which lets a test check what was
// really written or change it behind the session's back.
class SessionDomainsTest : public ::testing::Test, protected testing::SessionBed {
 protected:
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    start_suite();
  }
  static void TearDownTestSuite() { end_suite(); }
  void SetUp() override {
    // Leaves before accounts_ is used. A test skipped here has no account, core or session.
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
    // Each test its own account, so its home starts empty.
    account_ = &accounts_->create({.password = PASSWORD});
    home_ = account_->home.string();
    ASSERT_TRUE(open_core());
  }
  // Also runs after a skipped or failed SetUp, when session_ is still null. The session is closed
  // and released before the core it came from.
  void TearDown() override {
    if (session_) session_->close();
    session_ = nullptr;
    core_ = nullptr;
  }

  // Opens a session of a new connection to the test account.
  void open(bool read_only = false) {
    Connection c;
    c.name = "Domains " + account_->name;
    c.host = "127.0.0.1";
    c.port = server_->port();
    c.user = account_->name;
    c.read_only = read_only;
    auto stored = save_trusted(c, *server_, server_->port());
    ASSERT_TRUE(stored) << stored.error().fmt();
    id_ = stored->id;
    auto window = open_window(id_, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    // The results go into members because ASSERT_TRUE can only be used in a function that returns
    // void.
    session_ = *window;
  }

  // Files made here belong to the account, as if it had made them.
  void give_to_account(const fs::path& path) {
    // lchown changes a link itself and not what it points to, so nothing outside the home changes
    // owner. Giving files to another account needs the rights to do so, and a failure ends the
    // helper.
    ASSERT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
    // is_directory follows links, so without the second check a link to a folder would have that
    // folder's content walked and given away.
    if (fs::is_directory(path) && !fs::is_symlink(path)) {
      for (const auto& entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(::lchown(entry.path().c_str(), account_->uid, account_->gid), 0);
    }
  }
  // `rest` must be relative: joining an absolute path would replace the home instead of extending
  // it.
  fs::path local(std::string_view rest) const { return account_->home / fs::path(rest); }
  // A folder of the home, with a marker whose config.xml records `recorded`
  // and `url`; no config.xml when `url` is none.
  void marked_folder(std::string_view name, std::string_view recorded,
                     std::optional<std::string> url) {
    const fs::path marker = local(name) / ".vellonDomain";
    // Makes the folder itself along with its marker. Ownership is given last, so that it covers
    // config.xml as well.
    fs::create_directories(marker);
    if (url) testing::TempDir::write(marker / "config.xml", domains::config_xml(recorded, *url));
    give_to_account(local(name));
  }
  void plain_folder(std::string_view name) {
    fs::create_directories(local(name));
    give_to_account(local(name));
  }
  // The path as the session knows it, with no slash at the end. The recorded paths in config.xml
  // do end with one, so the tests add it by hand when they compare those.
  Bytes path(std::string_view name) const { return home_ + "/" + std::string(name); }

  // Waits until every call sent to the observers thread before has run.
  void flush_observers() {
    // Shared with the queued call, not held on this stack: if the wait below times out, this
    // function returns while the call may still be waiting to run.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    auto once = std::make_shared<std::once_flag>();
    // The call takes an observer and may run once for each of them. A second set_value on the same
    // promise would throw, so the once_flag lets only the first through.
    session_->shared()->observers().send({session::ObserverMessage::Call{
        [done, once](SessionObserver&) { std::call_once(*once, [&] { done->set_value(); }); }}});
    ASSERT_EQ(future.wait_for(WAIT), std::future_status::ready);
  }
  // Polls for at most about 10 seconds (1000 times 10 ms). More changes than `count` also pass, so
  // a test that needs an exact number must compare changed() itself after flush_observers.
  bool wait_changed(int count) {
    for (int i = 0; i < 1000 && observer_->changed() < count; ++i)
      std::this_thread::sleep_for(10ms);
    return observer_->changed() >= count;
  }
  std::vector<Bytes> stored_domain_folders() const {
    return core_->store()->connection(id_)->domain_folders;
  }
  // Reads the store afresh on each turn, for about 5 seconds at most, because the folders may
  // reach it some time after the session's own list has changed.
  bool wait_stored(const std::vector<Bytes>& wanted) {
    for (int i = 0; i < 500 && stored_domain_folders() != wanted; ++i)
      std::this_thread::sleep_for(10ms);
    return stored_domain_folders() == wanted;
  }
  // The row of `name` in the view, once its listing is in.
  std::optional<browse::Row> row_of(const browse::ViewRef& view, BytesView name) {
    view->take_changes();
    auto at = view->index_of(name);
    // No row yet is not an error: the callers that poll simply try again.
    if (!at) return std::nullopt;
    return view->rows(*at, 1).at(0);
  }
  bool wait_row_domain(const browse::ViewRef& view, BytesView name, bool domain) {
    for (int i = 0; i < 1000; ++i) {
      auto row = row_of(view, name);
      // A missing row is never taken for a row without a domain, so waiting for false also proves
      // that the row is there.
      if (row && row->domain == domain) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // What the discovery after a listing of the home with these sub-folders
  // does, awaited.
  void discover_home(std::vector<Bytes> subfolders, bool marker = false) {
    // Hands the discovery a record made by hand instead of waiting for a real listing. The
    // coroutine uses `record` and `shared` by reference, so both must stay alive until run has
    // returned.
    browse::ListingRecord record{home_, std::move(subfolders), marker};
    auto shared = session_->shared();
    auto done = run<void>([&]() -> asio::awaitable<Result<void>> {
      co_await session::discover_domains(record, shared);
      co_return Result<void>{};
    });
    ASSERT_TRUE(done);
  }

  // GoogleTest builds a new fixture for each test, so the count starts at zero every time.
  std::shared_ptr<DomainsObserver> observer_ = std::make_shared<DomainsObserver>();
  std::shared_ptr<Session> session_;
  std::string id_;
  const testing::TestAccount* account_ = nullptr;
  Bytes home_;
};

TEST_F(SessionDomainsTest, AListingKeepsAMarkedSubFolderThenForgetsItWhenItsMarkerGoes) {
  // The recorded path equals the folder's real place, slash included, which is what makes the
  // domain Ok and not Moved.
  marked_folder("www", home_ + "/www/", "https://www.example.org");
  plain_folder("mail");
  open();
  // Opening the view of the home is what gets it listed, and the discovery follows from that
  // listing.
  auto view = session_->browser().folder(home_);
  ASSERT_TRUE(wait_changed(1));
  ASSERT_TRUE(wait_row_domain(view, "www", true));
  EXPECT_FALSE(row_of(view, "mail")->domain);
  const Domain www{path("www"), "https://www.example.org", home_ + "/www/", DomainState::Ok};
  EXPECT_EQ(session_->domains(), std::vector<Domain>{www});
  // No such file was made: the domain is found from the path alone, by the closest domain above
  // it.
  EXPECT_EQ(session_->domain_of(path("www/css/site.css")), www);
  EXPECT_EQ(session_->domain_of(path("mail")), std::nullopt);
  EXPECT_TRUE(wait_stored({path("www")}));

  // The same listing again: nothing new to tell.
  discover_home({"mail", "www"});
  // A wrong second call would arrive on another thread. Without this wait the count could be read
  // before it came, and the test would pass by luck.
  flush_observers();
  EXPECT_EQ(observer_->changed(), 1);

  // The marker removed outside the app, then the home listed again.
  fs::remove_all(local("www/.vellonDomain"));
  // The session cannot know of a deletion made directly on disk until the home is listed again.
  browse::refresh(session_->shared()->cache(), home_);
  ASSERT_TRUE(wait_changed(2));
  EXPECT_TRUE(session_->domains().empty());
  EXPECT_TRUE(wait_row_domain(view, "www", false));
  EXPECT_TRUE(wait_stored({}));
}

TEST_F(SessionDomainsTest, AFolderListedItselfIsKeptAndABrokenConfigIsDamaged) {
  // With a url of none the marker folder exists but has no config.xml, so the domain is kept as
  // Damaged with an empty address and an empty recorded path.
  marked_folder("site", "", std::nullopt);
  open();
  // Only the folder itself is opened, not the home above it, so the domain must come from the
  // folder's own marker and not from a list of sub-folders.
  auto view = session_->browser().folder(path("site"));
  ASSERT_TRUE(wait_changed(1));
  const Domain site{path("site"), "", "", DomainState::Damaged};
  EXPECT_EQ(session_->domains(), std::vector<Domain>{site});
  // A damaged domain gives no addresses.
  EXPECT_EQ(session_->web_address(path("site/index.html")), std::nullopt);
}

TEST_F(SessionDomainsTest, AssociatingThenDissociatingAFolder) {
  plain_folder("shop");
  testing::TempDir::write(local("shop/index.html"), "<p>hi</p>");
  open();
  auto view = session_->browser().folder(home_);
  // The row must be in the view before the tie, so that the later wait sees an existing row become
  // a domain.
  for (int i = 0; i < 500 && !row_of(view, "shop"); ++i) std::this_thread::sleep_for(10ms);

  auto tied = run<Domain>(
      [&] { return session_->associate_domain(path("shop"), "HTTPS://Shop.Example.org"); });
  ASSERT_TRUE(tied) << tied.error().fmt();
  EXPECT_EQ(*tied,
            (Domain{path("shop"), "https://shop.example.org", home_ + "/shop/", DomainState::Ok}));
  EXPECT_TRUE(fs::exists(local("shop/.vellonDomain/config.xml")));
  EXPECT_TRUE(fs::exists(local("shop/.vellonDomain/.htaccess")));
  EXPECT_EQ(session_->domains(), std::vector<Domain>{*tied});
  ASSERT_TRUE(wait_changed(1));
  EXPECT_TRUE(wait_row_domain(view, "shop", true));
  EXPECT_TRUE(wait_stored({path("shop")}));
  auto address = session_->web_address(path("shop/index.html"));
  ASSERT_TRUE(address);
  // The part of the path below the domain's folder is put after the site's address:
  // "shop/index.html" gives "/index.html".
  EXPECT_EQ(address->url, "https://shop.example.org/index.html");
  // Tied by the user to a public site: its home page is asked once.
  for (int i = 0; i < 500 && platform_->requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(platform_->requests().size(), 1u);
  EXPECT_EQ(platform_->requests()[0].url, "https://shop.example.org");

  auto untied = run<void>([&] { return session_->dissociate_domain(path("shop")); });
  ASSERT_TRUE(untied) << untied.error().fmt();
  // Untying removes the marker and leaves the user's own files in place.
  EXPECT_FALSE(fs::exists(local("shop/.vellonDomain")));
  EXPECT_TRUE(fs::exists(local("shop/index.html")));
  EXPECT_TRUE(session_->domains().empty());
  ASSERT_TRUE(wait_changed(2));
  EXPECT_TRUE(wait_row_domain(view, "shop", false));
  EXPECT_TRUE(wait_stored({}));

  // Its marker gone already: still a success, still told.
  auto again = run<void>([&] { return session_->dissociate_domain(path("shop")); });
  EXPECT_TRUE(again) << again.error().fmt();
  // The third change is this second untying: the tie was the first and the first untying the
  // second.
  EXPECT_TRUE(wait_changed(3));
}

TEST_F(SessionDomainsTest, ADomainFolderTheAppRenamesKeepsItsTie) {
  plain_folder("old");
  open();
  auto tied = run<Domain>(
      [&] { return session_->associate_domain(path("old"), "https://shop.example.org"); });
  ASSERT_TRUE(tied) << tied.error().fmt();
  // An operation renamed it on the server, then told the session.
  fs::rename(local("old"), local("new"));
  Changes changes;
  changes.add_renaming(path("old"), path("new"));
  auto applied = run<void>([&]() -> asio::awaitable<Result<void>> {
    co_await session_->apply_changes(changes);
    co_return Result<void>{};
  });
  ASSERT_TRUE(applied);
  ASSERT_EQ(session_->domains().size(), 1u);
  // The address is unchanged, while both the folder and the recorded path follow the new name.
  EXPECT_EQ(session_->domains()[0],
            (Domain{path("new"), "https://shop.example.org", home_ + "/new/", DomainState::Ok}));
  // The new place must be in config.xml on the server too, or a later discovery would read the old
  // path and call the domain Moved.
  EXPECT_NE(testing::TempDir::read(local("new/.vellonDomain/config.xml")).find(home_ + "/new/"),
            std::string::npos);
}

TEST_F(SessionDomainsTest, SitesFoundOnTheServerOrOnThisComputerAreNeverAskedOnTheirOwn) {
  marked_folder("found", home_ + "/found/", "https://found.example.org");
  plain_folder("local");
  open();
  // Both ways to get a domain are covered: "found" comes from its marker, and "local" is tied by
  // hand but to a loopback address. Neither may cause a request.
  discover_home({"found", "local"});
  EXPECT_EQ(session_->domains().size(), 1u);
  auto tied = run<Domain>(
      [&] { return session_->associate_domain(path("local"), "http://127.0.0.1:8080"); });
  ASSERT_TRUE(tied) << tied.error().fmt();
  EXPECT_EQ(session_->domains().size(), 2u);
  // A check the tie started would have asked by the time the runtime has
  // run what was queued.
  ASSERT_TRUE(testing::drain(rt_));
  EXPECT_TRUE(platform_->requests().empty());
}

TEST_F(SessionDomainsTest, RepairingAMovedDomainRecordsWhereItIsNow) {
  // Renamed from "old" outside the app: config.xml still names the old path.
  marked_folder("site", home_ + "/old/", "https://example.org");
  marked_folder("broken", "", std::nullopt);
  open();
  // Discovers both in one pass, which counts as the first change; the repair below makes the
  // second.
  discover_home({"broken", "site"});
  auto moved = session_->domain_of(path("site"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->state, DomainState::Moved);
  // Addresses follow where the folder is.
  EXPECT_EQ(session_->web_address(path("site/a.html"))->url, "https://example.org/a.html");

  auto repaired = run<Domain>([&] { return session_->repair_domain(path("site")); });
  ASSERT_TRUE(repaired) << repaired.error().fmt();
  // Only the recorded path and the state change: "/old/" becomes "/site/" under the home, and the
  // address is kept.
  EXPECT_EQ(*repaired,
            (Domain{path("site"), "https://example.org", home_ + "/site/", DomainState::Ok}));
  EXPECT_EQ(session_->domain_of(path("site")), *repaired);
  EXPECT_TRUE(wait_changed(2));
  EXPECT_EQ(domains::read_config_xml(testing::TempDir::read(local("site/.vellonDomain/config.xml")))
                .recorded_path,
            home_ + "/site/");
  // Read again from the server, it is Ok.
  discover_home({"broken", "site"});
  EXPECT_EQ(session_->domain_of(path("site"))->state, DomainState::Ok);

  auto damaged = run<Domain>([&] { return session_->repair_domain(path("broken")); });
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), (Problem::DomainDamaged{path("broken")}));
  // A failed repair must not leave a config.xml behind, since there was no address to put in it.
  EXPECT_FALSE(fs::exists(local("broken/.vellonDomain/config.xml")));
  EXPECT_NE(core_->diagnostics().find("broken"), std::string::npos) << core_->diagnostics();
}

TEST_F(SessionDomainsTest, AReadOnlyConnectionRefusesToTieUntieOrRepair) {
  marked_folder("site", home_ + "/old/", "https://example.org");
  plain_folder("free");
  open(/*read_only=*/true);
  // Taken after the session is open, so that whatever opening it wrote is not blamed on the
  // refusals.
  const std::string journal_before = core_->diagnostics();
  auto tie =
      run<Domain>([&] { return session_->associate_domain(path("free"), "https://example.org"); });
  auto untie = run<void>([&] { return session_->dissociate_domain(path("site")); });
  auto repair = run<Domain>([&] { return session_->repair_domain(path("site")); });
  // Fails if even one of the three succeeded; their errors can be read only after this.
  ASSERT_FALSE(tie || untie || repair);
  EXPECT_EQ(tie.error(), Problem::ReadOnly{});
  EXPECT_EQ(untie.error(), Problem::ReadOnly{});
  EXPECT_EQ(repair.error(), Problem::ReadOnly{});
  // The entry with a completion refuses before any task starts.
  auto promise = std::make_shared<std::promise<api::Outcome<void>>>();
  auto future = promise->get_future();
  session_->dissociate_domain(path("site"),
                              [promise](auto o) { promise->set_value(std::move(o)); });
  ASSERT_EQ(future.wait_for(WAIT), std::future_status::ready);
  auto outcome = future.get();
  // Two layers: the outer one says that the call came to an end with a result, the inner one
  // whether that result is a success. A refusal is an outer success holding an error.
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error(), Problem::ReadOnly{});

  EXPECT_FALSE(fs::exists(local("free/.vellonDomain")));
  EXPECT_TRUE(fs::exists(local("site/.vellonDomain/config.xml")));
  // The old path is still recorded, so the refused repair wrote nothing.
  EXPECT_EQ(domains::read_config_xml(testing::TempDir::read(local("site/.vellonDomain/config.xml")))
                .recorded_path,
            home_ + "/old/");
  // A refusal is no problem met: nothing is journaled.
  EXPECT_EQ(core_->diagnostics(), journal_before);
}

TEST_F(SessionDomainsTest, TheWitnessComesBackFromASiteServingTheFolder) {
  plain_folder("site");
  // The "site" serves the account's folder: its files as they are on disk.
  const fs::path served = local("site");
  platform_->set_http(
      [served](const platform::HttpRequest& request, std::shared_ptr<platform::HttpReply> reply) {
        const std::string prefix = "https://example.org/";
        if (!request.url.starts_with(prefix)) return reply->give(platform::HttpFailed{});
        const fs::path file = served / request.url.substr(prefix.size());
        if (!fs::exists(file)) return reply->give(platform::HttpResponse{404, request.url, "gone"});
        reply->give(platform::HttpResponse{200, request.url, testing::TempDir::read(file)});
      });
  open();
  auto report = run<WitnessReport>(
      [&] { return session_->test_domain(path("site"), "https://example.org", nullptr); });
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_EQ(*report, WitnessReport{WitnessReport::Confirmed{}});
  ASSERT_EQ(platform_->requests().size(), 1u);
  // The one request is for the witness file, whose name starts with "tessaly-", and not for the
  // home page.
  EXPECT_TRUE(platform_->requests()[0].url.starts_with("https://example.org/tessaly-"));
  // The witness is gone again.
  EXPECT_TRUE(fs::is_empty(local("site")));

  // Another site's folder: its own content, not the token.
  auto promise = std::make_shared<std::promise<api::Outcome<WitnessReport>>>();
  auto future = promise->get_future();
  session_->test_domain(path("site"), "https://other.example.org", nullptr,
                        [promise](auto o) { promise->set_value(std::move(o)); });
  ASSERT_EQ(future.wait_for(WAIT), std::future_status::ready);
  auto other = future.get();
  ASSERT_TRUE(other && *other);
  // The handler above answers for example.org alone, so this host fails and the report is
  // Unreachable. The witness must be removed after a failed test as well.
  EXPECT_TRUE(std::holds_alternative<WitnessReport::Unreachable>((*other)->value));
  EXPECT_TRUE(fs::is_empty(local("site")));
}

TEST_F(SessionDomainsTest, WithoutALiveConnectionAGestureFailsAndIsJournaled) {
  plain_folder("site");
  open();
  // Drops the connection while the session stays open, so the tie fails at once with the lost
  // problem and no marker is made.
  session_->shared()->forget_connection();
  auto tied =
      run<Domain>([&] { return session_->associate_domain(path("site"), "https://example.org"); });
  ASSERT_FALSE(tied);
  EXPECT_EQ(tied.error(), Problem::lost("the session is reconnecting"));
  // Unlike the refusal of a read-only connection, a lost connection is a problem met and must show
  // in the diagnostics.
  EXPECT_NE(core_->diagnostics().find("reconnecting"), std::string::npos) << core_->diagnostics();
  EXPECT_FALSE(fs::exists(local("site/.vellonDomain")));
}

}  // namespace
}  // namespace tessaly
