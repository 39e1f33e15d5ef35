// Random identifiers and short random names, drawn from getentropy(3).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaly {

// Raised when the system gives no randomness: an internal failure of the
// core, never a Problem. No identifier is made then.
class RandomnessFailure : public std::runtime_error {
 public:
  RandomnessFailure() : std::runtime_error("the system's randomness") {}
};

namespace uuid {

// A version-4 identifier in its usual text form (36 characters, lower case).
std::string new_id();
// Whether text has the form new_id gives.
bool is_id(std::string_view text);
// Four characters of "abcdefghijklmnopqrstuvwxyz0123456789": the lots of the
// server trash are named this way.
std::string random_name();

}  // namespace uuid
}  // namespace tessaly
