// Server paths in documents: text when the bytes are UTF-8, else the list
// of their byte values.
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace tessaly::json {
namespace {

using namespace std::string_literals;

struct WrittenCase {
  const char* label;
  Bytes bytes;
  std::string compact;
};

// One byte that is not UTF-8 turns the whole path into numbers, including its plain letters: "hi"
// and 0xFF give [104,105,255]. The s suffix on the last case keeps the NUL, where a plain literal
// would end before it.
const WrittenCase WRITTEN_CASES[] = {
    {"utf8_path_as_text", "/home/u/www", R"("/home/u/www")"},
    {"accented_utf8_as_text", "/srv/caf\xC3\xA9", "\"/srv/caf\xC3\xA9\""},
    {"empty_path_as_empty_text", "", R"("")"},
    {"latin1_byte_as_numbers", "caf\xE9", "[99,97,102,233]"},
    {"stray_bytes_as_numbers", "hi\xFF", "[104,105,255]"},
    {"nul_in_bytes", "\xFF\0"s, "[255,0]"},
};

TEST(JsonForm, WritesTextWhenUtf8ElseByteValues) {
  for (const WrittenCase& c : WRITTEN_CASES) {
    SCOPED_TRACE(c.label);
    const Value value = form(c.bytes);
    EXPECT_EQ(write_compact(value), c.compact);
    // The text is parsed again so that the check covers the whole way through a document, not just
    // the tree in memory.
    const auto back = parse(write_compact(value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(read_form(*back), c.bytes);
  }
}

TEST(JsonForm, ByteValuesInTheIndentedFormStandOnePerLine) {
  const Value document = Value::object({{"path", form("a\xE9")}});
  EXPECT_EQ(write_pretty(document),
            "{\n"
            "  \"path\": [\n"
            "    97,\n"
            "    233\n"
            "  ]\n"
            "}");
}

TEST(JsonForm, EveryByteSurvivesTheRoundTrip) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All 256 values in a row cannot be UTF-8, as 0x80 has no lead byte before it, so this path must
  // take the array form.
  EXPECT_EQ(form(all).kind(), Value::Kind::Array);
  EXPECT_EQ(read_form(*parse(write_pretty(form(all)))), all);
}

struct ReadCase {
  const char* label;
  std::string json;
  std::optional<Bytes> bytes;  // none: not a Form
};

// Reading is wider than writing: [195,169] is accepted although the same bytes would be written as
// text. Elements must be integers from 0 to 255, so 104.0 is refused like 256.
const ReadCase READ_CASES[] = {
    {"text", R"("/home/u/www")", "/home/u/www"},
    {"byte_values", "[104,105,255]", "hi\xFF"},
    {"utf8_as_byte_values", "[195,169]", "\xC3\xA9"},
    {"empty_array_is_empty_path", "[]", ""},
    {"empty_text_is_empty_path", R"("")", ""},
    {"value_above_255", "[256]", std::nullopt},
    {"negative_value", "[-1]", std::nullopt},
    {"text_element", R"([104,"x"])", std::nullopt},
    {"fraction_element", "[104.0]", std::nullopt},
    {"nested_array", "[[104]]", std::nullopt},
    {"null_element", "[null]", std::nullopt},
    {"number", "104", std::nullopt},
    {"boolean", "true", std::nullopt},
    {"object", R"({"path":"/"})", std::nullopt},
    {"null", "null", std::nullopt},
};

TEST(JsonForm, ReadsTextOrByteValuesAndNothingElse) {
  for (const ReadCase& c : READ_CASES) {
    SCOPED_TRACE(c.label);
    const auto value = parse(c.json);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(read_form(*value), c.bytes);

    // The second overload reports a mismatch through the errors and gives an empty path. A valid
    // empty path looks the same, so only the errors tell them apart.
    Errors errors;
    const Bytes read = read_form(*value, errors);
    if (c.bytes) {
      EXPECT_TRUE(errors.ok());
      EXPECT_EQ(read, *c.bytes);
    } else {
      EXPECT_EQ(errors.first(), FORM_MISMATCH);
      EXPECT_EQ(read, "");
    }
  }
}

}  // namespace
}  // namespace tessaly::json
