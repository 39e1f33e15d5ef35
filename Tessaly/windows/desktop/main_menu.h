// One table of commands for the whole application and a menu bar per
// window built over it. Each window's menus hold actions of their own, made
// from the table, whose titles, states and keys follow the command's: a
// screen reader finds every item in the menu that shows it, and a key
// matches one action of the window in front. An action goes to the focused
// widget, then to the window's controller, then to the delegate
// (models/commands.h); the items of a menu are validated by whoever answers
// them just before it opens.
#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "models/common/commands.h"
#include "models/bridge/records.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace tessaly::app {

class MainMenu : public QObject {
 public:
  using Chain = std::function<std::vector<Responder*>()>;
  using Recent = std::function<std::vector<ConnectionRecord>()>;

  MainMenu(std::string appName, Recent recent, Responder* delegate);

  // Gives `window` its menu bar; `controller` answers for the window. A
  // server window's bar holds the server commands too.
  void install(QMainWindow* window, Responder* controller, bool serverWindow = false);
  // Opens a recent connection by its id.
  std::function<void(const std::string& id)> openRecent;

  // The command's entry of the table: its title, keys and state as the
  // last validation left them. It stands in no menu.
  QAction* action(Command command) const { return actions_.at(command); }
  // The action of `window` for the command, made at the first asking: it
  // follows the command's entry and runs the command in that window.
  QAction* action(Command command, QWidget* window);
  // The chain of the window that has the focus.
  std::vector<Responder*> chainOf(QWidget* window) const;
  // The shown windows with a menu bar, in the order they were given one.
  std::vector<QMainWindow*> openWindows() const;
  // Raises every open window, the one in front staying in front.
  void bringAllToFront();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QAction* make(Command command, const std::string& title, const QKeySequence& keys);
  // The items of `menu`, or of every menu when it is null.
  void validate(QMenu* menu);
  void fillOpenRecent(QMenu* menu);
  // The Window menu's list of the open windows, the one in front checked.
  void fillWindowList(QMenu* menu);
  // The server commands' items among `items`, as `window`'s chain answers.
  void validateServerItems(QWidget* window, const QList<QAction*>& items);

  std::string appName_;
  Recent recent_;
  Responder* delegate_;
  std::map<Command, QAction*> actions_;
  std::map<QWidget*, std::map<Command, QAction*>> own_;
  std::map<Command, QString> titles_;
  std::map<QWidget*, Responder*> controllers_;
  std::vector<QMainWindow*> windows_;
  std::vector<QWidget*> activations_;
  // The server commands' items of each server window, validated with the
  // keys.
  std::map<QWidget*, std::vector<QPointer<QAction>>> serverItems_;
};

}  // namespace tessaly::app
