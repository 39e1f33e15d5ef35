// JSON documents as an ordered tree: members keep their order and their
// duplicates, so that readers can refuse a key given twice and writers can
// emit keys in the order a file's format fixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly::json {

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  // Int: a number written without fraction or exponent that fits int64;
  // UInt: such a number above int64's range; Float: any other number.
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  static Value unsigned_integer(std::uint64_t u);
  static Value floating(double d, std::string raw);
  static Value string(std::string s);
  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  // An integer written without fraction or exponent (Int or UInt).
  bool is_integer() const { return kind_ == Kind::Int || kind_ == Kind::UInt; }

  bool as_bool() const { return bool_; }
  // The integer when it fits the type, else none (also for non-integers).
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  double as_double() const;
  const std::string& as_string() const { return text_; }  // also a Float's raw text
  const std::vector<Value>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  // The first member of that name, or null when there is none.
  const Value* find(std::string_view key) const;
  // Appends a member (objects) or an element (arrays); returns *this.
  Value& add(std::string key, Value value);
  Value& push(Value value);

  bool operator==(const Value&) const = default;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double double_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// The most arrays and objects open at once that parse accepts: deeper input
// is refused rather than built, so a hostile file cannot exhaust the stack
// of the code that walks the tree.
inline constexpr std::size_t MAX_DEPTH = 512;

// Parses one JSON value with nothing but white space after it. Strings must
// be valid UTF-8. The error is the parser's own words.
tl::expected<Value, std::string> parse(std::string_view text);

// The indented form of every store file: two spaces a level, one member or
// element a line, ": " after keys, "[]" and "{}" when empty, characters
// beyond ASCII as they are, escapes only for '"', '\' and control
// characters, no line feed at the end. Both forms always read back: a
// string that is not UTF-8 has U+FFFD in place of each bad sequence, and a
// Float whose raw text is no JSON number is written from its double (null
// when not finite).
std::string write_pretty(const Value& value);
// The same without any space or line break.
std::string write_compact(const Value& value);

// Server paths in documents: a string when the bytes are UTF-8, else the
// array of the byte values.
inline constexpr const char* FORM_MISMATCH = "data did not match any variant of untagged enum Form";
Value form(BytesView bytes);
// The bytes a Form stands for; none when the value is no Form.
std::optional<Bytes> read_form(const Value& value);

// The first fault met while reading a document; later reads of a failed
// reader give their fallbacks, so a reader can run to its end and be asked
// once whether it all read.
class Errors {
 public:
  void fail(std::string message) {
    if (!first_) first_ = std::move(message);
  }
  bool ok() const { return !first_.has_value(); }
  const std::optional<std::string>& first() const { return first_; }

 private:
  std::optional<std::string> first_;
};

// Typed reads of one object's members by the rules every store file shares:
// a key the record does not know is skipped; a known key given twice, a
// value of the wrong type or out of range is a fault; a missing key gives the
// fallback. Null counts as absent only in the optional_* reads.
class Fields {
 public:
  Fields(const Value& object, std::initializer_list<std::string_view> known, Errors& errors);

  const Value* get(std::string_view key) const;  // null when absent
  bool has(std::string_view key) const { return get(key) != nullptr; }

  std::string string(std::string_view key, std::string fallback = {});
  bool boolean(std::string_view key, bool fallback);
  std::uint16_t u16(std::string_view key, std::uint16_t fallback);
  std::uint32_t u32(std::string_view key, std::uint32_t fallback);
  std::int64_t i64(std::string_view key, std::int64_t fallback);
  std::uint64_t u64(std::string_view key, std::uint64_t fallback);
  Bytes form(std::string_view key, Bytes fallback = {});

  std::optional<std::string> optional_string(std::string_view key);
  std::optional<std::int64_t> optional_i64(std::string_view key);
  std::optional<std::uint64_t> optional_u64(std::string_view key);
  std::optional<Bytes> optional_form(std::string_view key);

  // The member when it is an array (a fault when it is something else, null
  // included); null when absent.
  const Value* array(std::string_view key);
  // The member when it is an object; null when absent, a fault otherwise.
  const Value* object(std::string_view key);
  // The same, with null read as absent.
  const Value* optional_object(std::string_view key);

  Errors& errors() { return errors_; }

 private:
  std::vector<std::pair<std::string_view, const Value*>> found_;
  Errors& errors_;
};

// The case of an object tagged by its "kind" member, which may stand
// anywhere among the members; the members of the case are the caller's to
// read. `kinds` are the cases, in the order a fault names them. None, and a
// fault, when the kind is missing, of the wrong type, given twice or none of
// `kinds`; none as well once reading has failed.
std::optional<std::string_view> read_kind(const Value& object,
                                          std::initializer_list<std::string_view> kinds,
                                          Errors& errors);

// Typed reads of a value that is not a member (array elements).
std::string read_string(const Value& value, Errors& errors);
Bytes read_form(const Value& value, Errors& errors);

}  // namespace tessaly::json
