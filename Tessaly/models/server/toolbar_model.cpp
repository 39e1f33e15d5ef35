/*
 * Decides which items the server window's toolbar holds and what each one shows, and when the news
 * button pulses or the news may open. The arrangement lives in the user's settings, not in memory:
 * reading and saving both drop unknown or repeated identifiers and then pass through the same
 * one-time offer. Saving notifies the observers, which can then read the new list. The news rules
 * are separate from this and work on facts the caller gathers.
 */
#include "models/server/toolbar_model.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <set>

#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"

namespace tessaly::app {
namespace {

using namespace toolbar;

bool contains(const std::vector<std::string>& items, const std::string& id) {
  return std::find(items.begin(), items.end(), id) != items.end();
}

std::vector<std::string> fromSettings(const QStringList& list) {
  std::vector<std::string> items;
  for (const QString& id : list) items.push_back(id.toStdString());
  return items;
}

QStringList toSettings(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& id : items) list << QString::fromStdString(id);
  return list;
}

// The offer made on `items` when it is due, the mark kept; the list is
// kept when it changed, or always with `save`.
std::vector<std::string> offered(std::vector<std::string> items, bool save) {
  // The mark is stored apart from the list, because the offer can be settled without changing the
  // list. The default items already hold the new-text-file item, so the first read of them sets
  // the mark and writes no arrangement.
  auto defaults = userDefaults();
  bool made = defaults->value(OFFERED_KEY, false).toBool();
  const bool madeBefore = made;
  std::optional<std::vector<std::string>> offeredItems = ToolbarModel::offerNewTextFile(items, made);
  if (made != madeBefore) defaults->setValue(OFFERED_KEY, true);
  if (offeredItems) items = std::move(*offeredItems);
  // A plain read with no offer due writes nothing, so identifiers that were filtered out on
  // reading stay in the settings until the list is next stored.
  if (offeredItems || save) defaults->setValue(ARRANGEMENT_KEY, toSettings(items));
  return items;
}

}  // namespace

const std::vector<std::string>& ToolbarModel::defaultItems() {
  static const std::vector<std::string> items{
      TOGGLE_SIDEBAR, BACK,     FORWARD,   CONNECTIONS,      TAG,  FLEXIBLE_SPACE, NEW_FOLDER,
      NEW_TEXT_FILE,  UPLOAD,   DOWNLOAD,  TRANSFERS,        TOGGLE_INSPECTOR,   NEWS, SEARCH};
  return items;
}

const std::vector<std::string>& ToolbarModel::allowedItems() {
  // Built once, on the first call. The 14 defaults and the 8 identifiers added here make 22
  // entries.
  static const std::vector<std::string> items = [] {
    std::vector<std::string> all = defaultItems();
    for (const char* id : {WEB_ADDRESS, DELETE, REFRESH, PREVIEW, BOOKMARK, SYNCHRONIZE, SPACE, FLEXIBLE_SPACE}) {
      all.push_back(id);
    }
    return all;
  }();
  return items;
}

// This is the gate for kept arrangements. A new item needs an entry in the allowed list, or
// cleaned drops it, and one in look, or it has no label or symbol.
bool ToolbarModel::isAllowed(const std::string& id) { return contains(allowedItems(), id); }

bool ToolbarModel::isSpace(const std::string& id) { return id == SPACE || id == FLEXIBLE_SPACE; }

// The tag, the news item and both spaces come back without a command, so a caller must check for
// one before running it. The tag and the spaces also have an empty symbol.
std::optional<ToolbarItemLook> ToolbarModel::look(const std::string& id) {
  // The label is the tip too, but for the web address's item, whose click
  // opens the address.
  const auto item = [](std::string label, std::string symbol, std::optional<Command> command) {
    ToolbarItemLook look{label, label, std::move(symbol), command};
    return look;
  };
  if (id == TOGGLE_SIDEBAR) return item(texts::serverSidebar(), "sidebar.left", Command::toggleSidebar);
  if (id == BACK) return item(texts::serverMenuBack(), "chevron.left", Command::goBack);
  if (id == FORWARD) return item(texts::serverMenuForward(), "chevron.right", Command::goForward);
  if (id == CONNECTIONS) return item(texts::serverToolbarConnections(), "server.rack", Command::showConnections);
  if (id == TAG) return item(texts::connectionEditLabel(), "", std::nullopt);
  if (id == NEW_FOLDER) return item(texts::serverMenuNewFolder(), "folder.badge.plus", Command::newFolder);
  if (id == NEW_TEXT_FILE) return item(texts::serverMenuNewTextFile(), "doc.badge.plus", Command::newTextFile);
  if (id == UPLOAD) return item(texts::serverToolbarUpload(), "arrow.up.circle", Command::uploadItems);
  if (id == DOWNLOAD) return item(texts::serverToolbarDownload(), "arrow.down.circle", Command::downloadItems);
  if (id == TRANSFERS) {
    return item(texts::serverToolbarTransfers(), "arrow.up.arrow.down.circle", Command::showTransfers);
  }
  if (id == TOGGLE_INSPECTOR) return item(texts::serverInspector(), "sidebar.right", Command::toggleInspector);
  if (id == NEWS) return item(texts::newsTitle(), "dot.radiowaves.up.forward", std::nullopt);
  if (id == SEARCH) return item(texts::serverSearchPlaceholder(), "magnifyingglass", Command::focusSearch);
  if (id == WEB_ADDRESS) {
    ToolbarItemLook look = item(texts::serverToolbarWebAddress(), "globe", Command::openWebAddress);
    look.tip = texts::serverMenuOpenWebAddress();
    return look;
  }
  if (id == DELETE) return item(texts::serverMenuDelete(), "trash", Command::deleteItems);
  if (id == REFRESH) return item(texts::serverMenuRefresh(), "arrow.clockwise", Command::refresh);
  if (id == PREVIEW) return item(texts::serverMenuPreview(), "eye", Command::quickLook);
  if (id == SYNCHRONIZE) return item(texts::syncSynchronize(), "arrow.triangle.2.circlepath", Command::synchronizeFolder);
  if (id == BOOKMARK) return item(texts::serverMenuAddBookmark(), "star", Command::addBookmark);
  if (id == SPACE) return item(texts::serverToolbarSpace(), "", std::nullopt);
  if (id == FLEXIBLE_SPACE) return item(texts::serverToolbarFlexibleSpace(), "", std::nullopt);
  return std::nullopt;
}

std::vector<std::string> ToolbarModel::cleaned(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const std::string& id : items) {
    if (!isAllowed(id)) continue;
    // Spaces skip the set through the short circuit. For any other identifier, insert reports
    // whether it is new, so the first occurrence stays: back, space, back, space becomes back,
    // space, space.
    if (!isSpace(id) && !seen.insert(id).second) continue;
    kept.push_back(id);
  }
  return kept;
}

// An empty result does not tell whether the offer was settled; the mark does. It stays false while
// the new-folder item is absent, and turns true without a new list when the text file item is
// already there.
std::optional<std::vector<std::string>> ToolbarModel::offerNewTextFile(const std::vector<std::string>& items,
                                                                        bool& offered) {
  if (offered) return std::nullopt;
  const auto folder = std::find(items.begin(), items.end(), NEW_FOLDER);
  // Without the new-folder item the offer waits: it is made once the user
  // adds that item.
  if (folder == items.end()) return std::nullopt;
  offered = true;
  if (contains(items, NEW_TEXT_FILE)) return std::nullopt;
  std::vector<std::string> offeredItems = items;
  // The iterator belongs to the original list, so it is turned into an index before it is used on
  // the copy. With back, new folder, upload, the folder is at 1 and the new item goes in at 2.
  offeredItems.insert(offeredItems.begin() + (folder - items.begin()) + 1, NEW_TEXT_FILE);
  return offeredItems;
}

std::vector<std::string> ToolbarModel::arrangement() {
  auto defaults = userDefaults();
  // An empty toolbar is kept as a key without a value; what this version
  // does not know is left out as it is read.
  const bool saved = defaults->contains(ARRANGEMENT_KEY);
  return offered(saved ? cleaned(fromSettings(defaults->value(ARRANGEMENT_KEY).toStringList())) : defaultItems(),
                 false);
}

void ToolbarModel::setArrangement(const std::vector<std::string>& items) {
  // The list is stored before the observers are told, so one that calls arrangement from its
  // handler gets the new list. The stored list may hold one item more than was passed in, when the
  // offer falls due here.
  offered(cleaned(items), true);
  changed().notify();
}

void ToolbarModel::restoreDefaults() { setArrangement(defaultItems()); }

Observers& ToolbarModel::changed() {
  static Observers observers;
  return observers;
}

// Reports the endless pulse as a change, not a state: it is set only when the value differs from
// the one remembered. Losing the model while pulsing therefore gives false once, and later calls
// leave it empty.
NewsButtonChange NewsPulses::follow(bool hasModel, bool unseen, bool pulsing, std::int64_t pulseRequests) {
  NewsButtonChange change;
  change.unseen = hasModel && unseen;
  change.label = change.unseen ? texts::newsUnseen() : texts::newsTitle();
  const bool endless = hasModel && pulsing;
  if (endless != pulsing_) {
    pulsing_ = endless;
    change.endless = endless;
  }
  // Once per change of the counter seen, whatever its size.
  if (hasModel && pulseRequests != shown_) {
    shown_ = pulseRequests;
    change.pulseThree = true;
  }
  return change;
}

bool presentsPendingNews(const PendingNewsFacts& facts) {
  return facts.hasModel && !facts.popoverOpen && facts.itemVisible && facts.keyWindow && !facts.dialogOpen;
}

bool keyWindowMayPresentNews(const KeyWindowFacts& facts) {
  return facts.applicationActive && !facts.modalWindow && facts.keyIsServerWindow;
}

std::optional<std::string> newsHomeToOpen(bool reading, const std::optional<std::string>& home) {
  // The order matters: the address is tested for presence before it is dereferenced.
  if (reading || !home || !isWebAddress(*home)) return std::nullopt;
  return home;
}

}  // namespace tessaly::app
