// The two written forms, byte for byte, and that each reads back to the
// value it was written from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json.h"

namespace tessaly::json {
namespace {

using namespace std::string_literals;

// A store-like document touching every layout rule: nesting, empty
// containers at several levels, escapes and text beyond ASCII.
Value sample_document() {
  Value document = Value::object();
  document.add("format", Value::integer(1));
  document.add("connections", Value::array());
  document.add("settings", Value::object());
  Value list = Value::array();
  list.push(Value::integer(-7));
  list.push(Value::array({Value::array()}));
  list.push(Value::object({{"on", Value::boolean(true)}, {"off", Value::boolean(false)}}));
  list.push(Value::null());
  document.add("list", std::move(list));
  document.add("text", Value::string("caf\xC3\xA9 \"q\" \\ \n"));
  document.add("big", Value::unsigned_integer(UINT64_MAX));
  document.add("ratio", Value::floating(0.25, "2.5e-1"));
  return document;
}

TEST(JsonWrite, PrettyFormIndentsTwoSpacesAndEndsAtTheBrace) {
  EXPECT_EQ(write_pretty(sample_document()),
            "{\n"
            "  \"format\": 1,\n"
            "  \"connections\": [],\n"
            "  \"settings\": {},\n"
            "  \"list\": [\n"
            "    -7,\n"
            "    [\n"
            "      []\n"
            "    ],\n"
            "    {\n"
            "      \"on\": true,\n"
            "      \"off\": false\n"
            "    },\n"
            "    null\n"
            "  ],\n"
            "  \"text\": \"caf\xC3\xA9 \\\"q\\\" \\\\ \\n\",\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"ratio\": 2.5e-1\n"
            "}");
}

TEST(JsonWrite, CompactFormHasNoSpaceOrLineBreak) {
  EXPECT_EQ(write_compact(sample_document()),
            R"({"format":1,"connections":[],"settings":{},"list":[-7,[[]],)"
            R"({"on":true,"off":false},null],"text":"caf)"
            "\xC3\xA9"
            R"( \"q\" \\ \n","big":18446744073709551615,"ratio":2.5e-1})");
}

TEST(JsonWrite, ValuesAloneAndEmptyContainersStandOnOneLine) {
  EXPECT_EQ(write_pretty(Value::object()), "{}");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
  EXPECT_EQ(write_pretty(Value::null()), "null");
  EXPECT_EQ(write_pretty(Value::string("x")), "\"x\"");
  EXPECT_EQ(write_pretty(Value::array({Value::integer(1)})), "[\n  1\n]");
}

TEST(JsonWrite, DuplicateMembersAreWrittenAsTheyAre) {
  const Value twice = Value::object({{"a", Value::integer(1)}, {"a", Value::integer(2)}});
  EXPECT_EQ(write_compact(twice), R"({"a":1,"a":2})");
}

struct EscapeCase {
  const char* label;
  std::string text;
  std::string written;
};

const EscapeCase ESCAPE_CASES[] = {
    {"quote_and_backslash", "\"\\", R"("\"\\")"},
    {"short_escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {"nul", "\0"s, R"("\u0000")"},
    {"other_control_characters", "\x01\x1B\x1F", R"("\u0001\u001b\u001f")"},
    {"delete_as_it_is", "\x7F", "\"\x7F\""},
    {"slash_as_it_is", "a/b", R"("a/b")"},
    {"beyond_ascii_as_it_is", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
    {"line_separator_as_it_is", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
    // Text that is not UTF-8 cannot be written as JSON: each bad sequence
    // becomes one U+FFFD, so the document still reads back.
    {"invalid_byte_replaced",
     "a\xFF"
     "b",
     "\"a\xEF\xBF\xBD"
     "b\""},
    {"cut_sequence_replaced_once", "\xE2\x82", "\"\xEF\xBF\xBD\""},
    {"surrogate_replaced_per_byte", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
};

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControlCharacters) {
  for (const EscapeCase& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_compact(Value::string(c.text)), c.written);
    EXPECT_EQ(write_compact(Value::object({{c.text, Value::null()}})), "{" + c.written + ":null}");
  }
}

struct NumberCase {
  const char* label;
  Value value;
  std::string written;
};

const NumberCase NUMBER_CASES[] = {
    {"int64_min", Value::integer(INT64_MIN), "-9223372036854775808"},
    {"int64_max", Value::integer(INT64_MAX), "9223372036854775807"},
    {"uint64_max", Value::unsigned_integer(UINT64_MAX), "18446744073709551615"},
    {"raw_text_kept", Value::floating(1.5, "1.50"), "1.50"},
    {"raw_exponent_kept", Value::floating(100, "1E+2"), "1E+2"},
    {"raw_big_integer_kept", Value::floating(1e20, "100000000000000000000"),
     "100000000000000000000"},
    {"no_raw_text_shortest", Value::floating(0.1, ""), "0.1"},
    {"no_raw_text_stays_a_fraction", Value::floating(100, ""), "100.0"},
    {"no_raw_text_exponent", Value::floating(1e300, ""), "1e+300"},
    {"raw_text_not_a_number_ignored", Value::floating(2.5, "abc"), "2.5"},
    {"raw_text_with_space_ignored", Value::floating(2.5, " 2.5"), "2.5"},
    {"not_a_number_is_null", Value::floating(std::nan(""), ""), "null"},
    {"infinity_is_null", Value::floating(HUGE_VAL, ""), "null"},
};

TEST(JsonWrite, WritesNumbersInDecimalAndFloatsFromTheirText) {
  for (const NumberCase& c : NUMBER_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_compact(c.value), c.written);
  }
}

TEST(JsonWrite, AnUnsignedNumberThatFitsIsAnInteger) {
  EXPECT_EQ(Value::unsigned_integer(5), Value::integer(5));
  EXPECT_EQ(Value::unsigned_integer(5).kind(), Value::Kind::Int);
}

TEST(JsonWrite, BothFormsReadBackToTheSameValue) {
  const Value values[] = {
      sample_document(),
      *parse(R"({"b":[1,2.50,-0.0,1e-7,18446744073709551616],"a":{"":"\u0001\u007f"},"b":[]})"),
      Value::array({Value::floating(0.1, ""), Value::floating(100, ""), Value::string("\0"s)}),
  };
  for (const Value& value : values) {
    const auto pretty = parse(write_pretty(value));
    ASSERT_TRUE(pretty.has_value()) << pretty.error();
    const auto compact = parse(write_compact(value));
    ASSERT_TRUE(compact.has_value()) << compact.error();
    EXPECT_EQ(write_pretty(*pretty), write_pretty(value));
    EXPECT_EQ(write_compact(*compact), write_compact(value));
    EXPECT_EQ(*pretty, *compact);
  }
  // A parsed value comes back equal, raw number text included.
  EXPECT_EQ(*parse(write_pretty(values[1])), values[1]);
}

TEST(JsonWrite, NestingAtTheLimitIsWrittenAndReadBack) {
  Value deep = Value::array();
  for (std::size_t i = 1; i < MAX_DEPTH; ++i) deep = Value::array({std::move(deep)});
  const auto back = parse(write_pretty(deep));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, deep);
}

}  // namespace
}  // namespace tessaly::json
