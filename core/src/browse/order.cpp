// The comparison of two rows of a folder view.
#include "browse/order.h"

#include <compare>

namespace tessaly::browse {
namespace {

bool folder_like(RowKind kind) { return kind == RowKind::Folder || kind == RowKind::LinkToFolder; }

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
  switch (key) {
    case OrderKey::Name:
      return std::strong_ordering::equal;
    case OrderKey::Size: {
      const std::uint64_t size_a = folder_like(a.kind) ? 0 : a.size;
      const std::uint64_t size_b = folder_like(b.kind) ? 0 : b.size;
      return size_a <=> size_b;
    }
    case OrderKey::Modified:
      // A row without a time goes before every row with one.
      if (a.modified.has_value() != b.modified.has_value()) {
        return a.modified.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
      }
      return a.modified ? *a.modified <=> *b.modified : std::strong_ordering::equal;
    case OrderKey::Kind:
      if (const auto rank = kind_rank(a.kind) <=> kind_rank(b.kind); rank != 0) return rank;
      return names::natural_cmp(names::kind_extension(a.folded->key),
                                names::kind_extension(b.folded->key));
    case OrderKey::Rights:
      return a.rights <=> b.rights;
  }
  return std::strong_ordering::equal;
}

}  // namespace

bool order_less(const Order& order, const OrderFields& a, const OrderFields& b) {
  if (order.folders_first && folder_like(a.kind) != folder_like(b.kind)) return folder_like(a.kind);

  std::strong_ordering result = by_key(order.key, a, b);
  // Equal keys fall back to the names, in the same direction as the key.
  if (result == 0) result = names::name_order(*a.folded, a.name, *b.folded, b.name);
  return order.ascending ? result < 0 : result > 0;
}

}  // namespace tessaly::browse
