// What refuses a deletion or an emptying by the path alone: a point of
// synchronisation on it, the home folder in it, a domain's marker.
#pragma once

#include <optional>
#include <vector>

#include "bytes/bytes.h"
#include "problem/problem.h"
#include "store/connection.h"

namespace tessaly::deletion {

// The server folder of the first point (in their stored order) that one of
// the paths is or holds, compared as given.
std::optional<Bytes> synced_folder(const std::vector<SyncPoint>& points,
                                   const std::vector<Bytes>& paths);

// HoldsHome for a folder that is the home or holds it; and while the home is
// not known, for every folder, since nothing then shows that it does not.
std::optional<Problem> home_refusal(BytesView folder, BytesView home);

// Emptying the folder is refused: DomainMark for a marker folder or what it
// holds, then the home's refusal, then SyncedFolder.
std::optional<Problem> empty_refusal(BytesView folder, BytesView home,
                                     const std::vector<SyncPoint>& points);

}  // namespace tessaly::deletion
