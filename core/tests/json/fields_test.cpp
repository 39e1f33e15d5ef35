// The typed member reads every document shares: known keys once, strict
// types and ranges, fallbacks for what is missing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/json.h"

namespace tessaly::json {
namespace {

// Uses EXPECT because gtest's ASSERT macros only work in functions that return nothing. On text
// that does not parse, the test is marked as failed and goes on with a default Value instead of
// dereferencing an error.
Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Value();
}

enum class Width { U16, U32, I64 };

// One signed 64-bit field holds the result for all three widths, since the largest unsigned one
// tested, 4294967295, still fits.
struct IntegerCase {
  const char* json;
  Width width;
  std::optional<std::int64_t> read;  // none: a fault, and the fallback
};

// The cases sit on both sides of each range's ends, such as 65535 and 65536. How a number is
// written counts too: 22.0 and 2e1 are whole in value but are refused, as they are written as a
// fraction and with an exponent.
const IntegerCase INTEGER_CASES[] = {
    {"22", Width::U16, 22},
    {"0", Width::U16, 0},
    {"65535", Width::U16, 65535},
    {"65536", Width::U16, std::nullopt},
    {"70000", Width::U16, std::nullopt},
    {"-1", Width::U16, std::nullopt},
    {"22.5", Width::U16, std::nullopt},
    {"22.0", Width::U16, std::nullopt},
    {"2e1", Width::U16, std::nullopt},
    {"\"22\"", Width::U16, std::nullopt},
    {"true", Width::U16, std::nullopt},
    {"null", Width::U16, std::nullopt},
    {"[22]", Width::U16, std::nullopt},
    {"4294967295", Width::U32, 4294967295},
    {"4294967296", Width::U32, std::nullopt},
    {"-1", Width::U32, std::nullopt},
    {"-9223372036854775808", Width::I64, INT64_MIN},
    {"9223372036854775807", Width::I64, INT64_MAX},
    {"9223372036854775808", Width::I64, std::nullopt},
    {"-9223372036854775809", Width::I64, std::nullopt},
    {"1.5", Width::I64, std::nullopt},
};

TEST(JsonFields, IntegersMustBeWholeAndInRange) {
  for (const IntegerCase& c : INTEGER_CASES) {
    SCOPED_TRACE(c.json);
    // The case text is pasted in unquoted, so "22" with its own quotes arrives as a string and 22
    // as a number.
    const Value document = parsed(std::string(R"({"port":)") + c.json + "}");
    Errors errors;
    Fields fields(document, {"port"}, errors);
    std::int64_t read = 0;
    std::string range;
    switch (c.width) {
      case Width::U16:
        // The fallback 7 is not the value of any case, so getting it back can only mean that the
        // fallback was used.
        read = fields.u16("port", 7);
        range = "0 to 65535";
        break;
      case Width::U32:
        read = fields.u32("port", 7);
        range = "0 to 4294967295";
        break;
      case Width::I64:
        read = fields.i64("port", 7);
        range = "-9223372036854775808 to 9223372036854775807";
        break;
    }
    EXPECT_EQ(read, c.read.value_or(7));
    if (c.read) {
      // The streamed part is evaluated only when the check fails, and then there is a first error
      // to dereference.
      EXPECT_TRUE(errors.ok()) << *errors.first();
    } else {
      EXPECT_EQ(errors.first(), "\"port\": expected an integer from " + range);
    }
  }
}

// The read runs after the Fields reader is built. Cases with an empty read therefore expect the
// fault to come from building the reader alone.
struct FaultCase {
  const char* label;
  const char* json;
  std::function<void(Fields&)> read;
  const char* message;
};

// Must stay defined above the table, which keeps pointers into this string. Within one file such
// objects are initialised in order, so defining it later would leave the pointers dangling or
// unset.
const std::string FORM_FAULT = std::string("\"a\": ") + FORM_MISMATCH;

// A known key given twice is a fault whatever its values are, even when nobody reads it, and the
// repeated unknown key rule is tested further down. A null counts as a wrong type for the reads
// that are not optional. A form has one message both for a wrong type and for a byte value such as
// 256.
const FaultCase FAULT_CASES[] = {
    {"known_key_twice", R"({"a":1,"a":1})", [](Fields&) {}, R"(key "a" given twice)"},
    {"known_key_twice_among_others", R"({"a":1,"b":2,"x":3,"b":"s"})", [](Fields&) {},
     R"(key "b" given twice)"},
    {"not_an_object", "[]", [](Fields&) {}, "expected an object"},
    {"number_for_string", R"({"a":1})", [](Fields& f) { f.string("a"); },
     R"("a": expected a string)"},
    {"null_for_string", R"({"a":null})", [](Fields& f) { f.string("a"); },
     R"("a": expected a string)"},
    {"text_for_boolean", R"({"a":"true"})", [](Fields& f) { f.boolean("a", false); },
     R"("a": expected true or false)"},
    {"null_for_boolean", R"({"a":null})", [](Fields& f) { f.boolean("a", false); },
     R"("a": expected true or false)"},
    {"number_for_form", R"({"a":5})", [](Fields& f) { f.form("a"); }, FORM_FAULT.c_str()},
    {"null_for_form", R"({"a":null})", [](Fields& f) { f.form("a"); }, FORM_FAULT.c_str()},
    {"number_for_optional_string", R"({"a":1})", [](Fields& f) { f.optional_string("a"); },
     R"("a": expected a string)"},
    {"fraction_for_optional_integer", R"({"a":1.5})", [](Fields& f) { f.optional_i64("a"); },
     R"("a": expected an integer from -9223372036854775808 to 9223372036854775807)"},
    {"negative_for_optional_u64", R"({"a":-1})", [](Fields& f) { f.optional_u64("a"); },
     R"("a": expected an integer from 0 to 18446744073709551615)"},
    {"bad_byte_for_optional_form", R"({"a":[256]})", [](Fields& f) { f.optional_form("a"); },
     FORM_FAULT.c_str()},
    {"null_for_array", R"({"a":null})", [](Fields& f) { f.array("a"); },
     R"("a": expected an array)"},
    {"object_for_array", R"({"a":{}})", [](Fields& f) { f.array("a"); },
     R"("a": expected an array)"},
    {"array_for_object", R"({"a":[]})", [](Fields& f) { f.object("a"); },
     R"("a": expected an object)"},
    {"null_for_object", R"({"a":null})", [](Fields& f) { f.object("a"); },
     R"("a": expected an object)"},
    {"text_for_optional_object", R"({"a":"x"})", [](Fields& f) { f.optional_object("a"); },
     R"("a": expected an object)"},
};

TEST(JsonFields, WrongTypesAndRepeatedKeysAreFaults) {
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.label);
    const Value document = parsed(c.json);
    Errors errors;
    // Both "a" and "b" are known here, so repeating either of them is a fault. The "x" in one case
    // is unknown and is passed over.
    Fields fields(document, {"a", "b"}, errors);
    c.read(fields);
    EXPECT_EQ(errors.first(), c.message);
  }
}

TEST(JsonFields, ReadsEachTypeWhenPresent) {
  const Value document =
      parsed(R"({"s":"text","t":true,"p":2222,"u":4000000000,"i":-5,"f":[97,233],)"
             R"("os":"o","oi":9,"of":"/srv","l":[1],"o":{"k":1},"oo":{},)"
             R"("w":18446744073709551615,"ow":600000000})");
  Errors errors;
  Fields f(document, {"s", "t", "p", "u", "i", "f", "os", "oi", "of", "l", "o", "oo", "w", "ow"},
           errors);
  // The largest unsigned 64-bit value does not fit a signed one, so this read must not go through
  // i64.
  EXPECT_EQ(f.u64("w", 0), 18446744073709551615u);
  EXPECT_EQ(f.optional_u64("ow"), 600000000u);
  EXPECT_EQ(f.string("s"), "text");
  EXPECT_EQ(f.boolean("t", false), true);
  EXPECT_EQ(f.u16("p", 22), 2222);
  EXPECT_EQ(f.u32("u", 0), 4000000000u);
  EXPECT_EQ(f.i64("i", 0), -5);
  // The byte values 97 and 233 become the two bytes "a" and 0xE9, which together are not valid
  // UTF-8.
  EXPECT_EQ(f.form("f"), "a\xE9");
  EXPECT_EQ(f.optional_string("os"), "o");
  EXPECT_EQ(f.optional_i64("oi"), 9);
  EXPECT_EQ(f.optional_form("of"), "/srv");
  // ASSERT stops the test here when the pointer is null, before the next line follows it.
  ASSERT_NE(f.array("l"), nullptr);
  EXPECT_EQ(f.array("l")->items().size(), 1u);
  ASSERT_NE(f.object("o"), nullptr);
  EXPECT_NE(f.object("o")->find("k"), nullptr);
  // An empty object is present, so it must differ from the null pointer that stands for absence.
  EXPECT_NE(f.optional_object("oo"), nullptr);
  EXPECT_TRUE(errors.ok()) << *errors.first();
}

// Two kinds of absence are kept apart. A missing key is no fault for any read tried here, while an
// explicit null is accepted only by the optional reads; the fault table above shows null refused
// by the others.
TEST(JsonFields, MissingKeysGiveFallbacksAndNullIsAbsentOnlyWhereOptional) {
  const Value document = parsed(R"({"os":null,"oi":null,"of":null,"oo":null,"ow":null})");
  Errors errors;
  Fields f(document, {"s", "t", "p", "f", "l", "o", "os", "oi", "of", "oo", "ow"}, errors);
  EXPECT_EQ(f.optional_u64("ow"), std::nullopt);
  EXPECT_EQ(f.string("s", "fallback"), "fallback");
  EXPECT_EQ(f.boolean("t", true), true);
  EXPECT_EQ(f.u16("p", 22), 22);
  EXPECT_EQ(f.form("f", "/"), "/");
  // Arrays and objects take no fallback value, so a null pointer is their answer for a missing key
  // and callers must check it.
  EXPECT_EQ(f.array("l"), nullptr);
  EXPECT_EQ(f.object("o"), nullptr);
  EXPECT_FALSE(f.has("s"));
  EXPECT_TRUE(f.has("os"));  // present, though null
  EXPECT_EQ(f.optional_string("os"), std::nullopt);
  EXPECT_EQ(f.optional_i64("oi"), std::nullopt);
  EXPECT_EQ(f.optional_form("of"), std::nullopt);
  EXPECT_EQ(f.optional_object("oo"), nullptr);
  EXPECT_EQ(f.optional_string("s"), std::nullopt);
  EXPECT_TRUE(errors.ok()) << *errors.first();
}

// Only known keys are checked for repetition, so documents with extra members still load. "Name"
// counts as unknown beside "name", because keys are compared with their case.
TEST(JsonFields, UnknownKeysAreSkippedEvenWhenRepeated) {
  const Value document = parsed(R"({"x":1,"name":"n","x":[],"Name":2,"x":null})");
  Errors errors;
  Fields f(document, {"name"}, errors);
  EXPECT_EQ(f.string("name"), "n");
  // The key is in the document, but it was not declared to the reader, so it is treated as absent.
  EXPECT_EQ(f.get("x"), nullptr);
  EXPECT_TRUE(errors.ok()) << *errors.first();
}

TEST(JsonFields, AfterAFaultReadsGiveFallbacksAndTheFirstFaultStays) {
  // The fault in "port" is the first one. "name" is wrong as well, yet its fault must not replace
  // the earlier message.
  const Value document = parsed(R"({"port":"22","name":7,"ok":true,"list":[]})");
  Errors errors;
  Fields f(document, {"port", "name", "ok", "list"}, errors);
  EXPECT_EQ(f.u16("port", 22), 22);
  EXPECT_EQ(f.string("name", "fallback"), "fallback");
  // The document says true, and the fallback false shows that a sound value is no longer read
  // after a fault.
  EXPECT_EQ(f.boolean("ok", false), false);
  EXPECT_EQ(f.array("list"), nullptr);
  EXPECT_EQ(errors.first(), R"("port": expected an integer from 0 to 65535)");

  // A second reader sharing the errors reads only fallbacks too.
  Errors& shared = f.errors();
  EXPECT_EQ(read_string(Value::string("s"), shared), "");
  EXPECT_EQ(shared.first(), R"("port": expected an integer from 0 to 65535)");
}

// An optional read gives none both for absence and for a wrong type, so callers must look at the
// errors to tell the two apart.
TEST(JsonFields, OptionalReadsThatFaultGiveNone) {
  const Value document = parsed(R"({"a":true})");
  const std::function<bool(Fields&)> reads[] = {
      [](Fields& f) { return !f.optional_string("a"); },
      [](Fields& f) { return !f.optional_i64("a"); },
      [](Fields& f) { return !f.optional_form("a"); },
      [](Fields& f) { return f.optional_object("a") == nullptr; },
  };
  for (const auto& gives_none : reads) {
    // Fresh errors for each turn: a fault left from the previous read would make the next one give
    // none without looking at the value.
    Errors errors;
    Fields fields(document, {"a"}, errors);
    EXPECT_TRUE(gives_none(fields));
    EXPECT_FALSE(errors.ok());
  }
}

TEST(JsonFields, ElementReadsCheckTheirType) {
  Errors errors;
  EXPECT_EQ(read_string(Value::string("s"), errors), "s");
  EXPECT_TRUE(errors.ok());
  EXPECT_EQ(read_string(Value::integer(1), errors), "");
  // Reading a bare element knows no key, so the message lacks the quoted key that the Fields reads
  // put in front.
  EXPECT_EQ(errors.first(), "expected a string");
}

struct KindCase {
  const char* json;
  std::optional<std::string_view> kind;  // none: the fault below
  const char* fault;
};

// An unknown kind, a missing one and one of the wrong type have different messages. The empty text
// is an unknown kind, not a missing one, and members beside "kind" are not looked at.
const KindCase KIND_CASES[] = {
    {R"({"x":1,"kind":"b"})", "b", nullptr},
    {R"({"kind":"c","c":{}})", "c", nullptr},
    {R"({"kind":"d"})", std::nullopt, "unknown variant `d`, expected one of `a`, `b`, `c`"},
    {R"({"kind":""})", std::nullopt, "unknown variant ``, expected one of `a`, `b`, `c`"},
    {R"({"a":1})", std::nullopt, "missing field `kind`"},
    {R"({"kind":null})", std::nullopt, R"("kind": expected a string)"},
    {R"({"kind":"a","kind":"a"})", std::nullopt, R"(key "kind" given twice)"},
    {R"(["a"])", std::nullopt, "expected an object"},
};

TEST(JsonFields, TheKindOfATaggedObjectIsOneOfItsCases) {
  for (const KindCase& c : KIND_CASES) {
    SCOPED_TRACE(c.json);
    const Value document = parsed(c.json);
    Errors errors;
    EXPECT_EQ(read_kind(document, {"a", "b", "c"}, errors), c.kind);
    // A null fault stands for no error at all. It is turned into an empty optional first, because
    // a string must not be built from a null pointer.
    EXPECT_EQ(errors.first(), c.fault ? std::optional<std::string>(c.fault) : std::nullopt);
  }
}

TEST(JsonFields, AKindAfterAFaultIsNotRead) {
  Errors errors;
  errors.fail("earlier");
  // The document is sound and "a" is allowed, so only the earlier fault can explain the missing
  // result.
  EXPECT_EQ(read_kind(parsed(R"({"kind":"a"})"), {"a"}, errors), std::nullopt);
  EXPECT_EQ(errors.first(), "earlier");
}

}  // namespace
}  // namespace tessaly::json
