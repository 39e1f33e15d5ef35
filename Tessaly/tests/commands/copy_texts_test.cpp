/*
 * Checks the lines that copying paths, scp addresses and web addresses of chosen rows produces, on
 * connections and paths written by hand. Paths pass through pathLinesToCopy and scp addresses
 * through scpAddressLine or scpAddressLines, and joinedLines then makes one text of the lines. For
 * web addresses, webSubjects first settles which paths are meant, and webAddressLines then asks a
 * callback for the address of each. Much of the weight lies on quoting, since an scp address is
 * meant to be pasted into a shell.
 */
#include "models/commands/copy_texts.h"

#include <gtest/gtest.h>

#include "models/server/path_copies.h"

namespace tessaly::app {
namespace {

// The port matters to one case only, which sets 2222 and expects it nowhere in the line: the
// user@host:path form of scp has no place for a port.
Connection connectionOf(std::string user, std::string host, std::uint16_t port = 22) {
  Connection connection;
  connection.user = std::move(user);
  connection.host = std::move(host);
  connection.port = port;
  return connection;
}

struct AddressCase {
  const char* name;
  Connection connection;
  // Raw bytes as the server holds them, whereas both expected lines are UTF-8. The two differ in
  // the Latin-1 case, where the single byte e9 becomes the pair c3 a9.
  Bytes path;
  std::string path_line;  // what Copy Path gives
  std::string scp_line;   // what Copy scp Address gives
};

TEST(CopyTexts, PathsAndScpAddressesOfOneRow) {
  // Where quoting is needed it wraps the whole address, user and host included, so that it stays
  // one word. A quote inside closes the quoted part, is written escaped and opens it again, so
  // "it's" ends as 'it'\''s'.
  const AddressCase cases[] = {
      {"plain", connectionOf("ann", "example.org"), "/srv/site/a.txt", "/srv/site/a.txt", "ann@example.org:/srv/site/a.txt"},
      {"no port, whatever the connection's", connectionOf("ann", "example.org", 2222), "/srv/a", "/srv/a",
       "ann@example.org:/srv/a"},
      {"no user: the host first", connectionOf("", "example.org"), "/srv/a", "/srv/a", "example.org:/srv/a"},
      {"white space around user and host", connectionOf(" ann ", " example.org "), "/srv/a", "/srv/a",
       "ann@example.org:/srv/a"},
      {"an IPv6 host in brackets", connectionOf("ann", "2001:db8::1"), "/srv/a", "/srv/a", "ann@[2001:db8::1]:/srv/a"},
      {"plain characters stay unquoted", connectionOf("ann", "h"), "/srv/a-b_c.d+e,f@g%h=i:j~k", "/srv/a-b_c.d+e,f@g%h=i:j~k",
       "ann@h:/srv/a-b_c.d+e,f@g%h=i:j~k"},
      {"a space: quoted whole", connectionOf("ann", "h"), "/srv/my file", "/srv/my file", "'ann@h:/srv/my file'"},
      {"a command substitution runs nothing", connectionOf("ann", "h"), "/srv/a$(touch x)", "/srv/a$(touch x)",
       "'ann@h:/srv/a$(touch x)'"},
      {"a separator runs nothing", connectionOf("ann", "h"), "/srv/x;rm y", "/srv/x;rm y", "'ann@h:/srv/x;rm y'"},
      {"a quote in the path", connectionOf("ann", "h"), "/srv/it's", "/srv/it's", "'ann@h:/srv/it'\\''s'"},
      {"not UTF-8: read as Latin-1", connectionOf("ann", "h"), "/srv/caf\xe9", "/srv/caf\xc3\xa9", "'ann@h:/srv/caf\xc3\xa9'"},
      {"a shell character in the host", connectionOf("ann", "h$(x)"), "/srv/a", "/srv/a", "'ann@h$(x):/srv/a'"},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(joinedLines(pathLinesToCopy(true, {c.path}, std::nullopt)), c.path_line) << c.name;
    EXPECT_EQ(scpAddressLine(c.connection, c.path), c.scp_line) << c.name;
  }
}

TEST(CopyTexts, SeveralRowsMakeOneLineEachWithNoLineFeedAfterTheLast) {
  const Connection connection = connectionOf("ann", "example.org");
  const std::vector<Bytes> rows = {"/srv/a", "/srv/b c", "/srv/d"};
  // Three rows give two line feeds. One more at the end would make a shell run the last line as
  // soon as it is pasted.
  EXPECT_EQ(joinedLines(pathLinesToCopy(true, rows, std::nullopt)), "/srv/a\n/srv/b c\n/srv/d");
  // Quoting is decided row by row: the space in the second path leaves its neighbours unquoted.
  EXPECT_EQ(joinedLines(scpAddressLines(&connection, rows)),
            "ann@example.org:/srv/a\n'ann@example.org:/srv/b c'\nann@example.org:/srv/d");
  EXPECT_TRUE(scpAddressLines(nullptr, rows).empty()) << "no session, no line";
  EXPECT_EQ(joinedLines(pathLinesToCopy(false, rows, std::nullopt)), "");
}

TEST(CopyTexts, AQuotedAddressIsOneWordForAShell) {
  // The third text consists of quotes alone, so the escaped forms stand side by side with nothing
  // between them.
  for (const char* text : {"a b", "it's", "''", "$(x)`y`", "a\nb"}) {
    const std::string quoted = shellQuoted(text);
    EXPECT_EQ(quoted.front(), '\'');
    EXPECT_EQ(quoted.back(), '\'');
    // Inside the quotes only the quote itself is written out and back in.
    std::string back;
    // Starts after the opening quote and stops before the closing one. Four characters stand for
    // one quote, so a match moves on by 3 here and by 1 more in the loop's own step.
    for (std::size_t at = 1; at + 1 < quoted.size(); ++at) {
      if (quoted.compare(at, 4, "'\\''") == 0) {
        back += '\'';
        at += 3;
      } else {
        back += quoted[at];
      }
    }
    EXPECT_EQ(back, text);
  }
}

TEST(CopyTexts, WebAddressesOfTheRowsElseOfTheFolderTheyStandIn) {
  // Stands in for the lookup of sites. The prefix is 9 characters long, so "/srv/site/a" leaves
  // "/a" to follow the site's address. A path elsewhere has no address.
  const WebAddressOf site = [](const Bytes& path) -> std::optional<std::string> {
    if (path.rfind("/srv/site", 0) != 0) return std::nullopt;
    return "https://example.org" + path.substr(9);
  };
  EXPECT_EQ(webSubjects({"/srv/site/a"}, Bytes("/srv/site")), std::vector<Bytes>{"/srv/site/a"});
  EXPECT_EQ(webSubjects({}, Bytes("/srv/site")), std::vector<Bytes>{"/srv/site"}) << "nothing selected: the folder shown";
  EXPECT_TRUE(webSubjects({}, std::nullopt).empty()) << "a search listing stands for no folder";
  // The row under no site drops out without leaving an empty line, and the others keep their
  // order. What the callback returns is taken as it is, with "%20" not encoded a second time.
  EXPECT_EQ(webAddressLines({"/srv/site/a", "/srv/other", "/srv/site/b%20c"}, site),
            (std::vector<std::string>{"https://example.org/a", "https://example.org/b%20c"}));
  EXPECT_TRUE(webAddressLines({"/srv/other"}, site).empty()) << "none under a site: nothing to copy";
}

}  // namespace
}  // namespace tessaly::app
