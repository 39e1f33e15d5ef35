// The older version's small documents, XML or JSON, read into one tree of
// elements that every reader of its project and settings files walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::xml {

// One node of an older document, whichever form it was written in.
struct Element {
  std::string name;
  std::vector<Element> children;  // in document order
  // XML: the unescaped attribute "val" (text content is never kept).
  // JSON: a string, a number's text, "true" or "false"; none for null,
  // arrays and objects.
  std::optional<std::string> value;
  bool operator==(const Element&) const = default;
};

struct Document {
  Element root;  // its name is not kept: any root element is accepted
  bool is_xml = false;
  // The XML was read to its end with no error and no element left open;
  // always true for JSON.
  bool complete = true;
};

// The most elements open at once. The tree is walked and destroyed by
// recursion, so a deeper XML text stops there as a reading error (what was
// read above stays), and a deeper JSON text is refused by the JSON parser.
inline constexpr std::size_t MAX_DEPTH = 512;

// The document a file's bytes hold: after a UTF-8 byte order mark and ASCII
// white space, "<" starts XML (bad UTF-8 replaced by U+FFFD, the first
// top-level element the root, reading stopped at the first error with the
// elements still open closed in place), anything else JSON (an object,
// whose member first in byte order of keys gives the root's children when it
// holds an object). None for empty input, JSON that is not an object, or
// XML without any top-level element.
std::optional<Document> read_document(std::string_view bytes);

// An attribute's value as written, its references resolved (XML's five
// entities and character references); none when one of them cannot be: an
// entity a document type declares is never expanded.
std::optional<std::string> unescaped(std::string_view raw);

// A character reference's code point ("#65", "#x41"), none when it is not
// one or names no character XML allows.
std::optional<std::uint32_t> character_reference(std::string_view ref);
// The code point's UTF-8 bytes, appended.
void append_utf8(std::string& out, std::uint32_t c);

// The first child named exactly `name`, or null.
const Element* child(std::span<const Element> children, std::string_view name);

}  // namespace tessaly::xml
