// What a folder holds, as one count on the server gives it.
#pragma once

#include <cstdint>

namespace tessaly {

struct FolderSize {
  // The sizes of what it holds, the folder included; with on_disk, the room
  // taken on the disk instead.
  std::uint64_t bytes = 0;
  bool on_disk = false;
  std::uint64_t files = 0;    // regular files at any depth
  std::uint64_t folders = 0;  // folders at any depth, the folder itself not counted
  bool operator==(const FolderSize&) const = default;
};

// What deleting a folder takes away, counted as a deletion's plan counts:
// the items it holds that are not folders, by their own sizes (a folder's
// own size weighs nothing), and the folders it holds.
struct FolderWeight {
  std::uint64_t files = 0;    // items that are not folders, at any depth
  std::uint64_t folders = 0;  // folders at any depth, the folder itself not counted
  std::uint64_t bytes = 0;    // the files' sizes
  bool operator==(const FolderWeight&) const = default;
};

}  // namespace tessaly
