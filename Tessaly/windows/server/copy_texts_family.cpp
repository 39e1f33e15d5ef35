/*
 * Turns the chosen rows into lines of text for the clipboard, or into web pages to open. A first
 * switch turns away foreign commands, the window's facts are then read once, and paths, names and
 * scp addresses are answered in a second switch. The two web commands go on past it, since they
 * need an open session and share the same lookup of addresses.
 */
#include "windows/server/copy_texts_family.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "api/records.h"
#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "models/commands/copy_texts.h"
#include "models/folders/editors.h"
#include "models/server/path_copies.h"

namespace tessaly::app {
namespace {

// The clipboard's contents replaced by one plain text.
void copyText(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }

}  // namespace

// True means that the command belongs here, even when there was nothing to copy or open.
bool CopyTextsFamily::perform(Command command) {
  switch (command) {
    case Command::copyPaths:
    case Command::copyNames:
    case Command::copyScpAddresses:
    case Command::copyWebAddresses:
    case Command::openWebAddress: break;
    default: return false;
  }
  const WindowFacts facts = window_.commandFacts();
  if (!facts.hasContent) return true;
  const std::shared_ptr<ServerSession> live = window_.openSession();
  std::vector<Bytes> paths;
  for (const RowFacts& row : facts.rows) paths.push_back(row.path);
  switch (command) {
    case Command::copyPaths: {
      // The rule enables it for rows only; the folder shown stands in for
      // none as the path bar's copy does.
      copyText(joinedLines(pathLinesToCopy(live != nullptr, paths, window_.folderShown())));
      window_.showToast(texts::serverPathCopied());
      return true;
    }
    case Command::copyNames: {
      std::vector<std::string> names;
      for (const RowFacts& row : facts.rows) names.push_back(row.display);
      copyText(joinedLines(names));
      return true;
    }
    case Command::copyScpAddresses:
      // Without a session the connection is passed as null, and the clipboard is still written
      // with whatever lines result.
      copyText(joinedLines(scpAddressLines(live ? &live->connection() : nullptr, paths)));
      return true;
    default: break;
  }
  if (!live) return true;
  const std::vector<Bytes> subjects = webSubjects(paths, folderForRows(facts, facts.selected));
  // The lookup holds the session weakly, so the callback by itself does not keep the session
  // alive; once it is gone, a path has no address.
  std::weak_ptr<ServerSession> weak = live;
  const std::vector<std::string> lines = webAddressLines(subjects, [weak](const Bytes& path) -> std::optional<std::string> {
    auto held = weak.lock();
    if (!held) return std::nullopt;
    std::optional<WebAddress> address = held->browser()->webAddress(path);
    if (!address) return std::nullopt;
    return address->url;
  });
  if (command == Command::copyWebAddresses) {
    // With no address found, the clipboard keeps what it held and no toast claims a copy.
    if (lines.empty()) return true;
    copyText(joinedLines(lines));
    window_.showToast(texts::domainCopied());
    return true;
  }
  // One page per item; only a web page is opened, never another kind of
  // address.
  for (const std::string& url : lines) {
    // Strict parsing makes a malformed address an invalid QUrl instead of a repaired guess at
    // another one.
    if (isWebAddress(url) && openWithDesktop) openWithDesktop(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  }
  return true;
}

}  // namespace tessaly::app
