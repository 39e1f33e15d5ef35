// Trusted host keys: the host's key form, look-ups, trusting, forgetting and
// the order the list is shown in.
#include "store/known_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

const std::string ED = "ssh-ed25519";
const std::string EC = "ecdsa-sha2-nistp256";

// White space includes the UTF-8 no-break space (C2 A0) and the ideographic space (E3 80 80). The
// literals are split because a hex escape takes in every hex digit that follows: joined up, the 10
// of the address would become part of \xA0.
TEST(KnownHostKey, TrimsWhiteSpaceAndLowersOnlyAsciiLetters) {
  const struct {
    const char* host;
    const char* key;
  } cases[] = {
      {" Shop.Example.COM\t", "shop.example.com"},
      {"\xC2\xA0"
       "10.0.0.2\xE3\x80\x80",
       "10.0.0.2"},
      {"\xC3\x89"
       "COLE.fr",
       "\xC3\x89"
       "cole.fr"},  // É stays: only A-Z change
      {"[FE80::1]", "[fe80::1]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(known_hosts::host_key(c.host), c.key) << c.host;
}

// One list taken through the steps of a user's trusts, in order.
struct AddStep {
  const char* name;
  const char* host;
  std::uint16_t port;
  std::string algorithm;
  const char* fingerprint;
  std::int64_t now;
  // True when the key was added, false when it was already known, and an error when the host, port
  // and algorithm are known with another fingerprint.
  Result<bool> result;
  std::size_t entries_after;
};

TEST(KnownHostsAdd, AppendsNewKeysKeepsKnownOnesAndRefusesChangedOnes) {
  // The order matters, as each step works on the list left by those before it. The changed_key
  // step is refused because step one stored SHA256:A for the same host, port and algorithm; its
  // error carries both fingerprints and the time 100 of the first trust, and the list stays at two
  // entries.
  const AddStep steps[] = {
      {"new_key_stored_lower_and_trimmed", "  Shop.Example.COM ", 22, ED, "SHA256:A", 100, true, 1},
      {"same_key_again", "shop.example.com", 22, ED, "SHA256:A", 200, false, 1},
      {"other_algorithm", "SHOP.example.com", 22, EC, "SHA256:B", 300, true, 2},
      {"changed_key", "Shop.example.com", 22, ED, "SHA256:C", 400,
       fail(Problem::HostKeyChanged{"shop.example.com", 22, ED, "SHA256:A", "SHA256:C", 100}), 2},
      {"other_port", "shop.example.com", 2222, ED, "SHA256:C", 500, true, 3},
      {"algorithm_compared_exactly", "shop.example.com", 22, "SSH-ED25519", "SHA256:C", 600, true,
       4},
  };
  std::vector<KnownHost> list;
  for (const AddStep& step : steps) {
    EXPECT_EQ(
        known_hosts::add(list, step.host, step.port, step.algorithm, step.fingerprint, step.now),
        step.result)
        << step.name;
    EXPECT_EQ(list.size(), step.entries_after) << step.name;
  }
  // The time is still 100, not 200: trusting a known key again does not refresh it.
  EXPECT_EQ(list.front(), (KnownHost{"shop.example.com", 22, ED, "SHA256:A", 100}));
  EXPECT_EQ(list[1], (KnownHost{"shop.example.com", 22, EC, "SHA256:B", 300}));

  // Forgetting the host and port is the way past a changed key.
  EXPECT_TRUE(known_hosts::forget(list, "SHOP.EXAMPLE.COM", 22));
  // Three of the four entries had port 22, one for each spelling of an algorithm, and all three
  // go; only port 2222 is left.
  EXPECT_EQ(list, (std::vector<KnownHost>{{"shop.example.com", 2222, ED, "SHA256:C", 500}}));
  EXPECT_EQ(known_hosts::add(list, "shop.example.com", 22, ED, "SHA256:C", 700), true);
}

// Entries for the same host, port and algorithm can only come from editing, as add never appends a
// second one. The first decides, so even the fingerprint of the second entry is reported as a
// change.
TEST(KnownHostsAdd, TheFirstOfSeveralHandWrittenEntriesCounts) {
  std::vector<KnownHost> list = {{"a", 22, ED, "SHA256:first", 1},
                                 {"a", 22, ED, "SHA256:second", 2}};
  EXPECT_EQ(known_hosts::add(list, "a", 22, ED, "SHA256:first", 9), false);
  const Result<bool> changed = known_hosts::add(list, "a", 22, ED, "SHA256:second", 9);
  ASSERT_FALSE(changed.has_value());
  const auto* problem = changed.error().as<Problem::HostKeyChanged>();
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(problem->known, "SHA256:first");
  EXPECT_EQ(problem->added, 1);
  EXPECT_EQ(list.size(), 2u);
}

TEST(KnownHostsForget, RemovesEveryAlgorithmOfThatPortOnly) {
  const std::vector<KnownHost> start = {
      {"a", 22, ED, "1", 0}, {"b", 22, ED, "2", 0}, {"a", 22, EC, "3", 0}, {"a", 2222, ED, "4", 0}};
  std::vector<KnownHost> list = start;
  // The host asked for is trimmed and lowered before the comparison, so " A " matches a.
  EXPECT_TRUE(known_hosts::forget(list, " A ", 22));
  EXPECT_EQ(list, (std::vector<KnownHost>{start[1], start[3]}));
  // False tells that nothing was removed.
  EXPECT_FALSE(known_hosts::forget(list, "c", 22));
  EXPECT_EQ(list, (std::vector<KnownHost>{start[1], start[3]}));
}

TEST(KnownHostsKeysOf, FindsByHostKeyAndPortInListOrder) {
  const std::vector<KnownHost> list = {{"a", 22, EC, "1", 0},
                                       {"Written.By.Hand", 22, ED, "2", 0},
                                       {"a", 2222, ED, "3", 0},
                                       {"a", 22, ED, "4", 0}};
  EXPECT_EQ(known_hosts::keys_of(list, " A", 22), (std::vector<KnownHost>{list[0], list[3]}));
  EXPECT_EQ(known_hosts::keys_of(list, "a", 2222), (std::vector<KnownHost>{list[2]}));
  // Only the host asked for is turned into its key; stored hosts are compared as they stand. The
  // search is for written.by.hand, which the capitals in the entry do not match.
  EXPECT_TRUE(known_hosts::keys_of(list, "Written.By.Hand", 22).empty());
  EXPECT_TRUE(known_hosts::keys_of(list, "b", 22).empty());
}

TEST(KnownHostsSorted, ByHostBytesThenPortThenAlgorithmKeepingTies) {
  const std::vector<KnownHost> list = {
      {"b", 22, ED, "1", 0}, {"a", 2222, ED, "2", 0}, {"a", 22, "z-alg", "3", 0},
      {"a", 22, ED, "4", 0}, {"a", 22, ED, "5", 0},   {"\xC3\xA9t\xC3\xA9", 22, ED, "6", 0},
      {"B", 22, ED, "7", 0},
  };
  std::vector<std::string> order;
  // The fingerprints number the entries by their place in the input. 4 and 5 agree in host, port
  // and algorithm, so they show that the sort keeps ties in list order.
  for (const KnownHost& entry : known_hosts::sorted(list)) order.push_back(entry.fingerprint);
  // "B" before "a" and "é" after "b": bytes, not letters.
  EXPECT_EQ(order, (std::vector<std::string>{"7", "4", "5", "3", "2", "1", "6"}));
}

}  // namespace
}  // namespace tessaly
