#include "windows/common/desktop_keys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace tessaly::app {
namespace {

// The widget whose native window is `window`.
QWidget* widgetOf(const QWindow* window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return top;
  }
  return nullptr;
}

// The first menu the bar shows, opened as a click on its title opens it:
// the arrow keys then go through its items and on to the other menus.
bool openFirstMenu(QWidget* window) {
  auto* bar = window ? window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!bar || !bar->isVisible()) return false;
  for (QAction* title : bar->actions()) {
    if (title->menu() && title->isVisible() && title->isEnabled()) {
      bar->setActiveAction(title);
      return true;
    }
  }
  return false;
}

// A push button of a main window holding the focus as Return comes: it
// answers no Return of its own there (only a dialog's buttons do).
QPushButton* pressedByReturn(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if (!button || !button->hasFocus() || qobject_cast<QDialog*>(button->window())) return nullptr;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return nullptr;
  if (key->modifiers() & ~Qt::KeypadModifier) return nullptr;
  return button->isEnabled() && button->isVisible() ? button : nullptr;
}

// Each key as the window system hands it to a window, before the window
// passes it to its focused widget: no control takes these keys first.
class DesktopKeys : public QObject {
 public:
  DesktopKeys() : QObject(qApp) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Taken from the window's shortcuts, among them the keys that press a
    // default button, and pressed.
    if (event->type() == QEvent::ShortcutOverride && pressedByReturn(watched, event)) {
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      if (QPushButton* button = pressedByReturn(watched, event)) {
        button->click();
        return true;
      }
    }
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || QApplication::activePopupWidget()) return false;
    auto* window = static_cast<QWindow*>(watched);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) return openFirstMenu(widgetOf(window));
    if (modifiers != Qt::ShiftModifier) return false;
    // The window hands a context menu asked for by the keyboard to its
    // focused widget, at the place that widget names (a list's current row).
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Qt::NoModifier);
    QCoreApplication::sendEvent(window, &menu);
    return true;
  }
};

}  // namespace

void installDesktopKeys() {
  static QPointer<DesktopKeys> keys;
  if (!keys) keys = new DesktopKeys;
}

}  // namespace tessaly::app
