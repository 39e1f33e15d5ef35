// The data of dragged trash items: written and read back byte for byte,
// and what the reader skips or refuses.
#include "models/folders/trash_items.h"

#include <gtest/gtest.h>

#include <QMimeData>

namespace tessaly::app {
namespace {

TEST(TrashItems, WrittenItemsReadBackWithTheirExactBytes) {
  const std::vector<TrashItemRef> refs{{"2026-01-02T03:04:05-ab", Bytes("/srv/caf\xe9\x00x", 11)},
                                       {"lot-2", "/home/ann/a b.txt"}};
  const std::optional<std::string> data = trashItemsPropertyList("C-1", refs);
  ASSERT_TRUE(data);
  EXPECT_EQ(readTrashItems(*data), (TrashItemsDrop{"C-1", refs}));
  EXPECT_NE(data->find("\"connection\""), std::string::npos);

  QMimeData mime;
  EXPECT_EQ(readTrashItemsPasteboard(&mime), std::nullopt) << "no data under the type";
  mime.setData(TRASH_ITEMS_TYPE, QByteArray::fromStdString(*data));
  EXPECT_EQ(readTrashItemsPasteboard(&mime), (TrashItemsDrop{"C-1", refs}));
  EXPECT_EQ(trashItemsPropertyList("C-1", {}), std::nullopt) << "nothing to carry";
}

TEST(TrashItems, TheReaderSkipsBadElementsAndRefusesWhatIsNotOurs) {
  struct Case {
    const char* name;
    const char* data;
    std::optional<TrashItemsDrop> expected;
  };
  const Case cases[] = {
      {"one good element", R"({"connection":"C","items":[{"lot":"L","path":"L2E="}]})",
       TrashItemsDrop{"C", {{"L", "/a"}}}},
      {"an element without a path is skipped",
       R"({"connection":"C","items":[{"lot":"L"},{"lot":"M","path":"L2I="}]})", TrashItemsDrop{"C", {{"M", "/b"}}}},
      {"an element without a lot is skipped",
       R"({"connection":"C","items":[{"path":"L2E="},{"lot":"M","path":"L2I="}]})", TrashItemsDrop{"C", {{"M", "/b"}}}},
      {"a path that is not Base64 is skipped",
       R"({"connection":"C","items":[{"lot":"L","path":"no such!"},{"lot":"M","path":"L2I="}]})",
       TrashItemsDrop{"C", {{"M", "/b"}}}},
      {"a path without its padding is skipped",
       R"({"connection":"C","items":[{"lot":"L","path":"L2E"},{"lot":"M","path":"L2I="}]})",
       TrashItemsDrop{"C", {{"M", "/b"}}}},
      {"every element skipped", R"({"connection":"C","items":[{"lot":"L"},{"lot":"L","path":"%%%%"}]})",
       std::nullopt},
      {"no connection", R"({"items":[{"lot":"L","path":"L2E="}]})", std::nullopt},
      {"a connection that is not a text", R"({"connection":7,"items":[{"lot":"L","path":"L2E="}]})", std::nullopt},
      {"items that are not a list", R"({"connection":"C","items":{"lot":"L"}})", std::nullopt},
      {"an element that is not an object", R"({"connection":"C","items":[{"lot":"L","path":"L2E="},"x"]})",
       std::nullopt},
      {"an element holding a value that is not a text",
       R"({"connection":"C","items":[{"lot":"L","path":"L2E=","size":3}]})", std::nullopt},
      {"no items", R"({"connection":"C","items":[]})", std::nullopt},
      {"not JSON", "bplist00", std::nullopt},
      {"a root that is a list", "[]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readTrashItems(c.data), c.expected) << c.name;
}

}  // namespace
}  // namespace tessaly::app
