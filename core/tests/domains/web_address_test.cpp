/*
 * Checks how a typed address, a folder name or a full URL is reduced to a scheme and a host, and
 * how a server path under a domain becomes a web address. The tests are tables of inputs and
 * expected results with no shared state, so their order does not matter. Parsing reports text it
 * cannot reduce as a problem, while the proposal and the site of a URL are simply absent. For
 * paths, the deepest domain holding the item decides the address.
 */
#include "domains/web_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaly::domains {
namespace {

// A missing scheme becomes https, and letters are lowered beyond ASCII too. A port goes only if it
// is the default of its own scheme: 443 is dropped after https but kept after http. It is compared
// as a number, so 00443 counts as 443.
TEST(WebAddress, TypedAddressesNormaliseToASchemeAndAHost) {
  const struct {
    std::string typed;
    std::string address;
  } cases[] = {
      {"example.org/", "https://example.org"},
      {"  HTTP://Example.ORG:80/ \t", "http://example.org"},
      {"https://example.org:443", "https://example.org"},
      {"https://example.org:8443", "https://example.org:8443"},
      {"http://example.org:443", "http://example.org:443"},
      {"https://example.org:00443", "https://example.org"},
      {"https://café.example", "https://café.example"},
      {"https://CAFÉ.Example", "https://café.example"},
      {"https://ΑΘΗΝΑ.gr", "https://αθηνα.gr"},
      {"https://sub_domain.my-site.org///", "https://sub_domain.my-site.org"},
      {"https://٣.example", "https://٣.example"},  // Arabic-Indic digit (Nd)
      {"127.0.0.1:8080", "https://127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_web_address(c.typed), c.address) << c.typed;
    EXPECT_EQ(normalize_url(c.typed), c.address) << c.typed;
  }
}

// The error holds the input untouched, even when it is just two spaces. Ports run from 1 to 65535,
// so 0 and 65536 both fail, and a host without a dot or with an empty name is refused.
TEST(WebAddress, AnythingElseIsInvalidHoldingTheTextAsTyped) {
  const std::string cases[] = {
      "ftp://example.org",
      "example",
      "example..org",
      ".example.org",
      "https://example.org/page",
      "https://user@example.org",
      "https://example.org:0",
      "https://example.org:123456",
      "https://example.org:65536",
      "https://example.org:",
      "https://example.org:8a",
      "https://exa mple.org",
      "https://[::1]:8080",
      "https://example.org?q",
      "https://ex\xE9.org",  // not UTF-8
      "https://☃.example",   // a symbol, neither letter nor number
      "",
      "  ",
      "://example.org",
  };
  for (const auto& typed : cases) {
    auto address = parse_web_address(typed);
    ASSERT_FALSE(address) << typed;
    EXPECT_EQ(address.error(), Problem::UrlInvalid{typed}) << typed;
  }
}

// The last name of the path is what counts, and its ending must look like that of a site: 2023 is
// digits and c a single letter, so both give nothing, while gz passes.
TEST(WebAddress, FoldersNamedLikeSitesGetAProposal) {
  const struct {
    Bytes folder;
    std::optional<std::string> proposal;
  } cases[] = {
      {"/home/u/www/Example.org/", "https://example.org"},
      {"/home/u/www/example.org", "https://example.org"},
      {"shop.example.com", "https://shop.example.com"},
      {"/srv/café.fr", "https://café.fr"},
      {"/srv/site.рф", "https://site.рф"},
      {"/home/u/backup.2023", std::nullopt},
      {"/home/u/site.c", std::nullopt},
      {"/home/u/www", std::nullopt},
      {"/home/u/archive.tar.gz", "https://archive.tar.gz"},  // reads as a site: only a proposal
      {"/home/u/my site.org", std::nullopt},
      {"/home/u/caf\xE9.org", std::nullopt},  // not UTF-8
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_url(c.folder), c.proposal) << c.folder;
}

// Cuts at the first slash, question mark or hash after the host, where parse_web_address refuses a
// page or a query. The scheme is required here, so example.org/a gives nothing.
TEST(WebAddress, TheSiteOfAFullUrl) {
  const struct {
    std::string url;
    std::optional<std::string> site;
  } cases[] = {
      {"https://example.org/a/b?c#d", "https://example.org"},
      {"https://Shop.Example.org/", "https://shop.example.org"},
      {"http://example.org:80/x/tessaly-1.txt", "http://example.org"},
      {"https://example.org?x", "https://example.org"},
      {"https://example.org#top", "https://example.org"},
      {"https://example.org", "https://example.org"},
      {"example.org/a", std::nullopt},
      {"ftp://example.org/a", std::nullopt},
      {"https://localhost/a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(site_of_url(c.url), c.site) << c.url;
}

TEST(WebAddress, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(web::percent_encode("mes photos"), "mes%20photos");
  EXPECT_EQ(web::percent_encode("été"), "%C3%A9t%C3%A9");
  EXPECT_EQ(web::percent_encode("a~b-c.d_e"), "a~b-c.d_e");
  // Slash and percent sign are encoded too, so a whole path would lose its separators and text
  // already encoded would be encoded twice.
  EXPECT_EQ(web::percent_encode("a/b?c#d%"), "a%2Fb%3Fc%23d%25");
  // The length is given because the zero byte would otherwise end the literal after one byte.
  EXPECT_EQ(web::percent_encode(Bytes("\xFF\x00", 2)), "%FF%00");
}

// The first address is percent-encoded, the second is the readable form. Folder-like items end
// with a slash, and so does the domain's own folder even when the flag is false. Runs of slashes
// shrink to one. A domain holds a path only at a whole name, so blogger belongs to www and not to
// blog.
TEST(WebAddress, ItemsUnderADomainGetTheirAddress) {
  const std::vector<Domain> domains = {
      {"/home/u/www", "https://example.org", "/home/u/www/", DomainState::Ok},
      {"/home/u/www/blog/", "https://blog.example.org", "", DomainState::Moved},
      {"/home/u/broken", "", "", DomainState::Damaged},
  };
  const struct {
    Bytes path;
    bool folder_like;
    std::optional<WebAddress> address;
  } cases[] = {
      {"/home/u/www/img/a b.png", false,
       WebAddress{"https://example.org/img/a%20b.png", "https://example.org/img/a b.png"}},
      {"/home/u/www/img", true, WebAddress{"https://example.org/img/", "https://example.org/img/"}},
      {"/home/u/www", true, WebAddress{"https://example.org/", "https://example.org/"}},
      {"/home/u/www/", false, WebAddress{"https://example.org/", "https://example.org/"}},
      {"/home/u/www//img//été", false,
       WebAddress{"https://example.org/img/%C3%A9t%C3%A9", "https://example.org/img/été"}},
      {"/home/u/www/caf\xE9", false,
       WebAddress{"https://example.org/caf%E9", "https://example.org/café"}},
      // The deeper domain holds it.
      {"/home/u/www/blog/post.html", false,
       WebAddress{"https://blog.example.org/post.html", "https://blog.example.org/post.html"}},
      {"/home/u/www/blogger", false,
       WebAddress{"https://example.org/blogger", "https://example.org/blogger"}},
      {"/home/u/broken/a", false, std::nullopt},
      {"/home/u/other", false, std::nullopt},
      {"/home/u/ww", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(web_address_of(c.path, c.folder_like, domains), c.address) << c.path;
}

// A slash at the end does not make a folder deeper, so the two entries tie and their order in the
// list decides.
TEST(WebAddress, BetweenEquallyDeepDomainsTheLaterOneWins) {
  const std::vector<Domain> domains = {
      {"/srv/a/", "https://first.example", "", DomainState::Ok},
      {"/srv/a", "https://second.example", "", DomainState::Ok},
  };
  EXPECT_EQ(web_address_of("/srv/a/x", false, domains)->url, "https://second.example/x");
  // With the root as the domain folder, the whole path must follow the host, with its first slash
  // neither lost nor doubled.
  const std::vector<Domain> root = {{"/", "https://root.example", "", DomainState::Ok}};
  EXPECT_EQ(web_address_of("/etc/x", false, root)->url, "https://root.example/etc/x");
}

}  // namespace
}  // namespace tessaly::domains
