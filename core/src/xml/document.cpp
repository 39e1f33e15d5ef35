// The reading of an older document into elements: XML through pugixml's
// tree, walked here without recursion and with a bound on its depth; JSON
// through the core's ordered JSON tree.
#include "xml/document.h"

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <utility>

#include "json/json.h"
#include "names/names.h"

namespace tessaly::xml {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view ASCII_WHITE = " \t\n\f\r";
constexpr const char* VALUE_ATTRIBUTE = "val";
constexpr std::string_view ARRAY_ITEM = "ITEM";

// --- XML -------------------------------------------------------------------

Element element_of(const pugi::xml_node& node) {
  Element element;
  element.name = node.name();
  const pugi::xml_attribute val = node.attribute(VALUE_ATTRIBUTE);
  if (val) element.value = unescaped(val.value());
  return element;
}

pugi::xml_node first_element(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

// Copies the element tree under `top` in document order. Meeting an element
// deeper than MAX_DEPTH stops the copy as a reader error would: everything
// met before it stays, the elements open are closed in place. True when the
// copy reached the end.
bool copy_tree(const pugi::xml_node& top, Element& root) {
  struct Open {
    pugi::xml_node next;  // the next child to visit
    Element element;
  };
  std::vector<Open> open;
  open.push_back({first_element(top.first_child()), element_of(top)});
  bool whole = true;
  while (!open.empty()) {
    Open& innermost = open.back();
    if (whole && innermost.next) {
      const pugi::xml_node node = innermost.next;
      innermost.next = first_element(node.next_sibling());
      if (open.size() == MAX_DEPTH) {
        whole = false;
        continue;
      }
      open.push_back({first_element(node.first_child()), element_of(node)});
      continue;
    }
    Element done = std::move(innermost.element);
    open.pop_back();
    if (open.empty()) {
      root = std::move(done);
    } else {
      open.back().element.children.push_back(std::move(done));
    }
  }
  return whole;
}

std::optional<Document> read_xml(std::string_view bytes) {
  std::string text = names::utf8_lossy(bytes);
  // XML allows no NUL character; the text ends there as at an error.
  bool cut = false;
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    text.resize(nul);
    cut = true;
  }
  pugi::xml_document tree;
  // parse_minimal: no text, comments or declarations in the tree, and the
  // attributes as written, so that their references are resolved below.
  const pugi::xml_parse_result parsed =
      tree.load_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8);
  const pugi::xml_node top = first_element(tree.first_child());
  if (!top) return std::nullopt;
  Document document;
  document.is_xml = true;
  const bool whole = copy_tree(top, document.root);
  document.root.name.clear();
  document.complete = parsed.status == pugi::status_ok && whole && !cut;
  return document;
}

// --- JSON ------------------------------------------------------------------

std::string number_text(const json::Value& value) {
  if (auto i = value.as_i64()) return std::to_string(*i);
  if (auto u = value.as_u64()) return std::to_string(*u);
  return value.as_string();  // a Float keeps the text it was written with
}

Element element_of(std::string name, const json::Value& value);

// An object's members in byte order of their keys; of a key given twice the
// last one counts, as in a map.
std::vector<Element> members_of(const json::Value& object) {
  std::vector<const json::Member*> members;
  members.reserve(object.members().size());
  for (const json::Member& m : object.members()) members.push_back(&m);
  std::stable_sort(
      members.begin(), members.end(),
      [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
  std::vector<Element> children;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) continue;
    children.push_back(element_of(members[i]->first, members[i]->second));
  }
  return children;
}

// Recursive, but no deeper than the JSON parser's own nesting bound.
Element element_of(std::string name, const json::Value& value) {
  Element element;
  element.name = std::move(name);
  switch (value.kind()) {
    case json::Value::Kind::Null:
      break;
    case json::Value::Kind::Bool:
      element.value = value.as_bool() ? "true" : "false";
      break;
    case json::Value::Kind::Int:
    case json::Value::Kind::UInt:
    case json::Value::Kind::Float:
      element.value = number_text(value);
      break;
    case json::Value::Kind::String:
      element.value = value.as_string();
      break;
    case json::Value::Kind::Array:
      for (const json::Value& item : value.items())
        element.children.push_back(element_of(std::string(ARRAY_ITEM), item));
      break;
    case json::Value::Kind::Object:
      element.children = members_of(value);
      break;
  }
  return element;
}

std::optional<Document> read_json(std::string_view text) {
  const auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Document document;
  const auto& members = parsed->members();
  // Of the smallest key given twice, the last member counts.
  const json::Member* first = nullptr;
  for (const json::Member& m : members) {
    if (!first || m.first <= first->first) first = &m;
  }
  if (first && first->second.is_object()) document.root.children = members_of(first->second);
  return document;
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::uint32_t> character_reference(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  const bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t c = 0;
  for (char d : digits) {
    std::uint32_t v;
    if (d >= '0' && d <= '9') {
      v = static_cast<std::uint32_t>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      v = static_cast<std::uint32_t>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      v = static_cast<std::uint32_t>(d - 'A' + 10);
    } else {
      return std::nullopt;
    }
    c = c * (hex ? 16 : 10) + v;
    if (c > 0x10FFFF) return std::nullopt;
  }
  const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
  if (!allowed) return std::nullopt;
  return c;
}

std::optional<std::string> unescaped(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
    const std::size_t end = raw.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view ref = raw.substr(0, end);
    raw.remove_prefix(end + 1);
    if (ref == "lt") {
      out.push_back('<');
    } else if (ref == "gt") {
      out.push_back('>');
    } else if (ref == "amp") {
      out.push_back('&');
    } else if (ref == "apos") {
      out.push_back('\'');
    } else if (ref == "quot") {
      out.push_back('"');
    } else if (auto c = character_reference(ref)) {
      append_utf8(out, *c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}


std::optional<Document> read_document(std::string_view bytes) {
  if (bytes.starts_with(BYTE_ORDER_MARK)) bytes.remove_prefix(BYTE_ORDER_MARK.size());
  const std::size_t start = bytes.find_first_not_of(ASCII_WHITE);
  if (start == std::string_view::npos) return std::nullopt;
  if (bytes[start] == '<') return read_xml(bytes);
  return read_json(bytes.substr(start));
}

const Element* child(std::span<const Element> children, std::string_view name) {
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const Element& e) { return e.name == name; });
  return it == children.end() ? nullptr : &*it;
}

}  // namespace tessaly::xml
