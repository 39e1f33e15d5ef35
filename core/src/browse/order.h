// The order of a folder view's rows: the window's choice of column and
// direction, and the one comparison that sorts rows by it.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The bytes that order rows as order_less does, up to the ties it leaves
// to the names' marks and bytes: compared byte by byte (a key that ends
// first goes first), two rows' keys give the order of their key numbers,
// then Kind's extensions, then their folded names by names::natural_cmp;
// equal keys leave the rest to name_cmp. A run of digits is held as the
// count of its digits past the leading zeros, those digits two to a byte,
// then the count of the zeros, so that plain byte comparison gives the
// natural order. Folders first and the direction are not in the key.
void append_sort_key(const Order& order, const OrderFields& fields, std::string& out);

// 31 bits of a sort key from bit `from_bit` on (zeros past its end), with
// the folders-first bit above them: what a shown row keeps of its key, so
// that most comparisons with it read the shown list alone.
std::uint32_t key_window(const Order& order, std::string_view key, std::size_t from_bit,
                         bool folder_like);
// The leading bits two keys share, over the shorter one's length.
std::size_t common_bits(std::string_view a, std::string_view b);
// The window of a key from `from_bit` on, made from its window from the
// later `was_bit` on: the bits between the two are those every key of the
// list shares, so they are read from `reference`.
std::uint32_t widen_window(std::uint32_t window, std::string_view reference, std::size_t from_bit,
                           std::size_t was_bit);
// How two windows of rows of one list order them: less than 0 when row a
// goes first, greater when b does, 0 when only their whole keys can tell.
int window_cmp(const Order& order, std::uint32_t a, std::uint32_t b);

// Where a list's rows' windows start: every key of the list shares its
// first `from_bit` bits with `reference`. None yet for a list that has
// never held a row.
struct KeyWindows {
  bool known = false;
  std::size_t from_bit = 0;
  std::string reference;
};

// 64 bits of a sort key from bit `from_bit` on, zeros past its end.
std::uint64_t key_head(std::string_view key, std::size_t from_bit);

// A row as a sort of many rows holds it: its sort key, in a buffer of the
// sort's own, 64 bits of it from where the sorted keys stop sharing bits
// (key_head), and the row's place in the caller's list.
struct SortItem {
  std::string_view key;
  std::uint64_t head = 0;
  std::uint32_t index = 0;  // the row's place in the caller's list
  bool folder_like = false;
};

// Sorts the items into the order that order_less gives their rows.
// `fields_of(index)` gives a row's fields; it is called only for rows
// whose keys are equal.
template <class FieldsOf>
void sort_items(const Order& order, std::span<SortItem> items, const FieldsOf& fields_of) {
  auto less = [&](const SortItem& a, const SortItem& b) {
    if (order.folders_first && a.folder_like != b.folder_like) return a.folder_like;
    std::strong_ordering result = a.head <=> b.head;
    if (result == 0) result = a.key <=> b.key;
    if (result == 0) result = name_cmp(fields_of(a.index), fields_of(b.index));
    return order.ascending ? result < 0 : result > 0;
  };
  std::sort(items.begin(), items.end(), less);
}

}  // namespace tessaly::browse
