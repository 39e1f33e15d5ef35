// Copy and paste of server items through the clipboard's data, with no
// window: what Copy writes and when it writes nothing, what a paste into a
// folder does with each kind of content (this connection's items from any
// of its windows, another connection's with or without a window ready,
// local files, garbage), and what Move Here takes.
#include <gtest/gtest.h>

#include <QMimeData>

#include "models/commands/server_clipboard.h"

namespace tessaly::app {
namespace {

using PasteKind = PasteDecision::Kind;

// The three connections differ in how a window sees them: HERE is its own, THERE is another that
// is ready, and GONE is another that is not.
const std::string HERE = "C-HERE";
const std::string THERE = "C-THERE";
const std::string GONE = "C-GONE";

// connectionReady says yes to THERE alone, and so no even to HERE. Pasting the window's own items
// must therefore not depend on that answer.
PasteWindow windowAt(std::optional<Bytes> destination, bool hasSession = true) {
  PasteWindow window;
  window.connection = HERE;
  window.hasSession = hasSession;
  window.destination = std::move(destination);
  window.connectionReady = [](const std::string& connection) { return connection == THERE; };
  return window;
}

// Writes the paths without marking them as cut, so within one connection a paste of them is a
// copy.
std::unique_ptr<QMimeData> itemsOf(const std::string& connection, std::vector<Bytes> paths) {
  auto data = std::make_unique<QMimeData>();
  writeServerItems(*data, connection, paths);
  return data;
}

QUrl file(const char* path) { return QUrl::fromLocalFile(path); }

TEST(ServerClipboard, CopyWritesTheItemsAndTheirNamesOneALine) {
  // The second path ends in a byte that is not valid UTF-8. The explicit length 6 covers the five
  // characters of /srv/ and that byte. The path must come back byte for byte, while the text
  // carries the name as shown, with the replacement character.
  const std::unique_ptr<QMimeData> data =
      copiedItemsData(HERE, {{"/srv/a b", "a b"}, {Bytes("/srv/\xff", 6), "\xef\xbf\xbd"}});
  ASSERT_TRUE(data);
  const std::optional<ServerItems> items = readServerItems(*data);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->connection, HERE);
  EXPECT_EQ(items->paths, (std::vector<Bytes>{"/srv/a b", Bytes("/srv/\xff", 6)}));
  EXPECT_EQ(data->text(), QString::fromUtf8("a b\n\xef\xbf\xbd"));
}

TEST(ServerClipboard, CopyWithNothingChosenWritesNothing) { EXPECT_FALSE(copiedItemsData(HERE, {})); }

TEST(ServerClipboard, APasteDoesWhatTheClipboardHoldsAllows) {
  struct Case {
    const char* name;
    // A function and not the data itself, so each case builds its clipboard when its turn comes.
    std::function<std::unique_ptr<QMimeData>()> clipboard;
    PasteWindow window;
    PasteDecision decision;
  };
  // Adds local files to what the data already holds, so one clipboard can carry server items and
  // files together.
  auto withFiles = [](std::unique_ptr<QMimeData> data, QList<QUrl> urls) {
    data->setUrls(urls);
    return data;
  };
  // A decision lists its kind, the server paths, their connection and the local files. Cut items
  // are moved only within one connection; cut items of THERE are copied. Items of GONE give the
  // empty decision when alone, but with local files beside them the paste falls back to uploading
  // those.
  const Case cases[] = {
      {"this connection's items into their own folder",
       [] { return itemsOf(HERE, {"/srv/a", "/srv/b"}); }, windowAt("/srv"),
       {PasteKind::copyHere, {"/srv/a", "/srv/b"}, HERE, {}}},
      {"items of this connection copied in another of its windows",
       [] { return itemsOf(HERE, {"/home/u/x"}); }, windowAt("/srv/in"),
       {PasteKind::copyHere, {"/home/u/x"}, HERE, {}}},
      {"this connection's items cut, then pasted: moved",
       [] { return copiedItemsData(HERE, {{"/srv/a", "a"}}, true); }, windowAt("/srv/in"),
       {PasteKind::moveHere, {"/srv/a"}, HERE, {}}},
      {"another connection's items cut: copied, as the servers allow",
       [] { return copiedItemsData(THERE, {{"/etc/motd", "motd"}}, true); }, windowAt("/srv/in"),
       {PasteKind::copyFromOtherServer, {"/etc/motd"}, THERE, {}}},
      {"another connection's items, a window of it ready",
       [] { return itemsOf(THERE, {"/etc/motd"}); }, windowAt("/srv/in"),
       {PasteKind::copyFromOtherServer, {"/etc/motd"}, THERE, {}}},
      {"another connection's items while it reconnects",
       [] { return itemsOf(GONE, {"/etc/motd"}); }, windowAt("/srv/in"), {}},
      {"another connection's items while it reconnects, with local files",
       [=] { return withFiles(itemsOf(GONE, {"/etc/motd"}), {file("/tmp/a")}); }, windowAt("/srv/in"),
       {PasteKind::upload, {}, {}, {file("/tmp/a")}}},
      {"local files copied in the file manager",
       [=] { return withFiles(std::make_unique<QMimeData>(), {file("/tmp/a"), file("/tmp/b c")}); },
       windowAt("/srv/in"), {PasteKind::upload, {}, {}, {file("/tmp/a"), file("/tmp/b c")}}},
      {"addresses that are no files",
       [=] { return withFiles(std::make_unique<QMimeData>(), {QUrl("https://example.com/a")}); },
       windowAt("/srv/in"), {}},
      {"plain text only",
       [] {
         // The text looks like a path, yet text alone is never taken for an item.
         auto data = std::make_unique<QMimeData>();
         data->setText("/srv/a");
         return data;
       },
       windowAt("/srv/in"), {}},
      {"while a search is shown (no destination)", [] { return itemsOf(HERE, {"/srv/a"}); }, windowAt(std::nullopt), {}},
      {"without a session", [] { return itemsOf(HERE, {"/srv/a"}); }, windowAt("/srv", false), {}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<QMimeData> data = c.clipboard();
    EXPECT_EQ(decidePaste(readClipboardContent(data.get()), c.window), c.decision) << c.name;
  }
}

// Each payload must read as no server items at all, and then both ways of taking them, paste and
// Move Here, must refuse.
TEST(ServerClipboard, GarbageUnderTheServerItemsTypePastesNothing) {
  // The payloads go wrong in different ways: no JSON, an object where a list is due, base64 that
  // is malformed or lacks its padding, a missing field, a number for the connection, an empty
  // path. The last one needs its length given because it holds a zero byte, which would otherwise
  // end it.
  const QByteArray garbage[] = {
      "",
      "not json",
      "{\"connection\":\"C-HERE\",\"path\":\"L3Nydg==\"}",
      "[{\"connection\":\"C-HERE\",\"path\":\"not base64!\"}]",
      "[{\"connection\":\"C-HERE\",\"path\":\"L3Nydg\"}]",
      "[{\"connection\":\"C-HERE\"}]",
      "[{\"path\":\"L3Nydg==\"}]",
      "[{\"connection\":7,\"path\":\"L3Nydg==\"}]",
      "[{\"connection\":\"C-HERE\",\"path\":\"\"}]",
      QByteArray("\xff\xfe\x00[", 4),
  };
  for (const QByteArray& payload : garbage) {
    QMimeData data;
    data.setData(QString::fromLatin1(SERVER_ITEMS_TYPE), payload);
    const ClipboardContent content = readClipboardContent(&data);
    EXPECT_FALSE(content.server) << payload.toStdString();
    EXPECT_EQ(decidePaste(content, windowAt("/srv")), PasteDecision{}) << payload.toStdString();
    EXPECT_FALSE(moveHerePaths(content, windowAt("/srv"))) << payload.toStdString();
  }
  // A clipboard with no data at all reads as empty content.
  EXPECT_EQ(decidePaste(readClipboardContent(nullptr), windowAt("/srv")), PasteDecision{});
}

// THERE is ready and could be pasted from, yet Move Here refuses it. A refusal is nullopt and not
// an empty list of paths.
TEST(ServerClipboard, MoveHereTakesOnlyThisConnectionsItems) {
  struct Case {
    const char* name;
    std::unique_ptr<QMimeData> clipboard;
    std::optional<Bytes> destination;
    std::optional<std::vector<Bytes>> paths;
  };
  // Filled before the table, as the files need a call of their own, and then moved into the case
  // that owns it.
  auto files = std::make_unique<QMimeData>();
  files->setUrls({file("/tmp/a")});
  Case cases[] = {
      {"this connection's items", itemsOf(HERE, {"/srv/a", "/srv/b"}), "/srv/in",
       std::vector<Bytes>{"/srv/a", "/srv/b"}},
      {"another connection's items, ready", itemsOf(THERE, {"/srv/a"}), "/srv/in", std::nullopt},
      {"local files", std::move(files), "/srv/in", std::nullopt},
      {"no destination", itemsOf(HERE, {"/srv/a"}), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moveHerePaths(readClipboardContent(c.clipboard.get()), windowAt(c.destination)), c.paths) << c.name;
  }
}

}  // namespace
}  // namespace tessaly::app
