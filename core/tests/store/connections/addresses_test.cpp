/*
 * Checks the functions that turn typed text into an address and those that write an address out
 * again. Most tests are tables of inputs and expected answers, and a failing row prints its own
 * text. The small helpers for host, port and percent escapes have tables of their own beside the
 * one for parse_address, and one test sends the written address back through the parser to hold
 * the two directions together.
 */
#include "store/addresses.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tessaly {

// gtest finds this by the namespace of its argument, so it has to stand in tessaly and not in the
// unnamed namespace below. A missing field prints as none without quotes, which tells it from a
// user called "none".
void PrintTo(const AddressGuess& guess, std::ostream* out) {
  *out << "{host \"" << guess.host << "\", port ";
  if (guess.port) {
    *out << *guess.port;
  } else {
    *out << "none";
  }
  *out << ", user " << (guess.user ? "\"" + *guess.user + "\"" : "none");
  *out << ", folder " << (guess.folder ? "\"" + *guess.folder + "\"" : "none") << "}";
}

namespace {

using connections::HostPortText;
using connections::parse_address;
using connections::percent_decode;
using connections::port_number;
using connections::split_host_port;

constexpr std::optional<std::uint16_t> NO_PORT;
const std::optional<std::string> NO_USER;
const std::optional<Bytes> NO_FOLDER;

// The text is a command line only when ssh, sftp or scp in small letters is followed by
// whitespace. So "ssh" alone is a host, and "Ssh me@host" is a destination whose user is "Ssh me".
TEST(ParseAddress, ReadsCommandsAddressesAndDestinations) {
  struct Case {
    const char* text;
    AddressGuess guess;
  };
  // The destination beats the options: "-p 2222 me@host:22" gives 22. A later bad port clears an
  // earlier good one, as in "-p 2222 -p 70000", while an empty "User=" leaves the user from -l.
  // Letters depend on the program: -l names a user for ssh, but for scp and sftp its 100 is passed
  // over, and the port of sftp is -P.
  const Case cases[] = {
      // Command lines: options, the destination's own user and port winning.
      {"ssh me@host -p 2222", {"host", 2222, "me", NO_FOLDER}},
      {"ssh -p2222 -l me host", {"host", 2222, "me", NO_FOLDER}},
      {"ssh -o Port=2222 -oUser=me host uptime", {"host", 2222, "me", NO_FOLDER}},
      {"ssh -p 2222 me@host:22", {"host", 22, "me", NO_FOLDER}},
      {"ssh -l other me@host", {"host", NO_PORT, "me", NO_FOLDER}},
      {"ssh -v", {"", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh", {"ssh", NO_PORT, NO_USER, NO_FOLDER}},
      {"sftp -P 2200 me@host:www", {"host", 2200, "me", "www"}},
      {"scp -l 100 a b", {"a", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh -Cvp 2222 host", {"host", 2222, NO_USER, NO_FOLDER}},  // flags, then the port
      {"ssh -i key -l me host", {"host", NO_PORT, "me", NO_FOLDER}},
      {"ssh -p", {"", NO_PORT, NO_USER, NO_FOLDER}},  // no argument: dropped
      {"ssh -p x host", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh -p 2222 -p 70000 host", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh -o \"NoEquals\" -o port=2222 host", {"host", 2222, NO_USER, NO_FOLDER}},
      {"ssh -l me -o User= host", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh - host", {"-", NO_PORT, NO_USER, NO_FOLDER}},
      {"ssh\tme@host\u00a0-p\u30002222", {"host", 2222, "me", NO_FOLDER}},
      {"sftp -l 100 -P 2200 host", {"host", 2200, NO_USER, NO_FOLDER}},
      {"sftp -p host", {"host", NO_PORT, NO_USER, NO_FOLDER}},  // -p of sftp is a flag
      {"Ssh me@host", {"host", NO_PORT, "Ssh me", NO_FOLDER}},  // case counts
      // Addresses with a scheme.
      {"sftp://me@host:2222/www", {"host", 2222, "me", "/www"}},
      {"SFTP://host/~/site", {"host", NO_PORT, NO_USER, "site"}},
      {"sftp://host/~", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"sftp://host/", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"sftp://host/~/", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"sftp://host/~other/www", {"host", NO_PORT, NO_USER, "/~other/www"}},
      {"sftp://host/a%20b/%C3%A9", {"host", NO_PORT, NO_USER, "/a b/\xc3\xa9"}},
      {"ssh://m%C3%A9@host", {"host", NO_PORT, "m\u00e9", NO_FOLDER}},
      {"ssh://%FF@host", {"host", NO_PORT, "\ufffd", NO_FOLDER}},
      {"sftp://me;fingerprint=abc@host", {"host", NO_PORT, "me", NO_FOLDER}},
      {"sftp://@host", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"scp://me@[::1]:2200/", {"::1", 2200, "me", NO_FOLDER}},
      {"ssh://host:0", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      // Destinations.
      {"  me@host  ", {"host", NO_PORT, "me", NO_FOLDER}},
      {"me@host:2222", {"host", 2222, "me", NO_FOLDER}},
      {"me@host:www", {"host", NO_PORT, "me", "www"}},
      {"me@host:/var/www", {"host", NO_PORT, "me", "/var/www"}},
      {"host:0", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"host:70000", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"host:", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"[2001:db8::1]:2222", {"2001:db8::1", 2222, NO_USER, NO_FOLDER}},
      {"2001:db8::1", {"2001:db8::1", NO_PORT, NO_USER, NO_FOLDER}},
      {"[::1]x", {"::1", NO_PORT, NO_USER, NO_FOLDER}},
      {"a@b@host", {"host", NO_PORT, "a@b", NO_FOLDER}},
      {"@host", {"host", NO_PORT, NO_USER, NO_FOLDER}},
      {"host/www", {"host/www", NO_PORT, NO_USER, NO_FOLDER}},
      {"host/me@x", {"host/me@x", NO_PORT, NO_USER, NO_FOLDER}},  // no user after a slash
      {"", {"", NO_PORT, NO_USER, NO_FOLDER}},
      // Any other scheme is a destination.
      {"http://host/x", {"http", NO_PORT, NO_USER, "//host/x"}},
      {"http://host:8080/x", {"http://host:8080/x", NO_PORT, NO_USER, NO_FOLDER}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_address(c.text), c.guess) << c.text;
  }
}

// An empty port and no port are different answers: "host:" gives "" and "host" gives nullopt.
TEST(SplitHostPort, FindsThePortColon) {
  struct Case {
    const char* text;
    HostPortText split;
  };
  // Outside brackets only a single colon splits, so "a:b:c" stays whole. After a closing bracket
  // the colon must come at once: "[::1]x:22" gives the host ::1 and no port.
  const Case cases[] = {
      {"host:22", {"host", "22"}},      {"host", {"host", std::nullopt}},
      {"host:", {"host", ""}},          {"[::1]:22", {"::1", "22"}},
      {"[::1]:", {"::1", ""}},          {"[::1]x:22", {"::1", std::nullopt}},
      {"[::1", {"[::1", std::nullopt}},  // no closing bracket: two colons, an IPv6 host
      {"[host:22", {"[host", "22"}},    {"a:b:c", {"a:b:c", std::nullopt}},
      {"", {"", std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_host_port(c.text), c.split) << c.text;
  }
}

// A percent sign without two hex digits after it is kept, and reading goes on with the next
// character: in "%%41" the first sign stays and "%41" becomes A, giving "%A". A plus sign stays a
// plus, as it means a space only in form data.
TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string_view text;
    // A view with a length, because "%00" decodes to one zero byte, where a C string would already
    // end.
    std::string_view bytes;
  };
  const Case cases[] = {
      {"%41%4a%4A", "AJJ"}, {"%C3%A9", "\xc3\xa9"},
      {"%FF", "\xff"},      {"%00", std::string_view("\0", 1)},
      {"100%", "100%"},     {"%4", "%4"},
      {"%zz", "%zz"},       {"%%41", "%A"},
      {"a+b", "a+b"},       {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.text), c.bytes) << c.text;
  }
}

// Leading zeros are fine, but a sign, a space or a letter anywhere refuses the text. The row of
// twenty nines is too big even for 64 bits, so an overflow must be refused too and not wrap round
// to some port.
TEST(PortNumber, TakesDigitsFrom1To65535) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"22", 22},
      {"0022", 22},
      {"1", 1},
      {"65535", 65535},
      {"0", NO_PORT},
      {"65536", NO_PORT},
      {"99999999999999999999", NO_PORT},
      {"", NO_PORT},
      {"+22", NO_PORT},
      {" 22", NO_PORT},
      {"2a", NO_PORT},
      {"-1", NO_PORT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_number(c.text), c.port) << c.text;
  }
}

// More lenient than port_number: whitespace around the number, U+00A0 and U+3000 included, is
// dropped and one leading plus is taken. A blank field means 22.
TEST(PortOfText, ReadsThePortField) {
  struct Case {
    const char* text;
    // 0 stands for text that is no port; "0" itself, "70000" and "++22" all give it.
    std::uint16_t port;
  };
  const Case cases[] = {
      {"   ", 22},
      {"", 22},
      {"0022", 22},
      {"+22", 22},
      {" 2222 ", 2222},
      {"\u00a022\u3000", 22},
      {"65535", 65535},
      {"0", 0},
      {"-1", 0},
      {"abc", 0},
      {"70000", 0},
      {"65536", 0},
      {"+", 0},
      {"++22", 0},
      {"2 2", 0},
      {"22x", 0},
      {"00000000000000000022", 22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_of_text(c.text), c.port) << c.text;
  }
}

// Sets only the three fields that make up an address and leaves the rest of the Connection at its
// defaults.
Connection reach(std::string host, std::string user, std::uint16_t port) {
  Connection c;
  c.host = std::move(host);
  c.user = std::move(user);
  c.port = port;
  return c;
}

// Host and user are trimmed first, so a user of blanks counts as none and no "@" is written. A
// host with colons gets brackets, which keep its own colons apart from the port's: "::1" with 2200
// becomes "[::1]:2200".
TEST(ConnectionAddress, ShowsUserHostAndAPortOtherThan22) {
  struct Case {
    Connection connection;
    const char* address;
  };
  const Case cases[] = {
      {reach("host", "me", 22), "me@host"},
      {reach("host", "me", 2222), "me@host:2222"},
      {reach("::1", "", 22), "[::1]"},
      {reach("::1", "me", 2200), "me@[::1]:2200"},
      {reach("  host ", " me\t", 22), "me@host"},
      {reach("host", "  ", 22), "host"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connection_address(c.connection), c.address) << c.address;
  }
}

// The hard rows are users with separators in them: "a@b@ssh" must split at the last "@", and the
// colon in the user of the last row must not be taken for the port's.
TEST(ConnectionAddress, IsReadBackByParseAddress) {
  const Connection cases[] = {
      reach("host", "me", 22),          reach("host", "me", 2222), reach("example.com", "", 65535),
      reach("2001:db8::1", "me", 2200), reach("ssh", "a@b", 22),   reach("host", "m\u00e9:x", 1),
  };
  for (const Connection& c : cases) {
    const std::string address = connection_address(c);
    const AddressGuess guess = parse_address(address);
    EXPECT_EQ(guess.host, c.host) << address;
    EXPECT_EQ(guess.user.value_or(""), c.user) << address;
    // Port 22 and an empty user are not written out, so finding nothing on the way back has to
    // mean just these values.
    EXPECT_EQ(guess.port.value_or(22), c.port) << address;
    EXPECT_EQ(guess.folder, NO_FOLDER) << address;
  }
}

// In an scp address the colon after the host starts the path, so a port there would be read as
// part of the path. The space in "/a b" stays bare, and quoting is left to the caller.
TEST(ScpAddress, NeverShowsThePortAndDoesNotQuote) {
  EXPECT_EQ(scp_address(reach("host", "me", 2222), "/home/me/www/index.php"),
            "me@host:/home/me/www/index.php");
  EXPECT_EQ(scp_address(reach("::1", "", 22), "/a b"), "[::1]:/a b");
  // The byte e9 alone is not valid UTF-8; it is shown as the character with that number, U+00E9,
  // and not as a replacement mark.
  EXPECT_EQ(scp_address(reach("host", "me", 22), "/caf\xe9"), "me@host:/caf\u00e9");
}

}  // namespace
}  // namespace tessaly
