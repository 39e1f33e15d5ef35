// A post's summary as plain text: a feed's description often holds HTML,
// escaped or in CDATA, which the app must never run nor show as markup.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "names/names.h"
#include "news/news.h"
#include "xml/document.h"

namespace tessaly::news {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) is first met from `from` on, ASCII case
// ignored.
std::size_t find_caseless(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && ascii_lower(text[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Elements that run within a line: the words on either side stay joined.
constexpr std::array<std::string_view, 24> INLINE_ELEMENTS = {
    "a",   "abbr", "b",   "bdi",  "bdo",  "cite",  "code",   "data", "dfn", "em",  "font", "i",
    "kbd", "mark", "q",   "s",    "samp", "small", "span",   "strong", "sub", "sup", "u", "var"};
// Elements whose content is no text to read.
constexpr std::array<std::string_view, 2> HIDDEN_ELEMENTS = {"script", "style"};

// The named references of HTML that posts use; any other stays as written.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> ENTITIES = {{
    {"amp", "&"},          {"lt", "<"},           {"gt", ">"},           {"quot", "\""},
    {"apos", "'"},         {"nbsp", " "},         {"hellip", "\u2026"},  {"mdash", "\u2014"},
    {"ndash", "\u2013"},   {"lsquo", "\u2018"},   {"rsquo", "\u2019"},   {"sbquo", "\u201A"},
    {"ldquo", "\u201C"},   {"rdquo", "\u201D"},   {"bdquo", "\u201E"},   {"laquo", "\u00AB"},
    {"raquo", "\u00BB"},   {"copy", "\u00A9"},    {"reg", "\u00AE"},     {"trade", "\u2122"},
    {"deg", "\u00B0"},     {"middot", "\u00B7"},  {"bull", "\u2022"},    {"euro", "\u20AC"},
}};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& list, std::string_view name) {
  for (std::string_view entry : list) {
    if (entry == name) return true;
  }
  return false;
}

// What "&name;" or "&#…;" at the start of `text` stands for, with its
// length; none when it is no reference this knows.
std::optional<std::pair<std::string, std::size_t>> reference(std::string_view text) {
  const std::size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos || semicolon > 12) return std::nullopt;
  const std::string_view name = text.substr(1, semicolon - 1);
  if (name.starts_with('#')) {
    const auto code = xml::character_reference(name);
    if (!code) return std::nullopt;
    std::string out;
    xml::append_utf8(out, *code);
    return std::pair{std::move(out), semicolon + 1};
  }
  for (const auto& [entity, value] : ENTITIES) {
    if (entity == name) return std::pair{std::string(value), semicolon + 1};
  }
  return std::nullopt;
}

// Where the tag that starts at `at` ends, past its '>'; quoted values may
// hold one. The end of the text when it is never closed.
std::size_t tag_end(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

// The tag's element name in lower case, and whether it closes one.
std::pair<std::string, bool> tag_name(std::string_view tag) {
  std::size_t at = 1;
  const bool closing = at < tag.size() && tag[at] == '/';
  if (closing) ++at;
  const std::size_t start = at;
  while (at < tag.size() && (is_letter(tag[at]) || (tag[at] >= '0' && tag[at] <= '9'))) ++at;
  return {names::lower(tag.substr(start, at - start)), closing};
}

// Gathers words with one space between them, none at either end.
class Words {
 public:
  void space() { pending_ = !out_.empty(); }
  void put(std::string_view text) {
    if (pending_) out_.push_back(' ');
    pending_ = false;
    out_.append(text);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool pending_ = false;
};

}  // namespace

std::string plain_text(std::string_view markup) {
  Words words;
  std::size_t at = 0;
  while (at < markup.size()) {
    const char c = markup[at];
    const std::string_view rest = markup.substr(at);
    if (rest.starts_with("<!--")) {
      const std::size_t end = markup.find("-->", at + 4);
      at = end == std::string_view::npos ? markup.size() : end + 3;
      continue;
    }
    const bool starts_tag = c == '<' && rest.size() > 1 &&
                            (is_letter(rest[1]) || rest[1] == '/' || rest[1] == '!' ||
                             rest[1] == '?');
    if (starts_tag) {
      const std::size_t end = tag_end(markup, at);
      const auto [name, closing] = tag_name(markup.substr(at, end - at));
      at = end;
      if (!closing && is_one_of(HIDDEN_ELEMENTS, name)) {
        // Up to the element's end tag, whatever it holds.
        const std::size_t close = find_caseless(markup, "</" + name, at);
        at = close == std::string_view::npos ? markup.size() : tag_end(markup, close);
      }
      if (!is_one_of(INLINE_ELEMENTS, name)) words.space();
      continue;
    }
    if (c == '&') {
      if (auto resolved = reference(rest)) {
        if (resolved->first.size() == 1 && is_white(resolved->first[0])) {
          words.space();
        } else {
          words.put(resolved->first);
        }
        at += resolved->second;
        continue;
      }
    }
    if (is_white(c)) {
      words.space();
    } else {
      words.put(std::string_view(&markup[at], 1));
    }
    ++at;
  }
  return words.take();
}

}  // namespace tessaly::news
