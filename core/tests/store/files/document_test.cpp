/*
 * Checks the JSON envelope around stored data from three sides: noted_format looks up a format
 * number, write_document puts that number ahead of a body, and read_document hands the body to a
 * reader such as read_note. The parameterised suites feed raw texts and compare the outcome with a
 * table. The lookup is laxer than the full read: it accepts a repeated key and a number above 32
 * bits, both of which read_document refuses.
 */
#include "store/document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/files/files.h"

namespace tessaly::store {
namespace {

using testing::Note;
using testing::read_note;
using testing::write_note;

struct NotedCase {
  const char* name;
  std::string text;
  // Empty means that no usable number was found, which differs from a noted 0.
  std::optional<std::uint64_t> noted;
};

class NotedFormat : public ::testing::TestWithParam<NotedCase> {};

TEST_P(NotedFormat, NotesOnlyANonNegativeWholeNumber) {
  EXPECT_EQ(noted_format(GetParam().text), GetParam().noted);
}

// The spelling of the number counts, not its worth: 1.0 and 1e0 both equal one and still give
// nothing. BeyondSigned is 2^64 - 1, which a signed 64-bit integer could not hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, NotedFormat,
    ::testing::Values(NotedCase{"One", R"({"format": 1})", 1},
                      NotedCase{"Zero", R"({"format": 0})", 0},
                      NotedCase{"Later", R"({"format": 7, "text": 5})", 7},
                      NotedCase{"BeyondSigned", R"({"format": 18446744073709551615})",
                                18446744073709551615ull},
                      NotedCase{"LastOfTwo", R"({"format": 1, "format": 3})", 3},
                      NotedCase{"String", R"({"format": "1"})", std::nullopt},
                      NotedCase{"Fraction", R"({"format": 1.0})", std::nullopt},
                      NotedCase{"Exponent", R"({"format": 1e0})", std::nullopt},
                      NotedCase{"Negative", R"({"format": -1})", std::nullopt},
                      NotedCase{"Missing", R"({"text": "a"})", std::nullopt},
                      NotedCase{"Array", R"([{"format": 1}])", std::nullopt},
                      NotedCase{"Unreadable", R"({"format": 2)", std::nullopt},
                      NotedCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Document, WritesFormatFirstThenTheBodyInItsOrder) {
  // zeta stands before alpha here, so a writer that sorted its keys would fail.
  EXPECT_EQ(write_document(1, {{"zeta", json::Value::string("é")},
                               {"alpha", json::Value::array()},
                               {"mid", json::Value::object()}}),
            "{\n"
            "  \"format\": 1,\n"
            "  \"zeta\": \"é\",\n"
            "  \"alpha\": [],\n"
            "  \"mid\": {}\n"
            "}");
  // With no body, no comma may follow the format.
  EXPECT_EQ(write_document(1, {}), "{\n  \"format\": 1\n}");
}

TEST(Document, WrittenNoteReadsBack) {
  auto read = read_document<Note>(write_note(Note{"line\n\"quoted\""}), read_note);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->text, "line\n\"quoted\"");
}

struct EnvelopeCase {
  const char* name;
  std::string text;
  bool reads;
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelope, NeedsOneObjectWithOneUnsigned32BitFormat) {
  auto read = read_document<Note>(GetParam().text, read_note);
  EXPECT_EQ(read.has_value(), GetParam().reads);
  // A refusal must come with some text, but its wording is left open.
  if (!read) {
    EXPECT_FALSE(read.error().empty());
  }
}

// 4294967295 is 2^32 - 1, the last number that fits; one more is refused. Largest has no text and
// still reads, so the body's key is optional while the format is not. BodyFault fails through the
// errors that read_note collects.
INSTANTIATE_TEST_SUITE_P(
    Texts, Envelope,
    ::testing::Values(EnvelopeCase{"Plain", R"({"format": 1, "text": "a"})", true},
                      EnvelopeCase{"FormatLast", R"({"text": "a", "format": 1})", true},
                      EnvelopeCase{"Largest", R"({"format": 4294967295})", true},
                      EnvelopeCase{"TooLarge", R"({"format": 4294967296})", false},
                      EnvelopeCase{"Twice", R"({"format": 1, "format": 1})", false},
                      EnvelopeCase{"Missing", R"({"text": "a"})", false},
                      EnvelopeCase{"Null", R"({"format": null})", false},
                      EnvelopeCase{"TextAfter", R"({"format": 1} {})", false},
                      EnvelopeCase{"BodyFault", R"({"format": 1, "text": true})", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::store
