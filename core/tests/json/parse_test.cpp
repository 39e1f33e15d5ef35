// Reading JSON text into the ordered tree: what is accepted and how it is
// held, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace tessaly::json {
namespace {

using namespace std::string_literals;

// Names the element type, so that nested brace lists in the table below are read as members of an
// object.
Value object_of(std::vector<Member> members) { return Value::object(std::move(members)); }

struct ValidCase {
  const char* label;
  std::string text;
  Value expected;
};

const ValidCase VALID_CASES[] = {
    {"null", "null", Value::null()},
    {"true_in_white_space", " \t\r\ntrue\n ", Value::boolean(true)},
    {"false", "false", Value::boolean(false)},
    {"zero", "0", Value::integer(0)},
    {"minus_zero_is_an_integer", "-0", Value::integer(0)},
    {"negative", "-42", Value::integer(-42)},
    {"int64_max", "9223372036854775807", Value::integer(INT64_MAX)},
    {"int64_min", "-9223372036854775808", Value::integer(INT64_MIN)},
    {"just_above_int64", "9223372036854775808", Value::unsigned_integer(9223372036854775808ull)},
    {"uint64_max", "18446744073709551615", Value::unsigned_integer(UINT64_MAX)},
    {"above_uint64_is_a_float", "18446744073709551616",
     Value::floating(18446744073709551616.0, "18446744073709551616")},
    {"below_int64_is_a_float", "-9223372036854775809",
     Value::floating(-9223372036854775809.0, "-9223372036854775809")},
    {"fraction_keeps_raw_text", "22.50", Value::floating(22.5, "22.50")},
    {"whole_fraction_is_a_float", "1.0", Value::floating(1.0, "1.0")},
    {"exponent_is_a_float", "1E+2", Value::floating(100.0, "1E+2")},
    {"string_escapes", R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
     Value::string("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80")},
    {"escaped_nul", R"("\u0000")", Value::string("\0"s)},
    {"utf8_as_it_is", "\"caf\xC3\xA9 \xE2\x82\xAC\"", Value::string("caf\xC3\xA9 \xE2\x82\xAC")},
    {"largest_code_point", "\"\xF4\x8F\xBF\xBF\"", Value::string("\xF4\x8F\xBF\xBF")},
    {"last_before_surrogates", "\"\xED\x9F\xBF\"", Value::string("\xED\x9F\xBF")},
    {"delete_character_raw", "\"\x7F\"", Value::string("\x7F")},
    {"empty_array", "[]", Value::array()},
    {"empty_object", "{ }", Value::object()},
    {"nested", R"({"a":[1,{"b":null},[]],"c":{}})",
     object_of({{"a", Value::array(
                          {Value::integer(1), object_of({{"b", Value::null()}}), Value::array()})},
                {"c", Value::object()}})},
    {"empty_key", R"({"":1})", object_of({{"", Value::integer(1)}})},
};

TEST(JsonParse, ReadsEveryKindOfValue) {
  for (const ValidCase& c : VALID_CASES) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// The kind follows the spelling, not the value: 5 is an integer, while 5.0 and 5e0 are floats. The
// integer reads give none instead of converting or wrapping around, as for -1 read as unsigned.
TEST(JsonParse, NumbersAreTypedByHowTheyAreWritten) {
  EXPECT_EQ(parse("5")->kind(), Value::Kind::Int);
  EXPECT_EQ(parse("9223372036854775808")->kind(), Value::Kind::UInt);
  EXPECT_EQ(parse("5.0")->kind(), Value::Kind::Float);
  EXPECT_EQ(parse("5e0")->kind(), Value::Kind::Float);
  // For a float this gives the text as it was written.
  EXPECT_EQ(parse("5.0")->as_string(), "5.0");
  EXPECT_FALSE(parse("5.0")->as_i64().has_value());
  EXPECT_EQ(parse("-1")->as_u64(), std::nullopt);
  EXPECT_EQ(parse("9223372036854775808")->as_i64(), std::nullopt);
}

// Duplicates must survive parsing, because the Fields reader can only report a key given twice if
// the tree still holds both.
TEST(JsonParse, KeepsMembersInOrderWithTheirDuplicates) {
  const auto parsed = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->members().size(), 3u);
  EXPECT_EQ(parsed->members()[0].first, "b");
  EXPECT_EQ(parsed->members()[1].first, "a");
  EXPECT_EQ(parsed->members()[2].first, "b");
  EXPECT_EQ(parsed->members()[2].second, Value::integer(3));
  EXPECT_EQ(*parsed->find("b"), Value::integer(1));  // find gives the first
  EXPECT_EQ(parsed->find("c"), nullptr);
}

// Used by two tables, this one for broken syntax and the later one for bad text encoding.
struct InvalidCase {
  const char* label;
  std::string text;
};

// Common extensions such as comments, single quotes, trailing commas and a leading byte order mark
// are refused. 1e999 is well-formed but exceeds what a double can hold. The cases with a NUL need
// the s suffix, or the literal would end at the NUL and some of them would become valid JSON.
const InvalidCase INVALID_CASES[] = {
    {"empty", ""},
    {"white_space_only", " \n\t"},
    {"bad_literal", "nul"},
    {"capitalised_literal", "True"},
    {"trailing_comma_in_array", "[1,]"},
    {"trailing_comma_in_object", R"({"a":1,})"},
    {"key_without_value", R"({"a"})"},
    {"unquoted_key", "{a:1}"},
    {"single_quotes", "'a'"},
    {"leading_zero", "01"},
    {"bare_point", "1."},
    {"leading_point", ".5"},
    {"plus_sign", "+1"},
    {"nan", "NaN"},
    {"infinity", "Infinity"},
    {"float_overflow", "1e999"},
    {"unterminated_string", "\"abc"},
    {"raw_control_character", "\"a\x01\""},
    {"raw_line_feed", "\"a\nb\""},
    {"unknown_escape", R"("\x")"},
    {"short_unicode_escape", R"("\u12")"},
    {"comment", "/* note */ 1"},
    {"line_comment", "1 // note"},
    {"byte_order_mark", "\xEF\xBB\xBF{}"},
    {"trailing_value", "[1] 2"},
    {"two_objects", "{}{}"},
    {"trailing_word", "{} x"},
    // The library reads a NUL byte as the end of the input.
    {"trailing_nul", "1\0"s},
    {"text_after_a_nul", "{}\0garbage"s},
    {"raw_nul_in_string", "\"a\0b\""s},
    {"unclosed_array", "[1"},
    {"unclosed_object", R"({"a":1)"},
    {"mismatched_close", "[}"},
};

TEST(JsonParse, RefusesWhatIsNotOneJsonValue) {
  for (const InvalidCase& c : INVALID_CASES) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_FALSE(parsed.error().empty());
    // The JSON library starts its exception texts with this tag, which must be removed before the
    // message is passed on.
    EXPECT_FALSE(parsed.error().starts_with("[json.exception")) << parsed.error();
  }
}

// These are bytes that a loose decoder might let through: 0xC0 0xAF is a slash spelled in two
// bytes instead of one, and 0xED 0xA0 0x80 is a surrogate in UTF-8 form. Escapes are held to the
// same rule, so a surrogate without its partner is refused, and keys are checked as well as
// values.
const InvalidCase INVALID_UTF8_CASES[] = {
    {"stray_byte", "\"\xFF\""},
    {"latin1_e_acute", "\"caf\xE9\""},
    {"lone_continuation", "\"\x80\""},
    {"overlong_slash", "\"\xC0\xAF\""},
    {"overlong_three_bytes", "\"\xE0\x80\xAF\""},
    {"encoded_surrogate", "\"\xED\xA0\x80\""},
    {"past_10ffff", "\"\xF4\x90\x80\x80\""},
    {"cut_short", "\"\xE2\x82\""},
    {"five_byte_form", "\"\xF8\x88\x80\x80\x80\""},
    {"escaped_lone_high_surrogate", R"("\ud800")"},
    {"escaped_lone_low_surrogate", R"("\udc00")"},
    {"escaped_high_then_letter", R"("\ud800\u0041")"},
    {"in_a_key", "{\"\xFF\":1}"},
};

TEST(JsonParse, RefusesStringsThatAreNotUtf8) {
  for (const InvalidCase& c : INVALID_UTF8_CASES) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    // The message may quote the bytes read; it is still text.
    EXPECT_EQ(form(parsed.error()).kind(), Value::Kind::String) << parsed.error();
  }
}

// Repeats the opening and closing parts around the inner text: depth 2 with brackets and nothing
// inside gives [[]].
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonParse, AcceptsNestingUpToTheLimit) {
  const auto arrays = parse(nested(MAX_DEPTH, "[", "", "]"));
  ASSERT_TRUE(arrays.has_value()) << arrays.error();
  const Value* inner = &*arrays;
  // Starts at 1 because the outermost array is already in hand. With a limit of 512 that makes 511
  // steps down to the innermost array, which is empty.
  for (std::size_t i = 1; i < MAX_DEPTH; ++i) inner = &inner->items().at(0);
  EXPECT_EQ(*inner, Value::array());

  // The number inside adds no level, so this nests exactly as deep as the limit allows.
  EXPECT_TRUE(parse(nested(MAX_DEPTH, R"({"a":)", "1", "}")).has_value());
}

TEST(JsonParse, RefusesNestingBeyondTheLimitWithoutBuildingIt) {
  // Arrays and objects count towards the same limit. In the second text each repeat adds two
  // levels, so 512 / 2 + 1 = 257 repeats reach 514, although neither kind alone passes 512.
  const std::string cases[] = {
      nested(MAX_DEPTH + 1, "[", "", "]"), nested(MAX_DEPTH / 2 + 1, R"([{"a":)", "1", "}]"),
      std::string(1'000'000, '['),  // never closed: refused long before the end
  };
  for (const std::string& text : cases) {
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.has_value());
    // The unclosed text must give this message too. A complaint about a missing end would mean
    // that all million brackets had been read first.
    EXPECT_EQ(parsed.error(), "nesting deeper than 512 levels");
  }
}

}  // namespace
}  // namespace tessaly::json
