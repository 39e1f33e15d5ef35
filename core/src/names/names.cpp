// Item names: readable text, folding, natural order and the checks of names.
// Unicode work goes through ICU; text that is plain ASCII never reaches it.
#include "names/names.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tessaly::names {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_caseless(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// One code point of strict UTF-8 at `at`: its value and length, or length 0
// when the bytes there are not a well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF count as malformed).
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

CodePoint decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - at;
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, lowest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, lowest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, lowest = 0x10000;
  } else {
    return {};
  }
  if (left < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return {};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// The start of the code point that ends at `end` (exclusive), or npos when
// the bytes before `end` do not end a well-formed sequence.
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  for (int i = 0; i < 4 && start > 0; ++i) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
      return decode(s, start).length == end - start ? start : std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

std::string latin1_to_utf8(BytesView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// ICU's normalisers are process-wide singletons, safe to share across
// threads. Null only when ICU's data cannot be loaded.
const icu::Normalizer2* nfd() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

const icu::Normalizer2* nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

icu::UnicodeString normalized(const icu::Normalizer2* normalizer, const icu::UnicodeString& s) {
  if (normalizer == nullptr) return s;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer->normalize(s, status);
  return U_SUCCESS(status) ? out : s;
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The Windows device names; a name whose stem is one of them is taken by
// Windows as the device, whatever its extension.
constexpr std::array<std::string_view, 32> WINDOWS_DEVICES = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM0", "COM1", "COM2", "COM3", "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9",   "COM¹",    "COM²", "COM³", "LPT0", "LPT1", "LPT2",
    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",    "LPT9", "LPT¹", "LPT²", "LPT³"};

bool windows_refuses(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::string_view, 4> SERVER_FILES = {".htaccess", ".htpasswd", ".user.ini",
                                                          "php.ini"};
constexpr std::array<std::string_view, 12> SERVER_EXTENSIONS = {
    "php", "phtml", "php3", "php4", "php5", "php7", "php8", "inc", "sh", "cgi", "pl", "py"};
// Extensions longer than this are not even compared with the list.
constexpr std::size_t SERVER_EXTENSION_MAX = 15;

}  // namespace

bool is_utf8(BytesView bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const CodePoint cp = decode(bytes, at);
    if (cp.length == 0) return false;
    at += cp.length;
  }
  return true;
}

std::string text(BytesView bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  return latin1_to_utf8(bytes);
}

std::string_view trim_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint cp = decode(text, begin);
    if (cp.length == 0 || !u_isUWhiteSpace(static_cast<UChar32>(cp.value))) break;
    begin += cp.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = start_before(text, end);
    if (start == std::string_view::npos || start < begin) break;
    if (!u_isUWhiteSpace(static_cast<UChar32>(decode(text, start).value))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string compose(std::string_view text) {
  if (is_ascii(text) || !is_utf8(text)) return std::string(text);
  return to_utf8(normalized(nfc(), icu::UnicodeString::fromUTF8(text)));
}

std::string decompose(std::string_view text) {
  if (is_ascii(text) || !is_utf8(text)) return std::string(text);
  return to_utf8(normalized(nfd(), icu::UnicodeString::fromUTF8(text)));
}

std::string lower(std::string_view text) {
  if (is_ascii(text) || !is_utf8(text)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  return to_utf8(unicode);
}

std::string caseless(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
  }
  // Text that is not UTF-8 is folded as it is shown: read as Latin-1.
  const icu::UnicodeString input = is_utf8(text)
                                       ? icu::UnicodeString::fromUTF8(text)
                                       : icu::UnicodeString::fromUTF8(latin1_to_utf8(text));
  const icu::Locale& root = icu::Locale::getRoot();
  icu::UnicodeString s = normalized(nfd(), input);
  // Lower, upper, lower again: the upper step makes letters whose lower forms
  // differ meet (ß and ẞ reach ss through SS), full mappings throughout.
  s.toLower(root);
  s.toUpper(root);
  s.toLower(root);
  // Each character is mapped on its own, so that removing a mark or cutting
  // a name never changes how its other letters fold. The one context a
  // root-locale mapping reads is Greek final sigma; mapped alone, Σ and ς
  // both end as σ.
  s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x03C2)),
                   icu::UnicodeString(static_cast<UChar32>(0x03C3)));
  // A case mapping may yield precomposed letters or marks out of their
  // canonical order; decomposing again settles both.
  std::string out = to_utf8(normalized(nfd(), s));
  out.shrink_to_fit();
  return out;
}

Folded fold(std::string_view text) {
  Folded folded;
  folded.marked = caseless(text);
  if (is_ascii(folded.marked)) {
    folded.key = folded.marked;
    return folded;
  }
  const std::string_view marked = folded.marked;
  folded.key.reserve(marked.size());
  std::size_t at = 0;
  while (at < marked.size()) {
    const CodePoint cp = decode(marked, at);
    // caseless() always gives UTF-8; the guard only keeps the walk finite.
    const std::size_t length = cp.length == 0 ? 1 : cp.length;
    if (cp.length == 0 || u_getCombiningClass(static_cast<UChar32>(cp.value)) == 0) {
      folded.key.append(marked.substr(at, length));
    }
    at += length;
  }
  folded.key.shrink_to_fit();
  return folded;
}

// Walks bytes rather than decoded characters: for UTF-8 the order of the
// bytes of two different characters is the order of their code points, and
// no byte of a multi-byte character is an ASCII digit, so the result is the
// same and nothing is decoded.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    if (i == a.size())
      return j == b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
    if (j == b.size()) return std::strong_ordering::greater;
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (!is_digit(ca) || !is_digit(cb)) {
      if (ca != cb) return ca <=> cb;
      ++i, ++j;
      continue;
    }
    const std::size_t run_a = i;
    const std::size_t run_b = j;
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    const std::size_t digits_a = i;
    const std::size_t digits_b = j;
    while (i < a.size() && is_digit(static_cast<unsigned char>(a[i]))) ++i;
    while (j < b.size() && is_digit(static_cast<unsigned char>(b[j]))) ++j;
    const std::size_t value_a = i - digits_a;
    const std::size_t value_b = j - digits_b;
    if (value_a != value_b) return value_a <=> value_b;
    const auto by_value = a.substr(digits_a, value_a) <=> b.substr(digits_b, value_b);
    if (by_value != 0) return by_value;
    const std::size_t length_a = i - run_a;
    const std::size_t length_b = j - run_b;
    if (length_a != length_b) return length_a <=> length_b;
  }
}

std::strong_ordering name_order(const Folded& a, BytesView a_bytes, const Folded& b,
                                BytesView b_bytes) {
  if (const auto by_key = natural_cmp(a.key, b.key); by_key != 0) return by_key;
  if (const auto by_marks = natural_cmp(a.marked, b.marked); by_marks != 0) return by_marks;
  return a_bytes <=> b_bytes;
}

Result<Bytes> check_name(std::string_view typed) {
  return check_server_name(compose(trim_white(typed)));
}

Result<Bytes> check_server_name(BytesView given) {
  Bytes name(given);
  if (name.empty()) return fail(Problem::InvalidName{NameIssue::Empty});
  if (name == "." || name == "..") return fail(Problem::InvalidName{NameIssue::Dots});
  if (name.find('/') != Bytes::npos) return fail(Problem::InvalidName{NameIssue::Slash});
  if (name.find('\0') != Bytes::npos) return fail(Problem::InvalidName{NameIssue::Null});
  if (name.size() > paths::MAX_NAME_BYTES) return fail(Problem::InvalidName{NameIssue::TooLong});
  if (name == DOMAIN_MARKER) return fail(Problem::ReservedName{});
  return name;
}

Bytes edited_name(BytesView old, std::string_view typed) {
  if (is_utf8(old)) return Bytes(typed);
  // Shown as Latin-1, each byte of the old name is one character.
  std::vector<std::size_t> starts;  // where each typed character begins
  std::vector<char32_t> values;
  for (std::size_t at = 0; at < typed.size();) {
    const CodePoint cp = decode(typed, at);
    if (cp.length == 0) return Bytes(typed);
    starts.push_back(at);
    values.push_back(cp.value);
    at += cp.length;
  }
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(old[i]));
  };
  const std::size_t n = old.size(), m = values.size();
  std::size_t front = 0;
  while (front < n && front < m && values[front] == byte(front)) ++front;
  std::size_t back = 0;
  while (back < n - front && back < m - front && values[m - 1 - back] == byte(n - 1 - back)) ++back;
  const std::size_t middle_begin = front < m ? starts[front] : typed.size();
  const std::size_t middle_end = back > 0 ? starts[m - back] : typed.size();
  Bytes out(old.substr(0, front));
  out.append(typed.substr(middle_begin, middle_end - middle_begin));
  out.append(old.substr(n - back));
  return out;
}

std::optional<std::string> extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string_view kind_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<ExtensionChange> extension_change(std::string_view from, std::string_view to,
                                                bool folder) {
  if (folder) return std::nullopt;
  std::optional<std::string> f = extension(from);
  std::optional<std::string> t = extension(to);
  if (!f && !t) return std::nullopt;
  if (f && t && equal_ascii_caseless(*f, *t)) return std::nullopt;
  return ExtensionChange{std::move(f), std::move(t)};
}

std::optional<std::string> windows_reserved(std::string_view name) {
  std::string out(name);
  std::replace_if(out.begin(), out.end(), windows_refuses, '_');
  // Windows drops trailing dots and spaces; marking each keeps the length.
  for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it) *it = '_';

  std::size_t stem_end = std::min(out.find('.'), out.size());
  while (stem_end > 0 && out[stem_end - 1] == ' ') --stem_end;
  const std::string_view stem = std::string_view(out).substr(0, stem_end);
  const bool device =
      std::any_of(WINDOWS_DEVICES.begin(), WINDOWS_DEVICES.end(),
                  [&](std::string_view d) { return equal_ascii_caseless(stem, d); });
  if (device) out.insert(stem_end, 1, '_');

  if (out == name) return std::nullopt;
  return out;
}

bool portable(BytesView name, bool windows) {
  if (!is_utf8(name)) return false;
  if (!is_ascii(name)) {
    const icu::Normalizer2* composer = nfc();
    if (composer == nullptr) return false;
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(name);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizationCheckResult quick = composer->quickCheck(s, status);
    if (U_FAILURE(status) || quick == UNORM_NO) return false;
    if (quick == UNORM_MAYBE && normalized(composer, s) != s) return false;
  }
  return !(windows && windows_reserved(name));
}

bool server_script(std::string_view name) {
  if (std::any_of(SERVER_FILES.begin(), SERVER_FILES.end(),
                  [&](std::string_view f) { return equal_ascii_caseless(name, f); })) {
    return true;
  }
  const std::optional<std::string> ext = extension(name);
  if (!ext || ext->size() > SERVER_EXTENSION_MAX) return false;
  return std::any_of(SERVER_EXTENSIONS.begin(), SERVER_EXTENSIONS.end(),
                     [&](std::string_view e) { return equal_ascii_caseless(*ext, e); });
}

}  // namespace tessaly::names

namespace tessaly::names {

std::string utf8_lossy(BytesView bytes) {
  if (is_utf8(bytes)) return std::string(bytes);
  constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size() + 16);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A window of at most four bytes keeps ICU's 32-bit offsets in range;
    // an ill-formed part is passed over as one maximal subpart.
    const auto* window = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, bytes.size() - at));
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(window, offset, length, c);
    if (c < 0) {
      text.append(REPLACEMENT);
    } else {
      text.append(bytes.substr(at, static_cast<std::size_t>(offset)));
    }
    at += static_cast<std::size_t>(offset);
  }
  return text;
}

std::string disk_key(std::string_view text, bool case_blind) {
  return case_blind ? caseless(text) : std::string(text);
}

bool is_composed(BytesView bytes) {
  if (is_ascii(bytes)) return true;
  if (!is_utf8(bytes)) return false;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(bytes);
  if (nfc() == nullptr) return compose(bytes) == bytes;
  UErrorCode status = U_ZERO_ERROR;
  const bool composed = nfc()->isNormalized(unicode, status);
  return U_SUCCESS(status) && composed;
}

std::string name_key(BytesView name) { return decompose(text(name)); }

std::string numbered(std::string_view name, std::uint64_t n, bool folder) {
  std::string_view stem = name;
  std::string_view ending;
  const std::size_t dot = name.rfind('.');
  if (!folder && dot != std::string_view::npos && dot != 0 && dot + 1 != name.size()) {
    stem = name.substr(0, dot);
    ending = name.substr(dot);
  }
  std::string candidate(stem);
  candidate.append(" (").append(std::to_string(n)).append(")").append(ending);
  return candidate;
}

std::string free_name(const NameSet& taken, BytesView name, bool folder) {
  if (taken.empty() || !taken.contains(name_key(name))) return std::string(name);
  // A finite set always leaves a number free.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = numbered(name, n, folder);
    if (!taken.contains(name_key(candidate))) return candidate;
  }
}

}  // namespace tessaly::names
