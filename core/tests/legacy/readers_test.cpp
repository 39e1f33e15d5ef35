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

TEST(Readers, SecretsThatDoNotDecodeAreNotedByKind) {
  // None of these decode with any key: "secret!" is no scrambled secret,
  // and the last text is no base64.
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
}

// The vectors below were scrambled apart from this program with this key
// and a noise byte of 0x5A.
constexpr SecretKey TEST_KEY = 0x0123456789ABCDEF;

// A stored secret's text and what it decodes to with the test key.
struct SecretCase {
  const char* what;
  const char* text;
  std::optional<std::string> secret;
};

TEST(Readers, SecretsUnscrambledWithTheKey) {
  const SecretCase cases[] = {
      {"no flags", "AwC1CMI4LEkdc+5H", "pass word"},
      {"a SHA-1 digest", "AwS1jTFl82VsfLyAhlr70+v43CllBJShQeR4xhpQgbbx", "p\xC3\xA4ssw\xC3\xB6rd"},
      {"compressed", "AwG1eNNaHiOc1vf1c9L/l5rVd+tor4Xuh6sVkH3jhcAZd5WP",
       "compressed secret compressed secret"},
      {"digest and compression", "AwW1lrL3eWauBSSBK6NjhuWHslriumgtDg/qX2iqB22H1nF3lVAYW3hsjEIy",
       "both flags"},
      {"compressed, four zero bytes", "AwG1eNNaPQ==", ""},
      {"nothing past the noise", "AwC1", ""},
      {"a check this program does not read", "AwK1CMI4LEkdc+5H", std::nullopt},
      {"a digest that does not match", "AwS1eNNaPXhbWrV401o9eFtatXjTWj0QUiCnD8A=", std::nullopt},
      {"fewer bytes than a digest", "AwS1edA=", std::nullopt},
      {"a stream cut short", "AwG1eNNaKRSr4Vq/Opq3v1AEo0DGHlHaMR/aRrk=", std::nullopt},
      {"not UTF-8", "AwC1h9I=", std::nullopt},
      {"another version", "BAC1CMI4LEkdc+5H", std::nullopt},
      {"two bytes only", "AwA=", std::nullopt},
  };
  for (const SecretCase& c : cases) EXPECT_EQ(decode_secret(c.text, TEST_KEY), c.secret) << c.what;

  // Another key undoes the scrambling into bytes whose digest fails.
  EXPECT_EQ(decode_secret("AwS1jTFl82VsfLyAhlr70+v43CllBJShQeR4xhpQgbbx", TEST_KEY ^ 1),
            std::nullopt);
  // Without a key nothing but nothing reads back.
  EXPECT_EQ(decode_secret("AwC1CMI4LEkdc+5H", std::nullopt), std::nullopt);
  EXPECT_EQ(decode_secret(" \n\t", std::nullopt), "");
}

TEST(Readers, SecretBase64Forms) {
  const SecretCase cases[] = {
      {"padded", "AwC1C8UvOhpNbQ==", "secret!"},
      {"unpadded", "AwC1C8UvOhpNbQ", "secret!"},
      {"one = of filling", "AwC1C8UvOhpNbaM=", "secret!!"},
      {"one = left out", "AwC1C8UvOhpNbaM", "secret!!"},
      {"split over lines and spaces", " AwC1\r\nC8Uv\tOhpN\fbQ=\n= ", "secret!"},
      {"nothing", "", ""},
      {"white space only", " \n\t", ""},
      {"spare bits set", "AwC1C8UvOhpNbR==", std::nullopt},
      {"spare bits set, unpadded", "AwC1C8UvOhpNbR", std::nullopt},
      {"a last group of one character", "AwC1C8UvOhpNb", std::nullopt},
      {"too much filling", "AwC1C8UvOhpN====", std::nullopt},
      {"filling inside", "AwC1C8Uv=hpNbQ==", std::nullopt},
      {"filling on a text of the wrong length", "AwC1C8UvOhpNbQ=", std::nullopt},
      {"outside the alphabet", "AwC1C8Uv-hpNbQ==", std::nullopt},
      {"vertical tab is no white space here", "AwC1C8UvOhpNbQ==\v", std::nullopt},
  };
  for (const SecretCase& c : cases) EXPECT_EQ(decode_secret(c.text, TEST_KEY), c.secret) << c.what;
}

TEST(Readers, UnscrambleRefusesWhatIsNoScrambledSecret) {
  using namespace std::string_literals;
  EXPECT_EQ(unscramble_secret("", TEST_KEY), std::nullopt);
  EXPECT_EQ(unscramble_secret("\x03\x00"s, TEST_KEY), std::nullopt);
  EXPECT_EQ(unscramble_secret("\x02\x00\x01\x02"s, TEST_KEY), std::nullopt);
  // Version, flags, then the noise byte alone: nothing.
  EXPECT_EQ(unscramble_secret("\x03\x00\x7F"s, TEST_KEY), "");
}

TEST(Readers, UnreadableNamesThePathAsText) {
  EXPECT_EQ(unreadable("/p/\xFFsite.vlon", "too large"),
            Problem(Problem::LegacyUnreadable{"/p/\xEF\xBF\xBDsite.vlon", "too large"}));
}

}  // namespace
}  // namespace tessaly::legacy
