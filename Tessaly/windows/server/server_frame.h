// The top-level window of server windows: one or more of them as tabs, the
// tab bar shown once there are two; its title is the chosen tab's. It
// answers the menus through the chosen tab first. Closing a tab closes that
// server window; closing the frame closes every tab, and the frame goes
// with its last tab.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "models/common/commands.h"

class QStackedWidget;
class QTabBar;

namespace tessaly::app {

class ServerWindow;

class ServerFrame : public QMainWindow, public Responder {
 public:
  // The first size; its width is the sidebar's, the folder's and the
  // inspector's as they first show (firstWidth).
  static constexpr int WIDTH = 1120;
  static constexpr int HEIGHT = 700;
  static constexpr int MIN_WIDTH = 640;
  static constexpr int MIN_HEIGHT = 360;
  // How far a window opened from another stands below and right of it.
  static constexpr int CASCADE = 24;
  // Where the frame of server windows is kept; one frame at a time keeps it.
  static constexpr const char* FRAME_NAME = "server.window";

  ServerFrame();
  ~ServerFrame() override;

  // WIDTH, wider by what the inspector takes beyond its usual width in the
  // language shown, so that the folder keeps the room of its columns.
  static int firstWidth();

  // Puts `tab` in after `after` (at the end without it) and chooses it.
  void addTab(ServerWindow* tab, ServerWindow* after = nullptr);
  // The tab leaves, not deleted; the frame goes when none is left.
  void removeTab(ServerWindow* tab);
  void select(ServerWindow* tab);
  ServerWindow* current() const;
  std::vector<ServerWindow*> tabs() const;
  QTabBar* tabBar() const { return bar_; }
  // Before it first shows: below and right of `cascadeFrom`, else at the
  // kept frame when no other frame keeps it (the first size when that was
  // smaller than 640 by 360), else centred.
  void place(ServerFrame* cascadeFrom);
  // A tab's title changed.
  void retitle();

  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Tab and Shift+Tab go through the chosen tab's stops in its order.
  bool focusNextPrevChild(bool next) override;

 private:
  static QString titleOf(const ServerWindow& tab);
  void chosen();
  // The tab `step` away from the chosen one, round the ends, chosen with
  // the keys in it.
  void stepTab(int step);

  QTabBar* bar_;
  QStackedWidget* stack_;
  bool closing_ = false;
};

}  // namespace tessaly::app
