#include <gtest/gtest.h>

#include "store/connection_checks.h"

namespace tessaly {
namespace {

using Field = ConnectionField;

Connection good_connection() {
  Connection c;
  c.name = "Site";
  c.host = "example.com";
  c.user = "me";
  c.port = 22;
  return c;
}

TEST(InvalidFields, ListsEveryFailingFieldInTheOrderOfTheForm) {
  Connection c;
  c.name = "   ";
  c.host = "example.com:22";
  c.user = "";
  c.port = 0;
  c.auth.value = Auth::KeyFile{""};
  EXPECT_EQ(invalid_fields(c),
            (std::vector{Field::Name, Field::Host, Field::User, Field::Port, Field::Key}));
}

TEST(InvalidFields, ChecksEachFieldOnItsOwn) {
  struct Case {
    const char* what;
    void (*change)(Connection&);
    std::vector<Field> fields;
  };
  const Case cases[] = {
      {"password sign-in", [](Connection&) {}, {}},
      {"agent sign-in", [](Connection& c) { c.auth.value = Auth::Agent{}; }, {}},
      {"key file", [](Connection& c) { c.auth.value = Auth::KeyFile{"~/.ssh/id_ed25519"}; }, {}},
      {"key file of spaces",
       [](Connection& c) { c.auth.value = Auth::KeyFile{" \t "}; },
       {Field::Key}},
      {"name of no-break spaces", [](Connection& c) { c.name = "\u00a0\u00a0"; }, {Field::Name}},
      {"user of white space", [](Connection& c) { c.user = " \t\n"; }, {Field::User}},
      {"port 0", [](Connection& c) { c.port = 0; }, {Field::Port}},
      {"port 1", [](Connection& c) { c.port = 1; }, {}},
      {"port 65535", [](Connection& c) { c.port = 65535; }, {}},
      {"bracketed IPv6 host", [](Connection& c) { c.host = "[2001:db8::1]"; }, {}},
      {"empty brackets", [](Connection& c) { c.host = "[]"; }, {Field::Host}},
      {"host with at sign", [](Connection& c) { c.host = "me@example.com"; }, {Field::Host}},
      {"host with slash", [](Connection& c) { c.host = "example.com/www"; }, {Field::Host}},
      {"empty host", [](Connection& c) { c.host = ""; }, {Field::Host}},
  };
  for (const Case& test : cases) {
    Connection c = good_connection();
    test.change(c);
    EXPECT_EQ(invalid_fields(c), test.fields) << test.what;
  }
}

TEST(CleanHost, AcceptsHostsAndGivesThemCleaned) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"example.com", "example.com"},
      {"  example.com\t", "example.com"},
      {"\u00a0example.com\u3000", "example.com"},  // Unicode white space at the ends
      {"[::1]", "::1"},
      {" [2001:db8::1] ", "2001:db8::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"::1", "::1"},
      {"b\u00fccher.example", "b\u00fccher.example"},
      {"192.0.2.7", "192.0.2.7"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"[]", std::nullopt},
      {" [] ", std::nullopt},
      {"[ ::1 ]", std::nullopt},
      {"example.com:22", std::nullopt},  // a name with a port
      {"[example.com:22]", std::nullopt},
      {"exam ple.com", std::nullopt},
      {"exam\tple.com", std::nullopt},
      {"exam\u00a0ple.com", std::nullopt},
      {"exam\u2028ple.com", std::nullopt},
      {"example.com/www", std::nullopt},
      {"me@example.com", std::nullopt},
      {"exam\x01ple.com", std::nullopt},
      {"example.com\x7f", std::nullopt},
      {"example\u0090.com", std::nullopt},  // a C1 control character
      {"caf\xe9.example", std::nullopt},    // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_host(c.text), c.host) << c.text;
  }
}

TEST(CleanHost, RefusesANulByte) {
  EXPECT_EQ(clean_host(std::string_view("exam\0ple.com", 12)), std::nullopt);
}

}  // namespace
}  // namespace tessaly
