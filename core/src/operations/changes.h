// What an operation changed on the server, by paths, for the session to put
// right what it keeps by path (the browser cache, views, history).
#pragma once

#include <utility>
#include <vector>

#include "bytes/bytes.h"

namespace tessaly {

// A path that took another, with everything under it.
struct Renaming {
  Bytes from;
  Bytes to;
  bool operator==(const Renaming&) const = default;
};

// Full server paths, each list in the order the operation met the changes.
struct Changes {
  std::vector<Bytes> created;   // exists now and did not before
  std::vector<Bytes> removed;   // no longer exists
  std::vector<Renaming> renamed;
  std::vector<Bytes> modified;  // still there, content or attributes changed
  // Folders whose content changed in ways not known item by item: listed again.
  std::vector<Bytes> relist;

  void add_renaming(Bytes from, Bytes to) { renamed.push_back({std::move(from), std::move(to)}); }
  bool operator==(const Changes&) const = default;
};

}  // namespace tessaly
