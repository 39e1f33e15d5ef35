// What the sidebar's outline does beyond choosing places: the context menu
// of the row right-clicked (not of the selection), the drag of a bookmark,
// and the drops that hover it, outlined while they hover (a line between
// bookmarks, a box around a place) and carried out through the window.
// Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/server/place_menus.h"
#include "models/server/sidebar_drops.h"

class QDropEvent;
class QMenu;
class QMouseEvent;

namespace tessaly::app {

class ServerSidebarView;

// The menu of a right-clicked row, built from its kind.
class SidebarPlaceMenu : public QObject {
 public:
  struct Hooks {
    // Whether the window would empty its trash now.
    std::function<bool()> emptyTrashEnabled;
    std::shared_ptr<PlaceActions> actions;
  };
  SidebarPlaceMenu(ServerSidebarView* sidebar, Hooks hooks);

  // The menu of that row; none when it has no item.
  QMenu* menuFor(const SidebarItem* item);
  // The menu of the row at a point of the outline's rows, shown there.
  void showMenuAt(QPoint point);
  QMenu* shown() const;

 private:
  void fill(QMenu* menu, const std::vector<PlaceMenuItem>& items);

  QPointer<ServerSidebarView> sidebar_;
  const Hooks hooks_;
  QPointer<QMenu> shown_;
};

class DropIndicator;

class SidebarDrops : public QObject {
 public:
  struct Hooks {
    // The window now, read at each hover and at the drop.
    std::function<SidebarDropWindow()> window;
    std::shared_ptr<SidebarDropActions> actions;
  };
  SidebarDrops(ServerSidebarView* sidebar, Hooks hooks);

  // This sidebar's name on its bookmark drags.
  const std::string& origin() const { return origin_; }
  // The drag of the bookmark row at that index of the list.
  std::unique_ptr<QMimeData> bookmarkData(std::size_t index) const { return bookmarkDragData(index, origin_); }
  // What a drop at a point of the outline's rows would do.
  SidebarDrop dropAt(const QMimeData& data, QPoint point, bool copyHeld) const;
  bool indicatorShown() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SidebarDropWindow windowNow(bool copyHeld) const;
  bool hover(QDropEvent& event);
  void drop(QDropEvent& event);
  void showIndicator(const SidebarDrop& drop);
  void hideIndicator();
  // A press on a bookmark row may become its drag.
  bool pressed(QMouseEvent& event);
  bool moved(QMouseEvent& event);

  QPointer<ServerSidebarView> sidebar_;
  const Hooks hooks_;
  const std::string origin_;
  DropIndicator* indicator_ = nullptr;
  std::optional<QPoint> pressAt_;
  std::optional<std::size_t> pressedBookmark_;
};

}  // namespace tessaly::app
