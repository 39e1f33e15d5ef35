/*
 * Builds an alert from an AlertSpec and reports which button ended it. The constructor gives each
 * button its index in alert.buttons, and a click ends the dialog with FIRST_BUTTON plus that
 * index. runAsSheet turns the code back into the index for its callback, so both places must use
 * the same offset.
 */
#include "windows/alert_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "models/bundle.h"
#include "windows/plain_text.h"

namespace tessaly::app {

AlertDialog::AlertDialog(const AlertSpec& alert, QWidget* parent) : QDialog(parent) {
  setWindowTitle(qs(appDisplayName()));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  QStyle::StandardPixmap pixmap = alert.style == AlertSpec::Style::critical ? QStyle::SP_MessageBoxCritical
                                  : alert.style == AlertSpec::Style::warning ? QStyle::SP_MessageBoxWarning
                                                                             : QStyle::SP_MessageBoxInformation;
  icon->setPixmap(style()->standardIcon(pixmap).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  QLabel* message = plainLabel(alert.message, this);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  message->setWordWrap(true);
  message->setObjectName("alertMessage");
  texts->addWidget(message);
  if (!alert.informative.empty()) {
    QLabel* informative = plainLabel(alert.informative, this);
    informative->setWordWrap(true);
    informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    informative->setObjectName("alertInformative");
    texts->addWidget(informative);
  }
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  std::vector<std::string> titles = alert.buttons;
  if (titles.empty()) titles.push_back("OK");
  // Shown from the trailing edge inwards in the given order: the first
  // button, the default, stands rightmost.
  for (int i = int(titles.size()) - 1; i >= 0; --i) {
    auto* button = new QPushButton(qs(titles[std::size_t(i)]), this);
    // The name holds the index in the given order, not the place on screen. With {"Delete",
    // "Cancel"} the loop adds alertButton1 (Cancel) first and then alertButton0 (Delete) to its
    // right.
    button->setObjectName(QString("alertButton%1").arg(i));
    if (i == 0) button->setDefault(true);
    if (i == alert.destructive) button->setProperty("destructive", true);
    connect(button, &QPushButton::clicked, this, [this, i] { done(FIRST_BUTTON + i); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  setMinimumWidth(420);
}

AlertDialog* AlertDialog::runAsSheet(const AlertSpec& alert, QWidget* parent,
                                     std::function<void(int)> answer) {
  auto* dialog = new AlertDialog(alert, parent);
  // The dialog deletes itself once closed, so a caller that keeps the returned pointer needs a
  // guarded one.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  // finished comes for every ending, not only for buttons. The second button's FIRST_BUTTON + 1
  // becomes 1, while Escape's code lies below FIRST_BUTTON and becomes -1.
  connect(dialog, &QDialog::finished, dialog, [answer](int code) {
    if (answer) answer(code >= FIRST_BUTTON ? code - FIRST_BUTTON : -1);
  });
  dialog->open();
  return dialog;
}

}  // namespace tessaly::app
