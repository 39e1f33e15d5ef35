// The server items carried by drags, read with their skip rules, the trash
// items read from the trash view's payload, and the decision of a drop into
// a folder: where it lands on the outline and what it does, by what is
// dragged, the keys held and the window's state.
#include <gtest/gtest.h>

#include <QMimeData>

#include "models/folders/drop_decision.h"
#include "models/folders/server_items.h"
#include "tests/folders/given_listing.h"

namespace tessaly::app {
namespace {

const std::string HERE = "c-here";
const std::string THERE = "c-there";

QByteArray item(const std::string& connection, const std::string& path64) {
  return QByteArray::fromStdString(R"({"connection":")" + connection + R"(","path":")" + path64 + R"("})");
}
QByteArray list(std::initializer_list<QByteArray> items) {
  QByteArray joined = "[";
  for (const QByteArray& one : items) joined += (joined.size() > 1 ? "," : "") + one;
  return joined + "]";
}

TEST(ServerItems, PathsOfAnyBytesComeBackAsTheyWent) {
  const std::vector<Bytes> paths = {"/srv/a b", std::string("/srv/\xff\xfe odd", 11), "/", "/srv/ünï"};
  const QByteArray payload = encodeServerItems(HERE, paths);
  EXPECT_EQ(decodeServerItems(payload), (ServerItems{HERE, paths}));
  // Each path as standard Base64 with its padding.
  EXPECT_TRUE(payload.contains(R"("path":"L3Nydi9hIGI=")")) << payload.toStdString();

  QMimeData data;
  writeServerItems(data, HERE, paths);
  EXPECT_TRUE(data.hasFormat("com.marlowen.tessaly.items"));
  EXPECT_EQ(readServerItems(data), (ServerItems{HERE, paths}));
}

TEST(ServerItems, TheReaderSkipsWhatItCannotTake) {
  const std::string a = encodeBase64("/srv/a"), b = encodeBase64("/srv/b"), c = encodeBase64("/srv/c");
  struct Case {
    const char* name;
    QByteArray payload;
    std::optional<ServerItems> read;
  };
  const Case cases[] = {
      {"the first connection's items only", list({item(HERE, a), item(THERE, b), item(HERE, c)}),
       ServerItems{HERE, {"/srv/a", "/srv/c"}}},
      {"an item not in strict Base64 is dropped, the others kept",
       list({item(HERE, "L3Nyd i9i"), item(HERE, a), item(HERE, "L3Nydi9h\\n"), item(HERE, "L3Nydi9hIGI"),
             item(HERE, "L3Nydi9hIGJ="), item(HERE, c)}),
       ServerItems{HERE, {"/srv/a", "/srv/c"}}},
      {"the first accepted item names the connection",
       list({item(THERE, "!!"), item(HERE, a), item(THERE, b)}), ServerItems{HERE, {"/srv/a"}}},
      {"an item without both keys is skipped",
       list({R"({"connection":"c-here"})", R"({"path":")" + QByteArray::fromStdString(a) + R"("})", item(HERE, b)}),
       ServerItems{HERE, {"/srv/b"}}},
      {"further keys are ignored",
       R"([{"connection":"c-here","path":")" + QByteArray::fromStdString(a) + R"(","name":"a"}])",
       ServerItems{HERE, {"/srv/a"}}},
      {"no item left", list({item(HERE, "%%")}), std::nullopt},
      {"an empty list", "[]", std::nullopt},
      {"not JSON", "garbage", std::nullopt},
      {"an object, not a list", item(HERE, a), std::nullopt},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(decodeServerItems(one.payload), one.read) << one.name;
  }
  QMimeData plain;
  plain.setText("/srv/a");
  EXPECT_EQ(readServerItems(plain), std::nullopt) << "without the type";
}

TEST(TrashItems, TheTrashViewsItemsAreReadWithTheSameSkipRules) {
  const std::string a = encodeBase64("/srv/a"), b = encodeBase64("/srv/b");
  struct Case {
    const char* name;
    std::string payload;
    std::optional<TrashItemsDrop> read;
  };
  const Case cases[] = {
      {"two items", R"({"connection":"c-here","items":[{"lot":"L1","path":")" + a + R"("},{"lot":"L2","path":")" + b +
                        R"("}]})",
       TrashItemsDrop{HERE, {{"L1", "/srv/a"}, {"L2", "/srv/b"}}}},
      {"an item without a lot or with a bad path is skipped",
       R"({"connection":"c-here","items":[{"path":")" + a + R"("},{"lot":"L1","path":"a b"},{"lot":"L2","path":")" + b +
           R"("}]})",
       TrashItemsDrop{HERE, {{"L2", "/srv/b"}}}},
      {"no connection", R"({"items":[{"lot":"L1","path":")" + a + R"("}]})", std::nullopt},
      {"no item left", R"({"connection":"c-here","items":[{"lot":"L1"}]})", std::nullopt},
      {"malformed", R"({"connection":"c-here","items":{}})", std::nullopt},
  };
  for (const Case& one : cases) {
    QMimeData data;
    data.setData("com.marlowen.tessaly.trash-items", QByteArray::fromStdString(one.payload));
    EXPECT_EQ(readTrashItemsPasteboard(&data), one.read) << one.name;
  }
  const QMimeData none;
  EXPECT_EQ(readTrashItemsPasteboard(&none), std::nullopt) << "without the type";
}

FolderRow rowOf(std::string name, FolderRowKind kind) {
  static std::uint64_t made = 0;
  FolderRow row;
  row.id = ++made;
  row.name = name;
  row.display = std::move(name);
  row.kind = kind;
  return row;
}

// The folder shown, /srv, with a subfolder, a file and a broken link, and
// the folder /srv/sub open under its row with one file.
struct DropTree {
  DropTree() {
    auto listing = std::make_shared<testing::GivenListing>(std::vector<FolderRow>{
        rowOf("sub", FolderRowKind::folder), rowOf("f.txt", FolderRowKind::file),
        rowOf("gone", FolderRowKind::brokenLink), rowOf("odd", FolderRowKind::other)});
    root = FolderNode::make(listing, {}, [](BytesView name, std::optional<BytesView>) { return "/srv/" + Bytes(name); });
    top = std::make_shared<RowItem>(~std::uint64_t(0), std::weak_ptr<FolderNode>(), rowOf("srv", FolderRowKind::folder),
                                    "/srv", true);
    root->setParentItem(top);
    auto inner = std::make_shared<testing::GivenListing>(std::vector<FolderRow>{rowOf("g.txt", FolderRowKind::file)});
    inner->folder = "/srv/sub";
    sub = root->item(0);
    sub->children = FolderNode::make(inner, root->item(0), [](BytesView name, std::optional<BytesView>) { return "/srv/sub/" + Bytes(name); });
  }
  std::shared_ptr<RowItem> at(std::uint32_t index) { return root->item(index); }
  std::shared_ptr<RowItem> inSub() { return sub->children->item(0); }

  std::shared_ptr<FolderNode> root;
  std::shared_ptr<RowItem> top;
  std::shared_ptr<RowItem> sub;
};

TEST(DropDecision, OnlyServerItemsOfTheirOwnKindsAreDragged) {
  DropTree tree;
  EXPECT_TRUE(dragsRow(*tree.at(0)));
  EXPECT_TRUE(dragsRow(*tree.at(1)));
  EXPECT_FALSE(dragsRow(*tree.at(2))) << "a broken link";
  EXPECT_FALSE(dragsRow(*tree.at(3))) << "an item of another kind";
  EXPECT_FALSE(dragsRow(*tree.top)) << "the top row";
  EXPECT_EQ(draggedPaths({tree.top, tree.at(2), tree.at(1), tree.at(3), tree.inSub()}),
            (std::vector<Bytes>{"/srv/f.txt", "/srv/sub/g.txt"}));
}

TEST(DropDecision, ADropLandsInAFolderRowTheFolderOfAFileOrTheSelectionsFolder) {
  DropTree tree;
  struct Case {
    const char* name;
    const RowItem* proposed;
    std::optional<Bytes> selection;
    const RowItem* row;  // drawn as the target
    std::optional<Bytes> folder;
  };
  const Case cases[] = {
      {"a folder row", tree.sub.get(), "/srv", tree.sub.get(), "/srv/sub"},
      {"a file row: its folder's row", tree.inSub().get(), "/srv", tree.sub.get(), "/srv/sub"},
      {"a file under the top row: the top row", tree.at(1).get(), "/srv/sub", tree.top.get(), "/srv"},
      {"the top row", tree.top.get(), std::nullopt, tree.top.get(), "/srv"},
      {"the empty area: the selection's folder", nullptr, "/srv/sub", nullptr, "/srv/sub"},
      {"the empty area during a search: none", nullptr, std::nullopt, nullptr, std::nullopt},
  };
  for (const Case& one : cases) {
    const std::optional<DropTarget> target = dropTargetFor(one.proposed, one.selection);
    ASSERT_EQ(target.has_value(), one.folder.has_value()) << one.name;
    if (!target) continue;
    EXPECT_EQ(target->row, one.row) << one.name;
    EXPECT_EQ(target->folder, *one.folder) << one.name;
  }
}

TEST(DropDecision, TheSelectionDesignatesAFolder) {
  DropTree tree;
  EXPECT_EQ(designatedFolder({}, tree.top.get(), false), Bytes("/srv")) << "nothing selected: the folder shown";
  EXPECT_EQ(designatedFolder({tree.sub}, tree.top.get(), false), Bytes("/srv/sub")) << "one folder";
  EXPECT_EQ(designatedFolder({tree.inSub()}, tree.top.get(), false), Bytes("/srv/sub")) << "one file: its folder";
  EXPECT_EQ(designatedFolder({tree.inSub(), tree.sub}, tree.top.get(), false), Bytes("/srv/sub"))
      << "several: the first one's listing";
  EXPECT_EQ(designatedFolder({}, tree.top.get(), true), std::nullopt) << "a search";
  EXPECT_EQ(designatedFolder({}, nullptr, false), std::nullopt) << "no top row";
}

DropWindowState readyWindow() {
  DropWindowState window;
  window.hasSession = true;
  window.ready = true;
  window.connection = HERE;
  window.restoresInto = [](BytesView folder) { return !isSameOrInside(folder, "/home/u/.tessaly-trash"); };
  window.otherServerReady = [](const std::string&) { return true; };
  return window;
}

DraggedItems server(std::string connection, std::vector<Bytes> paths) {
  DraggedItems dragged;
  dragged.server = ServerItems{std::move(connection), std::move(paths)};
  return dragged;
}

DraggedItems trash(std::string connection) {
  DraggedItems dragged;
  dragged.trash = TrashItemsDrop{std::move(connection), {{"L1", "/home/u/.tessaly-trash/L1/a"}}};
  return dragged;
}

DraggedItems localFiles() {
  DraggedItems dragged;
  dragged.localFiles = {QUrl::fromLocalFile("/tmp/a.txt")};
  return dragged;
}

TEST(DropDecision, WhatADropIntoAFolderDoes) {
  using Op = DropOperation;
  DropWindowState notReady = readyWindow();
  notReady.ready = false;
  DropWindowState readOnly = readyWindow();
  readOnly.readOnly = true;
  DropWindowState noSession;
  DropWindowState otherDown = readyWindow();
  otherDown.otherServerReady = [](const std::string&) { return false; };
  struct Case {
    const char* name;
    DropWindowState window;
    DraggedItems dragged;
    bool ctrl;
    Bytes folder;
    Op expected;
  };
  const Case cases[] = {
      {"a file into a subfolder moves", readyWindow(), server(HERE, {"/srv/f.txt"}), false, "/srv/sub", Op::move},
      {"with Ctrl held it copies", readyWindow(), server(HERE, {"/srv/f.txt"}), true, "/srv/sub", Op::copy},
      {"a folder onto itself", readyWindow(), server(HERE, {"/srv/sub"}), false, "/srv/sub", Op::none},
      {"a folder onto its own subfolder", readyWindow(), server(HERE, {"/srv/sub"}), false, "/srv/sub/deeper",
       Op::none},
      {"a folder onto one whose name it starts", readyWindow(), server(HERE, {"/srv/sub"}), false, "/srv/subway",
       Op::move},
      {"items onto the folder holding all of them", readyWindow(), server(HERE, {"/srv/a", "/srv/b"}), true, "/srv",
       Op::none},
      {"one from there and one from elsewhere", readyWindow(), server(HERE, {"/srv/a", "/etc/b"}), false, "/srv",
       Op::move},
      {"another server's items, its window ready", readyWindow(), server(THERE, {"/x"}), false, "/srv",
       Op::copyFromOtherServer},
      {"another server's items, its windows all disconnected", otherDown, server(THERE, {"/x"}), false, "/srv",
       Op::none},
      {"local files upload", readyWindow(), localFiles(), false, "/srv", Op::upload},
      {"trash items restore into a folder", readyWindow(), trash(HERE), false, "/srv", Op::restore},
      {"trash items into the trash", readyWindow(), trash(HERE), false, "/home/u/.tessaly-trash/L2", Op::none},
      {"trash items of another connection", readyWindow(), trash(THERE), false, "/srv", Op::none},
      {"nothing a folder takes", readyWindow(), DraggedItems{}, false, "/srv", Op::none},
      {"a session not ready", notReady, server(HERE, {"/srv/f.txt"}), false, "/srv/sub", Op::none},
      {"no session", noSession, localFiles(), false, "/srv", Op::none},
      {"read-only: not even local files", readOnly, localFiles(), false, "/srv", Op::none},
      {"read-only: no move", readOnly, server(HERE, {"/srv/f.txt"}), false, "/srv/sub", Op::none},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(decideDrop(one.window, one.dragged, one.ctrl, one.folder), one.expected) << one.name;
  }
}

TEST(DropDecision, AnotherServersItemsDropOnceOneOfItsWindowsIsReadyAgain) {
  bool ready = false;
  DropWindowState window = readyWindow();
  window.otherServerReady = [&](const std::string& connection) { return connection == THERE && ready; };
  EXPECT_EQ(decideDrop(window, server(THERE, {"/x"}), false, "/srv"), DropOperation::none);
  ready = true;
  EXPECT_EQ(decideDrop(window, server(THERE, {"/x"}), false, "/srv"), DropOperation::copyFromOtherServer);
}

TEST(DropDecision, TheOutlinesPlanRefusesAnEmptyAreaDuringASearchAndShowsTheDragOperation) {
  DropTree tree;
  const DraggedItems file = server(HERE, {"/srv/f.txt"});
  const DropPlan onSub = planOutlineDrop(readyWindow(), file, false, tree.sub.get(), "/srv");
  ASSERT_TRUE(onSub.target);
  EXPECT_EQ(onSub.target->row, tree.sub.get());
  EXPECT_EQ(onSub.operation, DropOperation::move);
  EXPECT_EQ(dropActionOf(onSub.operation), DropAction::move);
  EXPECT_EQ(dropActionOf(DropOperation::copy), DropAction::copy);
  EXPECT_EQ(dropActionOf(DropOperation::upload), DropAction::copy);
  EXPECT_EQ(dropActionOf(DropOperation::restore), DropAction::move);
  // Onto its own folder's file row: already there.
  EXPECT_EQ(planOutlineDrop(readyWindow(), file, false, tree.at(1).get(), "/srv").operation, DropOperation::none);
  const DropPlan duringSearch = planOutlineDrop(readyWindow(), localFiles(), false, nullptr, std::nullopt);
  EXPECT_FALSE(duringSearch.target);
  EXPECT_EQ(duringSearch.operation, DropOperation::none);
}

TEST(DropDecision, OnlyLocalFileAddressesAreTakenFromAUriList) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.com/b.txt"), QUrl::fromLocalFile("/tmp/c")});
  const DraggedItems dragged = readDraggedItems(data);
  EXPECT_EQ(dragged.localFiles, (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/c")}));
  EXPECT_FALSE(dragged.server);
  EXPECT_FALSE(dragged.trash);
}

}  // namespace
}  // namespace tessaly::app
