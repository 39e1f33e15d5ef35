/*
 * Folds the filter text and the names to the same form, then tests one against the other. Text
 * holding '*' or '?' must match the whole name as a wildcard pattern; other text need only occur
 * somewhere in it. An empty filter lets every name through.
 */
#include "browse/filter.h"

#include <cstdint>
#include <vector>

#include "names/names.h"

namespace tessaly::browse {
namespace {

// The scalar values of UTF-8 text; the texts here come out of names::fold,
// which always gives valid UTF-8.
std::vector<char32_t> scalars(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: C3 A9 is two bytes, and 03 shifted by six with 29 added
    // makes E9.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace

NameFilter fold_filter(std::string_view text) {
  NameFilter filter;
  filter.text = names::fold(names::trim_white(text)).key;
  filter.pattern = filter.text.find_first_of("*?") != std::string::npos;
  return filter;
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one back-tracking point: linear in
  // practice, never exponential on runs of '*'.
  auto p = scalars(pattern);
  // Compared by scalar values, so that '?' takes one whole character and not one byte of it.
  auto t = scalars(text);
  std::size_t pi = 0, ti = 0, star = SIZE_MAX, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ti;
    } else if (star != SIZE_MAX) {
      // The last '*' takes one more character and the match resumes after it: "*ab" on "aab" fails
      // at the second 'a', then succeeds from there.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool matches_filter(const NameFilter& filter, BytesView name) {
  if (filter.text.empty()) return true;
  return matches_folded(filter, names::fold(names::text(name)).key);
}

bool matches_folded(const NameFilter& filter, std::string_view folded) {
  if (filter.text.empty()) return true;
  if (!filter.pattern) return folded.find(filter.text) != std::string_view::npos;
  return matches_pattern(filter.text, folded);
}

}  // namespace tessaly::browse
