// The question before the application quits: what still runs in every
// server window (transfers, commands, edits being sent) and the alert that
// tells of it, asked once whatever the counts. Main thread only.
#pragma once

#include <cstddef>
#include <optional>

#include "models/common/alert.h"

namespace tessaly::app {

struct QuitCounts {
  std::size_t transfers = 0;   // active lines of all connections, each once
  std::size_t operations = 0;  // the windows' running commands
  std::size_t edits = 0;       // edits still being sent, each connection once
  bool operator==(const QuitCounts&) const = default;
};

// What the open server windows are doing now, read afresh.
QuitCounts countForQuit();

// None when nothing runs: quit at once. Otherwise the alert: its title by
// priority (transfers, commands, edits), one line per count joined by an
// empty line; Cancel first and the default, quitting destructive.
std::optional<AlertSpec> quitQuestion(const QuitCounts& counts);
// The index of the button that quits.
inline constexpr int QUIT_ANYWAY = 1;

}  // namespace tessaly::app
