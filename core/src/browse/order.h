// The order of a folder view's rows: the window's choice of column and
// direction, and the one comparison that sorts rows by it.
#pragma once

#include <cstdint>
#include <optional>

#include "bytes/bytes.h"
#include "names/names.h"

namespace tessaly::browse {

// What a row is; a link is told by what it leads to. Other: a device, a
// pipe, a socket.
enum class RowKind { File, Folder, LinkToFile, LinkToFolder, BrokenLink, Other };

enum class OrderKey { Name, Size, Modified, Kind, Rights };

struct Order {
  OrderKey key = OrderKey::Name;
  bool ascending = true;
  // Folders and links to folders before the rest, whatever key and direction.
  bool folders_first = true;
  bool operator==(const Order&) const = default;
};

// The fields of a row that the comparison reads, borrowed from the row's
// record for the length of one comparison.
struct OrderFields {
  RowKind kind = RowKind::File;
  std::uint64_t size = 0;
  std::uint32_t rights = 0;               // the mode's permission bits
  std::optional<std::uint32_t> modified;  // the server's seconds, when given
  const names::Folded* folded = nullptr;  // the name's folded forms; never null
  BytesView name;                         // the name's bytes
};

// Whether row a goes before row b in the given order. A strict weak order:
// only rows with the same name bytes and equal keys compare equal.
bool order_less(const Order& order, const OrderFields& a, const OrderFields& b);

}  // namespace tessaly::browse
