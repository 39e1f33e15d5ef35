/*
 * Carries server items through the clipboard and decides what a paste or a move does with them.
 * Copied rows become clipboard data, which is read back into a ClipboardContent; the two decision
 * functions work on that value and the window's facts alone. The stored connection is compared
 * with the window's, so the same content can give another result in another window.
 */
#include "models/commands/server_clipboard.h"

#include <QMimeData>

namespace tessaly::app {
namespace {

// How the desktops' file managers mark a cut on the clipboard.
constexpr const char* CUT_MARK = "application/x-kde-cutselection";

}  // namespace

std::unique_ptr<QMimeData> copiedItemsData(const std::string& connection, const std::vector<CopiedRow>& rows,
                                           bool cut) {
  if (rows.empty()) return nullptr;
  std::vector<Bytes> paths;
  QStringList names;
  for (const CopiedRow& row : rows) {
    paths.push_back(row.path);
    names << QString::fromStdString(row.display);
  }
  auto data = std::make_unique<QMimeData>();
  writeServerItems(*data, connection, paths);
  data->setText(names.join('\n'));
  if (cut) data->setData(CUT_MARK, QByteArrayLiteral("1"));
  return data;
}

ClipboardContent readClipboardContent(const QMimeData* data) {
  ClipboardContent content;
  if (!data) return content;
  content.server = readServerItems(*data);
  // A missing format reads as empty data, so unmarked content counts as a copy.
  content.cut = data->data(CUT_MARK).startsWith('1');
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) content.localFiles << url;
    }
  }
  return content;
}

PasteDecision decidePaste(const ClipboardContent& content, const PasteWindow& window) {
  using Kind = PasteDecision::Kind;
  if (!window.hasSession || !window.destination) return {};
  if (content.server) {
    const ServerItems& items = *content.server;
    if (items.connection == window.connection) {
      // The cut mark matters only here: items cut on another connection are still copied.
      return {content.cut ? Kind::moveHere : Kind::copyHere, items.paths, items.connection, {}};
    }
    // An unset connectionReady counts as not ready, and the paste falls through to the local
    // files.
    if (window.connectionReady && window.connectionReady(items.connection)) {
      return {Kind::copyFromOtherServer, items.paths, items.connection, {}};
    }
  }
  if (!content.localFiles.isEmpty()) return {Kind::upload, {}, {}, content.localFiles};
  return {};
}

std::optional<std::vector<Bytes>> moveHerePaths(const ClipboardContent& content, const PasteWindow& window) {
  if (!window.hasSession || !window.destination) return std::nullopt;
  // The cut mark is not asked for, so plainly copied items can be moved too.
  if (!content.server || content.server->connection != window.connection) return std::nullopt;
  return content.server->paths;
}

}  // namespace tessaly::app
