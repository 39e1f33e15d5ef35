// What a synchronisation point's row says of it: whether it needs the
// user (its folder here gone or not a folder, its server folder gone, or
// removals waiting), and its state in one line. Main thread only: both ask
// the local file system.
#pragma once

#include <string>

#include "models/bridge/sync_records.h"

namespace tessaly::app {

// Whether the point's folder on this computer is there and a folder, a
// symbolic link followed; one that cannot be read counts as there.
bool localFolderPresent(const std::string& local);

bool needsAttention(const SyncPointSummary& point);

// The first that applies: the local folder missing, the server folder
// missing, removals (one named, or counted) with or without files to send,
// files to send, the last run's date (partly when it did not end), never.
std::string syncStateText(const SyncPointSummary& point);

}  // namespace tessaly::app
