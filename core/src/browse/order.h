// The order of a folder view's rows: the window's choice of column and
// direction, and the one comparison that sorts rows by it.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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
  std::string_view folded;  // the name folded (names::fold's key)
  std::string_view marked;  // the name folded with its marks kept
  BytesView name;           // the name's bytes
};

// Whether row a goes before row b in the given order. A strict weak order:
// only rows with the same name bytes and equal keys compare equal.
bool order_less(const Order& order, const OrderFields& a, const OrderFields& b);

// The names compared: folded, then with their marks, then their bytes.
std::strong_ordering name_cmp(const OrderFields& a, const OrderFields& b);

bool folder_like(RowKind kind);
// What the order's key compares first, as one unsigned number: the size
// (0 for a folder-like row), the time (every row without one below every
// row with one), the kind's rank or the rights; 0 for every row by Name.
// Kind then compares extensions, and every key the names.
std::uint64_t key_number(OrderKey key, const OrderFields& fields);

// A row as a sort of many rows holds it: what most comparisons read, held
// inline so that the sort seldom reaches into the row, and the row's place
// in the caller's list. Made by sort_item with `folded` borrowed from the
// row's fields.
struct SortItem {
  std::string_view folded;      // the folded name: the row's, or a copy of it
  std::uint64_t number = 0;     // key_number
  std::uint32_t index = 0;      // the row's place in the caller's list
  std::uint32_t extension = 0;  // where the Kind extension starts in `folded`
  bool folder_like = false;
};
SortItem sort_item(const Order& order, const OrderFields& fields, std::uint32_t index);

// Sorts the items into the order that order_less gives their rows.
// `fields_of(index)` gives a row's fields; it is called only for rows
// whose folded names are equal.
template <class FieldsOf>
void sort_items(const Order& order, std::span<SortItem> items, const FieldsOf& fields_of) {
  const bool by_kind = order.key == OrderKey::Kind;
  auto less = [&](const SortItem& a, const SortItem& b) {
    // The same steps as order_less, on the fields held inline.
    if (order.folders_first && a.folder_like != b.folder_like) return a.folder_like;
    std::strong_ordering result = a.number <=> b.number;
    if (result == 0 && by_kind)
      result = names::natural_cmp(a.folded.substr(a.extension), b.folded.substr(b.extension));
    if (result == 0) result = names::natural_cmp(a.folded, b.folded);
    if (result == 0) {
      const OrderFields fa = fields_of(a.index);
      const OrderFields fb = fields_of(b.index);
      result = name_cmp(fa, fb);
    }
    return order.ascending ? result < 0 : result > 0;
  };
  std::sort(items.begin(), items.end(), less);
}

}  // namespace tessaly::browse
