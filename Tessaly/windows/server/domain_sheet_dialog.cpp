/*
 * Shows a shared model as a sheet in which a web address is typed, tested and associated with a
 * folder. Typing and button clicks go to the model as calls; the model announces a change, and
 * refresh then redraws the field, the problem line, the test status and the buttons from it. The
 * dialog keeps no result of its own, so what stands on screen follows from the model's state. An
 * event filter on the address field adds the tests that start without a click, when the field is
 * left or Return is pressed. Use present to open it, since it also sets the focus and tells the
 * model that the sheet is shown.
 */
#include "windows/server/domain_sheet_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/symbol_line.h"

namespace tessaly::app {
namespace {

// Long texts break into lines within the sheet's fixed width instead of being cut off at its edge.
QLabel* wrapping(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// Works on a copy of the widget's current font, so a bold or other style already set is kept.
void smaller(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * 0.92);
  widget->setFont(font);
}

}  // namespace

DomainSheetDialog::DomainSheetDialog(std::shared_ptr<DomainSheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowTitle(qs(texts::domainAssociateTitle(model_->folder())));
  setObjectName("domainSheet");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  QLabel* title = wrapping(texts::domainAssociateTitle(model_->folder()), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  QLabel* explanation = wrapping(texts::domainAssociateText(), this);
  makeSecondary(explanation);
  layout->addWidget(explanation);

  auto* addressColumn = new QVBoxLayout;
  addressColumn->setSpacing(4);
  auto* addressRow = new QHBoxLayout;
  addressRow->setSpacing(8);
  addressRow->addWidget(plainLabel(texts::serverDomainAddress(), this));
  field_ = new QLineEdit(this);
  field_->setObjectName("domainAddress");
  field_->setAccessibleName(qs(texts::serverDomainAddress()));
  field_->setPlaceholderText("https://");
  // The filter sees the field's key presses before the field does, which lets Return be taken
  // there.
  field_->installEventFilter(this);
  // textEdited is sent for the user's edits and not for setText, so refresh can write the field
  // without the text coming back to the model as a new address.
  QObject::connect(field_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { model_->setAddress(text.toStdString()); });
  addressRow->addWidget(field_, 1);
  check_ = new QPushButton(plainMenuText(texts::domainCheck()), this);
  check_->setObjectName("checkDomain");
  // A push button in a dialog is auto-default unless told otherwise, and could then be pressed by
  // Return; the same is switched off for the stop and redirection buttons.
  check_->setAutoDefault(false);
  QObject::connect(check_, &QPushButton::clicked, this, [this] { model_->check(); });
  addressRow->addWidget(check_);
  addressColumn->addLayout(addressRow);
  problem_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  problem_->setObjectName("addressProblem");
  smaller(problem_);
  addressColumn->addWidget(problem_);
  layout->addLayout(addressColumn);

  // The status: the running test, else the outcome shown.
  testing_ = new QWidget(this);
  testing_->setObjectName("domainTesting");
  auto* testingRow = new QHBoxLayout(testing_);
  testingRow->setContentsMargins(0, 0, 0, 0);
  testingRow->setSpacing(8);
  testingRow->addWidget(smallSpinner(testing_));
  QLabel* testingText = plainLabel(texts::domainTesting(), testing_);
  makeSecondary(testingText);
  testingRow->addWidget(testingText);
  testingRow->addStretch(1);
  stop_ = new QPushButton(plainMenuText(texts::commonStop()), testing_);
  stop_->setObjectName("stopTest");
  stop_->setAutoDefault(false);
  QObject::connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
  testingRow->addWidget(stop_);
  layout->addWidget(testing_);

  // The confirmed and the warning line share this place, and refresh shows at most one of them.
  auto* outcome = new QVBoxLayout;
  outcome->setSpacing(6);
  confirmed_ = new SymbolLine(SYMBOL_DONE, greenColour(), this);
  confirmed_->setObjectName("outcomeConfirmed");
  warned_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  warned_->setObjectName("outcomeWarning");
  use_ = new QPushButton(this);
  use_->setObjectName("useRedirection");
  use_->setAutoDefault(false);
  QObject::connect(use_, &QPushButton::clicked, this, [this] { model_->useRedirection(); });
  later_ = wrapping(texts::domainTestLater(), this);
  later_->setObjectName("testLater");
  makeSecondary(later_);
  smaller(later_);
  outcome->addWidget(confirmed_);
  outcome->addWidget(warned_);
  outcome->addWidget(use_, 0, Qt::AlignLeft);
  outcome->addWidget(later_);
  layout->addLayout(outcome);

  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::domainAssociateAssociate());
  cancel_ = buttons.cancel;
  associate_ = buttons.confirm;
  associate_->setObjectName("associate");
  QObject::connect(buttons.cancel, &QPushButton::clicked, this, [this] { model_->cancelSheet(); });
  QObject::connect(associate_, &QPushButton::clicked, this, [this] { model_->associateClicked(); });
  layout->addLayout(buttons.row);

  setFixedWidth(480);
  field_->setText(qs(model_->address()));
  // Registered after the widgets are made, because refresh touches nearly all of them. The call
  // that follows draws the first state, which no change has announced.
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
}

// The observer captures this dialog, and the shared model may live on after it; forgetting it here
// keeps a later change from calling into a destroyed sheet.
DomainSheetDialog::~DomainSheetDialog() { model_->changed().forget(observer_); }

// The sheet is opened and the field focused before the model hears that it is shown, so whatever
// the model does in reply meets a sheet already in place.
DomainSheetDialog* DomainSheetDialog::present(std::shared_ptr<DomainSheetModel> model, QWidget* parent) {
  auto* sheet = new DomainSheetDialog(std::move(model), parent);
  openSyncSheet(sheet);
  sheet->field_->setFocus();
  sheet->model_->shown();
  return sheet;
}

// Asks isHidden and not isVisible: a line that refresh has set visible counts even while the sheet
// itself is not on screen. Empty when no outcome is shown.
QString DomainSheetDialog::outcomeText() const {
  if (!confirmed_->isHidden()) return confirmed_->text()->text();
  if (!warned_->isHidden()) return warned_->text()->text();
  return {};
}

QLabel* DomainSheetDialog::problemLine() const { return problem_->text(); }

// Escape and the window's close button arrive here and take the same way as Cancel: the model is
// told, and the base class's reject is not called from here.
void DomainSheetDialog::reject() { model_->cancelSheet(); }

bool DomainSheetDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    // Leaving the field, or Return in it, tests what it holds.
    if (event->type() == QEvent::FocusOut && leftForAnotherPart()) model_->testIfNeeded();
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        model_->testIfNeeded();
        // The key is consumed, so Return in the field does not go on to the dialog and press its
        // default button. Leaving the field is not consumed, as the field needs that event itself.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool DomainSheetDialog::leftForAnotherPart() const {
  // Qt hands the focus over before it tells the field it lost it.
  QWidget* to = QApplication::focusWidget();
  // The focus going out of the sheet (another window, the sheet closing, a
  // menu of the field) leaves the field where it was. Cancel and the
  // associate button take the focus on their way to giving the sheet up or
  // associating, neither of which waits on a test: a test started then
  // would write its witness on the server all the same.
  if (!to || !isAncestorOf(to)) return false;
  // Focus moving from the field to the check button, for example, returns true; moving to Cancel
  // returns false.
  return to != cancel_ && to != associate_;
}

// Draws the whole sheet from the model and can be called at any time, as it adds nothing to what
// was drawn before.
void DomainSheetDialog::refresh() {
  const QString address = qs(model_->address());
  // Written only when it differs: setText moves the cursor to the end, which would disturb someone
  // typing in the middle of the address.
  if (field_->text() != address) field_->setText(address);
  const bool normalizes = model_->normalizes();
  check_->setEnabled(model_->canCheck());
  const std::optional<std::string> problem = model_->addressProblem();
  problem_->setText(problem.value_or(std::string()));
  problem_->setVisible(problem.has_value());

  testing_->setVisible(model_->testing());
  // A result kept from an earlier test stays hidden while a new one runs. The test also guards the
  // dereference of the result below.
  const bool showsResult = !model_->testing() && model_->result();
  std::optional<DomainOutcomeLook> look;
  if (showsResult) look = outcomeLook(*model_->result(), model_->testedAddress(), model_->addressWithoutScheme());
  // Without a look both lines, the redirection button and the later note are hidden; with one, its
  // confirmed flag picks which line appears and takes the text.
  confirmed_->setVisible(look && look->confirmed);
  warned_->setVisible(look && !look->confirmed);
  if (look) (look->confirmed ? confirmed_ : warned_)->setText(look->line);
  use_->setVisible(look && look->useButton);
  if (look && look->useButton) use_->setText(plainMenuText(*look->useButton));
  later_->setVisible(look && look->later);

  associate_->setText(plainMenuText(model_->associateTitle()));
  // Depends on the address alone: a test that is running or has failed does not by itself disable
  // the button.
  associate_->setEnabled(normalizes);
  // The width is fixed, so lines that appear, vanish or wrap differently change the height the
  // sheet needs.
  fitHeightLater(this);
}

}  // namespace tessaly::app
