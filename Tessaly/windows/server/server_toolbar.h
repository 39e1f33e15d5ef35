// The toolbar of a server window: the items of the user's arrangement in
// order, icons only, each enabled by the window's validation of its
// command and performed through the window's chain of responders. The
// window's own transfers button, news button, search field and tag chip
// stand in it as widgets; a right click offers the customise dialog. What
// the items are and how they are kept is ToolbarModel's.
#pragma once

#include <QPointer>
#include <QToolBar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/bridge/records.h"
#include "models/common/commands.h"
#include "models/server/toolbar_model.h"
#include "windows/connections/tag_view.h"

class QLineEdit;
class QToolButton;
class QWidgetAction;

namespace tessaly::app {

class NewsButton;
class NewsModel;

class ServerToolbar : public QToolBar {
 public:
  static constexpr int ICON_SIDE = 20;
  static constexpr int SEARCH_WIDTH = 200;
  static constexpr int SPACE_WIDTH = 16;

  struct Parts {
    QWidget* transfers = nullptr;
    NewsButton* news = nullptr;
    QLineEdit* search = nullptr;
    // Who answers the items' commands, the window first.
    std::function<std::vector<Responder*>()> chain;
    // The item's view is clicked: the news button's.
    std::function<void()> showNews;
    // After each arrangement shown.
    std::function<void()> arranged;
  };

  ServerToolbar(Parts parts, QWidget* parent);
  ~ServerToolbar() override;

  // Shows these items, in order.
  void arrange(const std::vector<std::string>& items);
  const std::vector<std::string>& items() const { return items_; }
  // Each item enabled by its command's state.
  void validateItems();
  // The action of an item in the bar; null when it is not there.
  QAction* itemAction(const std::string& id) const;
  // The button an item shows; null when it is not there or has none.
  QToolButton* itemButton(const std::string& id) const;
  // The connection's chip shows `tag`; the same tag again changes nothing.
  void setTag(const ConnectionTag& tag);
  TagChip* tagChip() const { return tagChip_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QAction* makeItem(const std::string& id);
  QWidgetAction* widgetItem(const std::string& id, QWidget* widget);
  QAction* spacer(bool flexible);
  // The connection's chip is in the bar only while it has a tag to show:
  // an empty one would be a button with nothing to say.
  void showTagItem();

  Parts parts_;
  std::vector<std::string> items_;
  // The items made so far, by identifier; the spaces of the last arrangement.
  std::map<std::string, QAction*> made_;
  std::vector<QAction*> spaces_;
  std::shared_ptr<ConnectionTagModel> tagModel_ = std::make_shared<ConnectionTagModel>();
  TagChip* tagChip_ = nullptr;
  int observer_ = 0;
  int tagObserver_ = 0;
};

// Opens the customise dialog on `window`; it changes the arrangement of
// every server window.
void customizeServerToolbar(QWidget* window);

// The application's news model and its delegate for the server windows'
// toolbars; set once at launch.
std::shared_ptr<NewsModel> serverNewsModel();
Responder* serverToolbarAppResponder();
void installServerToolbarServices(std::shared_ptr<NewsModel> model, Responder* app);

}  // namespace tessaly::app
