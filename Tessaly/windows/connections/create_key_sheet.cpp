/*
 * Shows a form for making a key, with the model as the only holder of its data. An edit in a field
 * goes to the model, the model announces a change, and refresh() writes the model's values back
 * into the widgets, so each write-back must settle instead of starting another round. The buttons
 * only tell the model to create or cancel, and the lines for work and failure follow the state the
 * model reports. The widgets are all built before the model is observed, since refresh() touches
 * each of them.
 */
#include "windows/connections/create_key_sheet.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/common/question_sheets.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {

CreateKeySheet::CreateKeySheet(std::shared_ptr<CreateKeyModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), asker_(std::make_shared<WindowAsker>(this)) {
  setObjectName("createKeySheet");
  setWindowTitle(qs(texts::keyCreateTitle()));
  setFixedWidth(540);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  QLabel* title = plainLabel(texts::keyCreateTitle(), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  QLabel* text = plainLabel(texts::keyCreateText(), this);
  text->setWordWrap(true);
  layout->addWidget(text);

  form_ = new QWidget(this);
  auto* form = new QFormLayout(form_);
  form->setContentsMargins(0, 0, 0, 0);
  fileName_ = new QLineEdit(form_);
  fileName_->setObjectName("fileName");
  form->addRow(qs(texts::keyCreateFile()), fileName_);
  passphrase_ = new QLineEdit(form_);
  passphrase_->setObjectName("passphrase");
  passphrase_->setEchoMode(QLineEdit::Password);
  passphrase_->setPlaceholderText(qs(texts::keyCreatePassphrasePrompt()));
  form->addRow(qs(texts::connectionEditPassphrase()), passphrase_);
  const ConnectionRecord& connection = model_->connection();
  install_ = new QCheckBox(plainMenuText(texts::keyCreateInstall(connection.host, connection.user)), form_);
  install_->setObjectName("install");
  form->addRow("", install_);
  // Decided once, here: refresh() does not revisit this row, only the note below the form.
  form->setRowVisible(install_, model_->canInstall());
  layout->addWidget(form_);

  installNote_ = new NoteLine(this);
  installNote_->setNote(NoteKind::info, texts::keyCreateInstallNote());
  layout->addWidget(installNote_);
  working_ = new BusyLine(this);
  layout->addWidget(working_);
  failure_ = new NoteLine(this);
  failure_->setObjectName("failure");
  layout->addWidget(failure_);

  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::keyCreateCreate());
  create_ = buttons.confirm;
  layout->addLayout(buttons.row);
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(create_, &QPushButton::clicked, this, [this] { model_->create(); });
  // textEdited comes from the user's typing and not from setText(), so refresh() can fill the
  // fields without sending the text back to the model.
  connect(fileName_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setFileName(t.toStdString()); });
  connect(passphrase_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setPassphrase(t.toStdString()); });
  // toggled also comes when refresh() calls setChecked(), but only if the state really changes, so
  // the echo carries the value the model already has and stops there.
  connect(install_, &QCheckBox::toggled, this, [this](bool on) { model_->setInstall(on); });

  model_->asker = asker_;
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
}

// The model is shared and may outlive the sheet, while the observer holds a bare `this`.
CreateKeySheet::~CreateKeySheet() { model_->changed().forget(observer_); }

// Escape, the window's close box and the Cancel button all end here. QDialog::reject() is not
// called, so the dialog does not hide by itself; the model is told instead.
void CreateKeySheet::reject() { model_->cancel(); }

void CreateKeySheet::refresh() {
  const CreateKeyModel& m = *model_;
  // Written only when different: setText() moves the cursor to the end, which would disturb typing
  // in the middle of the text.
  if (fileName_->text().toStdString() != m.fileName()) fileName_->setText(qs(m.fileName()));
  if (passphrase_->text().toStdString() != m.passphrase()) passphrase_->setText(qs(m.passphrase()));
  install_->setChecked(m.install());
  form_->setEnabled(!m.busy());
  installNote_->setVisible(m.install() && m.canInstall());
  const auto& state = m.state();
  working_->setVisible(m.busy());
  if (std::holds_alternative<CreateKeyModel::Creating>(state)) working_->setText(texts::keyCreateCreating());
  if (std::holds_alternative<CreateKeyModel::Installing>(state)) {
    working_->setText(texts::keyCreateInstalling(m.connection().host));
  }
  auto failed = std::get_if<CreateKeyModel::Failed>(&state);
  failure_->setVisible(failed != nullptr);
  if (failed) failure_->setNote(NoteKind::warning, failed->problem.text);
  // An empty file name holds the button back; an empty passphrase does not.
  create_->setEnabled(!m.busy() && !m.fileName().empty());
  fitHeightLater(this);
}

CreateKeySheet* CreateKeySheet::present(std::shared_ptr<CreateKeyModel> model, QWidget* parent) {
  auto* sheet = new CreateKeySheet(model, parent);
  presentAsSheetOf(sheet, model);
  return sheet;
}

}  // namespace tessaly::app
