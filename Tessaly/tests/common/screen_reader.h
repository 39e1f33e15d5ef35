// What a screen reader stumbles on in a window, read from the accessible
// objects that Qt's bridge hands to the desktop's accessibility bus: a
// control it could reach without a name to say, markup read out as words,
// a menu's item that belongs to another window's menu, a window that is no
// window to it, a row said to have the keyboard in a list that has it not,
// controls side by side that it cannot tell apart, a row said to be open
// that holds nothing, a bar without a name, and a window called by the
// application's name alone rather than by what it shows or asks.
#pragma once

#include <QAccessible>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "models/common/bundle.h"

namespace tessaly::app::testing {

inline std::string roleName(QAccessible::Role role) {
  const char* name = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return name ? name : std::to_string(int(role));
}

// `node` as a screen reader says it: its role and its name.
inline std::string spoken(QAccessibleInterface* node) {
  if (!node || !node->isValid()) return "(none)";
  return roleName(node->role()) + " '" + node->text(QAccessible::Name).toStdString() + "'";
}

// Markup, as a rich text's tags or its escapes: read out letter by letter.
inline bool carriesMarkup(const QString& text) {
  static const QRegularExpression markup(R"(<\s*/?\s*[A-Za-z][A-Za-z0-9]*(\s[^<>]*)?/?>|&(#[0-9]+|[A-Za-z]+);)");
  return markup.match(text).hasMatch();
}

// The name a screen reader says for `node`: its own, else its label's.
inline QString heardName(QAccessibleInterface* node) {
  const QString own = node->text(QAccessible::Name).trimmed();
  if (!own.isEmpty()) return own;
  for (const auto& [label, relation] : node->relations(QAccessible::Label)) {
    if (label && !label->text(QAccessible::Name).trimmed().isEmpty()) return label->text(QAccessible::Name).trimmed();
  }
  return {};
}

// The items a list or a table holds: spoken with their row, they need no
// name each, and there may be thousands.
inline bool isItem(QAccessible::Role role) {
  return role == QAccessible::Cell || role == QAccessible::ListItem || role == QAccessible::TreeItem ||
         role == QAccessible::Row || role == QAccessible::ColumnHeader || role == QAccessible::RowHeader;
}

// The title of the window that shows `node`: a menu's is that of the
// window whose bar holds it.
inline std::string windowOf(QAccessibleInterface* node) {
  QWidget* widget = node ? qobject_cast<QWidget*>(node->object()) : nullptr;
  while (widget && widget->isWindow() && widget->parentWidget()) widget = widget->parentWidget();
  return widget ? "'" + widget->window()->windowTitle().toStdString() + "'" : "no window";
}

// The names of the objects of `role` in `top`'s tree, in its order.
inline std::vector<std::string> namesOfRole(QWidget* top, QAccessible::Role role) {
  std::vector<std::string> names;
  const auto walk = [&](const auto& self, QAccessibleInterface* node, int depth) -> void {
    if (!node || !node->isValid() || depth > 60) return;
    if (node->role() == role) names.push_back(node->text(QAccessible::Name).toStdString());
    for (int i = 0; i < node->childCount(); ++i) self(self, node->child(i), depth + 1);
  };
  walk(walk, QAccessible::queryAccessibleInterface(top), 0);
  return names;
}

// Everything of `top`'s tree a screen reader would stumble on, one line
// each, saying where.
inline std::vector<std::string> screenReaderFaults(QWidget* top) {
  std::vector<std::string> faults;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(top);
  if (!root) return {"no accessible object for the window"};
  const auto fault = [&](const std::string& path, const std::string& what) {
    faults.push_back(what + ": " + path);
  };
  // A window is a frame or a dialog to the desktop, called by its title.
  const QAccessible::Role topRole = root->role();
  if (topRole != QAccessible::Window && topRole != QAccessible::Dialog && topRole != QAccessible::AlertMessage &&
      topRole != QAccessible::PopupMenu) {
    fault(spoken(root), "a window of role " + roleName(topRole));
  }
  if (root->text(QAccessible::Name).trimmed().isEmpty()) fault(spoken(root), "a window without a name");
  if (root->text(QAccessible::Name).trimmed() == QString::fromStdString(appDisplayName())) {
    fault(spoken(root), "a window called by the application's name");
  }

  std::set<QAccessible::Id> seen;
  const bool active = top->isActiveWindow();
  // Bounded: no window of these tests holds more.
  constexpr std::size_t MOST = 20000;
  const auto walk = [&](const auto& self, QAccessibleInterface* node, const std::string& path, bool shown,
                        int depth) -> void {
    if (!node || !node->isValid() || depth > 60 || seen.size() > MOST) return;
    if (!seen.insert(QAccessible::uniqueId(node)).second) return;
    const QAccessible::State state = node->state();
    const QAccessible::Role role = node->role();
    shown = shown && !state.invisible;
    const QString name = node->text(QAccessible::Name);
    const std::string here = path.empty() ? spoken(node) : path + " > " + spoken(node);
    for (const auto& [kind, text] : {std::pair{"name", name}, std::pair{"description", node->text(QAccessible::Description)}}) {
      if (carriesMarkup(text)) fault(here, std::string("markup in its ") + kind + " \"" + text.toStdString() + "\"");
    }
    if (shown && state.focusable && !isItem(role) && heardName(node).isEmpty()) {
      fault(here, "a control without a name");
    }
    if (shown && role == QAccessible::ProgressBar && heardName(node).isEmpty()) fault(here, "a bar without a name");
    if (isItem(role) && state.expanded && !state.expandable) fault(here, "a row said to be open that holds nothing");
    // A drop-down is named by what it chooses; the row it shows is the
    // selected one of its list, where a screen reader finds its value.
    if (shown && role == QAccessible::ComboBox && !name.isEmpty()) {
      const QString value = node->text(QAccessible::Value);
      if (name == value) fault(here, "a drop-down named by its value");
      QAccessibleInterface* list = node->childCount() > 0 ? node->child(0) : nullptr;
      bool selected = false;
      for (int i = 0; list && i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        selected |= row && row->state().selected && row->text(QAccessible::Name) == value;
      }
      if (!value.isEmpty() && !selected) fault(here, "a drop-down whose list does not select \"" + value.toStdString() + "\"");
    }
    if (shown && active && isItem(role) && state.focused) {
      QAccessibleInterface* holder = node->parent();
      if (holder && !holder->state().focused) fault(here, "an item said to have the keyboard in a list without it");
    }
    const int count = node->childCount();
    std::set<std::string> named;
    for (int i = 0; i < count; ++i) {
      QAccessibleInterface* child = node->child(i);
      if (!child || !child->isValid()) continue;
      // Each item of a menu answers that menu as its parent, or the screen
      // reader finds it in another window's menu, which does not show.
      if (role == QAccessible::PopupMenu || role == QAccessible::MenuBar) {
        QAccessibleInterface* parent = child->parent();
        if (!parent || parent->object() != node->object()) {
          fault(here + " > " + spoken(child), "a menu item whose parent is " + spoken(parent) + " of " + windowOf(parent));
        }
      }
      const QAccessible::State childState = child->state();
      if (shown && !childState.invisible && childState.focusable && !isItem(child->role())) {
        const std::string said = roleName(child->role()) + " '" + heardName(child).toStdString() + "'";
        if (!heardName(child).isEmpty() && !named.insert(said).second) {
          fault(here + " > " + said, "two controls side by side of one name");
        }
      }
      self(self, child, here, shown, depth + 1);
    }
  };
  walk(walk, root, std::string(), true, 0);
  return faults;
}

}  // namespace tessaly::app::testing
