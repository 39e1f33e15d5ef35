// Fuzzes the order of names and the folds it rests on: the input is split at
// '/' (never part of a name) into two or three names, whose order must be
// antisymmetric and transitive, and whose folds and composed forms must not
// change when made again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "names/names.h"

namespace {

using namespace tessaly;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "names_order: %s\n", what);
    std::abort();
  }
}

struct Name {
  std::string bytes;
  std::string text;
  names::Folded folded;
};

std::strong_ordering order(const Name& a, const Name& b) {
  return names::name_order(a.folded, a.bytes, b.folded, b.bytes);
}

void check_one(const Name& n) {
  require(names::is_utf8(n.text), "text() gave bytes that are not UTF-8");
  require(!names::is_utf8(n.bytes) || n.text == n.bytes, "text() changed UTF-8 bytes");

  const names::Folded again = names::fold(n.folded.marked);
  require(again == n.folded, "folding the marked form changed it");
  require(names::fold(n.folded.key).key == n.folded.key, "folding the key changed it");
  require(names::fold(n.bytes) == n.folded, "bytes and their text fold differently");

  const std::string composed = names::compose(n.text);
  require(names::compose(composed) == composed, "composing twice differs from once");

  if (const Result<Bytes> checked = names::check_name(n.bytes)) {
    const Result<Bytes> twice = names::check_name(*checked);
    require(twice.has_value() && *twice == *checked, "a checked name fails its own check");
  }
}

// `same` says which names the order may call equal; null: any.
template <class Compare>
void check_order(const std::vector<const Name*>& names, Compare cmp, std::string Name::*same,
                 const char* what) {
  for (const Name* a : names) {
    require(cmp(*a, *a) == 0, what);
    for (const Name* b : names) {
      const auto ab = cmp(*a, *b);
      require(ab == (0 <=> cmp(*b, *a)), what);
      if (same != nullptr) require((ab == 0) == (a->*same == b->*same), what);
      for (const Name* c : names) {
        if (ab <= 0 && cmp(*b, *c) <= 0) require(cmp(*a, *c) <= 0, what);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t INPUT_LIMIT = 4096;
  constexpr std::size_t MAX_NAMES = 3;
  if (size > INPUT_LIMIT) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<Name> names;
  std::size_t start = 0;
  while (names.size() < MAX_NAMES) {
    const std::size_t slash = input.find('/', start);
    const std::string_view part = input.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string text = names::text(part);
    names::Folded folded = names::fold(text);
    names.push_back({std::string(part), std::move(text), std::move(folded)});
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (names.size() < 2) return 0;

  std::vector<const Name*> all;
  for (const Name& n : names) {
    check_one(n);
    all.push_back(&n);
  }
  check_order(all, order, &Name::bytes, "the order of names is not a total order");
  check_order(
      all, [](const Name& a, const Name& b) { return names::natural_cmp(a.text, b.text); },
      &Name::text, "natural order of texts is not a total order");
  check_order(
      all,
      [](const Name& a, const Name& b) { return names::natural_cmp(a.folded.key, b.folded.key); },
      nullptr, "natural order of keys is not a total preorder");
  return 0;
}
