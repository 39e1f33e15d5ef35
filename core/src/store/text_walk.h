// Walking text by Unicode scalar values, for the store's rules on labels and
// pasted addresses. Private to the store module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaly::store_text {

// One scalar value of the text at a byte offset: its value, or -1 for an
// ill-formed sequence, and how many bytes it takes (at least 1, so that a
// walk always moves on; an ill-formed sequence takes its maximal subpart).
struct Scalar {
  std::int32_t value = -1;
  std::size_t length = 1;
};
Scalar next_scalar(std::string_view text, std::size_t at);

// Unicode White_Space; an ill-formed sequence is not white space.
bool is_white(std::int32_t value);

// The pieces of the text between runs of white space; never empty pieces.
std::vector<std::string_view> white_words(std::string_view text);

}  // namespace tessaly::store_text
