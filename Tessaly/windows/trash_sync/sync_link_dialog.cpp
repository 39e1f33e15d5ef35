#include "windows/trash_sync/sync_link_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/common/symbol_line.h"

namespace tessaly::app {
namespace {

constexpr int WIDTH = 480;
constexpr int EDITOR_HEIGHT = 72;

QLabel* wrapped(const std::string& text, QWidget* parent, bool secondary, bool small) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  if (secondary) makeSecondary(label);
  if (small) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
  }
  return label;
}

}  // namespace

SyncLinkDialog::SyncLinkDialog(std::shared_ptr<SyncLinkSheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setObjectName("syncLink");
  setWindowTitle(plainWindowTitle(model_->title()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  title_ = wrapped(model_->title(), this, false, false);
  QFont headline = title_->font();
  headline.setBold(true);
  title_->setFont(headline);
  layout->addWidget(title_);
  layout->addWidget(wrapped(texts::syncLinkText(), this, true, false));

  auto* localRow = new QHBoxLayout;
  localRow->setSpacing(8);
  local_ = new ElidedLabel(Qt::ElideLeft, this);
  local_->setObjectName("syncLocal");
  local_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  choose_ = new QPushButton(plainMenuText(texts::syncLinkChoose()), this);
  choose_->setObjectName("syncChoose");
  choose_->setAutoDefault(false);
  QObject::connect(choose_, &QPushButton::clicked, this, [this] { chooseLocal(); });
  localRow->addWidget(local_, 1);
  localRow->addWidget(choose_);
  layout->addLayout(localRow);

  warning_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  warning_->setObjectName("syncWarning");
  layout->addWidget(warning_);

  auto* exclusions = new QVBoxLayout;
  exclusions->setSpacing(4);
  exclusions->addWidget(plainLabel(texts::syncExcluded(), this));
  exclusions_ = new QPlainTextEdit(this);
  exclusions_->setObjectName("syncExcluded");
  exclusions_->setAccessibleName(qs(texts::syncExcluded()));
  exclusions_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  exclusions_->setFixedHeight(EDITOR_HEIGHT);
  exclusions_->setTabChangesFocus(true);
  exclusions_->setPlainText(qs(model_->excluded.get()));
  QObject::connect(exclusions_, &QPlainTextEdit::textChanged, this,
                   [this] { model_->excluded.set(exclusions_->toPlainText().toStdString()); });
  exclusions->addWidget(exclusions_);
  exclusions->addWidget(wrapped(texts::syncExcludedNote(), this, true, true));
  layout->addLayout(exclusions);

  suggestion_ = new QWidget(this);
  auto* suggestion = new QVBoxLayout(suggestion_);
  suggestion->setContentsMargins(0, 0, 0, 0);
  suggestion->setSpacing(4);
  keepsSuggested_ = new QCheckBox(plainMenuText(texts::syncLinkWordpress()), suggestion_);
  keepsSuggested_->setObjectName("syncKeepsSuggested");
  QObject::connect(keepsSuggested_, &QCheckBox::toggled, this, [this](bool on) { model_->keepsSuggested.set(on); });
  suggestionNote_ = wrapped("", suggestion_, true, true);
  suggestion->addWidget(keepsSuggested_);
  suggestion->addWidget(suggestionNote_);
  layout->addWidget(suggestion_);

  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), model_->confirmTitle());
  confirm_ = buttons.confirm;
  QObject::connect(buttons.cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] {
    if (model_->canConfirm()) model_->save();
  });
  layout->addLayout(buttons.row);

  setFixedWidth(WIDTH);
  for (Observers* observers : {&model_->local.observers(), &model_->suggestion.observers(),
                               &model_->keepsSuggested.observers()}) {
    observing_.observe(*observers, [this] { refresh(); });
  }
  refresh();
}


SyncLinkDialog* SyncLinkDialog::present(std::shared_ptr<SyncLinkSheetModel> model, QWidget* parent) {
  auto* sheet = new SyncLinkDialog(std::move(model), parent);
  openSyncSheet(sheet);
  return sheet;
}

void SyncLinkDialog::reject() { model_->cancel(); }

// The folder may have come or gone on the disk meanwhile.
void SyncLinkDialog::showEvent(QShowEvent* event) {
  refresh();
  QDialog::showEvent(event);
}

bool SyncLinkDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) refresh();
  return QDialog::event(event);
}

void SyncLinkDialog::chooseLocal() {
  if (chooser_) return chooser_->raise();
  // From the home unless a folder is chosen already.
  auto* chooser = new QFileDialog(this, qs(texts::syncLinkChooserTitle()), QDir::homePath());
  chooser->setObjectName("syncChooser");
  chooser->setFileMode(QFileDialog::Directory);
  chooser->setOption(QFileDialog::ShowDirsOnly);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setWindowModality(Qt::WindowModal);
  if (!model_->local.get().empty()) chooser->setDirectory(qs(model_->local.get()));
  QObject::connect(chooser, &QFileDialog::fileSelected, this,
                   [this](const QString& path) { model_->chose(path.toStdString()); });
  chooser_ = chooser;
  openSheet(chooser);
}

void SyncLinkDialog::refresh() {
  const std::string& local = model_->local.get();
  if (local.empty()) {
    local_->setWholeText(qs(texts::syncLinkNone()));
    makeSecondary(local_);
  } else {
    local_->setWholeText(qs(local));
    local_->setStyleSheet(QString());
  }
  const std::string warning = model_->warningText();
  warning_->setText(warning);
  warning_->setVisible(!warning.empty());
  const bool suggested = model_->showsSuggestion();
  suggestion_->setVisible(suggested);
  if (suggested) {
    keepsSuggested_->setChecked(model_->keepsSuggested.get());
    suggestionNote_->setText(qs(model_->suggestionNote()));
  }
  confirm_->setEnabled(model_->canConfirm());
  fitHeightLater(this);
}

}  // namespace tessaly::app
