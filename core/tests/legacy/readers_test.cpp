#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "legacy/legacy.h"

namespace tessaly::legacy {
namespace {

using xml::Element;

Element leaf(std::string name, std::optional<std::string> value) {
  return Element{std::move(name), {}, std::move(value)};
}
Element node(std::string name, std::vector<Element> children) {
  return Element{std::move(name), std::move(children), std::nullopt};
}

TEST(Readers, Flag) {
  struct Case {
    std::optional<std::string> value;
    std::optional<bool> flag;
  };
  const Case cases[] = {
      {"TRUE", true},
      {"True", true},
      {" true ", true},
      {"1", true},
      {"0", false},
      {"yes", false},
      {"2", false},
      {"trUe!", false},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<Element> children = {leaf("f", c.value)};
    EXPECT_EQ(xml_flag(children, "f"), c.flag) << c.value.value_or("(no value)");
  }
  EXPECT_EQ(xml_flag({}, "f"), std::nullopt);
}

TEST(Readers, WholeNumber) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {"0022", 22},
      {"+5", 5},
      {"-7", -7},
      {" 22 ", 22},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"22.5", std::nullopt},
      {"22.0", 22},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"-2.5e1", -25},
      {".5e1", 5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9.3e18", std::nullopt},
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"12abc", std::nullopt},
      {"+-5", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<Element> children = {leaf("n", c.value)};
    EXPECT_EQ(xml_int(children, "n"), c.number) << c.value;
  }
}

TEST(Readers, Dictionary) {
  const std::vector<Element> children = {node(
      "entries", {
                     node("ITEM", {leaf("KEY", " spaced key "), node("VAL", {leaf("x", "1")})}),
                     node("ITEM", {leaf("KEY", "no val"), leaf("other", "2")}),
                     node("ITEM", {leaf("KEY", std::nullopt), node("VAL", {})}),
                     node("reserved_1", {leaf("x", "3")}),
                     node("reserved", {leaf("x", "4")}),
                     node("reserved1", {}),
                     node("site", {leaf("x", "5")}),
                 })};
  const auto entries = xml_list(children, "entries");
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (const auto& e : entries) seen.emplace_back(e.key, e.content.size());
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {" spaced key ", 1}, {"ITEM", 2}, {"ITEM", 2}, {"reserved", 1}, {"reserved1", 0}, {"site", 1},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(entries[0].content[0].value, "1");
  EXPECT_TRUE(xml_list(children, "missing").empty());
}

TEST(Readers, Bookmarks) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<LegacyBookmark> bookmark;
  };
  const Case cases[] = {
      {"/var/www/", std::nullopt, LegacyBookmark{"/var/www/", "www"}},
      {"/var/www", "  ", LegacyBookmark{"/var/www", "www"}},
      {"/var/www", " Site ", LegacyBookmark{"/var/www", "Site"}},
      {"/", std::nullopt, LegacyBookmark{"/", ""}},
      {"www/", std::nullopt, LegacyBookmark{"www/", "www"}},
      {"", "Name", std::nullopt},
      {std::nullopt, "Name", std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Element> children;
    if (c.path) children.push_back(leaf("path", c.path));
    if (c.name) children.push_back(leaf("name", c.name));
    EXPECT_EQ(bookmark_of(children), c.bookmark) << c.path.value_or("(no path)");
  }
}

TEST(Readers, SyncPoints) {
  struct Case {
    const char* what;
    std::string key;
    std::vector<Element> content;
    std::optional<LegacySyncPoint> point;
  };
  const Case cases[] = {
      {"both paths",
       "k",
       {leaf("server_path", "/srv/a"), leaf("local_path", "/home/a")},
       LegacySyncPoint{"/srv/a", "/home/a"}},
      {"empty server path uses the key",
       "/srv/site",
       {leaf("server_path", ""), leaf("local_path", "/l")},
       LegacySyncPoint{"/srv/site", "/l"}},
      {"no local path", "/srv/site", {}, LegacySyncPoint{"/srv/site", ""}},
      {"no server at all", "", {leaf("local_path", "/l")}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_point_of(ListEntry{c.key, c.content}), c.point) << c.what;
  }
}

TEST(Readers, SecretsAreUnreadableAndNotedByKind) {
  // Well-formed base64 (split over lines, with and without its filling) and
  // text outside the alphabet alike: the older scrambling cannot be undone.
  const std::vector<Element> auth = {
      node("pwd", {leaf("value", "c2Vj\ncmV0IQ==")}),
      node("paraphase", {leaf("value", "c2VjcmV0IQ")}),
      node("embed_pk", {leaf("value", "not*base64")}),
      node("blank", {leaf("value", "   ")}),
      node("novalue", {leaf("other", "x")}),
  };
  std::vector<LegacySecret> unreadable;
  EXPECT_EQ(secret(auth, unreadable, "pwd", LegacySecret::Password), (SecretRead{true, {}}));
  EXPECT_EQ(secret(auth, unreadable, "paraphase", LegacySecret::Passphrase),
            (SecretRead{true, {}}));
  EXPECT_EQ(secret(auth, unreadable, "embed_pk", LegacySecret::Key), (SecretRead{true, {}}));
  EXPECT_EQ(secret(auth, unreadable, "blank", LegacySecret::Password), SecretRead{});
  EXPECT_EQ(secret(auth, unreadable, "novalue", LegacySecret::Password), SecretRead{});
  EXPECT_EQ(secret(auth, unreadable, "missing", LegacySecret::Password), SecretRead{});
  const std::vector<LegacySecret> kinds = {LegacySecret::Password, LegacySecret::Passphrase,
                                           LegacySecret::Key};
  EXPECT_EQ(unreadable, kinds);

  EXPECT_EQ(decode_secret(""), "");
  EXPECT_EQ(decode_secret(" \n\t"), "");
  EXPECT_EQ(decode_secret("AAAA"), std::nullopt);
}

TEST(Readers, UnreadableNamesThePathAsText) {
  EXPECT_EQ(unreadable("/p/\xFFsite.vlon", "too large"),
            Problem(Problem::LegacyUnreadable{"/p/\xEF\xBF\xBDsite.vlon", "too large"}));
}

}  // namespace
}  // namespace tessaly::legacy
