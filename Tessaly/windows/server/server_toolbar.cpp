/*
 * Keeps the server window's toolbar in step with the arrangement of item ids that ToolbarModel
 * holds. Each change of the arrangement runs arrange, which empties the bar and fills it again,
 * taking items from made_ or having makeItem build them on first use. Clicks are sent as commands
 * to the responder chain that parts_ supplies, and validateItems asks the same chain which items
 * are enabled. The tag item also follows the tag model, whose changes show or hide it.
 */
#include "windows/server/server_toolbar.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "windows/common/menu_mnemonics.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/connections/tag_view.h"
#include "windows/server/news_button.h"

namespace tessaly::app {
namespace {

using namespace toolbar;

// The web address's button: a click opens the address, its menu (a right
// click, or a press held) copies it.
class WebAddressButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (menu()) menu()->exec(event->globalPos());
    // Accepted even when there is no menu, since an ignored event would pass on to the bar and
    // open its customise menu.
    event->accept();
  }
};

}  // namespace

ServerToolbar::ServerToolbar(Parts parts, QWidget* parent) : QToolBar(parent), parts_(std::move(parts)) {
  setObjectName("serverToolbar");
  setWindowTitle(qs(texts::serverToolbarVoice()));
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(ICON_SIDE, ICON_SIDE));
  // Its menu is the customise item: the bar's own would offer to hide it.
  setContextMenuPolicy(Qt::DefaultContextMenu);
  tagChip_ = new TagChip(tagModel_, this);
  tagChip_->setObjectName("toolbarTag");
  // The connections item's command: the application shows the window.
  QObject::connect(tagChip_, &QAbstractButton::clicked, this, [this] {
    // The chain is asked for at the click, so the command goes to the responders of that moment.
    if (parts_.chain) performIn(parts_.chain(), Command::showConnections);
  });
  observer_ = ToolbarModel::changed().observe([this] { arrange(ToolbarModel::arrangement()); });
  tagObserver_ = tagModel_->observers().observe([this] { showTagItem(); });
}

ServerToolbar::~ServerToolbar() {
  // Both observers hold a bare pointer to this bar, and the toolbar model's are shared beyond it:
  // a change after the bar is gone would call into freed memory.
  ToolbarModel::changed().forget(observer_);
  tagModel_->observers().forget(tagObserver_);
}

QWidgetAction* ServerToolbar::widgetItem(const std::string& id, QWidget* widget) {
  auto* action = new QWidgetAction(this);
  // The action takes ownership of the widget, so deleting the action deletes the widget too.
  action->setDefaultWidget(widget);
  action->setObjectName(QString::fromStdString(id));
  return action;
}

QAction* ServerToolbar::spacer(bool flexible) {
  auto* gap = new QWidget(this);
  if (flexible) gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  else gap->setFixedWidth(SPACE_WIDTH);
  QWidgetAction* action = widgetItem(flexible ? FLEXIBLE_SPACE : SPACE, gap);
  // Spaces are kept out of made_ because an arrangement may name several under one id, and one
  // action can stand in a bar once. So itemAction finds none of them.
  spaces_.push_back(action);
  return action;
}

// Builds the item of an id and keeps it in made_, so its signals are connected once however often
// the bar is rearranged. Gives null for an id without a look. An id whose widget parts_ lacks
// falls through to the last branch and becomes a plain button.
QAction* ServerToolbar::makeItem(const std::string& id) {
  const std::optional<ToolbarItemLook> look = ToolbarModel::look(id);
  if (!look) return nullptr;
  QAction* action = nullptr;
  if (id == TRANSFERS && parts_.transfers) {
    action = widgetItem(id, parts_.transfers);
  } else if (id == NEWS && parts_.news) {
    action = widgetItem(id, parts_.news);
    QObject::connect(parts_.news, &QToolButton::clicked, this, [this] {
      if (parts_.showNews) parts_.showNews();
    });
  } else if (id == SEARCH && parts_.search) {
    parts_.search->setFixedWidth(SEARCH_WIDTH);
    action = widgetItem(id, parts_.search);
  } else if (id == TAG) {
    action = widgetItem(id, tagChip_);
  } else if (id == WEB_ADDRESS) {
    auto* button = new WebAddressButton(this);
    button->setObjectName(QString::fromStdString(id));
    button->setAutoRaise(true);
    button->setIconSize(iconSize());
    button->setPopupMode(QToolButton::DelayedPopup);
    auto* open = new QAction(button);
    auto* menu = new QMenu(button);
    keepMnemonics(menu);
    QAction* copy = menu->addAction(qs(texts::menu::serverMenuCopyWebAddress()));
    copy->setObjectName("copyWebAddress");
    QObject::connect(copy, &QAction::triggered, this, [this] {
      if (parts_.chain) performIn(parts_.chain(), Command::copyWebAddresses);
    });
    button->setMenu(menu);
    // The button mirrors its default action, including later changes, so the icon, text and
    // tooltip set on it below still reach the button.
    button->setDefaultAction(open);
    action = widgetItem(id, button);
    open->setIcon(QIcon(symbol(qs(look->symbol), palette().color(QPalette::ButtonText), ICON_SIDE, this)));
    open->setText(qs(look->label));
    open->setToolTip(plainToolTip(look->tip));
    button->setAccessibleDescription(qs(look->tip));
    QObject::connect(open, &QAction::triggered, this, [this] {
      if (parts_.chain) performIn(parts_.chain(), Command::openWebAddress);
    });
  } else {
    action = new QAction(this);
    action->setObjectName(QString::fromStdString(id));
    if (look->command) {
      QObject::connect(action, &QAction::triggered, this, [this, command = *look->command] {
        if (parts_.chain) performIn(parts_.chain(), command);
      });
    }
  }
  action->setText(qs(look->label));
  action->setToolTip(plainToolTip(look->tip));
  // The web address's icon is already on the button's own action.
  if (!look->symbol.empty() && id != WEB_ADDRESS) {
    action->setIcon(QIcon(symbol(qs(look->symbol), palette().color(QPalette::ButtonText), ICON_SIDE, this)));
  }
  made_[id] = action;
  return action;
}

void ServerToolbar::arrange(const std::vector<std::string>& items) {
  // Removing an action doesn't delete it. Going from search, space, tag to tag, search reuses both
  // made items and deletes just the space.
  for (QAction* action : actions()) removeAction(action);
  for (QAction* space : spaces_) delete space;
  spaces_.clear();
  items_.clear();
  for (const std::string& id : ToolbarModel::cleaned(items)) {
    QAction* action = nullptr;
    if (ToolbarModel::isSpace(id)) {
      action = spacer(id == FLEXIBLE_SPACE);
    } else {
      auto found = made_.find(id);
      action = found != made_.end() ? found->second : makeItem(id);
    }
    if (!action) continue;
    addAction(action);
    // The button made for a command says its tooltip's words, plain, to a
    // screen reader; the widgets of the window describe themselves.
    if (!qobject_cast<QWidgetAction*>(action)) {
      // Done here and not in makeItem: the bar creates this button when the action is added and
      // drops it on removal, so the description must be set anew each time.
      if (const std::optional<ToolbarItemLook> look = ToolbarModel::look(id)) {
        widgetForAction(action)->setAccessibleDescription(qs(look->tip));
      }
    }
    items_.push_back(id);
  }
  // These two need the finished bar: the chip is shown if its action is in it, and validation
  // walks items_. The arranged callback comes last, so it finds both done.
  showTagItem();
  validateItems();
  if (parts_.arranged) parts_.arranged();
}

QAction* ServerToolbar::itemAction(const std::string& id) const {
  auto found = made_.find(id);
  // An item taken out of the arrangement stays in made_, so being made isn't enough: it must also
  // be in the bar now.
  if (found == made_.end() || !actions().contains(found->second)) return nullptr;
  return found->second;
}

QToolButton* ServerToolbar::itemButton(const std::string& id) const {
  QAction* action = itemAction(id);
  if (!action) return nullptr;
  // Null when the item's widget is no tool button.
  if (auto* widget = qobject_cast<QWidgetAction*>(action)) return qobject_cast<QToolButton*>(widget->defaultWidget());
  return qobject_cast<QToolButton*>(widgetForAction(action));
}

void ServerToolbar::validateItems() {
  if (!parts_.chain) return;
  const std::vector<Responder*> chain = parts_.chain();
  for (const std::string& id : items_) {
    // The transfers button follows the window's session, while the command
    // it sends is open at all times (the menu's item shows the panel too).
    if (id == toolbar::TRANSFERS) continue;
    const std::optional<ToolbarItemLook> look = ToolbarModel::look(id);
    QAction* action = itemAction(id);
    // Items without a command keep the state they have.
    if (!look || !look->command || !action) continue;
    const bool enabled = stateIn(chain, *look->command).enabled;
    action->setEnabled(enabled);
    // A widget of the window takes the state itself.
    if (auto* widget = qobject_cast<QWidgetAction*>(action)) {
      if (QWidget* view = widget->defaultWidget()) view->setEnabled(enabled);
    }
  }
}

void ServerToolbar::setTag(const ConnectionTag& tag) { tagModel_->set(tag); }

void ServerToolbar::showTagItem() {
  auto found = made_.find(TAG);
  // A tag may be set before its item is made. The model holds it, and arrange calls this again
  // afterwards.
  if (found == made_.end()) return;
  const ConnectionTag& tag = tagModel_->get();
  // Any one of the three is enough: an empty label without a tint still shows when the connection
  // is read-only.
  const bool shown = !tag.label.empty() || tag.tint || tag.readOnly;
  found->second->setVisible(shown);
  // The bar shows a widget at its next layout; the chip shows with its tag.
  if (actions().contains(found->second)) tagChip_->setVisible(shown);
}

void ServerToolbar::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  keepMnemonics(&menu);
  QAction* customize = menu.addAction(qs(texts::menu::serverToolbarCustomize()));
  // The menu blocks here until it closes and gives null when dismissed, which doesn't match the
  // item.
  if (menu.exec(event->globalPos()) == customize) customizeServerToolbar(window());
  event->accept();
}

}  // namespace tessaly::app
