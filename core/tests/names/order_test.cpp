// The order of a folder view's rows for every key, direction and folders
// first setting.
#include "browse/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessaly::browse {
namespace {

// One entry as a test writes it: five values, with folded left to its own initialiser. That
// initialiser reads name, so name must stay declared before folded, and a name changed later would
// leave the folded forms stale.
struct Row {
  std::string name;
  RowKind kind;
  std::uint64_t size;
  std::uint32_t rights;
  // Empty for a row without a time. Such rows come first when ascending and last when descending:
  // .bashrc and Link stand before dead, whose time is 50.
  std::optional<std::uint32_t> modified;
  names::Folded folded = names::fold(names::text(name));

  OrderFields fields() const {
    return {kind, size, rights, modified, folded.key, folded.marked, name};
  }
};

// Takes the rows by value, so sorting reorders a copy and LISTING serves the next case unchanged.
// std::sort does not keep tied rows in place, so an expected list is only certain while no two of
// its rows tie.
std::vector<std::string> sorted_names(const Order& order, std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(),
            [&](const Row& a, const Row& b) { return order_less(order, a.fields(), b.fields()); });
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  return names;
}

// One folder's listing. A folder's own size is ignored when sorting by size;
// README's time lies past the largest signed 32-bit number.
const std::vector<Row> LISTING = {
    {"docs", RowKind::Folder, 4096, 0755, 300},
    {"Link", RowKind::LinkToFolder, 7, 0777, std::nullopt},
    {"file2.txt", RowKind::File, 200, 0644, 100},
    {"file10.txt", RowKind::File, 50, 0644, 200},
    {"file3.JPG", RowKind::File, 300, 0644, 150},
    {".bashrc", RowKind::File, 50, 0600, std::nullopt},
    {"README", RowKind::LinkToFile, 1000, 0644, 4'000'000'000u},
    {"dead", RowKind::BrokenLink, 10, 0777, 50},
    {"fifo", RowKind::Other, 0, 0644, 100},
};

struct OrderCase {
  const char* label;
  Order order;
  std::vector<std::string> expected;
};

// The lists also settle ties. Names compare digits by value and letters without regard to case:
// file2, file3, file10, Link, README. Under size, .bashrc and file10.txt both hold 50 and fall
// back to the name, which descending reverses too. Folders first is not reversed: descending swaps
// Link and docs but leaves them on top. Under kind, files go by extension, so file3.JPG precedes
// file2.txt, and .bashrc counts as having none, since it stands before README.
const OrderCase ORDER_CASES[] = {
    {"name_folders_first",
     {OrderKey::Name, true, true},
     {"docs", "Link", ".bashrc", "dead", "fifo", "file2.txt", "file3.JPG", "file10.txt", "README"}},
    {"name_descending_folders_first",
     {OrderKey::Name, false, true},
     {"Link", "docs", "README", "file10.txt", "file3.JPG", "file2.txt", "fifo", "dead", ".bashrc"}},
    {"name_mixed",
     {OrderKey::Name, true, false},
     {".bashrc", "dead", "docs", "fifo", "file2.txt", "file3.JPG", "file10.txt", "Link", "README"}},
    {"size_descending_mixed",
     {OrderKey::Size, false, false},
     {"README", "file3.JPG", "file2.txt", "file10.txt", ".bashrc", "dead", "Link", "fifo", "docs"}},
    {"size_descending_folders_first",
     {OrderKey::Size, false, true},
     {"Link", "docs", "README", "file3.JPG", "file2.txt", "file10.txt", ".bashrc", "dead", "fifo"}},
    {"size_folders_first",
     {OrderKey::Size, true, true},
     {"docs", "Link", "fifo", "dead", ".bashrc", "file10.txt", "file2.txt", "file3.JPG", "README"}},
    {"modified_mixed",
     {OrderKey::Modified, true, false},
     {".bashrc", "Link", "dead", "fifo", "file2.txt", "file3.JPG", "file10.txt", "docs", "README"}},
    {"modified_descending_mixed",
     {OrderKey::Modified, false, false},
     {"README", "docs", "file10.txt", "file3.JPG", "file2.txt", "fifo", "dead", "Link", ".bashrc"}},
    {"kind_mixed",
     {OrderKey::Kind, true, false},
     {"docs", "Link", ".bashrc", "README", "file3.JPG", "file2.txt", "file10.txt", "dead", "fifo"}},
    {"kind_descending_folders_first",
     {OrderKey::Kind, false, true},
     {"Link", "docs", "fifo", "dead", "file10.txt", "file2.txt", "file3.JPG", "README", ".bashrc"}},
    {"rights_folders_first",
     {OrderKey::Rights, true, true},
     {"docs", "Link", ".bashrc", "fifo", "file2.txt", "file3.JPG", "file10.txt", "README", "dead"}},
};

TEST(RowOrder, SortsAListingByEveryKey) {
  for (const OrderCase& c : ORDER_CASES) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sorted_names(c.order, LISTING), c.expected);
  }
}

TEST(RowOrder, AccentedNamesAreNeighboursToldApartByTheirMarks) {
  // The rows differ in nothing but the name, so only the name can decide. The accented literal is
  // split because a hex escape takes in the hex digits that follow it, and the c of cole is one.
  const std::vector<Row> rows = {
      {"\xC3\xA9"
       "cole",
       RowKind::File, 0, 0644, std::nullopt},
      {"Ecolf", RowKind::File, 0, 0644, std::nullopt},
      {"Ecole", RowKind::File, 0, 0644, std::nullopt},
      {"Ecola", RowKind::File, 0, 0644, std::nullopt},
  };
  // Ecole and its accented twin share one folded key, and the marks are weighed only between such
  // equals. Compared by bytes, the accented name starts with 0xC3 and would fall after Ecolf.
  EXPECT_EQ(sorted_names({}, rows), (std::vector<std::string>{"Ecola", "Ecole",
                                                              "\xC3\xA9"
                                                              "cole",
                                                              "Ecolf"}));
}

// Every order must be a strict weak order, or sorting is undefined; rows
// with the same name (search results from two folders) may tie.
TEST(RowOrder, EveryOrderIsAStrictWeakOrder) {
  std::vector<Row> rows = LISTING;
  // Three near twins of listed rows: the same name with another kind, the same folder name in
  // another case, and an exact copy. With the nine listed rows that makes 12, so each order is
  // checked on 1728 triples.
  rows.push_back({"docs", RowKind::File, 4096, 0644, 300});
  rows.push_back({"Docs", RowKind::Folder, 0, 0755, 300});
  rows.push_back({"file2.txt", RowKind::File, 200, 0644, 100});
  const std::size_t n = rows.size();
  for (const OrderKey key :
       {OrderKey::Name, OrderKey::Size, OrderKey::Modified, OrderKey::Kind, OrderKey::Rights}) {
    for (const bool ascending : {true, false}) {
      for (const bool folders_first : {true, false}) {
        const Order order{key, ascending, folders_first};
        const auto less = [&](std::size_t i, std::size_t j) {
          return order_less(order, rows[i].fields(), rows[j].fields());
        };
        // Neither before the other, which is what std::sort takes for equal.
        const auto tie = [&](std::size_t i, std::size_t j) { return !less(i, j) && !less(j, i); };
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(rows[i].name + " vs " + rows[j].name);
            // With i equal to j this also says that no row comes before itself.
            EXPECT_FALSE(less(i, j) && less(j, i));
            // Rows that differ only in their case, such as docs and Docs, must not tie, or their
            // places would depend on the sort.
            if (tie(i, j)) {
              EXPECT_EQ(rows[i].name, rows[j].name);
            }
            for (std::size_t k = 0; k < n; ++k) {
              if (less(i, j) && less(j, k)) {
                EXPECT_TRUE(less(i, k)) << rows[k].name;
              }
              // Ties must carry over as well: if a ties with b and b with c while a comes before
              // c, the rows form no consistent groups and std::sort may misbehave.
              if (tie(i, j) && tie(j, k)) {
                EXPECT_TRUE(tie(i, k)) << rows[k].name;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaly::browse
