/*
 * Builds the server items of a menu bar and keeps their state in step with the window in front.
 * The install step finds hidden placeholder actions, removes what an earlier run tagged, and
 * inserts commands, separators and submenus after each placeholder. A plain command goes out
 * through the caller's callback, while sort, application, bookmark and domain items act on a
 * server window directly. Submenus with changing content are emptied and rebuilt as they are about
 * to show, then their command items are enabled by that window's validation. No menu content is
 * cached here: the actions carry their command as a dynamic property and their tag or identifier
 * as data.
 */
#include "windows/server/server_menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <map>

#include "api/records.h"
#include "models/bridge/live_session.h"
#include "models/bridge/texts.h"
#include "models/folders/desktop_apps.h"
#include "models/folders/folder_outline_model.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/folders/folder_content.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app::ServerMenuBar {
namespace {

using ServerMenus::Filled;
using ServerMenus::Item;

// Kept apart from the action's data, which already holds the tag, a column identifier or an
// application id.
constexpr const char* COMMAND_PROPERTY = "serverCommand";
constexpr const char* FILLED_PROPERTY = "serverFilled";
// At most this many applications are offered to open a file.
constexpr std::size_t OPEN_WITH_LIMIT = 12;
constexpr int ICON_SIDE = 16;

// The tag is how a later install recognises what it may remove. It overwrites the action's data,
// so nothing else may be stored there on an item that goes through here.
QAction* tagged(QAction* item) {
  item->setData(ServerMenus::ITEM_TAG);
  return item;
}

// The item is owned by `parent` and is also the context of its connection, so the callback goes
// with it. The property set here is what commandOf reads back.
QAction* commandItem(QObject* parent, const QString& title, Command command, std::function<void(Command)> send) {
  auto* item = new QAction(title, parent);
  item->setProperty(COMMAND_PROPERTY, int(command));
  // Until the window's rule says otherwise: no key acts before it.
  item->setEnabled(false);
  QObject::connect(item, &QAction::triggered, item, [send = std::move(send), command] { send(command); });
  return item;
}

// The server window in front: the chosen tab of the active frame, else the
// window activated last.
ServerWindow* frontWindow() {
  // With a dialog or no window active the cast gives null, and the window activated last answers
  // instead.
  if (auto* frame = dynamic_cast<ServerFrame*>(QApplication::activeWindow())) {
    if (ServerWindow* tab = frame->current()) return tab;
  }
  return dynamic_cast<ServerWindow*>(ServerWindows::frontServerWindow().get());
}

QMenu* filledMenu(QWidget* parent, Filled kind) {
  auto* menu = new QMenu(qs(ServerMenus::filledTitle(kind)), parent);
  menu->setProperty(FILLED_PROPERTY, int(kind));
  keepMnemonics(menu);
  // Open With follows its command's rule as a whole, as the context menu's
  // does: where no file would open, it does not open either.
  if (kind == Filled::openWith) menu->menuAction()->setProperty(COMMAND_PROPERTY, int(Command::openWith));
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, kind] { refill(menu, kind); });
  return menu;
}

// The first five columns, to sort by.
QMenu* sortByMenu(QWidget* parent, const std::function<void(Command)>& send) {
  auto* menu = new QMenu(qs(texts::menu::serverMenuSortBy()), parent);
  keepMnemonics(menu);
  for (FolderColumn column : {FolderColumn::name, FolderColumn::size, FolderColumn::modified, FolderColumn::kind,
                              FolderColumn::rights}) {
    QAction* item = commandItem(menu, plainMenuText(columnTitle(column)), Command::sortBy, send);
    // The identifier is read back when the menu opens, to find the item whose column is the sort
    // key.
    item->setData(QString::fromStdString(columnIdentifier(column)));
    // The column goes with the command, to the window in front.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    QObject::connect(item, &QAction::triggered, item, [column] {
      // The window is looked up at the click, not when the menu is built, since this menu is built
      // once and serves whichever window is in front.
      if (ServerWindow* window = frontWindow()) window->view().sortByColumn(columnIdentifier(column));
    });
    menu->addAction(item);
  }
  // The column the window in front sorts by carries the check, as the
  // desktop marks the choice of a group.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    ServerWindow* window = frontWindow();
    const auto live = window ? window->liveSession() : nullptr;
    for (QAction* item : menu->actions()) {
      const std::optional<browse::OrderKey> key = orderKeyFromIdentifier(item->data().toString().toStdString());
      item->setCheckable(true);
      // Without a live session no column is checked. Setting the check emits no triggered signal,
      // so opening the menu never sorts.
      item->setChecked(live && key && *key == live->browser()->order().key);
    }
  });
  return menu;
}

// Adds nothing unless exactly one row is selected and it is neither a folder nor a link to one;
// refill then shows the disabled item for an empty menu.
void fillOpenWith(QMenu* menu, ServerWindow& window) {
  const WindowFacts facts = window.commandFacts();
  if (facts.rows.size() != 1) return;
  const RowFacts& row = facts.rows.front();
  if (row.kind == FolderRowKind::folder || row.kind == FolderRowKind::linkToFolder) return;
  // Matched by the name's extension alone, as the row is on the server and there is no local file
  // whose content could be examined.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(row.display), QMimeDatabase::MatchExtension);
  const std::string name = type.isValid() ? type.name().toStdString() : "application/octet-stream";
  const DesktopApps apps = DesktopApps::read(XdgFolders::fromEnvironment());
  for (const DesktopApp* app : apps.forType(name, OPEN_WITH_LIMIT)) {
    QAction* item = commandItem(menu, plainMenuText(app->name), Command::openWith, [](Command) {});
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    // The id is copied because `apps` ends with this function, and the window is held weakly
    // because it may be gone by the time the item is chosen.
    QObject::connect(item, &QAction::triggered, item, [self = QPointer<ServerWindow>(&window), id = app->id] {
      if (self) self->opening().openWith(id);
    });
    item->setData(QString::fromStdString(app->id));
    item->setIcon(QIcon::fromTheme(QString::fromStdString(app->icon)));
    menu->addAction(item);
  }
}

// These items carry no command, so refill's validation passes over them and they stay enabled. The
// name column is not offered, so it cannot be hidden from here.
void fillColumns(QMenu* menu, ServerWindow& window) {
  FolderOutlineView* outline = window.rows();
  QHeaderView* header = outline->header();
  for (FolderColumn column : {FolderColumn::size, FolderColumn::modified, FolderColumn::kind, FolderColumn::rights,
                              FolderColumn::owner, FolderColumn::group, FolderColumn::webAddress}) {
    const QString title = outline->model()->headerData(int(column), Qt::Horizontal, Qt::DisplayRole).toString();
    QAction* item = menu->addAction(plainMenuText(title));
    item->setCheckable(true);
    item->setChecked(!header->isSectionHidden(int(column)));
    item->setData(QString::fromStdString(columnIdentifier(column)));
    // Hiding a column resizes it to nothing, which keeps the columns.
    QObject::connect(item, &QAction::triggered, item, [header = QPointer<QHeaderView>(header), column](bool shown) {
      // `shown` is the check after the click: unchecking a visible column passes false, which
      // hides its section.
      if (header) header->setSectionHidden(int(column), !shown);
    });
  }
}

void addPlace(QMenu* menu, ServerWindow& window, const QString& title, const Bytes& path, const char* symbolName) {
  QAction* item = commandItem(menu, title, Command::goToPlace, [](Command) {});
  QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
  // Path and window are captured per item, so a choice goes to the window the menu was filled for,
  // even if another has come to the front.
  QObject::connect(item, &QAction::triggered, item, [self = QPointer<ServerWindow>(&window), path] {
    if (self) self->goToPlace(path);
  });
  item->setIcon(QIcon(picture(symbolName, ICON_SIDE, menu)));
  menu->addAction(item);
}

void fillBookmarks(QMenu* menu, ServerWindow& window) {
  const auto live = window.liveSession();
  if (!live) return;
  const Bytes home = live->session()->home();
  for (const ServerBookmark& bookmark : live->bookmarks()) {
    // A bookmark without a label is titled by its path as seen from the home folder.
    const std::string title = bookmark.label.empty() ? display_path_from_home(bookmark.path, home) : bookmark.label;
    addPlace(menu, window, plainMenuText(title), bookmark.path, "star");
  }
}

void fillDomains(QMenu* menu, ServerWindow& window) {
  const auto live = window.liveSession();
  if (!live) return;
  for (const DomainSummary& domain : live->domains()->domains()) {
    addPlace(menu, window, plainMenuText(domain.name), domain.folder, "globe");
  }
}

}  // namespace

std::optional<Command> commandOf(const QAction* item) {
  const QVariant command = item->property(COMMAND_PROPERTY);
  // Tests for the property itself, not its number, so a command whose value is 0 is still told
  // from an item without one.
  if (!command.isValid()) return std::nullopt;
  return Command(command.toInt());
}

void refill(QMenu* menu, Filled kind) {
  // Starting empty keeps repeated openings from piling up duplicates; with no window in front the
  // menu stays empty up to the check at the end.
  menu->clear();
  if (ServerWindow* window = frontWindow()) {
    switch (kind) {
      case Filled::openWith: fillOpenWith(menu, *window); break;
      case Filled::columns: fillColumns(menu, *window); break;
      case Filled::bookmarks: fillBookmarks(menu, *window); break;
      case Filled::domains: fillDomains(menu, *window); break;
    }
    // Each item as the window's rule says now.
    for (QAction* item : menu->actions()) {
      if (std::optional<Command> command = commandOf(item)) {
        const std::optional<CommandState> state = window->validate(*command);
        // No answer from the window counts as disabled.
        item->setEnabled(state && state->enabled);
      }
    }
  }
  if (menu->actions().isEmpty()) {
    if (std::optional<std::string> none = ServerMenus::filledNoneTitle(kind)) {
      menu->addAction(qs(*none))->setEnabled(false);
    }
  }
}

void install(QMenuBar* bar, std::function<void(Command)> send) {
  // The anchors: each place's hidden placeholder; the later one wins.
  std::map<int, std::pair<QMenu*, QAction*>> anchors;
  for (QAction* top : bar->actions()) {
    QMenu* menu = top->menu();
    if (!menu) continue;
    for (QAction* item : menu->actions()) {
      if (item->data() != QVariant(ServerMenus::ITEM_TAG)) continue;
      // Taken out at once because deleteLater waits for the event loop, and the old items would
      // otherwise still be in the menu when the new ones are placed. For a submenu, deleting the
      // menu takes its action along.
      menu->removeAction(item);
      if (QMenu* submenu = item->menu()) submenu->deleteLater();
      else item->deleteLater();
    }
    for (QAction* item : menu->actions()) {
      // An action whose data is PLACEHOLDER_TAG + 2 marks place 2. It must also be hidden and its
      // number a known place, which keeps ordinary items from being taken for anchors.
      const int place = item->data().toInt() - ServerMenus::PLACEHOLDER_TAG;
      if (!item->isVisible() && item->data().isValid() && ServerMenus::placeOfRaw(place)) anchors[place] = {menu, item};
    }
  }
  const auto& table = ServerMenus::entries();
  const std::vector<std::vector<Item>> places = ServerMenus::layout();
  for (int place = 0; place < ServerMenus::PLACE_COUNT; ++place) {
    auto anchor = anchors.find(place);
    // A place with no placeholder in this bar is skipped, and its items are not made.
    if (anchor == anchors.end()) continue;
    QMenu* menu = anchor->second.first;
    const QList<QAction*> existing = menu->actions();
    const qsizetype at = existing.indexOf(anchor->second.second) + 1;
    // Inserting before one fixed action keeps the table's order: with A, placeholder, B and new
    // items x, y, both go before B, giving A, placeholder, x, y, B. When the placeholder is last,
    // `before` is null and the items are appended.
    QAction* before = at < existing.size() ? existing[at] : nullptr;
    for (const Item& item : places[std::size_t(place)]) {
      QAction* made = nullptr;
      switch (item.kind) {
        case Item::Kind::entry: {
          const ServerMenus::Entry& entry = *table[item.slot];
          made = commandItem(menu, qs(entry.title()), entry.command, send);
          QList<QKeySequence> keys;
          for (const QKeyCombination& key : entry.keys) keys.push_back(QKeySequence(key));
          // The first key of the list is the one the menu displays; the others work as well.
          made->setShortcuts(keys);
          made->setShortcutContext(Qt::WindowShortcut);
          break;
        }
        case Item::Kind::separator:
          made = new QAction(menu);
          made->setSeparator(true);
          break;
        case Item::Kind::sortBy: made = sortByMenu(menu, send)->menuAction(); break;
        case Item::Kind::filled: made = filledMenu(menu, item.filled)->menuAction(); break;
      }
      menu->insertAction(before, tagged(made));
    }
  }
}

}  // namespace tessaly::app::ServerMenuBar
