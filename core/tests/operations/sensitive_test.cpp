// What counts on the account, by the path alone.
#include "operations/sensitive.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

constexpr const char* HOME = "/home/ana";

TEST(Sensitive, KindsByTheHomeAndTheDomainsFolders) {
  const std::vector<Bytes> shop = {"/home/ana/shop/"};
  const std::vector<Bytes> none;
  using S = Sensitive;
  struct Case {
    const char* path;
    const char* home;
    const std::vector<Bytes>& domains;
    std::optional<Sensitive> kind;
  } cases[] = {
      {"/home/ana/.ssh", HOME, none, S::KeyAccess},
      {"/home/ana/.ssh/authorized_keys", HOME, none, S::KeyAccess},
      {"/home/ana//.ssh/", HOME, none, S::KeyAccess},
      {".ssh/id_ed25519", HOME, none, S::KeyAccess},  // relative to the home
      {"/home/ana/www/../.ssh", HOME, none, S::KeyAccess},
      {"/home/ana/.sshkeys", HOME, none, std::nullopt},
      {"/home/ana/mail", HOME, none, S::Mail},
      {"/home/ana/etc", HOME, none, S::Mail},
      {"/home/ana/Maildir", HOME, none, S::Mail},
      {"/home/ana/Mail", HOME, none, std::nullopt},
      {"/home/ana/mail/inbox", HOME, none, std::nullopt},
      {"/home/ana/web/etc", HOME, none, std::nullopt},
      {"/home/ana/public_html", HOME, none, S::Site},
      {"/home/ana/www", HOME, none, S::Site},
      {"/home/ana/PUBLIC_HTML", HOME, none, std::nullopt},
      {"/home/ana/sites/www", HOME, none, std::nullopt},
      {"/home/ana/shop", HOME, shop, S::Site},
      {"/home/ana/shop/Index.PHP", HOME, shop, S::HomePage},
      {"/home/ana/shop/WP-Config.php", HOME, shop, S::SiteSettings},
      {"/home/ana/shop/.htaccess", HOME, shop, S::SiteSettings},
      {"/home/ana/shop/blog/index.php", HOME, shop, std::nullopt},
      {"/home/ana/public_html/index.html", HOME, none, S::HomePage},
      {"/home/ana/public_html/about.html", HOME, none, std::nullopt},
      {"/home/ana/public_html/index.\xFFhtml", HOME, none, std::nullopt},
      {"/home/ana", HOME, none, std::nullopt},
      // An unknown home: only the domains tell.
      {"/home/ana/.ssh", "", none, std::nullopt},
      {"/home/ana/www", "", none, std::nullopt},
      {"/home/ana/shop/index.html", "", shop, S::HomePage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sensitive::kind_of(c.path, c.home, c.domains), c.kind) << c.path << " " << c.home;
}

TEST(Sensitive, ItemsKeepThePathAsPassedWithItsReadableName) {
  const std::vector<Bytes> paths = {"/home/ana/notes", "/home/ana/public_html/", "/srv/x"};
  EXPECT_EQ(
      sensitive::items_of(paths, HOME, {}),
      (std::vector<SensitiveItem>{{"/home/ana/public_html/", "public_html", Sensitive::Site}}));
  const std::vector<Bytes> latin = {"/srv/caf\xE9"};
  EXPECT_EQ(sensitive::item_of("/srv/caf\xE9", HOME, latin),
            (SensitiveItem{"/srv/caf\xE9", "caf\xC3\xA9", Sensitive::Site}));
  EXPECT_EQ(sensitive::below_home(HOME, "/home/ana/www/a"), Bytes("www/a"));
  EXPECT_EQ(sensitive::below_home(HOME, "/home/ana/"), Bytes(""));
  EXPECT_EQ(sensitive::below_home("/", "/etc"), Bytes("etc"));
  EXPECT_EQ(sensitive::below_home(HOME, "/home/anabel"), std::nullopt);
  EXPECT_EQ(sensitive::below_home("", "/home/ana"), std::nullopt);
}

TEST(Sensitive, WhatVisitorsGoThrough) {
  const std::vector<Bytes> site = {"/srv/site"};
  const std::vector<Bytes> none;
  struct Case {
    const char* path;
    const char* home;
    const std::vector<Bytes>& domains;
    bool reached;
  } cases[] = {
      {"/home/ana", HOME, none, true},
      {"/", HOME, none, true},
      {"/home", HOME, none, true},
      {"/home/ana/public_html/img", HOME, none, true},
      {"/home/ana/www", HOME, none, true},
      {"/home/ana/public_html/wp-config.php", HOME, none, false},
      {"/home/ana/public_html/Configuration.PHP", HOME, none, false},
      {"/home/ana/private", HOME, none, false},
      {"/srv", HOME, site, true},
      {"/srv/site/a/b", HOME, site, true},
      {"/srv/site/wp-config.php", HOME, site, false},
      {"/srv/other", HOME, site, false},
      {"/opt", HOME, site, false},
      {"/", "", none, false},
      {"/srv/site", "", site, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sensitive::reaches_visitors(c.path, c.home, c.domains), c.reached) << c.path;
}

TEST(Sensitive, ModesThatOpenTheKeysToOthers) {
  struct Case {
    const char* path;
    std::uint32_t mode;
    bool opens;
  } cases[] = {
      {"/home/ana", 0775, true},
      {"/home/ana", 0755, false},
      {"/home/ana/", 0757, true},
      {"/home/ana/.ssh", 0720, true},
      {"/home/ana/.ssh/id_ed25519", 0620, true},
      {"/home/ana/.ssh/id_ed25519", 0600, false},
      {"/home/ana/www", 0777, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sensitive::opens_key_access(c.path, HOME, c.mode), c.opens) << c.path;
  EXPECT_FALSE(sensitive::opens_key_access("/home/ana", "", 0777));
}

}  // namespace
}  // namespace tessaly
