#include "windows/common/accessible_roles.h"

#include <QAccessibleWidget>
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
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button) return nullptr;
  const QVariant role = button->property(ROLE_PROPERTY);
  if (!role.isValid()) return nullptr;
  return new RoleButton(button, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void playsRole(QAbstractButton* button, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(roleFactory);
    return true;
  }();
  (void)installed;
  if (!button) return;
  button->setProperty(ROLE_PROPERTY, static_cast<int>(role));
  // An interface Qt made for the button before it had its part (a name
  // given first makes one) would go on speaking for it.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
  if (made && made->role() != role) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace tessaly::app
