#include "windows/common/alert_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "models/common/bundle.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {

AlertDialog::AlertDialog(const AlertSpec& alert, QWidget* parent) : QDialog(parent) {
  setWindowTitle(qs(appDisplayName()));
  // A screen reader calls an alert by what it says, as an alert: the title
  // bar's application name would tell one from another by nothing.
  setAccessibleName(qs(alert.message));
  playsRole(this, QAccessible::AlertMessage);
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
  if (!alert.accessory.empty()) {
    QLabel* accessory = plainLabel(alert.accessory, this);
    accessory->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    accessory->setWordWrap(true);
    accessory->setTextInteractionFlags(Qt::TextSelectableByMouse);
    accessory->setObjectName("alertAccessory");
    texts->addWidget(accessory);
  }
  if (!alert.accessoryText.empty()) {
    accessoryText_ = new QTextEdit(this);
    accessoryText_->setObjectName("alertAccessoryText");
    accessoryText_->setReadOnly(true);
    accessoryText_->setAcceptRichText(false);
    accessoryText_->setFrameShape(QFrame::NoFrame);
    // Its text lines up with the texts above it.
    accessoryText_->document()->setDocumentMargin(0);
    accessoryText_->viewport()->setAutoFillBackground(false);
    accessoryText_->setStyleSheet("QTextEdit { background: transparent; }");
    accessoryText_->setMinimumWidth(300);
    accessoryText_->setFixedHeight(alert.accessoryTextHeight > 0 ? alert.accessoryTextHeight : 60);
    accessoryText_->setAccessibleName(qs(alert.accessoryTextName.empty() ? alert.message : alert.accessoryTextName));
    setAccessoryText(alert.accessoryText);
    texts->addWidget(accessoryText_);
  }
  for (const AlertField& each : alert.fields) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(qs(each.placeholder));
    field->setAccessibleName(qs(each.placeholder));
    if (each.secure) field->setEchoMode(QLineEdit::Password);
    // A name offered is typed over at once.
    field->setText(qs(each.text));
    field->selectAll();
    field->setFixedWidth(260);
    field->setObjectName(QString("alertField%1").arg(fields_.size()));
    fields_.push_back(field);
    texts->addWidget(field);
  }
  if (alert.suppression) {
    suppression_ = new QCheckBox(plainMenuText(*alert.suppression), this);
    suppression_->setChecked(alert.suppressionOn);
    suppression_->setObjectName("alertSuppression");
    texts->addWidget(suppression_);
  }
  escape_ = alert.escape;
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  std::vector<std::string> titles = alert.buttons;
  if (titles.empty()) titles.push_back("OK");
  // Shown from the trailing edge inwards in the given order: the first
  // button stands rightmost. Return presses the button that holds the
  // focus, the default one while the focus is on none (a field).
  QPushButton* defaultButton = nullptr;
  for (int i = int(titles.size()) - 1; i >= 0; --i) {
    auto* button = new QPushButton(plainMenuText(titles[std::size_t(i)]), this);
    button->setObjectName(QString("alertButton%1").arg(i));
    button->setAutoDefault(false);
    if (i == alert.defaultButton) {
      button->setDefault(true);
      defaultButton = button;
    }
    if (i == alert.destructive) {
      // A destructive button says so in red, never by being the default.
      button->setProperty("destructive", true);
      button->setStyleSheet("color: #d70015;");
    }
    connect(button, &QPushButton::clicked, this, [this, i] { done(FIRST_BUTTON + i); });
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  setMinimumWidth(420);
  // Also where it is run on its own, not as a sheet (the question on quitting).
  returnPressesFocusedButton(this);
  if (!fields_.empty()) fields_.front()->setFocus();
  else if (defaultButton) defaultButton->setFocus();
}

// Each paragraph goes in through the cursor as text with its weight: names
// from a server never pass through a markup reader.
void AlertDialog::setAccessoryText(const std::vector<AlertParagraph>& paragraphs) {
  if (!accessoryText_) return;
  accessoryText_->clear();
  QTextCursor cursor(accessoryText_->document());
  QTextCharFormat plain;
  plain.setFontWeight(QFont::Normal);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The blank line between paragraphs.
    if (i > 0) cursor.insertText("\n\n", plain);
    cursor.insertText(QString::fromStdString(paragraphs[i].text), paragraphs[i].bold ? bold : plain);
  }
  accessoryText_->moveCursor(QTextCursor::Start);
}

void AlertDialog::reject() {
  // Escape presses the alert's cancel button when it has one.
  done(escape_ >= 0 ? FIRST_BUTTON + escape_ : QDialog::Rejected);
}

AlertOutcome AlertDialog::outcome(int code) const {
  AlertOutcome out;
  out.button = code >= FIRST_BUTTON ? code - FIRST_BUTTON : -1;
  out.suppressed = suppression_ && suppression_->isChecked();
  for (QLineEdit* field : fields_) out.fields.push_back(field->text().toStdString());
  return out;
}

AlertDialog* AlertDialog::runForOutcome(const AlertSpec& alert, QWidget* parent,
                                        std::function<void(const AlertOutcome&)> answer) {
  auto* dialog = new AlertDialog(alert, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  connect(dialog, &QDialog::finished, dialog, [dialog, answer](int code) {
    if (answer) answer(dialog->outcome(code));
  });
  openSheet(dialog);
  return dialog;
}

AlertDialog* AlertDialog::runAsSheet(const AlertSpec& alert, QWidget* parent,
                                     std::function<void(int)> answer) {
  return runForOutcome(alert, parent, [answer](const AlertOutcome& outcome) {
    if (answer) answer(outcome.button);
  });
}

}  // namespace tessaly::app
