// The session's store of domains on its own: keeping, forgetting, the
// domain of a path and the list the windows read.
#include <gtest/gtest.h>

#include "session/domains.h"

namespace tessaly::domains {
namespace {

// The recorded path stays empty and the folder goes in exactly as given, so a test can pass
// "/a/www/" and see the table store it without the last slash.
Domain ok(Bytes folder) { return {std::move(folder), "https://example.org", "", DomainState::Ok}; }

struct HookCalls {
  std::vector<std::pair<std::vector<Bytes>, std::vector<Bytes>>> calls;
};

class DomainTableTest : public ::testing::Test {
 protected:
  // Runs before each test, so heard_ holds the hook calls of that test alone, one pair of added
  // and removed folders per call.
  void SetUp() override {
    domains_.set_hook([this](const std::vector<Bytes>& added, const std::vector<Bytes>& removed) {
      heard_.calls.emplace_back(added, removed);
    });
  }
  std::vector<Bytes> folders() const {
    std::vector<Bytes> out;
    for (const Domain& d : session_domains(domains_)) out.push_back(d.folder);
    return out;
  }
  SessionDomains domains_;
  HookCalls heard_;
};

TEST_F(DomainTableTest, KeepingTheSameDomainTwiceTellsTheHookOnce) {
  EXPECT_TRUE(keep_domain(domains_, ok("/a/www/"), nullptr));
  EXPECT_FALSE(keep_domain(domains_, ok("/a/www/"), nullptr));
  Domain moved = ok("/a/www/");
  moved.state = DomainState::Moved;
  // Same folder, new state: this counts as a change, so three keeps make two hook calls.
  EXPECT_TRUE(keep_domain(domains_, moved, nullptr));
  ASSERT_EQ(heard_.calls.size(), 2u);
  EXPECT_EQ(heard_.calls[0].first, std::vector<Bytes>{"/a/www"});
  EXPECT_EQ(domains_.kept("/a/www")->state, DomainState::Moved);
}

TEST_F(DomainTableTest, ForgettingANonDomainDoesNothing) {
  EXPECT_FALSE(forget_domain(domains_, "/nothing", nullptr));
  EXPECT_TRUE(heard_.calls.empty());
  keep_domain(domains_, ok("/a"), nullptr);
  domains_.note_real_path("/a", "/real/a");
  EXPECT_TRUE(forget_domain(domains_, "/a/", nullptr));
  EXPECT_EQ(heard_.calls.back().second, std::vector<Bytes>{"/a"});
  // Forgetting a domain drops its noted real path too; otherwise "/real/a" would still be found
  // here.
  EXPECT_EQ(domains_.real_path("/a"), std::nullopt);
}

TEST_F(DomainTableTest, TheDomainOfAPathIsTheClosestAboveIt) {
  keep_domain(domains_, ok("/a"), nullptr);
  keep_domain(domains_, ok("/a/b"), nullptr);
  // Whole path components are compared: "/a/bc" is not under "/a/b" and falls to "/a", while "/ab"
  // is under neither. "/a/../x" is matched as written, without resolving the "..", so "/a" still
  // covers it.
  const struct {
    Bytes path;
    std::optional<Bytes> domain;
  } cases[] = {
      {"/a/b/c/page.html", "/a/b"}, {"/a/bc", "/a"},   {"/a/b/", "/a/b"}, {"/a", "/a"},
      {"/ab", std::nullopt},        {"/a/../x", "/a"},
  };
  for (const auto& c : cases) {
    auto found = domain_of_path(domains_, c.path);
    EXPECT_EQ(found ? std::optional<Bytes>(found->folder) : std::nullopt, c.domain) << c.path;
  }
}

TEST_F(DomainTableTest, TheListIsSortedByPathWithOneEntryPerRealFolder) {
  keep_domain(domains_, ok("/b"), nullptr);
  keep_domain(domains_, ok("/a/b"), nullptr);
  keep_domain(domains_, ok("/a"), nullptr);
  EXPECT_EQ(folders(), (std::vector<Bytes>{"/a", "/a/b", "/b"}));

  // One folder through a link and through its real path: the real one.
  keep_domain(domains_, ok("/home/u/www"), nullptr);
  keep_domain(domains_, ok("/home2/u/www"), nullptr);
  domains_.note_real_path("/home/u/www", "/home2/u/www");
  domains_.note_real_path("/home2/u/www", "/home2/u/www");
  // Two links to a third place: the first in order.
  keep_domain(domains_, ok("/x/site"), nullptr);
  keep_domain(domains_, ok("/y/site"), nullptr);
  domains_.note_real_path("/x/site", "/z/site");
  domains_.note_real_path("/y/site", "/z/site");
  // Seven domains are kept and five listed. "/home/u/www" yields to the entry that is its own real
  // path. "/z/site" is not kept itself, so "/x/site" stands for it and "/y/site" is left out. The
  // first three have no noted real path and stand for themselves.
  EXPECT_EQ(folders(), (std::vector<Bytes>{"/a", "/a/b", "/b", "/home2/u/www", "/x/site"}));
}

}  // namespace
}  // namespace tessaly::domains
