// The server window's commands that give text about the chosen items: their
// paths, names, scp addresses and web addresses onto the clipboard, and
// their web pages opened in the user's browser. They change nothing on the
// server and run at once; what has no text (no session, no site) is passed
// over in silence.
#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "api/records.h"
#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "models/commands/copy_texts.h"
#include "models/folders/editors.h"
#include "models/server/path_copies.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

// The clipboard's contents replaced by one plain text.
void copyText(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

}  // namespace

bool ServerWindow::performCopyTexts(Command command) {
  switch (command) {
    case Command::copyPaths:
    case Command::copyNames:
    case Command::copyScpAddresses:
    case Command::copyWebAddresses:
    case Command::openWebAddress: break;
    default: return false;
  }
  if (!content_) return true;
  const std::vector<RowItem*> items = actionItems();
  std::vector<Bytes> paths;
  for (const RowItem* item : items) paths.push_back(item->path);
  switch (command) {
    case Command::copyPaths: {
      // The rule enables it for rows only; the folder shown stands in for
      // none as the path bar's copy does.
      copyText(joinedLines(pathLinesToCopy(live_ != nullptr, paths, folder_)));
      viewState_->showToast(texts::serverPathCopied());
      return true;
    }
    case Command::copyNames: {
      std::vector<std::string> names;
      for (const RowItem* item : items) names.push_back(item->row.display);
      copyText(joinedLines(names));
      return true;
    }
    case Command::copyScpAddresses:
      copyText(joinedLines(scpAddressLines(live_ ? &live_->connection() : nullptr, paths)));
      return true;
    default: break;
  }
  if (!live_) return true;
  const WindowFacts facts = commandFacts();
  const std::vector<Bytes> subjects = webSubjects(paths, tessaly::app::folderForRows(facts, facts.selected));
  std::weak_ptr<ServerSession> weak = live_;
  const std::vector<std::string> lines = webAddressLines(subjects, [weak](const Bytes& path) -> std::optional<std::string> {
    auto live = weak.lock();
    if (!live) return std::nullopt;
    std::optional<WebAddress> address = live->browser()->webAddress(path);
    if (!address) return std::nullopt;
    return address->url;
  });
  if (command == Command::copyWebAddresses) {
    if (lines.empty()) return true;
    copyText(joinedLines(lines));
    viewState_->showToast(texts::domainCopied());
    return true;
  }
  // One page per item; only a web page is opened, never another kind of
  // address.
  for (const std::string& url : lines) {
    if (isWebAddress(url) && openWithDesktop) openWithDesktop(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  }
  return true;
}

}  // namespace tessaly::app
