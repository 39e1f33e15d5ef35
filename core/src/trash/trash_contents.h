// The server trash of the session's account, as the windows are told it:
// its lots, newest first, each with what it holds and the gesture that put
// it aside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "trash/limits.h"

namespace tessaly {

// What put a lot aside; a lot without a readable manifest, or one naming a
// gesture this reader does not know, is Unknown. Move and Copy keep what a
// move or a copy on the server replaced, Decompress what an archive opened
// over it replaced.
enum class TrashGesture { Delete, Empty, Restore, Upload, Sync, Unknown, Move, Copy, Decompress };

// Why an item is in the trash: the gesture removed it, or something took
// its place on the server.
enum class TrashedHow { Deleted, Replaced };

// One item of a lot, also as its manifest lists it.
struct TrashedItem {
  Bytes path;           // its absolute path on the server before it went: where it goes back
  bool folder = false;  // it went with all it held
  std::optional<std::uint64_t> bytes;  // a file's size; none for a folder
  TrashedHow how = TrashedHow::Deleted;
  bool operator==(const TrashedItem&) const = default;
};

// One lot: what one gesture put aside.
struct TrashLot {
  std::string name;       // its folder's name in the trash folder
  std::int64_t date = 0;  // seconds since 1970 (UTC), read from the name
  TrashGesture gesture = TrashGesture::Unknown;
  // The folder emptied, what was sent, or the point's folder.
  std::optional<Bytes> subject;
  std::vector<TrashedItem> items;      // in the order the gesture put them aside
  std::optional<std::uint64_t> bytes;  // none when the server could not say
  bool operator==(const TrashLot&) const = default;
};

// The trash's totals and its lots. The lots come last so that the totals
// alone can still be written as before.
struct TrashContents {
  std::uint64_t bytes = 0;          // the sum of the lots' known weights
  std::uint32_t days = TRASH_DAYS;  // how many days it keeps a lot
  std::uint64_t cap = TRASH_CAP;    // the most it keeps, in bytes
  std::vector<TrashLot> lots;       // newest first
  bool operator==(const TrashContents&) const = default;
};

// One item of one lot, as a window names it to put it back or forget it.
struct TrashRef {
  std::string lot;
  Bytes path;  // the item's path as its lot lists it
  bool operator==(const TrashRef&) const = default;
};

}  // namespace tessaly
