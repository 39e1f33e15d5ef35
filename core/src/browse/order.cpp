// The comparison of two rows of a folder view.
#include "browse/order.h"

#include <compare>

namespace tessaly::browse {
namespace {

int kind_rank(RowKind kind) {
  switch (kind) {
    case RowKind::Folder:
    case RowKind::LinkToFolder:
      return 0;
    case RowKind::File:
    case RowKind::LinkToFile:
      return 1;
    case RowKind::BrokenLink:
      return 2;
    case RowKind::Other:
      return 3;
  }
  return 3;
}

std::strong_ordering by_key(OrderKey key, const OrderFields& a, const OrderFields& b) {
  const auto result = key_number(key, a) <=> key_number(key, b);
  if (result != 0 || key != OrderKey::Kind) return result;
  return names::natural_cmp(names::kind_extension(a.folded), names::kind_extension(b.folded));
}

}  // namespace

std::strong_ordering name_cmp(const OrderFields& a, const OrderFields& b) {
  if (const auto by_key = names::natural_cmp(a.folded, b.folded); by_key != 0) return by_key;
  if (const auto by_marks = names::natural_cmp(a.marked, b.marked); by_marks != 0) return by_marks;
  return a.name <=> b.name;
}

bool folder_like(RowKind kind) { return kind == RowKind::Folder || kind == RowKind::LinkToFolder; }

std::uint64_t key_number(OrderKey key, const OrderFields& fields) {
  switch (key) {
    case OrderKey::Name:
      return 0;
    case OrderKey::Size:
      return folder_like(fields.kind) ? 0 : fields.size;
    case OrderKey::Modified:
      // Above every 32-bit time, so that a row without one goes first.
      return fields.modified ? (std::uint64_t{1} << 32) | *fields.modified : 0;
    case OrderKey::Kind:
      return static_cast<std::uint64_t>(kind_rank(fields.kind));
    case OrderKey::Rights:
      return fields.rights;
  }
  return 0;
}

SortItem sort_item(const Order& order, const OrderFields& fields, std::uint32_t index) {
  SortItem item;
  item.folded = fields.folded;
  item.number = key_number(order.key, fields);
  item.index = index;
  item.folder_like = folder_like(fields.kind);
  if (order.key == OrderKey::Kind) {
    // An empty extension starts at the end, wherever the name's dot is.
    const std::string_view extension = names::kind_extension(item.folded);
    const std::size_t at =
        extension.empty() ? item.folded.size() : extension.data() - item.folded.data();
    item.extension = static_cast<std::uint32_t>(at);
  }
  return item;
}

bool order_less(const Order& order, const OrderFields& a, const OrderFields& b) {
  if (order.folders_first && folder_like(a.kind) != folder_like(b.kind)) return folder_like(a.kind);

  std::strong_ordering result = by_key(order.key, a, b);
  // Equal keys fall back to the names, in the same direction as the key.
  if (result == 0) result = name_cmp(a, b);
  return order.ascending ? result < 0 : result > 0;
}

}  // namespace tessaly::browse
