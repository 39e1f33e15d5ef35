// The SFTP wire without a server: the VERSION search, framing, ATTRS,
// reply decoding, status codes and listing entries.
#include "sftp/sftp.h"
#include "sftp/wire.h"

#include <gtest/gtest.h>

#include <string>

#include "support/sftp_streams.h"

namespace tessaly::sftp {
namespace {

using namespace std::string_literals;

// Four bytes, most significant first, as SFTP sends its numbers: be32(5) is 00 00 00 05.
Bytes be32(std::uint32_t v) {
  Bytes b;
  wire::put_u32(b, v);
  return b;
}

// A VERSION header: length, type 2, version.
Bytes header(std::uint32_t length, std::uint32_t version) {
  // A length of 5 fits exactly: one type byte and four of version. Other lengths are only claimed,
  // as no further bytes follow, so the search has to judge a header by these nine bytes.
  return be32(length) + "\x02"s + be32(version);
}

TEST(FindVersion, FindsTheFirstPlausibleHeader) {
  struct Case {
    const char* what;
    Bytes bytes;
    // The offset of the header's length field, not of its type byte; nullopt when nothing
    // plausible is found.
    std::optional<std::size_t> at;
  };
  // The cases pin both ranges at their edges: lengths from 5 to 65,536 and versions from 1 to 6.
  // In the last one the header at offset 2 wins, after the two bytes "ab", though a second
  // plausible one follows it.
  const Case cases[] = {
      {"nothing", "", std::nullopt},
      {"eight bytes are too few", header(5, 3).substr(0, 8), std::nullopt},
      {"at the start", header(5, 3), 0},
      {"after a greeting", "hello\n" + header(5, 3), 6},
      {"version 6 is plausible", header(5, 6), 0},
      {"version 0 is not", header(5, 0), std::nullopt},
      {"version 7 is not", header(5, 7), std::nullopt},
      {"length 4 is not", header(4, 3), std::nullopt},
      {"length 65,536 is", header(65'536, 3), 0},
      {"length 65,537 is not", header(65'537, 3), std::nullopt},
      {"a false header in noise comes first", "ab" + header(5, 1) + header(40, 3), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(find_version(c.bytes), c.at) << c.what;
}

TEST(ParseVersion, ReadsExtensionsOrSaysWhatIsWrong) {
  // parse_version takes a packet without its length field, so this begins at the type byte, unlike
  // header().
  const Bytes v3 = "\x02"s + be32(3);
  // Name and value each carry their own length: "abc" with the value "1", 12 bytes in all.
  const Bytes pair = be32(3) + "abc" + be32(1) + "1";
  struct Case {
    const char* what;
    Bytes packet;
    // When set, parsing has to succeed with just these pairs; when not, lost holds the message of
    // the expected problem. An empty vector is thus a success without extensions.
    std::optional<std::vector<Extension>> extensions;
    std::string lost;
  };
  // The s suffix matters where a literal holds zero bytes: without it "\x00" would be an empty
  // string, and the stray byte case would turn into a valid packet. In the mended case the length
  // 2 counts the raw bytes; the one bad byte then becomes the three bytes of U+FFFD.
  const Case cases[] = {
      {"empty", "", std::nullopt, "no VERSION"},
      {"not a VERSION", "\x01"s + be32(3), std::nullopt, "no VERSION"},
      {"short", "\x02\x00\x00\x03"s, std::nullopt, "packet too short"},
      {"too old", "\x02"s + be32(2), std::nullopt, "SFTP version 2"},
      {"no extensions", v3, std::vector<Extension>{}, ""},
      {"two pairs in order", v3 + pair + be32(1) + "z" + be32(0),
       std::vector<Extension>{{"abc", "1"}, {"z", ""}}, ""},
      {"a name not UTF-8 is mended", v3 + be32(2) + "a\xff" + be32(0),
       std::vector<Extension>{{"a\xef\xbf\xbd", ""}}, ""},
      {"a cut pair", v3 + pair.substr(0, pair.size() - 1), std::nullopt, "packet too short"},
      {"a stray length byte", v3 + "\x00"s, std::nullopt, "packet too short"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_version(c.packet);
    if (c.extensions) {
      ASSERT_TRUE(parsed) << c.what;
      EXPECT_EQ(*parsed, *c.extensions) << c.what;
    } else {
      ASSERT_FALSE(parsed) << c.what;
      EXPECT_EQ(parsed.error(), Problem::lost(c.lost)) << c.what;
    }
  }
}

TEST(Framing, TakesWholePacketsWithinTheLengthLimit) {
  wire::ReceiveBuffer largest;
  // The type byte counts towards the length, so after it MAX_PACKET_LENGTH - 1 bytes are still to
  // come.
  wire::append(largest, be32(MAX_PACKET_LENGTH) + "\x65");
  // next_packet answers on two levels: an error for a length out of bounds, and a success holding
  // nullopt when more bytes are needed.
  EXPECT_EQ(*wire::next_packet(largest), std::nullopt);  // not all there yet
  wire::append(largest, Bytes(MAX_PACKET_LENGTH - 1, 'x'));
  auto whole = wire::next_packet(largest);
  ASSERT_TRUE(whole && *whole);
  // The four length bytes are not part of the packet handed out.
  EXPECT_EQ((*whole)->size(), MAX_PACKET_LENGTH);

  // One value on each side of the valid range: 0 leaves no room for a type byte. The announced
  // body is not there in the second case, so the error has to come from the length alone, without
  // waiting for more.
  for (std::uint32_t bad : {0u, MAX_PACKET_LENGTH + 1}) {
    wire::ReceiveBuffer buffer;
    wire::append(buffer, be32(bad) + "\x65\x00");
    auto packet = wire::next_packet(buffer);
    ASSERT_FALSE(packet) << bad;
    EXPECT_EQ(packet.error(), OUT_OF_BOUNDS);
  }
}

TEST(Framing, SplitsAndJoinsPiecesIntoPackets) {
  const Bytes one = testing::replies::status(1, 0);
  const Bytes two = testing::replies::handle(2, "h");
  wire::ReceiveBuffer buffer;
  wire::append(buffer, one + two);
  // The outer star opens the Result, the inner one the optional. The ready-made replies begin with
  // their length field, which substr(4) takes off.
  EXPECT_EQ(**wire::next_packet(buffer), one.substr(4));
  EXPECT_EQ(**wire::next_packet(buffer), two.substr(4));
  // Both packets are used up, and the same buffer has to go on working for the pieces that follow.
  EXPECT_EQ(*wire::next_packet(buffer), std::nullopt);

  // The first cut falls inside the four length bytes, so not even the length can be read yet. The
  // next piece completes it and brings five bytes of the packet, still too few.
  wire::append(buffer, one.substr(0, 2));
  EXPECT_EQ(*wire::next_packet(buffer), std::nullopt);
  wire::append(buffer, one.substr(2, 7));
  EXPECT_EQ(*wire::next_packet(buffer), std::nullopt);
  wire::append(buffer, one.substr(9));
  EXPECT_EQ(**wire::next_packet(buffer), one.substr(4));
}

TEST(Framing, CompactsOnlyWhenMuchIsConsumedAndLittleIsLeft) {
  // With its length field the packet takes 70,000 bytes, so that is the position right after it
  // has been read.
  const Bytes consumed = be32(70'000 - 4) + Bytes(70'000 - 4, 'x');
  {
    wire::ReceiveBuffer buffer;
    wire::append(buffer, consumed + Bytes(10, 'y'));
    ASSERT_TRUE(*wire::next_packet(buffer));
    // The ten bytes left have moved to the front and the consumed part is gone, so a buffer in
    // long use doesn't keep growing.
    EXPECT_EQ(buffer.position, 0u);
    EXPECT_EQ(buffer.data, Bytes(10, 'y'));
  }
  {
    wire::ReceiveBuffer buffer;
    wire::append(buffer, consumed + Bytes(80'000, 'y'));
    ASSERT_TRUE(*wire::next_packet(buffer));
    // With 80,000 bytes left, moving them would cost more than it frees. The data stays whole,
    // 70,000 + 80,000 bytes, and position alone marks where the unread part begins.
    EXPECT_EQ(buffer.position, 70'000u);
    EXPECT_EQ(buffer.data.size(), 150'000u);
  }
}

TEST(Attributes, ReadOnlyTheFieldsTheirFlagsName) {
  // 8 bytes of size, then five 32-bit numbers.
  const Bytes all28 = Bytes(8, '\0') + be32(1) + be32(2) + be32(0100644) + be32(4) + be32(5);
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    Attrs attrs;
  };
  Attrs full;
  // A size of zero that was sent is a value, and differs from a size that is absent, as in
  // Attrs{}.
  full.size = 0;
  full.uid = 1;
  full.gid = 2;
  full.permissions = 0100644;
  full.atime = 4;
  full.mtime = 5;
  Attrs extended;
  extended.extended = {{"k", "v"}};
  // Each failing case announces more than it brings: 27 bytes of 28, or a million pairs with none
  // behind the count. The count comes from the other side, so it can't be taken as the number of
  // pairs present.
  const Case cases[] = {
      {"no flags", be32(0), true, Attrs{}},
      {"every field", be32(0x0F) + all28, true, full},
      {"one byte short", be32(0x0F) + all28.substr(0, 27), false, {}},
      {"an unknown flag reads nothing", be32(0x10), true, Attrs{}},
      {"extended pairs", be32(attr::EXTENDED) + be32(1) + be32(1) + "k" + be32(1) + "v", true,
       extended},
      {"a count of pairs not there", be32(attr::EXTENDED) + be32(1'000'000), false, {}},
  };
  for (const auto& c : cases) {
    wire::Cursor cursor(c.bytes);
    auto read = wire::read_attrs(cursor);
    ASSERT_EQ(read.has_value(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(*read, c.attrs) << c.what;
    } else {
      EXPECT_EQ(read.error(), std::string(TOO_SHORT)) << c.what;
    }
  }
}

TEST(Attributes, AreWrittenOnlyWithTheirPairsComplete) {
  Attrs lone;
  // One flag stands for uid and gid together, and one for both times. With half of each pair
  // missing neither can be sent, and only a zero flags word remains.
  lone.uid = 7;
  lone.atime = 9;
  Bytes written;
  wire::put_attrs(written, lone);
  EXPECT_EQ(written, be32(0));

  Attrs times;
  times.atime = 1;
  times.mtime = 2;
  times.permissions = 0755;
  written.clear();
  wire::put_attrs(written, times);
  // The fields follow the protocol's order, permissions before times, whatever order they were set
  // in.
  EXPECT_EQ(written, be32(attr::PERMISSIONS | attr::ACMODTIME) + be32(0755) + be32(1) + be32(2));
  wire::Cursor cursor(written);
  EXPECT_EQ(*wire::read_attrs(cursor), times);
}

TEST(DecodeReply, GivesEachCaseOrWhatIsWrong) {
  NameEntry entry{"a", "-rw", Attrs{}};
  // One entry: the count, the name "a", the long name "-rw", and attributes whose flags are zero.
  const Bytes name_body = be32(1) + be32(1) + "a" + be32(3) + "-rw" + be32(0);
  struct Case {
    const char* what;
    std::uint8_t type;
    // The part after the request id, which decode_reply doesn't expect: a STATUS body starts at
    // once with its code.
    Bytes body;
    std::optional<SftpReply> reply;
    std::string error;
  };
  // A STATUS may end right after its code and then has an empty message, but two stray bytes are
  // too few for a message length and make it an error. HANDLE is more lenient: "hhxx" with length
  // 2 gives "hh". A NAME that claims a million entries and brings two fails as a whole, and
  // doesn't yield the two.
  const Case cases[] = {
      {"status of a code only", fxp::STATUS, be32(4), reply::Status{4, ""}, ""},
      {"status with a message", fxp::STATUS, be32(2) + be32(2) + "no" + be32(0),
       reply::Status{2, "no"}, ""},
      {"status with stray bytes", fxp::STATUS, be32(2) + "\x00\x00"s, std::nullopt,
       "packet too short"},
      {"handle, extra bytes ignored", fxp::HANDLE, be32(2) + "hhxx", reply::Handle{"hh"}, ""},
      {"data cut short", fxp::DATA, be32(5) + "abc", std::nullopt, "packet too short"},
      {"name", fxp::NAME, name_body, reply::Name{{entry}}, ""},
      {"a count beyond the entries", fxp::NAME,
       be32(1'000'000) + name_body.substr(4) + name_body.substr(4), std::nullopt,
       "packet too short"},
      {"attrs", fxp::ATTRS, be32(0), reply::Attributes{}, ""},
      {"empty extended reply", fxp::EXTENDED_REPLY, "", reply::Extended{""}, ""},
      {"unknown type", 99, "", std::nullopt, "unknown reply"},
  };
  for (const auto& c : cases) {
    auto decoded = wire::decode_reply(c.type, c.body);
    if (c.reply) {
      ASSERT_TRUE(decoded) << c.what << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.reply) << c.what;
    } else {
      ASSERT_FALSE(decoded) << c.what;
      EXPECT_EQ(decoded.error(), c.error) << c.what;
    }
  }
}

TEST(DecodeReply, ReadsMoreNamesThanItReserves) {
  Bytes body = be32(5000);
  // Each entry takes 13 bytes: a one-letter name, an empty long name and no attributes. Whatever
  // is reserved up front may not limit how many entries are read.
  for (int i = 0; i < 5000; ++i) body += be32(1) + "n" + be32(0) + be32(0);
  auto decoded = wire::decode_reply(fxp::NAME, body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<reply::Name>(*decoded).entries.size(), 5000u);
}

TEST(StatusProblem, NamesThePathOrTellsOfALostConnection) {
  const Bytes path = "/a/b";
  struct Case {
    std::uint32_t code;
    Problem problem;
  };
  // Codes 6 and 7 speak of the connection, so their problem carries no path. For 8 a fixed word
  // replaces the server's message. 0 and 1 are no failures in themselves, but where a problem is
  // asked for they become a plain refusal, as unknown codes such as 9 do.
  const Case cases[] = {
      {2, Problem::Missing{path}},
      {3, Problem::Denied{path}},
      {4, Problem::Refused{path, "Failure"}},
      {6, Problem::lost("Failure")},
      {7, Problem::lost("Failure")},
      {8, Problem::Refused{path, "unsupported"}},
      {0, Problem::Refused{path, "Failure"}},
      {1, Problem::Refused{path, "Failure"}},
      {9, Problem::Refused{path, "Failure"}},
      // Codes of later versions, which some servers send all the same: the
      // problem their version-3 counterpart gives.
      {10, Problem::Missing{path}},             // no such path
      {11, Problem::Exists{path}},              // file already exists
      {12, Problem::Denied{path}},              // write protect
      {13, Problem::Refused{path, "Failure"}},  // no media
      {14, Problem::NoSpace{path}},             // no space on the file system
      {15, Problem::NoSpace{path}},             // quota exceeded
      {18, Problem::Refused{path, "Failure"}},  // directory not empty
      {19, Problem::Missing{path}},             // not a directory
      {20, Problem::Refused{path, "Failure"}},  // invalid file name
      {21, Problem::Missing{path}},             // link loop
      {22, Problem::Denied{path}},              // cannot delete
      {24, Problem::Refused{path, "Failure"}},  // file is a directory
      {31, Problem::Refused{path, "Failure"}},
      {32, Problem::Refused{path, "Failure"}},
  };
  for (const auto& c : cases) EXPECT_EQ(status_problem(c.code, "Failure", path), c.problem) << c.code;
}

TEST(Expect, AnUnexpectedReplyIsLostAndShowsItself) {
  auto problem = expect_ok(reply::Handle{"h1"}, "/x");
  ASSERT_FALSE(problem);
  // as gives a null pointer when the problem is of another kind, hence the check before the
  // message is read.
  const auto* lost = problem.error().as<Problem::Lost>();
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->message, "unexpected reply Handle { \"h1\" }");
  // Status 1 marks the end of the file. When data was expected this is a success without data,
  // which lets a reading loop stop without an error.
  EXPECT_EQ(*expect_data(reply::Status{1, ""}, "/x"), std::nullopt);
  // Even an OK status is a refusal here, since the attributes that were asked for didn't come.
  EXPECT_EQ(expect_attrs(reply::Status{0, "ok"}, "/x").error(), (Problem::Refused{"/x", "ok"}));
}

TEST(EntryFromName, ReadsOwnerGroupTypeAndMode) {
  struct Case {
    const char* long_name;
    std::optional<std::uint32_t> permissions;
    std::optional<std::pair<std::string, std::string>> owner_group;
    ItemType type;
    std::uint32_t mode;
  };
  using OG = std::pair<std::string, std::string>;
  // Type and mode come from the permissions: 0120777 is a link with mode 0777, though its long
  // name starts with "-" like a plain file. Owner and group come from the long name, and only if
  // it has the expected shape: a missing time column or a "+" after the mode gives none. Runs of
  // spaces count as one gap, as the first case shows.
  const Case cases[] = {
      {"-rw-r--r--    1 webuser  staff   120 Jan  1 12:00 notes.txt", 0100644,
       OG{"webuser", "staff"}, ItemType::File, 0644},
      {"-rw-r--r-- 1 webuser staff 120 Jan 1 notes.txt", 0120777, std::nullopt, ItemType::Link,
       0777},
      {"-rw-r--r--+ 1 webuser staff 120 Jan 1 12:00 notes.txt", 040755, std::nullopt,
       ItemType::Folder, 0755},
      {"crw-rw-rw- 1 root root 1 Jan 1 12:00 null", 020666, OG{"root", "root"}, ItemType::Other,
       0666},
      {"", std::nullopt, std::nullopt, ItemType::Unknown, 0},
  };
  for (const auto& c : cases) {
    NameEntry n;
    n.name = "x";
    n.long_name = c.long_name;
    n.attrs.permissions = c.permissions;
    n.attrs.size = 120;
    n.attrs.mtime = 99;
    Entry e = entry_from_name(n);
    EXPECT_EQ(e.owner_group, c.owner_group) << c.long_name;
    EXPECT_EQ(e.type, c.type) << c.long_name;
    EXPECT_EQ(e.mode, c.mode) << c.long_name;
    EXPECT_EQ(e.size, 120u);
    EXPECT_EQ(e.modified, 99u);
    // Even for a link, the listing alone leaves both link fields unset.
    EXPECT_FALSE(e.link_target || e.target_type);
  }
}

}  // namespace
}  // namespace tessaly::sftp
