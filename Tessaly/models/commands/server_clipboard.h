// The copy and paste of server items through the clipboard: what Copy puts
// there (the rows as server items of the window's connection, and their
// names as plain text, one a line), what a paste finds there and what it
// does with it, and what Move Here takes. The clipboard keeps what it holds
// after a paste or a move, but for Cut's rows, which a paste moves as Move
// Here does: the Linux file managers' habit, marked as they mark it. What
// the clipboard holds is outside input: what cannot be read is passed over.
// QtCore only.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/folders/server_items.h"

class QMimeData;

namespace tessaly::app {

// A row as Copy takes it: its path and the name it shows.
struct CopiedRow {
  Bytes path;
  std::string display;
};

// What Copy writes (Cut too, marked as cut); none for no row, so that the
// clipboard keeps what it had.
std::unique_ptr<QMimeData> copiedItemsData(const std::string& connection, const std::vector<CopiedRow>& rows,
                                           bool cut = false);

// The clipboard as a paste reads it: its server items (of the first
// connection they name), and its local files (file addresses only).
struct ClipboardContent {
  std::optional<ServerItems> server;
  QList<QUrl> localFiles;
  bool cut = false;  // put there by Cut
};
ClipboardContent readClipboardContent(const QMimeData* data);

// What a paste into `folder` does.
struct PasteDecision {
  enum class Kind {
    nothing,
    copyHere,             // `paths` copied on this server
    moveHere,             // `paths`, cut on this server, moved here
    copyFromOtherServer,  // `paths` of `connection`, through this computer
    upload,               // `files` sent up, each name there asked about
  };
  Kind kind = Kind::nothing;
  std::vector<Bytes> paths;
  std::string connection;
  QList<QUrl> files;
  bool operator==(const PasteDecision&) const = default;
};

// What the window brings to the decision: its connection, whether it has a
// session, the folder a paste goes to (none during a search) and whether
// another connection has a window ready to serve its items.
struct PasteWindow {
  std::string connection;
  bool hasSession = false;
  std::optional<Bytes> destination;
  std::function<bool(const std::string& connection)> connectionReady;
};

// Server items of this connection are copied here, or moved when they were
// cut; of another, copied
// between the servers while a window of theirs is ready, else the paste
// goes on to the local files; local files are uploaded; else nothing.
PasteDecision decidePaste(const ClipboardContent& content, const PasteWindow& window);
// The paths Move Here moves: the server items of this connection; none
// for anything else, or without a destination.
std::optional<std::vector<Bytes>> moveHerePaths(const ClipboardContent& content, const PasteWindow& window);

}  // namespace tessaly::app
