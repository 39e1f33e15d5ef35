// A case of a test that must see another environment than the test
// program's own (HOME unset, an agent's socket, a variable rsync is to
// inherit): the test runs again as a child run of the program, its
// environment made before it starts, for that case alone. A change of the
// program's own environment would race with its threads' reads of it (the
// runtime's, the blocking pool's, those earlier tests left).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace tessaly::testing {

// How long a child run may take, its test's own fixture included.
inline constexpr std::chrono::seconds CHILD_RUN_LIMIT{120};

// Whether the checks of case `name` run here. In the program's own run:
// runs the current test again as a child with the environment changed by
// `env` (nullopt removes a name), reports a failure of it (or its not
// passing at all) as this test's, with all it wrote, and gives false. In a
// child run: true for the case it was started for, false for the others.
bool in_child_with(const std::string& name, const std::map<std::string, std::optional<std::string>>& env,
                   std::chrono::milliseconds limit = CHILD_RUN_LIMIT);

}  // namespace tessaly::testing
