// Owners and groups by name: from a listing's long name, and from the
// users-groups-by-id@openssh.com extension's request and reply.
#include <gtest/gtest.h>

#include "sftp/replies.h"

namespace tessaly::sftp {
namespace {

using namespace std::string_literals;
using Names = std::optional<std::pair<std::string, std::string>>;

// Names are taken only from a line whose first word has 10 characters and which has at least 9
// words. Runs of spaces and a tab separate words alike, and a file name with a space merely adds a
// word. A byte that is not UTF-8, as \xE9 here, becomes the three bytes of U+FFFD.
TEST(OwnerFromLongName, TheThirdAndFourthWordsOfAnLsLine) {
  struct Case {
    std::string long_name;
    Names names;
  } cases[] = {
      {"-rw-r--r--    1 ana      staff        3 Jan  1 12:00 notes.txt", Names{{"ana", "staff"}}},
      {"drwxr-x---\t2 www-data www-data 4096 Mar 10  2023 my site",
       Names{{"www-data", "www-data"}}},
      {"lrwxrwxrwx 1 0 0 7 Jan 1 12:00 link -> target", Names{{"0", "0"}}},
      {"-rw-r--r--+ 1 ana staff 3 Jan 1 12:00 acl", std::nullopt},  // 11 characters
      {"-rw-r--r-- 1 ana staff 3 Jan 1 file", std::nullopt},        // 8 words
      {"notes.txt", std::nullopt},
      {"", std::nullopt},
      {"-rw-r--r-- 1 caf\xE9 staff 3 Jan 1 12:00 x", Names{{"caf\xEF\xBF\xBD", "staff"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_from_long_name(c.long_name), c.names) << c.long_name;
}

TEST(NamesById, OneNumberOfEachAsSshStrings) {
  // Each number is a string of length 4 holding a big-endian value: 1000 is 0x03E8, hence
  // \0\0\x03\xE8. The s suffix keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(names_request(1000, 0x01020304), "\0\0\0\x04\0\0\x03\xE8\0\0\0\x04\x01\x02\x03\x04"s);
}

// Puts a four-byte big-endian length before the bytes. Nested, it builds a list of names:
// string_of(string_of("ana")) is a length of 7, then a length of 3, then "ana".
Bytes string_of(const Bytes& bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  Bytes out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
  return out + bytes;
}

// A reply is a list for the user, then one for the group. One bad list voids both names, while an
// empty name is a valid answer. In the overrun cases a length of 9 has 3 bytes behind it, and one
// of 0x40 has 7. The literal after \x09 is split because the escape would otherwise take the "a"
// of "ana" as a hex digit.
TEST(NamesById, TheFirstNameOfEachListOrNothingWhenALengthOverruns) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<IdNames> names;
  } cases[] = {
      {"both", string_of(string_of("ana")) + string_of(string_of("staff")),
       IdNames{"ana", "staff"}},
      {"more names than asked",
       string_of(string_of("ana") + string_of("bob")) + string_of(string_of("staff")),
       IdNames{"ana", "staff"}},
      {"no name for the user", string_of(string_of("")) + string_of(string_of("staff")),
       IdNames{"", "staff"}},
      {"not UTF-8", string_of(string_of("h\xE9l")) + string_of(string_of("g")),
       IdNames{"h\xEF\xBF\xBDl", "g"}},
      {"a list without a whole string", string_of("") + string_of(string_of("staff")),
       std::nullopt},
      {"a list shorter than a length", string_of("\0\0"s) + string_of(string_of("staff")),
       std::nullopt},
      {"a name that overruns its list",
       string_of("\0\0\0\x09"
                 "ana"s) +
           string_of(string_of("staff")),
       std::nullopt},
      {"a list that overruns the reply", "\0\0\0\x40"s + string_of("ana"), std::nullopt},
      {"no group list", string_of(string_of("ana")), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(names_by_id(c.data), c.names) << c.what;
}

}  // namespace
}  // namespace tessaly::sftp
