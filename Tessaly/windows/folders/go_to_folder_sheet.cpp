/*
 * Shows one GoToFolderModel as a modal sheet. Typing, Tab, Return and the buttons call the model,
 * and its change notices run refresh(), which writes text, busy state and problem back into the
 * widgets. Neither Cancel nor Go closes the sheet here.
 */
#include "windows/folders/go_to_folder_sheet.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/field_warning.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/symbol_line.h"

namespace tessaly::app {

GoToFolderSheet::GoToFolderSheet(std::shared_ptr<GoToFolderModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowTitle(qs(texts::serverGoToTitle()));
  setObjectName("goToFolder");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);
  QLabel* title = plainLabel(texts::serverGoToTitle(), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  field_ = new QLineEdit(this);
  field_->setObjectName("goToPath");
  field_->setAccessibleName(qs(texts::serverGoToTitle()));
  field_->setPlaceholderText(qs(texts::serverGoToPlaceholder()));
  field_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The filter sees Tab before the field and the focus handling do.
  field_->installEventFilter(this);
  // Return goes even while an earlier go runs, when the button is off.
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { model_->goOnReturn(); });
  layout->addWidget(field_);
  // textEdited fires for the user's edits but not for setText, so what refresh() writes does not
  // come back to the model as typing.
  QObject::connect(field_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { model_->setText(text.toStdString()); });

  problemLine_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  problemLine_->setObjectName("goToProblemLine");
  problem_ = problemLine_->text();
  problem_->setObjectName("goToProblem");
  problemLine_->hide();
  layout->addWidget(problemLine_);

  spinner_ = smallSpinner(this);
  spinner_->hide();
  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::serverGoToGo(), spinner_);
  go_ = buttons.confirm;
  QObject::connect(buttons.cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
  QObject::connect(go_, &QPushButton::clicked, this, [this] { model_->go(); });
  layout->addLayout(buttons.row);

  setFixedWidth(440);
  // Observed last, because refresh() touches widgets made above; the direct call then shows the
  // model's present state.
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
}

// The model is shared and may outlive the sheet, and the observer holds a bare this.
GoToFolderSheet::~GoToFolderSheet() { model_->changed().forget(observer_); }

GoToFolderSheet* GoToFolderSheet::present(std::shared_ptr<GoToFolderModel> model, QWidget* parent) {
  auto* sheet = new GoToFolderSheet(std::move(model), parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  openSheet(sheet);
  sheet->field_->setFocus();
  return sheet;
}

// The base is not called, so Escape leaves the sheet open until someone calls done().
void GoToFolderSheet::reject() { model_->cancel(); }

bool GoToFolderSheet::eventFilter(QObject* watched, QEvent* event) {
  // Tab completes the path instead of moving the focus on.
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
    model_->complete();
    // Returning true swallows the key. Shift+Tab arrives as Key_Backtab and still moves the focus
    // back.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void GoToFolderSheet::refresh() {
  const QString text = qs(model_->text());
  // setText moves the cursor to the end. When "/vr" is typed into "/var", the model already holds
  // the same text, so the field is left alone and the cursor stays after the "a".
  if (field_->text() != text) field_->setText(text);
  go_->setEnabled(model_->canGo());
  spinner_->setVisible(model_->busy());
  const bool problem = model_->problem().has_value();
  problemLine_->setText(problem ? *model_->problem() : std::string());
  problemLine_->setVisible(problem);
  standWarning(field_, model_->problem());
  // The problem line coming or going changes the height the sheet needs; its width is fixed.
  fitHeightLater(this);
}

}  // namespace tessaly::app
