// The blog's feed read event by event: a small pull reader of XML that
// checks what a feed needs checked (tags closed in order, references and
// markup well formed) and stops at the first fault, keeping what came
// before it. A tree builder cannot tell which elements a cut document left
// open, nor stop once enough posts are in.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"
#include "news/news.h"
#include "xml/document.h"

namespace tessaly::news {
namespace {

constexpr std::string_view XML_WHITE = " \t\r\n";

bool is_xml_white(char c) { return XML_WHITE.find(c) != std::string_view::npos; }

// A byte that may be part of a tag's or an attribute's name.
bool is_name_byte(char c) {
  return !is_xml_white(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' &&
         c != '\'' && c != '&' && c != ';';
}

// What the predefined entity stands for; none for any other name.
std::optional<char> predefined_entity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}

bool is_entity_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_name_byte(c) || c == '#') return false;
  }
  return true;
}

// The pieces of an XML text, one at a time. A fault ends the pieces.
class XmlPieces {
 public:
  enum class Kind { Start, Empty, End, Text, Done, Fault };
  struct Piece {
    Kind kind = Kind::Done;
    std::string_view name;  // Start, Empty, End
    std::string text;       // Text: references resolved; CDATA as it is
  };

  explicit XmlPieces(std::string_view text) : text_(text) {}

  Piece next() {
    while (true) {
      if (at_ >= text_.size()) return {Kind::Done, {}, {}};
      if (text_[at_] != '<') return character_data();
      const std::string_view rest = text_.substr(at_);
      if (rest.starts_with("<!--")) {
        if (!skip_past("-->", 4)) return fault();
      } else if (rest.starts_with("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", at_ + 9);
        if (end == std::string_view::npos) return fault();
        Piece piece{Kind::Text, {}, std::string(text_.substr(at_ + 9, end - at_ - 9))};
        at_ = end + 3;
        return piece;
      } else if (rest.starts_with("<?")) {
        if (!skip_past("?>", 2)) return fault();
      } else if (rest.starts_with("<!")) {
        if (!skip_declaration()) return fault();
      } else if (rest.starts_with("</")) {
        return end_tag();
      } else {
        return start_tag();
      }
    }
  }

 private:
  Piece fault() {
    at_ = text_.size();
    return {Kind::Fault, {}, {}};
  }

  bool skip_past(std::string_view end, std::size_t from) {
    const std::size_t found = text_.find(end, at_ + from);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  void skip_white() {
    while (at_ < text_.size() && is_xml_white(text_[at_])) ++at_;
  }

  std::string_view name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_name_byte(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // A document type declaration, with its internal subset: quoted texts and
  // comments may hold any bracket.
  bool skip_declaration() {
    at_ += 2;
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (text_.substr(at_).starts_with("<!--")) {
        if (!skip_past("-->", 4)) return false;
        continue;
      }
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, at_ + 1);
        if (close == std::string_view::npos) return false;
        at_ = close + 1;
        continue;
      }
      ++at_;
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (c == '>' && depth <= 0) return true;
    }
    return false;
  }

  Piece character_data() {
    Piece piece{Kind::Text, {}, {}};
    while (at_ < text_.size() && text_[at_] != '<') {
      const char c = text_[at_];
      if (c != '&') {
        piece.text.push_back(c);
        ++at_;
        continue;
      }
      const std::size_t semicolon = text_.find(';', at_ + 1);
      if (semicolon == std::string_view::npos) return fault();
      const std::string_view ref = text_.substr(at_ + 1, semicolon - at_ - 1);
      if (ref.starts_with('#')) {
        const auto code = xml::character_reference(ref);
        if (!code) return fault();
        xml::append_utf8(piece.text, *code);
      } else if (!is_entity_name(ref)) {
        return fault();
      } else if (const auto known = predefined_entity(ref)) {
        piece.text.push_back(*known);
      }
      // Any other entity stands for nothing here: a feed's document type is
      // never read.
      at_ = semicolon + 1;
    }
    return piece;
  }

  Piece end_tag() {
    at_ += 2;
    const std::string_view tag = name();
    if (tag.empty()) return fault();
    skip_white();
    if (at_ >= text_.size() || text_[at_] != '>') return fault();
    ++at_;
    return {Kind::End, tag, {}};
  }

  Piece start_tag() {
    ++at_;
    const std::string_view tag = name();
    if (tag.empty()) return fault();
    while (true) {
      const std::size_t before = at_;
      skip_white();
      if (at_ >= text_.size()) return fault();
      if (text_[at_] == '>') {
        ++at_;
        return {Kind::Start, tag, {}};
      }
      if (text_.substr(at_).starts_with("/>")) {
        at_ += 2;
        return {Kind::Empty, tag, {}};
      }
      // An attribute, set apart from what came before by white space.
      if (at_ == before || !attribute()) return fault();
    }
  }

  bool attribute() {
    if (name().empty()) return false;
    skip_white();
    if (at_ >= text_.size() || text_[at_] != '=') return false;
    ++at_;
    skip_white();
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
    const std::size_t close = text_.find(text_[at_], at_ + 1);
    if (close == std::string_view::npos) return false;
    if (text_.substr(at_ + 1, close - at_ - 1).find('<') != std::string_view::npos) return false;
    at_ = close + 1;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_xml_white(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_xml_white(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

template <class T>
std::optional<T> decimal(std::string_view word, bool sign_allowed) {
  bool negative = false;
  if (!word.empty() && word.front() == '+') {
    word.remove_prefix(1);
  } else if (sign_allowed && !word.empty() && word.front() == '-') {
    negative = true;
    word.remove_prefix(1);
  }
  if (word.empty() || !is_ascii_digit(word.front())) return std::nullopt;
  // Read with its sign, so that the most negative number fits.
  std::string digits = negative ? "-" : "";
  digits.append(word);
  T value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

constexpr std::string_view MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

std::optional<NewsDay> parse_day(std::string_view text) {
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos)
    text.remove_prefix(comma + 1);
  const std::vector<std::string_view> words = words_of(text);
  if (words.size() < 3) return std::nullopt;
  const auto day = decimal<std::uint8_t>(words[0], false);
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  const std::string month_word = names::lower(words[1]);
  if (month_word.size() < 3) return std::nullopt;
  std::optional<std::uint8_t> month;
  for (std::size_t i = 0; i < std::size(MONTHS); ++i) {
    if (std::string_view(month_word).substr(0, 3) == MONTHS[i])
      month = static_cast<std::uint8_t>(i + 1);
  }
  if (!month) return std::nullopt;
  const auto year = decimal<std::int32_t>(words[2], true);
  if (!year) return std::nullopt;
  return NewsDay{*year, *month, *day};
}

bool is_web_address(std::string_view address) {
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  std::string_view rest;
  const std::string start = names::lower(address.substr(0, 8));
  if (start.starts_with("https://")) {
    rest = address.substr(8);
  } else if (start.starts_with("http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

BlogFeed read_feed(std::string_view text) {
  using Kind = XmlPieces::Kind;
  BlogFeed feed;
  XmlPieces pieces(text);
  std::vector<std::string> open;
  std::string buffer;
  FeedItem item;
  while (feed.items.size() < MAX_POSTS) {
    XmlPieces::Piece piece = pieces.next();
    if (piece.kind == Kind::Done || piece.kind == Kind::Fault) break;
    if (piece.kind == Kind::Empty) continue;
    if (piece.kind == Kind::Text) {
      buffer += piece.text;
      continue;
    }
    if (piece.kind == Kind::Start) {
      // Deeper documents are no feed: the reading stops there as at a fault.
      if (open.size() == xml::MAX_DEPTH) break;
      open.emplace_back(piece.name);
      buffer.clear();
      if (piece.name == "item") item = FeedItem{};
      continue;
    }
    // An end tag closes the innermost element, or the reading ends.
    if (open.empty() || open.back() != piece.name) break;
    const std::string element = std::move(open.back());
    open.pop_back();
    std::string value(names::trim_white(buffer));
    buffer.clear();
    const std::string_view parent = open.empty() ? std::string_view() : open.back();
    if (element == "link" && parent == "channel") {
      if (!value.empty() && is_web_address(value)) feed.home = std::move(value);
    } else if (element == "link" && parent == "item") {
      item.link = std::move(value);
    } else if (element == "title" && parent == "item") {
      item.title = std::move(value);
    } else if (element == "description" && parent == "item") {
      item.description = std::move(value);
    } else if (element == "pubDate" && parent == "item") {
      item.day = parse_day(value);
    } else if (element == "item") {
      // Only a post that can be opened, and only in a browser, is offered.
      if (!item.title.empty() && !item.link.empty() && is_web_address(item.link))
        feed.items.push_back(std::move(item));
      item = FeedItem{};
    }
  }
  return feed;
}

}  // namespace tessaly::news
