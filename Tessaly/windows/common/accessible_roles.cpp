#include "windows/common/accessible_roles.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

namespace tessaly::app {
namespace {

constexpr const char* ROLE_PROPERTY = "tessalyAccessibleRole";

class RoleButton : public QAccessibleWidget {
 public:
  RoleButton(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text kind) const override {
    QString said = QAccessibleWidget::text(kind);
    if (kind != QAccessible::Name || !said.isEmpty()) return said;
    said = button()->text();
    said.remove('&');
    return said.isEmpty() ? button()->toolTip() : said;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = button()->isCheckable();
    state.checked = button()->isChecked();
    if (role() == QAccessible::PageTab) {
      state.selectable = true;
      state.selected = button()->isChecked();
    }
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      if (button()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* roleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(ROLE_PROPERTY);
  if (!role.isValid()) return nullptr;
  const auto played = static_cast<QAccessible::Role>(role.toInt());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new RoleButton(button, played);
  return new QAccessibleWidget(widget, played);
}

void installRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(roleFactory);
    return true;
  }();
  (void)installed;
}

void givePart(QWidget* widget, QAccessible::Role role) {
  installRoles();
  if (!widget) return;
  widget->setProperty(ROLE_PROPERTY, static_cast<int>(role));
  // An interface Qt made for the widget before it had its part (a name
  // given first makes one) would go on speaking for it.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made && made->role() != role) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// The row shown is the selected row of the drop-down's list, where a screen
// reader looks for the value of a drop-down named by its label; Qt selects
// it there only as the list opens. Made so as the list is asked for, never
// while it is open (its selection follows the keys then).
void selectShownRow(QComboBox* box) {
  QItemSelectionModel* selection = box->view() ? box->view()->selectionModel() : nullptr;
  if (!selection || !box->model()) return;
  const QModelIndex shown = box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
  if (shown.isValid()) selection->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
  else selection->clearSelection();
}

// A drop-down as a screen reader meets it: named by its label, its value
// the row it shows, its list of rows (and its field, where one is typed
// into) its children, opened and closed by its one action.
class NamedDropDown : public QAccessibleWidget {
 public:
  explicit NamedDropDown(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return shown();
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    if (!box()->accessibleName().isEmpty()) return box()->accessibleName();
    for (const auto& [label, relation] : relations(QAccessible::Label)) {
      const QString name = label ? label->text(QAccessible::Name) : QString();
      if (!name.isEmpty()) return name;
    }
    return shown();
  }
  int childCount() const override { return box()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) {
      if (!box()->view()->isVisible()) selectShownRow(box());
      return QAccessible::queryAccessibleInterface(box()->view());
    }
    if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == box()->view()) return 0;
    if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (box()->isEditable() && box()->lineEdit()->rect().contains(box()->lineEdit()->mapFromGlobal(QPoint(x, y)))) {
      return child(1);
    }
    return nullptr;
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (box()->view()->isVisible()) box()->hidePopup();
    else box()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
  QString shown() const { return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText(); }
};

QAccessibleInterface* dropDownFactory(const QString&, QObject* object) {
  // A drop-down given another part keeps that part.
  auto* box = qobject_cast<QComboBox*>(object);
  if (!box || box->property(ROLE_PROPERTY).isValid()) return nullptr;
  return new NamedDropDown(box);
}

// Qt's file dialog gives its drop-downs no label: each is labelled by the
// text before it ("Look in:", "Files of type:"), by the names its form gives
// them in every Qt of these years.
void labelFileDialog(QFileDialog* dialog) {
  const std::pair<const char*, const char*> rows[] = {
      {"lookInLabel", "lookInCombo"}, {"fileNameLabel", "fileNameEdit"}, {"fileTypeLabel", "fileTypeCombo"}};
  for (const auto& [labelName, fieldName] : rows) {
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(labelName));
    auto* field = dialog->findChild<QWidget*>(QString::fromLatin1(fieldName));
    if (label && field && !label->buddy()) label->setBuddy(field);
  }
}

// Each file dialog of the application is labelled so as it shows, its
// form made by then.
class FileDialogLabels : public QObject {
 public:
  FileDialogLabels() : QObject(qApp) { qApp->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    if (auto* dialog = qobject_cast<QFileDialog*>(watched)) labelFileDialog(dialog);
    return false;
  }
};

// Each window's title, as it changes, becomes the text of its icon too,
// and a screen reader is told that the window's name changed: Qt tells it
// nothing of a new title.
class WindowsFollowTheirTitles : public QObject {
 public:
  WindowsFollowTheirTitles() : QObject(qApp) { qApp->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::WindowTitleChange || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    if (window->windowIconText() != window->windowTitle()) window->setWindowIconText(window->windowTitle());
    // A window named otherwise keeps its name.
    if (QAccessible::isActive() && window->accessibleName().isEmpty() && window->isVisible()) {
      QAccessibleEvent named(window, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&named);
    }
    return false;
  }
};

// A list or an outline that takes the keys says its current row after
// itself: Qt tells a screen reader of the list alone, and the reader then
// says nothing of where the keys are in it. A click says its row by itself.
class ListsSayTheirRow : public QObject {
 public:
  ListsSayTheirRow() : QObject(qApp) { qApp->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !QAccessible::isActive()) return false;
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (!view || static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) return false;
    // After the list's own word, which follows this event.
    QMetaObject::invokeMethod(
        view,
        [held = QPointer<QAbstractItemView>(view)] {
          if (!held || !held->hasFocus() || !held->currentIndex().isValid()) return;
          QAccessibleInterface* list = QAccessible::queryAccessibleInterface(held);
          QAccessibleInterface* row = list ? list->focusChild() : nullptr;
          if (!row || !row->isValid()) return;
          QAccessibleEvent said(row, QAccessible::Focus);
          QAccessible::updateAccessibility(&said);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void playsRole(QAbstractButton* button, QAccessible::Role role) { givePart(button, role); }

void playsRole(QWidget* widget, QAccessible::Role role) { givePart(widget, role); }

void nameDropDownsByTheirLabels() {
  static const bool installed = [] {
    QAccessible::installFactory(dropDownFactory);
    return true;
  }();
  (void)installed;
  static QPointer<FileDialogLabels> labels;
  if (!labels) labels = new FileDialogLabels;
}

void listsSayTheirRowOnFocus() {
  static QPointer<ListsSayTheirRow> saying;
  if (!saying) saying = new ListsSayTheirRow;
}

void windowsFollowTheirTitles() {
  static QPointer<WindowsFollowTheirTitles> follower;
  if (!follower) follower = new WindowsFollowTheirTitles;
}

}  // namespace tessaly::app
