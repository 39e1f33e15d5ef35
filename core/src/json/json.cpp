// The ordered JSON tree: its reader over nlohmann's SAX interface, its two
// writers, byte paths, and the typed member reads shared by every document.
#include "json/json.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "names/names.h"

namespace tessaly::json {
namespace {

// --- UTF-8 -----------------------------------------------------------------

// The sequence at `at`: its length and whether it is well-formed UTF-8
// (no overlong forms, no surrogates, nothing past U+10FFFF). A malformed
// sequence's length is that of its longest valid beginning, at least 1, so
// that a writer replaces it with a single U+FFFD.
struct Sequence {
  // How far a scan moves on after this sequence. It is at least 1 even for bad bytes, so a loop
  // that adds it to its position comes to an end.
  std::size_t length;
  bool valid;
};

// The first byte fixes how many continuation bytes must follow and, for some first bytes, a
// narrower range for the second. `at` must lie below s.size(), since that byte is read unchecked.
// E2 82 41 gives {2, false}: the 41 is no part of the bad sequence and is looked at again as the
// next character.
Sequence next_sequence(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {1, true};
  std::size_t continuations = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2. Those
  // two, stray continuation bytes and F5 to FF end in the last branch as one bad byte each.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    continuations = 1;
  } else if (b0 == 0xE0) {
    // A second byte below A0 would encode something under U+0800, which two bytes can hold: an
    // overlong form.
    continuations = 2, low = 0xA0;
  } else if (b0 == 0xED) {
    // ED A0 and up would be the surrogates, U+D800 to U+DFFF.
    continuations = 2, high = 0x9F;
  } else if (b0 >= 0xE1 && b0 <= 0xEF) {
    continuations = 2;
  } else if (b0 == 0xF0) {
    // A second byte below 90 would encode something under U+10000, which fits three bytes.
    continuations = 3, low = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    continuations = 3;
  } else if (b0 == 0xF4) {
    // F4 90 and up would lie past U+10FFFF.
    continuations = 3, high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= continuations; ++i) {
    // The text ends inside the sequence; the i bytes that are left count as one bad sequence.
    if (at + i >= s.size()) return {i, false};
    const auto b = static_cast<unsigned char>(s[at + i]);
    if (b < low || b > high) return {i, false};
    // The narrowed range holds for the second byte only; later ones may be anything from 80 to BF.
    low = 0x80, high = 0xBF;
  }
  return {continuations + 1, true};
}

// Empty text counts as valid, so form turns an empty path into an empty string and not an empty
// array.
bool is_utf8(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const Sequence seq = next_sequence(s, at);
    if (!seq.valid) return false;
    at += seq.length;
  }
  return true;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The text with each malformed sequence replaced by U+FFFD, so that what we
// write or report is always text.
std::string lossy_utf8(std::string_view s) { return names::utf8_lossy(s); }

// --- Reading ---------------------------------------------------------------

using Nlohmann = nlohmann::json;

// Builds the tree from the parser's events. Containers being filled wait on
// a stack; a finished value goes into the container below it, under the key
// last given at that level.
class Builder {
 public:
  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value::boolean(b)); }
  bool number_integer(Nlohmann::number_integer_t i) { return put(Value::integer(i)); }
  // The library reports integers without a minus sign here, so a plain 5 comes this way too;
  // unsigned_integer turns it into an Int.
  bool number_unsigned(Nlohmann::number_unsigned_t u) { return put(Value::unsigned_integer(u)); }
  // The raw text is kept beside the double so that write_float can give the number back as it was
  // spelled: 1.50 stays 1.50. An integer too large for 64 bits also arrives here and keeps all its
  // digits that way.
  bool number_float(Nlohmann::number_float_t d, const Nlohmann::string_t& raw) {
    return put(Value::floating(d, raw));
  }
  bool string(Nlohmann::string_t& s) { return put(Value::string(std::move(s))); }
  // The JSON text reader never reports binary values.
  bool binary(Nlohmann::binary_t&) { return false; }

  // The count is ignored, as the library cannot know it in advance when reading text.
  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool key(Nlohmann::string_t& k) {
    // Overwrites the slot of the innermost container. put moves the key out again when the
    // member's value is finished.
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its
    // words, made valid text (they may quote the offending bytes).
    std::string_view what = e.what();
    if (what.starts_with('[')) {
      const std::size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    error_ = lossy_utf8(what);
    return false;
  }

  Value take_root() { return std::move(root_); }
  // The depth check comes first because a refusal by open stops the parser without a parse_error
  // event, which leaves error_ unset.
  std::string take_error() {
    if (too_deep_) return "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels";
    return error_.empty() ? "not a JSON text" : std::move(error_);
  }

 private:
  bool open(Value container) {
    // Checked before the push, so 512 containers may be open and the 513th is refused. Returning
    // false makes the parser stop.
    if (open_.size() == MAX_DEPTH) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(std::move(container));
    // Arrays get a key slot too, though it stays unused: both stacks must keep the same height for
    // keys_.back() to belong to open_.back().
    keys_.emplace_back();
    return true;
  }

  // The finished container has to leave both stacks before put runs, since put adds to whatever is
  // on top. In {"a":[1]} the closing bracket takes the array off, "a" is the top key again, and
  // the array goes into the object under it.
  bool close() {
    Value done = std::move(open_.back());
    open_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }

  bool put(Value value) {
    // With nothing open the value is the whole document.
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().is_array()) {
      open_.back().push(std::move(value));
    } else {
      // add appends without looking for the key, so {"a":1,"a":2} keeps both members and Fields
      // can report the second.
      open_.back().add(std::move(keys_.back()), std::move(value));
    }
    return true;
  }

  std::vector<Value> open_;
  std::vector<std::string> keys_;  // the pending key of each open level
  Value root_;
  bool too_deep_ = false;
  std::string error_;
};

// --- Writing ---------------------------------------------------------------

void write_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t at = 0; at < s.size();) {
    const Sequence seq = next_sequence(s, at);
    if (!seq.valid) {
      out.append(REPLACEMENT);
      at += seq.length;
      continue;
    }
    // Well-formed characters beyond ASCII are copied as they are, not escaped.
    if (seq.length > 1) {
      out.append(s.substr(at, seq.length));
      at += seq.length;
      continue;
    }
    // Only ASCII gets this far; longer and malformed sequences were dealt with above.
    const char c = s[at++];
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out.append("\\u00");
          out.push_back(HEX[static_cast<unsigned char>(c) >> 4]);
          out.push_back(HEX[static_cast<unsigned char>(c) & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <typename Number>
void write_number(std::string& out, Number n) {
  // Large enough for every type written here: an int64 takes at most 20 characters and the
  // shortest form of a double at most 24. That is why the result's error code is not looked at.
  char buffer[32];
  // For a double, to_chars picks the shortest digits that read back as the same value, and it
  // takes no notice of the locale.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

// Whether the text is a number by JSON's grammar, so that a raw text given
// by a caller is never written where it would make the document unreadable.
bool is_json_number(std::string_view s) {
  // False past the end as well, so the scan below can ask about any position.
  const auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (!digit(i)) return false;
  // A leading zero must stand alone. In "01" the scan stops after the 0, and the final comparison,
  // 1 against 2, refuses the text.
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    // At least one digit must follow the point, so "1." is no number.
    if (!digit(++i)) return false;
    while (digit(i)) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  // Anything left over, even a space, makes the text no number.
  return i == s.size();
}

// A usable raw text wins over the double, so digits that a double cannot hold survive a read and a
// write. The double is used only when the raw text is no JSON number.
void write_float(std::string& out, const Value& value) {
  if (is_json_number(value.as_string())) {
    out.append(value.as_string());
    return;
  }
  const double d = value.as_double();
  if (!std::isfinite(d)) {
    out.append("null");  // JSON has no infinities and no NaN
    return;
  }
  // Marks where this number begins, so that the search below does not find a point or an "e" from
  // earlier in the document. 2.0 comes out of to_chars as "2" and gets ".0", while 1e+30 already
  // has its "e" and stays.
  const std::size_t start = out.size();
  write_number(out, d);
  // Keep it a fraction when read back, not an integer.
  if (out.find_first_of(".e", start) == std::string::npos) out.append(".0");
}

// indent < 0 writes the compact form; otherwise the level's indentation.
void write_value(std::string& out, const Value& value, int indent) {
  const bool pretty = indent >= 0;
  // Starts a new line at the given level in the pretty form and does nothing in the compact one.
  const auto line = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.kind()) {
    case Value::Kind::Null:
      out.append("null");
      break;
    case Value::Kind::Bool:
      out.append(value.as_bool() ? "true" : "false");
      break;
    case Value::Kind::Int:
      // The dereference relies on the kind: as_i64 has a value for every Int, and as_u64 below has
      // one for every UInt.
      write_number(out, *value.as_i64());
      break;
    case Value::Kind::UInt:
      write_number(out, *value.as_u64());
      break;
    case Value::Kind::Float:
      write_float(out, value);
      break;
    case Value::Kind::String:
      write_string(out, value.as_string());
      break;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        line(indent + 1);
        // One call deeper for each level. A tree from parse is at most MAX_DEPTH levels deep, but
        // add and push set no such bound, so code that builds a tree has to keep it shallow
        // itself.
        write_value(out, item, pretty ? indent + 1 : -1);
      }
      // `first` is still true when there were no items, and the brackets then close at once as
      // "[]". Otherwise the closing bracket gets its own line at the container's level.
      if (!first) line(indent);
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      // Members go out in stored order, duplicates included.
      for (const auto& [key, member] : value.members()) {
        if (!first) out.push_back(',');
        first = false;
        line(indent + 1);
        write_string(out, key);
        out.append(pretty ? ": " : ":");
        write_value(out, member, pretty ? indent + 1 : -1);
      }
      if (!first) line(indent);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

// --- Value -----------------------------------------------------------------

Value Value::boolean(bool b) {
  // Like the other factories, this sets the kind and its own fields and leaves the rest at their
  // defaults. The defaulted == compares all fields, so a leftover in an unused one would make
  // equal values differ.
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::integer(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.int_ = i;
  return v;
}

Value Value::unsigned_integer(std::uint64_t u) {
  // A number that fits int64 is Int however it was made, so that a value
  // built here equals the one read back from its text.
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return integer(static_cast<std::int64_t>(u));
  }
  // Reached only above int64's range: 9223372036854775807 is still an Int, 9223372036854775808 the
  // first UInt.
  Value v;
  v.kind_ = Kind::UInt;
  v.uint_ = u;
  return v;
}

// The raw text is not checked here; write_float does that when writing. It takes part in ==, so
// 1.0 and 1.00 are different values, and a NaN does not equal even itself.
Value Value::floating(double d, std::string raw) {
  Value v;
  v.kind_ = Kind::Float;
  v.double_ = d;
  v.text_ = std::move(raw);
  return v;
}

// Any bytes are accepted; text that is not UTF-8 is mended only when it is written.
Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

// The members are taken as given, without a check for repeated keys.
Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

// Goes by the kind, not the amount: a Float gives none even when it is whole, such as 3.0.
std::optional<std::int64_t> Value::as_i64() const {
  if (kind_ == Kind::Int) return int_;
  if (kind_ == Kind::UInt &&
      uint_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(uint_);
  }
  return std::nullopt;
}

// Small numbers are stored as Int, so an unsigned read has to accept those too: Int 7 gives 7, Int
// -1 gives none.
std::optional<std::uint64_t> Value::as_u64() const {
  if (kind_ == Kind::UInt) return uint_;
  if (kind_ == Kind::Int && int_ >= 0) return static_cast<std::uint64_t>(int_);
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded. Anything that is not a number gives 0, so check the kind
// first where that must not pass for a real zero.
double Value::as_double() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(int_);
    case Kind::UInt:
      return static_cast<double>(uint_);
    case Kind::Float:
      return double_;
    default:
      return 0;
  }
}

// A linear search. The pointer leads into this object's own members and can be left dangling by a
// later add.
const Value* Value::find(std::string_view key) const {
  for (const auto& [name, value] : members_) {
    if (name == key) return &value;
  }
  return nullptr;
}

Value& Value::add(std::string key, Value value) {
  // The caller must make sure of the kind. Under NDEBUG the assert is gone, and a member added to
  // another kind would be left out by the writers yet still count in ==.
  assert(is_object());
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

Value& Value::push(Value value) {
  assert(is_array());
  // May move the elements, so references to earlier ones do not outlast a push.
  items_.push_back(std::move(value));
  return *this;
}

// --- Reading and writing ---------------------------------------------------

tl::expected<Value, std::string> parse(std::string_view text) {
  // The library would skip a byte order mark; JSON's grammar has none, and
  // our files are written without one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return tl::unexpected(std::string("a byte order mark before the value"));
  }
  // The library takes a NUL byte for the end of the input and would accept
  // whatever follows it. JSON allows none outside a string, and none raw
  // inside one.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return tl::unexpected("a NUL byte at offset " + std::to_string(nul));
  }
  Builder builder;
  // strict makes anything but white space after the value a fault, and comments are refused as
  // well.
  const bool parsed = Nlohmann::sax_parse(text.begin(), text.end(), &builder,
                                          Nlohmann::input_format_t::json, /*strict=*/true,
                                          /*ignore_comments=*/false);
  // False means either that the library found a fault in the text or that the Builder itself
  // refused to go deeper; take_error tells the two apart.
  if (!parsed) return tl::unexpected(builder.take_error());
  return builder.take_root();
}

std::string write_pretty(const Value& value) {
  std::string out;
  // Level 0 is the root, which starts without a line break; its members are indented from level 1.
  write_value(out, value, 0);
  return out;
}

std::string write_compact(const Value& value) {
  std::string out;
  // Nested calls pass -1 on again, so the whole tree stays compact.
  write_value(out, value, -1);
  return out;
}

// --- Byte paths ------------------------------------------------------------

Value form(BytesView bytes) {
  // Bytes 61 62 become "ab"; 61 FF is not UTF-8 and becomes [97,255].
  if (is_utf8(bytes)) return Value::string(std::string(bytes));
  std::vector<Value> items;
  items.reserve(bytes.size());
  // The cast keeps byte FF at 255. Where char is signed it would otherwise turn into -1, which
  // read_form refuses.
  for (const char b : bytes) items.push_back(Value::integer(static_cast<unsigned char>(b)));
  return Value::array(std::move(items));
}

// The inverse of form, but wider: an array is accepted even where its bytes are valid UTF-8, so
// [97,98] reads as "ab" and would be written back as a string.
std::optional<Bytes> read_form(const Value& value) {
  if (value.is_string()) return value.as_string();
  if (!value.is_array()) return std::nullopt;
  Bytes bytes;
  bytes.reserve(value.items().size());
  for (const Value& item : value.items()) {
    const std::optional<std::uint64_t> byte = item.as_u64();
    // One element that is no byte refuses the whole array; 256, -1 and 1.0 all do.
    if (!byte || *byte > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

// --- Typed reads -----------------------------------------------------------

namespace {

std::string in_quotes(std::string_view key) { return "\"" + std::string(key) + "\""; }

// An integer of the range [low, high], or a fault naming the key and range.
template <typename Int>
Int read_integer(const Value* value, std::string_view key, Int fallback, Errors& errors) {
  constexpr auto low = std::numeric_limits<Int>::min();
  constexpr auto high = std::numeric_limits<Int>::max();
  // A missing key and an already failed reader both give the fallback without a new fault.
  if (value == nullptr || !errors.ok()) return fallback;
  // Signed types go through as_i64 and unsigned ones through as_u64, so no comparison mixes signs
  // and a u64 can use its full range. For u16, 65535 is read and 65536 is a fault, not a wrapped
  // 0.
  if constexpr (std::is_signed_v<Int>) {
    const std::optional<std::int64_t> n = value->as_i64();
    if (n && *n >= low && *n <= high) return static_cast<Int>(*n);
  } else {
    const std::optional<std::uint64_t> n = value->as_u64();
    if (n && *n <= high) return static_cast<Int>(*n);
  }
  errors.fail(in_quotes(key) + ": expected an integer from " + std::to_string(low) + " to " +
              std::to_string(high));
  return fallback;
}

}  // namespace

// Keeps views of the object's keys, pointers to its values and a reference to `errors`. All of
// them must outlive this reader, and the object must not change meanwhile.
Fields::Fields(const Value& object, std::initializer_list<std::string_view> known, Errors& errors)
    : errors_(errors) {
  if (!object.is_object()) {
    errors_.fail("expected an object");
    // found_ stays empty, so every read after this gives its fallback.
    return;
  }
  for (const auto& [key, value] : object.members()) {
    // Skipped before the check for repeats, so an unknown key given twice is no fault.
    if (std::find(known.begin(), known.end(), key) == known.end()) continue;
    // found_ holds the known keys met so far, so a hit means a repeat; the first value stays the
    // one in use.
    if (get(key) != nullptr) {
      errors_.fail("key " + in_quotes(key) + " given twice");
      continue;
    }
    found_.emplace_back(key, &value);
  }
}

// Knows only the keys listed in the constructor: any other reads as absent even when the object
// has it. A new read therefore needs its key in that list.
const Value* Fields::get(std::string_view key) const {
  for (const auto& [name, value] : found_) {
    if (name == key) return value;
  }
  return nullptr;
}

std::string Fields::string(std::string_view key, std::string fallback) {
  const Value* value = get(key);
  if (value == nullptr || !errors_.ok()) return fallback;
  // Null is a wrong type here, as in the other reads that are not optional.
  if (!value->is_string()) {
    errors_.fail(in_quotes(key) + ": expected a string");
    return fallback;
  }
  return value->as_string();
}

bool Fields::boolean(std::string_view key, bool fallback) {
  const Value* value = get(key);
  if (value == nullptr || !errors_.ok()) return fallback;
  if (!value->is_bool()) {
    errors_.fail(in_quotes(key) + ": expected true or false");
    return fallback;
  }
  return value->as_bool();
}

std::uint16_t Fields::u16(std::string_view key, std::uint16_t fallback) {
  // The range comes from the type of the fallback, here 0 to 65535; the other integer reads work
  // the same way.
  return read_integer(get(key), key, fallback, errors_);
}

std::uint32_t Fields::u32(std::string_view key, std::uint32_t fallback) {
  return read_integer(get(key), key, fallback, errors_);
}

std::int64_t Fields::i64(std::string_view key, std::int64_t fallback) {
  return read_integer(get(key), key, fallback, errors_);
}

std::uint64_t Fields::u64(std::string_view key, std::uint64_t fallback) {
  return read_integer(get(key), key, fallback, errors_);
}

Bytes Fields::form(std::string_view key, Bytes fallback) {
  const Value* value = get(key);
  if (value == nullptr || !errors_.ok()) return fallback;
  std::optional<Bytes> bytes = read_form(*value);
  if (!bytes) {
    errors_.fail(in_quotes(key) + ": " + FORM_MISMATCH);
    return fallback;
  }
  return std::move(*bytes);
}

std::optional<std::string> Fields::optional_string(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string text = string(key);
  // string gives its fallback on a fault, which could pass for a real value, so the error state
  // decides. An empty string in the document is returned as a value, not as none.
  if (!errors_.ok()) return std::nullopt;
  return text;
}

std::optional<std::int64_t> Fields::optional_i64(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || value->is_null() || !errors_.ok()) return std::nullopt;
  // The 0 is a mere placeholder: if the read fails, the check below turns it into none.
  const std::int64_t n = i64(key, 0);
  if (!errors_.ok()) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> Fields::optional_u64(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || value->is_null() || !errors_.ok()) return std::nullopt;
  const std::uint64_t n = u64(key, 0);
  if (!errors_.ok()) return std::nullopt;
  return n;
}

std::optional<Bytes> Fields::optional_form(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || value->is_null() || !errors_.ok()) return std::nullopt;
  Bytes bytes = form(key);
  if (!errors_.ok()) return std::nullopt;
  return bytes;
}

// Null comes back both for a missing key and for a fault; errors() tells which. The pointer leads
// into the document.
const Value* Fields::array(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || !errors_.ok()) return nullptr;
  if (!value->is_array()) {
    errors_.fail(in_quotes(key) + ": expected an array");
    return nullptr;
  }
  return value;
}

const Value* Fields::object(std::string_view key) {
  const Value* value = get(key);
  if (value == nullptr || !errors_.ok()) return nullptr;
  if (!value->is_object()) {
    errors_.fail(in_quotes(key) + ": expected an object");
    return nullptr;
  }
  return value;
}

const Value* Fields::optional_object(std::string_view key) {
  const Value* value = get(key);
  // Null must be caught before object(), which would report it as a fault.
  if (value == nullptr || value->is_null()) return nullptr;
  return object(key);
}

std::optional<std::string_view> read_kind(const Value& object,
                                          std::initializer_list<std::string_view> kinds,
                                          Errors& errors) {
  // Only "kind" is known to this reader, so the other members are passed over here and left to the
  // caller's own Fields.
  Fields fields(object, {"kind"}, errors);
  if (!fields.has("kind")) {
    // If the value was no object, the constructor has already recorded that, and Errors keeps the
    // first fault.
    errors.fail("missing field `kind`");
    return std::nullopt;
  }
  const std::string kind = fields.string("kind");
  // Returns the entry of `kinds` and not the local string, which ends with this call. The result
  // lasts as long as the caller's text, which for literals is the whole run.
  for (std::string_view known : kinds)
    if (kind == known) return known;
  // A kind that did not read (a fault already) is no unknown one.
  if (!errors.ok()) return std::nullopt;
  std::string expected;
  for (std::string_view known : kinds) {
    if (!expected.empty()) expected += ", ";
    expected += "`" + std::string(known) + "`";
  }
  errors.fail("unknown variant `" + kind + "`, expected one of " + expected);
  return std::nullopt;
}

// An element has no key, so the fault names only the expected type.
std::string read_string(const Value& value, Errors& errors) {
  if (!errors.ok()) return {};
  if (!value.is_string()) {
    errors.fail("expected a string");
    return {};
  }
  return value.as_string();
}

// Turns the plain read_form's none into a fault, and like the other reads does nothing once
// reading has failed.
Bytes read_form(const Value& value, Errors& errors) {
  if (!errors.ok()) return {};
  std::optional<Bytes> bytes = read_form(value);
  if (!bytes) {
    errors.fail(FORM_MISMATCH);
    return {};
  }
  return std::move(*bytes);
}

}  // namespace tessaly::json
