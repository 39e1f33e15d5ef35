/*
 * Runs a sheet for changing rights, with model_ holding all of its state. The widgets' signals
 * call the model's setters, and the model's change notice calls refresh(), which writes the state
 * back into the widgets. The sheet ends through confirm(), which hands the model's decision to
 * apply_, or through reject(), which calls cancel_; one ending never runs both callbacks.
 */
#include "windows/inspector/rights_dialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "windows/common/field_warning.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/inspector/rights_grid.h"

namespace tessaly::app {
namespace {

constexpr int MODE_FIELD_WIDTH = 70;
constexpr int INSIDE_INDENT = 20;

QLineEdit* modeField(const std::string& title, const char* name, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setAccessibleName(qs(title));
  field->setFixedWidth(MODE_FIELD_WIDTH);
  field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return field;
}

// Scales the font's size in points, so 10 pt becomes 9.2 pt; a font whose size was set in pixels
// reports -1 here and has nothing to scale.
QFont callout(QFont font) {
  font.setPointSizeF(font.pointSizeF() * 0.92);
  return font;
}

// The text a field shows, set only when it differs, so that the cursor
// stays where the user types.
void showText(QLineEdit* field, const std::string& text) {
  if (field->text().toStdString() != text) field->setText(qs(text));
}

}  // namespace

// The input is moved into model_, so the body reads the title and the modes through model_.input()
// and not from the parameter.
RightsDialog::RightsDialog(RightsSheetInput input, std::function<void(RightsDecision)> apply,
                           std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), model_(std::move(input)), apply_(std::move(apply)), cancel_(std::move(cancel)) {
  setObjectName("rightsSheet");
  setWindowTitle(plainWindowTitle(model_.input().title));
  setFixedWidth(WIDTH);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  QLabel* title = plainLabel(model_.input().title, this);
  title->setObjectName("title");
  title->setWordWrap(true);
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  layout->addWidget(title);

  rightsRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(rightsRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  // The grid starts without boxes and gets them from the refresh() that ends the constructor. A
  // click goes to the model, not directly to the digits or letters beside it.
  grid_ = new RightsGrid({}, [this](int index, bool on) { model_.decide(static_cast<std::size_t>(index), on); },
                         rightsRow_);
  row->addWidget(grid_, 0, Qt::AlignTop);
  auto* digitsColumn = new QVBoxLayout;
  digitsColumn->setSpacing(4);
  digits_ = modeField(texts::inspectorRights(), "digits", rightsRow_);
  digits_->installEventFilter(this);
  letters_ = secondaryLabel("", rightsRow_);
  letters_->setObjectName("letters");
  letters_->setFont(callout(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
  digitsColumn->addWidget(digits_);
  digitsColumn->addWidget(letters_);
  digitsColumn->addStretch(1);
  row->addLayout(digitsColumn);
  row->addStretch(1);
  layout->addWidget(rightsRow_);

  divider_ = new QFrame(this);
  divider_->setFrameShape(QFrame::HLine);
  divider_->setFrameShadow(QFrame::Sunken);
  layout->addWidget(divider_);
  inside_ = new QCheckBox(plainMenuText(texts::rightsSheetInside()), this);
  inside_->setObjectName("inside");
  layout->addWidget(inside_);
  insideRows_ = new QWidget(this);
  auto* rows = new QGridLayout(insideRows_);
  rows->setHorizontalSpacing(12);
  rows->setVerticalSpacing(8);
  files_ = new QCheckBox(plainMenuText(texts::rightsInsideFiles()), insideRows_);
  files_->setObjectName("files");
  filesMode_ = modeField(texts::rightsInsideFiles(), "filesMode", insideRows_);
  folders_ = new QCheckBox(plainMenuText(texts::rightsInsideFolders()), insideRows_);
  folders_->setObjectName("folders");
  foldersMode_ = modeField(texts::rightsInsideFolders(), "foldersMode", insideRows_);
  rows->addWidget(files_, 0, 0);
  rows->addWidget(filesMode_, 0, 1);
  rows->addWidget(folders_, 1, 0);
  rows->addWidget(foldersMode_, 1, 1);
  rows->setColumnStretch(2, 1);
  layout->addWidget(insideRows_);
  insideNote_ = secondaryLabel(texts::rightsInsideNote(), this);
  insideNote_->setObjectName("insideNote");
  insideNote_->setWordWrap(true);
  insideNote_->setFont(callout(insideNote_->font()));
  layout->addWidget(insideNote_);

  // The flag is true for one mode or none and false from two on. refresh() asks with the same
  // condition, so the lines in the sheet and the text at the digits field agree.
  const std::array<std::string, 4> warnings = rightsWarningTexts(model_.input().modes.size() <= 1);
  // The index ties each line to its risk: warnings_[i] is shown or hidden by shown[i] in
  // refresh(), so both arrays must keep the order of rightsWarningTexts().
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    warnings_[i] = new NoteLine(this);
    warnings_[i]->setObjectName(QString("warning%1").arg(i));
    warnings_[i]->setNote(NoteKind::warning, warnings[i]);
    layout->addWidget(warnings_[i]);
  }

  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::rightsInsideApply());
  applyButton_ = buttons.confirm;
  cancelButton_ = buttons.cancel;
  layout->addLayout(buttons.row);
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(applyButton_, &QPushButton::clicked, this, [this] { confirm(); });
  connect(digits_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.editDigits(text.toStdString()); });
  // Unlike textEdited, toggled also fires when refresh() changes a box by setChecked(); the setter
  // is then called with the value the model already holds.
  connect(inside_, &QCheckBox::toggled, this, [this](bool on) { model_.setInside(on); });
  connect(files_, &QCheckBox::toggled, this, [this](bool on) { model_.setFiles(on); });
  connect(folders_, &QCheckBox::toggled, this, [this](bool on) { model_.setFolders(on); });
  connect(filesMode_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setFilesMode(text.toStdString()); });
  connect(foldersMode_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.setFoldersMode(text.toStdString()); });

  observer_ = model_.changed().observe([this] { refresh(); });
  // Gives the widgets their first state; it must come after all of them are built, since refresh()
  // uses them without null checks.
  refresh();
}

// The observer captures this, so it is removed while model_ still exists; members are destroyed
// only after this body.
RightsDialog::~RightsDialog() { model_.changed().forget(observer_); }

// The outcome arrives through the callbacks. The sheet deletes itself once closed, so the returned
// pointer must not be used after that.
RightsDialog* RightsDialog::present(QWidget* parent, RightsSheetInput input,
                                    std::function<void(RightsDecision)> apply, std::function<void()> cancel) {
  auto* sheet = new RightsDialog(std::move(input), std::move(apply), std::move(cancel), parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  openSheet(sheet);
  return sheet;
}

// Rewrites every widget from the model whatever changed, so a new control needs its line here as
// well as its signal in the constructor.
void RightsDialog::refresh() {
  const RightsSheetModel& m = model_;
  rightsRow_->setVisible(m.showsGrid());
  const auto& boxes = m.choice().boxes;
  grid_->setBoxes(std::vector<std::optional<bool>>(boxes.begin(), boxes.end()));
  showText(digits_, m.field());
  const std::optional<std::string> letters = m.letters();
  letters_->setText(qs(letters.value_or("")));
  letters_->setVisible(letters.has_value());

  divider_->setVisible(m.showsInside() && m.showsGrid());
  inside_->setVisible(m.showsInsideToggle());
  inside_->setChecked(m.inside());
  insideRows_->setVisible(m.showsInside());
  // The rows are indented by 20 only when the checkbox they belong under is shown; without it they
  // start at the left edge.
  insideRows_->layout()->setContentsMargins(m.showsInsideToggle() ? INSIDE_INDENT : 0, 0, 0, 0);
  // Disabling the container disables its children too, so a mode field is editable only when both
  // flags hold: with inside on and files off, files_ can be ticked but filesMode_ stays disabled.
  insideRows_->setEnabled(m.inside());
  files_->setChecked(m.files());
  folders_->setChecked(m.folders());
  showText(filesMode_, m.filesMode());
  showText(foldersMode_, m.foldersMode());
  filesMode_->setEnabled(m.files());
  foldersMode_->setEnabled(m.folders());
  insideNote_->setVisible(m.showsInside() && m.inside());

  const RightsRisks risks = m.risks();
  // The order must match the texts: risks 0 and 2 alone would show the first and third lines and
  // join just those two texts for the digits field.
  const std::array<bool, 4> shown{risks.world_writable, risks.locks_out, risks.locks_out_inside,
                                  risks.hides_from_visitors};
  const std::array<std::string, 4> warnings = rightsWarningTexts(model_.input().modes.size() <= 1);
  std::vector<std::string> standing;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    warnings_[i]->setVisible(shown[i]);
    if (shown[i]) standing.push_back(warnings[i]);
  }
  // The risk of the digits typed, as the digits' field says it.
  standWarning(digits_, standing.empty() ? std::nullopt : std::optional(joinedText(standing, "\n")));
  applyButton_->setEnabled(m.canApply());
  // A change of everything a folder holds is never one Return away.
  const bool wholeFolder = m.showsInside() && m.inside();
  // With wholeFolder set, Return presses Cancel, and applying takes a deliberate click or a move
  // of the focus to the button.
  applyButton_->setDefault(!wholeFolder);
  cancelButton_->setDefault(wholeFolder);
  fitHeightLater(this);
}

bool RightsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Return in the digits field reads what was typed there; when that
  // changes the choice, the sheet stays so that the user sees it (and its
  // warnings) before applying. Otherwise Return presses the default button,
  // as in any sheet.
  if (watched == digits_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true swallows the key, so the dialog never sees it and no default button is
    // pressed. Key_Enter is the one on the keypad.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && model_.submitDigits()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void RightsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The digits field lies in rightsRow_, which is hidden without the grid; the focus is then left
  // where Qt puts it.
  if (model_.showsGrid()) digits_->setFocus();
}

// The decision and the callback are copied to locals before done(), so nothing after it reads a
// member, even if the sheet is gone by then. Clearing cancel_ first keeps a later reject() from
// reporting a cancel after an accept. The callback runs last, when the sheet is already closed.
void RightsDialog::confirm() {
  if (!model_.canApply()) return;
  const RightsDecision decision = model_.decision();
  auto apply = apply_;
  cancel_ = nullptr;
  done(QDialog::Accepted);
  if (apply) apply(decision);
}

// The Cancel button, Escape and closing the window all end here. The callback is moved out and
// cancel_ set to null, since a moved-from function need not be empty; a second call therefore
// finds nothing to run. It is called from the local, after the dialog has closed.
void RightsDialog::reject() {
  auto cancel = std::move(cancel_);
  cancel_ = nullptr;
  QDialog::reject();
  if (cancel) cancel();
}

}  // namespace tessaly::app
