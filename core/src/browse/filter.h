// The filter of folder views, searches and the connections list: folded
// like names (case and accents), a part of the name or, with '*' or '?', a
// pattern of the whole name.
#pragma once

#include <string>
#include <string_view>

#include "bytes/bytes.h"

namespace tessaly::browse {

struct NameFilter {
  std::string text;  // folded; empty: no filter
  bool pattern = false;
  bool operator==(const NameFilter&) const = default;
};

NameFilter fold_filter(std::string_view text);
bool matches_filter(const NameFilter& filter, BytesView name);
// The same for a name already folded (the key of names::fold).
bool matches_folded(const NameFilter& filter, std::string_view folded);
// The pattern matcher: '*' any run of characters, '?' exactly one, by
// Unicode scalar values of valid UTF-8 text.
bool matches_pattern(std::string_view pattern, std::string_view text);

}  // namespace tessaly::browse
