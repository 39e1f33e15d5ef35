/*
 * Checks how read_identities parses a list of agent identities from raw bytes. The helpers build
 * each body as a count, then a key blob and a comment per identity, every string carrying its own
 * length. One test reads a good list back, the other feeds bodies that must be refused.
 */
#include "ssh/agent.h"

#include <gtest/gtest.h>

namespace tessaly::ssh {
namespace {

// Writes the highest byte first: 258 becomes 00 00 01 02.
Bytes u32(std::uint32_t v) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
  return out;
}
Bytes str(BytesView s) { return u32(static_cast<std::uint32_t>(s.size())) + Bytes(s); }

const Bytes ED25519 = str("ssh-ed25519") + str(Bytes(32, '\x07'));
const Bytes CERT = str("ssh-ed25519-cert-v01@openssh.com") + str("nonce");

TEST(AgentIdentities, ReadsEachIdentityWithItsTypeAndComment) {
  auto read = read_identities(u32(2) + str(ED25519) + str("me@laptop") + str(CERT) + str(""));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0], (AgentIdentity{ED25519, "me@laptop", "ssh-ed25519"}));
  EXPECT_FALSE((*read)[0].certificate());
  EXPECT_EQ((*read)[1].key_type, "ssh-ed25519-cert-v01@openssh.com");
  EXPECT_TRUE((*read)[1].certificate());
}

TEST(AgentIdentities, RefusesWhatIsNoList) {
  struct Case {
    const char* name;
    Bytes body;
  } cases[] = {
      {"empty", ""},
      {"count_beyond_the_bytes", u32(1'000'000) + str(ED25519) + str("c")},
      {"truncated_comment", u32(1) + str(ED25519) + u32(10) + "abc"},
      {"bytes_after_the_list", u32(1) + str(ED25519) + str("c") + "x"},
      {"blob_without_a_type", u32(1) + str("\x00\x00") + str("c")},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_identities(c.body)) << c.name;
  // A count of zero is a valid empty list, unlike the refused bodies above.
  EXPECT_EQ(read_identities(u32(0)), std::vector<AgentIdentity>{});
}

}  // namespace
}  // namespace tessaly::ssh
