#include "api/recent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/connection_lists.h"

namespace tessaly {
namespace {

using testing::ids;
using testing::named;

TEST(ConnectionOrder, RecentFirstThenNeverUsedByName) {
  std::vector<Connection> list{named("old", "Alpha", 100), named("never2", "Zulu"),
                               named("new", "Mike", 200), named("never1", "Bravo")};
  EXPECT_EQ(ids(api::recent(list, "")),
            (std::vector<std::string>{"new", "old", "never1", "never2"}));
}

TEST(ConnectionOrder, RecentMatchesNameHostOrUser) {
  std::vector<Connection> list{named("1", "production"), named("2", "my prod"),
                               named("3", "staging")};
  list[2].host = "prod-db.example";
  EXPECT_EQ(ids(api::recent(list, "prod")), (std::vector<std::string>{"2", "1", "3"}));
  // A pattern is of the whole text: "my prod" does not match.
  EXPECT_EQ(ids(api::recent(list, "prod*")), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
}  // namespace tessaly
