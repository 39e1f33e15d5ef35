// The older-document reader over any bytes, deep nesting included: it never
// crashes, its tree stays within the depth bound, holds only UTF-8 text, and
// a JSON reading is always complete.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/document.h"
#include "names/names.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;
using tessaly::xml::Element;

constexpr const char* TARGET = "legacy_document";

// Walked with an explicit stack, so that the check itself needs no depth.
void check_tree(const Element& root) {
  std::vector<std::pair<const Element*, std::size_t>> open = {{&root, 1}};
  while (!open.empty()) {
    auto [element, depth] = open.back();
    open.pop_back();
    require(depth <= tessaly::xml::MAX_DEPTH, TARGET, "deeper than the bound");
    require(tessaly::names::is_utf8(element->name), TARGET, "a name is not UTF-8");
    if (element->value)
      require(tessaly::names::is_utf8(*element->value), TARGET, "a value is not UTF-8");
    for (const Element& child : element->children) open.emplace_back(&child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = tessaly::xml::read_document(bytes);
  if (!document) return 0;
  require(document->root.name.empty(), TARGET, "the root keeps a name");
  require(!document->root.value || document->is_xml, TARGET, "a JSON root has a value");
  require(document->is_xml || document->complete, TARGET, "a JSON reading is not complete");
  check_tree(document->root);
  return 0;
}
