#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/connection_rules.h"

namespace tessaly {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

Connection named(std::string id, std::string name) {
  Connection c;
  c.id = std::move(id);
  c.name = std::move(name);
  return c;
}

TEST(ShortLabel, KeepsWholeWordsThatFit) {
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {
      {"  one   two\t\tthree  ", "one two three"},
      {"", ""},
      {" \t\u00a0 ", ""},
      {"a\u3000b\u00a0c", "a b c"},  // Unicode white space splits words
      {repeat("x", 30), repeat("x", 24)},
      {repeat("x", 24), repeat("x", 24)},
      {repeat("\u00e9", 24), repeat("\u00e9", 24)},  // characters, not bytes
      {repeat("\u00e9", 30), repeat("\u00e9", 24)},
      {repeat("a", 11) + " " + repeat("b", 12), repeat("a", 11) + " " + repeat("b", 12)},
      {repeat("a", 11) + " " + repeat("b", 13), repeat("a", 11)},
      // A word that does not fit ends the label, even when a later one would.
      {"abcdefghij abcdefghijklmnop xy", "abcdefghij"},
      {repeat("x", 30) + " y", repeat("x", 24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(short_label(c.text), c.label) << c.text;
  }
}

TEST(NameTaken, ComparesTrimmedNamesBlindToCaseAndAccents) {
  const std::vector<Connection> list = {named("1", "Site"), named("2", "Caf\u00e9"),
                                        named("3", "Stra\u00dfe")};
  struct Case {
    const char* name;
    const char* id;
    bool taken;
  };
  const Case cases[] = {
      {"Site", "", true},       {"site", "9", true},       {"  SITE\t", "9", true},
      {"Site", "1", false},                                 // its own name
      {"site", "1", false},     {"Cafe\u0301", "9", true},  // decomposed against composed
      {"CAF\u00c9", "9", true}, {"Cafe", "9", false},  // accents count
      {"STRASSE", "9", true},
      {"Sites", "9", false},    {"Site 2", "9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connections::name_taken(list, c.name, c.id), c.taken) << c.name << " / " << c.id;
  }
  EXPECT_FALSE(connections::name_taken({}, "Site", ""));
}

TEST(AvailableName, AddsTheFirstFreeNumber) {
  struct Case {
    const char* what;
    std::vector<Connection> list;
    const char* name;
    const char* id;
    const char* result;
  };
  const Case cases[] = {
      {"free name, trimmed", {named("1", "Site")}, "  Other ", "9", "Other"},
      {"its own name", {named("1", "Site")}, "Site", "1", "Site"},
      {"taken", {named("1", "Site")}, "Site", "9", "Site 2"},
      {"2 taken", {named("1", "Site"), named("2", "Site 2")}, "Site", "9", "Site 3"},
      {"2 taken in another case",
       {named("1", "Site"), named("2", "SITE 2")},
       "site",
       "9",
       "site 3"},
      {"a number is added to a number", {named("1", "Site 2")}, "Site 2", "9", "Site 2 2"},
      {"decomposed name", {named("1", "Caf\u00e9")}, "Cafe\u0301 ", "9", "Cafe\u0301 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connections::available_name(c.list, c.name, c.id), c.result) << c.what;
  }
}

TEST(AvailableName, FindsANumberPastAllTakenOnes) {
  std::vector<Connection> list = {named("0", "Site")};
  for (int n = 2; n <= 40; ++n)
    list.push_back(named(std::to_string(n), "Site " + std::to_string(n)));
  EXPECT_EQ(connections::available_name(list, "Site", "new"), "Site 41");
  // The copy's own entry, under its id, does not block a number.
  EXPECT_EQ(connections::available_name(list, "Site", "40"), "Site 40");
}

TEST(UpdateDomainFolders, RemovesLostAddsMetAndSortsByBytes) {
  struct Case {
    const char* what;
    std::vector<Bytes> before;
    std::vector<Bytes> met;
    std::vector<Bytes> lost;
    std::vector<Bytes> after;
    bool changed;
  };
  const Case cases[] = {
      {"met twice, added once", {}, {"/b", "/a", "/b"}, {}, {"/a", "/b"}, true},
      {"met and lost", {"/a"}, {"/a"}, {"/a"}, {"/a"}, false},
      {"lost", {"/a", "/c"}, {}, {"/c"}, {"/a"}, true},
      {"lost, not there", {"/a"}, {}, {"/x"}, {"/a"}, false},
      {"met, already there", {"/a", "/b"}, {"/b"}, {}, {"/a", "/b"}, false},
      {"nothing", {}, {}, {}, {}, false},
      {"sorting alone is a change", {"/b", "/a"}, {}, {}, {"/a", "/b"}, true},
      {"prefix first, then bytes", {}, {"/ab", "/a/b", "/a"}, {}, {"/a", "/a/b", "/ab"}, true},
      {"bytes unsigned", {"/\xc3\xa9"}, {"/z"}, {}, {"/z", "/\xc3\xa9"}, true},
  };
  for (const Case& c : cases) {
    Connection connection;
    connection.domain_folders = c.before;
    EXPECT_EQ(connections::update_domain_folders(connection, c.met, c.lost), c.changed) << c.what;
    EXPECT_EQ(connection.domain_folders, c.after) << c.what;
  }
}

TEST(Tidied, TidiesTheTextsOfTheFormAndNothingElse) {
  Connection given;
  given.id = "id-1";
  given.name = "  Site\u00a0";
  given.host = " [2001:db8::1] ";
  given.port = 2222;
  given.user = "\tme ";
  given.auth.value = Auth::KeyFile{"  /home/me/.ssh/id_ed25519 "};
  given.start_folder = Bytes();
  given.show_hidden = false;
  given.color = ConnectionColor::Blue;
  given.label = "  live   shop  ";
  given.read_only = true;
  given.bookmarks = {Bookmark{"/srv/www ", "  www ", " the   site "}};
  given.last_folder = Bytes(" /srv ");
  given.last_used = 1700000000;
  given.domain_folders = {"/srv/www"};
  given.sync_points = {SyncPoint{"p", " label ", "/srv", " /local "}};
  given.secret_kept = true;

  Connection expected = given;
  expected.name = "Site";
  expected.host = "2001:db8::1";
  expected.user = "me";
  expected.auth.value = Auth::KeyFile{"/home/me/.ssh/id_ed25519"};
  expected.start_folder.reset();
  expected.label = "live shop";
  expected.bookmarks = {Bookmark{"/srv/www ", "www", "the site"}};
  EXPECT_EQ(connections::tidied(given), expected);
}

TEST(Tidied, KeepsAStartFolderAndOtherWaysOfSigningIn) {
  Connection given;
  given.name = "Site";
  given.host = "  example.com ";
  given.user = "me";
  given.auth.value = Auth::Agent{};
  given.start_folder = Bytes(" www");

  const Connection tidy = connections::tidied(given);
  EXPECT_EQ(tidy.host, "example.com");
  EXPECT_EQ(tidy.auth, given.auth);
  EXPECT_EQ(tidy.start_folder, Bytes(" www"));  // a path is the server's bytes: never trimmed
}

}  // namespace
}  // namespace tessaly
