// The user's OpenSSH known_hosts as ssh reads it: plain names and patterns,
// "[host]:port", names hashed by ssh-keygen -H, markers and comments.
#include "connect/openssh_known_hosts.h"

#include <gtest/gtest.h>

#include "ssh/keygen.h"
#include "ssh/host_keys.h"
#include "support/temp_dir.h"

namespace tessaly::known_hosts {
namespace {

using tessaly::testing::TempDir;

// "ssh-ed25519" and a blob naming it (not a real key: the reader only needs
// the blob to name its type).
const std::string ED_BLOB = "AAAAC3NzaC1lZDI1NTE5AAAAIG5vdCBhIHJlYWwga2V5LCBvbmx5IGl0cyBmb3JtISEh";
// The type word and the blob form the key part of a line. The cases put the host names in front,
// and sometimes a marker or a comment around them.
const std::string ED = "ssh-ed25519 " + ED_BLOB;

TEST(ReadOpenSshLine, TakesKeyLinesAndSkipsWhatSshSkips) {
  using Marker = OpenSshLine::Marker;
  // The cases that are skipped pin down three rules besides the obvious ones: an unknown marker
  // drops the line instead of being ignored, the type word must agree with the type named inside
  // the blob, and a line over the length limit is dropped even if its key part is well formed.
  const struct {
    const char* name;
    std::string line;
    std::optional<Marker> marker;  // none: the line is skipped
    std::string hosts;
  } cases[] = {
      {"plain", "host.example " + ED + " anna@laptop", Marker::None, "host.example"},
      {"comma_list_and_tabs", "\ta,b,[c]:2222\t" + ED + "\n", Marker::None, "a,b,[c]:2222"},
      {"crlf", "a " + ED + "\r\n", Marker::None, "a"},
      {"revoked", "@revoked * " + ED, Marker::Revoked, "*"},
      {"cert_authority", "@cert-authority *.example " + ED, Marker::CertAuthority, "*.example"},
      {"unknown_marker", "@trusted a " + ED, std::nullopt, ""},
      {"comment", "# a " + ED, std::nullopt, ""},
      {"indented_comment", "   #a " + ED, std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
      {"blank", " \t", std::nullopt, ""},
      {"no_blob", "a ssh-ed25519", std::nullopt, ""},
      {"blob_not_base64", "a ssh-ed25519 AAAA*AAA", std::nullopt, ""},
      {"blob_badly_padded", "a ssh-ed25519 AAA=AAAA", std::nullopt, ""},
      {"blob_of_another_type", "a ssh-rsa " + ED_BLOB, std::nullopt, ""},
      {"ssh1_numbers", "a 1024 35 1234567", std::nullopt, ""},
      {"too_long", "a " + ED + " " + std::string(OPENSSH_LINE_LIMIT, 'c'), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto line = read_openssh_line(c.line);
    // A mismatch has to end the test here, because the checks below dereference both the line and
    // the expected marker.
    ASSERT_EQ(line.has_value(), c.marker.has_value()) << c.name;
    if (!line) continue;
    EXPECT_EQ(line->marker, *c.marker) << c.name;
    EXPECT_EQ(line->hosts, c.hosts) << c.name;
    EXPECT_EQ(line->key_type, "ssh-ed25519") << c.name;
    // The blob is 68 base64 characters without padding, and 68 / 4 * 3 gives 51 bytes.
    EXPECT_EQ(line->key_blob.size(), 51u) << c.name;
  }
}

TEST(HostsMatch, NamesPortsAndPatternsAsSshMatchesThem) {
  const struct {
    const char* hosts;
    const char* host;
    std::uint16_t port;
    bool match;
  } cases[] = {
      {"shop.example.com", "shop.example.com", 22, true},
      {"shop.example.com", "Shop.Example.COM", 22, true},  // ssh lowers the name it looks up
      {"SHOP.example.com", "shop.example.com", 22, true},  // and the patterns
      {"shop.example.com", "shop.example.com", 2222, false},
      {"[shop.example.com]:2222", "shop.example.com", 2222, true},
      {"[shop.example.com]:2222", "shop.example.com", 22, false},
      {"[shop.example.com]:22", "shop.example.com", 22, false},  // port 22 is never bracketed
      {"a.example,shop.example.com,10.0.0.2", "shop.example.com", 22, true},
      {"a.example,10.0.0.2", "shop.example.com", 22, false},
      {"*.example.com", "shop.example.com", 22, true},
      {"*.example.com", "example.com", 22, false},
      {"shop.example.co?", "shop.example.com", 22, true},
      {"*", "shop.example.com", 2222, true},
      {"*.example.com,!shop.example.com", "shop.example.com", 22, false},
      {"!shop.example.com,*.example.com", "shop.example.com", 22, false},
      {"!other.example.com", "shop.example.com", 22, false},  // a negation alone matches nothing
      {"[10.0.0.2]:*", "10.0.0.2", 2200, true},
      {"", "shop.example.com", 22, false},
      {"|1|bad|hash", "shop.example.com", 22, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hosts_match(c.hosts, c.host, c.port), c.match)
        << c.hosts << " for " << c.host << ":" << c.port;
  }
}

// A revocation counts wherever it stands, so finding the key on one line is not enough and the
// rest of the text must be read too. It applies only where its host pattern matches: "@revoked
// other" leaves the key listed for "shop".
TEST(OpenSshLists, RevokedKeysAndCertificateAuthoritiesVouchForNothing) {
  // The host "a" is there just to make a complete line that parses. The fingerprint is taken from
  // the blob alone, so it holds for each host in the cases.
  const std::string fp = ssh::fingerprint(read_openssh_line("a " + ED)->key_blob);
  const struct {
    const char* name;
    std::string text;
    bool lists;
  } cases[] = {
      {"listed", "# mine\n\nshop " + ED + "\n", true},
      {"listed_after_bad_lines", "shop ssh-ed25519 !!!!\n@odd shop " + ED + "\nshop " + ED, true},
      {"other_host", "other " + ED + "\n", false},
      {"revoked_for_all", "shop " + ED + "\n@revoked * " + ED + "\n", false},
      {"revoked_before", "@revoked shop " + ED + "\nshop " + ED + "\n", false},
      {"revoked_for_another_host", "shop " + ED + "\n@revoked other " + ED + "\n", true},
      {"certificate_authority_only", "@cert-authority shop " + ED + "\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openssh_lists(c.text, "shop", 22, fp), c.lists) << c.name;
  // The host matches but the fingerprint does not, so a line for the host is not enough by itself.
  EXPECT_FALSE(openssh_lists("shop " + ED, "shop", 22, "SHA256:another"));
}

TEST(OpenSshFileLists, ReadsNamesHashedBySshKeygen) {
  if (!testing::have_ssh_keygen()) GTEST_SKIP() << "ssh-keygen is not installed";
  TempDir dir;
  const auto key_file = testing::make_key(dir, "server", "ed25519");
  const std::string key = testing::key_words(key_file);
  const std::string fp = testing::keygen_fingerprint(key_file);
  const auto file = dir / "known_hosts";
  // One key is listed under four names on three lines, so the cases below differ by name and port
  // and not by key.
  TempDir::write(file, "shop.example.com,10.0.0.2 " + key + "\n[shop.example.com]:2222 " + key +
                           "\n[other.example]:2200 " + key + "\n");
  // The -H option rewrites the file in place, replacing the plain names with salted hashes.
  ASSERT_EQ(
      testing::run_command("ssh-keygen -q -H -f " + testing::quoted(file) + " >/dev/null 2>&1")
          .status,
      0);
  const std::string hashed = TempDir::read(file);
  // Both checks guard the test itself. If plain names were left in the file, the cases below could
  // pass without a hashed name ever being read.
  ASSERT_EQ(hashed.find("example"), std::string::npos) << "every name is hashed:\n" << hashed;
  ASSERT_EQ(hashed.find("|1|"), 0u);

  const struct {
    const char* host;
    std::uint16_t port;
    bool lists;
  } cases[] = {
      {"shop.example.com", 22, true},
      {"SHOP.example.com", 22, true},
      {"10.0.0.2", 22, true},
      {"shop.example.com", 2222, true},
      {"shop.example.com", 2200, false},
      {"other.example", 2200, true},
      {"other.example", 22, false},
      {"example.com", 22, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openssh_file_lists(file, c.host, c.port, fp), c.lists) << c.host << ":" << c.port;
  }
  EXPECT_FALSE(openssh_file_lists(file, "shop.example.com", 22, "SHA256:another"));
}

TEST(OpenSshFileLists, SkipsAnOverlongLineAndReadsTheRest) {
  TempDir dir;
  const std::string fp = ssh::fingerprint(read_openssh_line("a " + ED)->key_blob);
  // The key on the overlong line is complete and stands at its start, yet "shop" must not be
  // listed: the line is dropped as a whole.
  const auto file = dir / "known_hosts";
  // The long line spans several reads; the last line has no line end.
  TempDir::write(file, "shop " + ED + " " + std::string(3 * OPENSSH_LINE_LIMIT, 'c') + "\nother " +
                           ED + "\nlast " + ED);
  EXPECT_FALSE(openssh_file_lists(file, "shop", 22, fp));
  // Finding "other" shows that reading picks up again exactly after the overlong line's end, with
  // no part of its tail taken for a line of its own.
  EXPECT_TRUE(openssh_file_lists(file, "other", 22, fp));
  EXPECT_TRUE(openssh_file_lists(file, "last", 22, fp));
}

}  // namespace
}  // namespace tessaly::known_hosts
