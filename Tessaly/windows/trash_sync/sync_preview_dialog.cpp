/*
 * Builds the fixed widgets of the sheet once, then shows, hides and refills them from a look
 * computed afresh from the model on every refresh(). Data runs in a ring: a box or button only
 * calls the model, the model's observers call refresh(), and refresh() draws what the model then
 * holds. The look last drawn is kept in shown_, against which the next one is compared so that the
 * removal rows are rebuilt only when they differ. Nothing here closes the sheet; cancelling and
 * running are both handed to the model.
 */
#include "windows/trash_sync/sync_preview_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/elided_label.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/connections/tag_view.h"
#include "windows/common/symbol_line.h"

namespace tessaly::app {
namespace {

constexpr int PREVIEW_WIDTH = 520;

void makeCallout(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * 0.92);
  widget->setFont(font);
}

QLabel* wrappedLabel(QWidget* parent) {
  QLabel* label = plainLabel("", parent);
  label->setWordWrap(true);
  return label;
}

QCheckBox* checkbox(const std::string& title, QWidget* parent, const char* name) {
  auto* box = new QCheckBox(plainMenuText(title), parent);
  box->setObjectName(name);
  return box;
}

// Checked as the model holds it, without telling the model back.
void showChecked(QCheckBox* box, bool on) {
  // A change made here comes from the model, so the toggled handlers must not write it back and
  // start another refresh() inside the running one. The earlier blocking state is restored, rather
  // than plain false, so that a block set by a caller survives.
  if (box->isChecked() == on) return;
  const bool blocked = box->blockSignals(true);
  box->setChecked(on);
  box->blockSignals(blocked);
}

}  // namespace

SyncPreviewDialog::SyncPreviewDialog(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setObjectName("syncPreview");
  // Read through model_, because the parameter has already been moved from. The window title and
  // the two places are taken from this first look only; refresh() does not touch them again,
  // whereas the headline label follows each new look.
  const SyncPreviewLook first = lookOf(*model_);
  setWindowTitle(plainWindowTitle(first.title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);

  title_ = wrappedLabel(this);
  QFont headline = title_->font();
  headline.setBold(true);
  title_->setFont(headline);
  layout->addWidget(title_);
  stopped_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  stopped_->setObjectName("syncStopped");
  stopped_->setText(texts::syncPreviewStopped());
  layout->addWidget(stopped_);

  places_ = new QGridLayout;
  places_->setHorizontalSpacing(8);
  places_->setVerticalSpacing(2);
  places_->setColumnStretch(1, 1);
  placeRow(0, texts::syncPreviewFrom(), first.from, first.fromIsServer);
  placeRow(1, texts::syncPreviewTo(), first.to, first.toIsServer);
  layout->addLayout(places_);

  reading_ = new BusyLine(this);
  reading_->setObjectName("syncReading");
  reading_->setText(texts::syncPreviewReading());
  layout->addWidget(reading_);
  problem_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  problem_->setObjectName("syncProblem");
  layout->addWidget(problem_);
  copyDetails_ = linkButton(texts::commonCopyDetails(), this);
  copyDetails_->setObjectName("syncCopyDetails");
  copyDetails_->setAutoDefault(false);
  // Copies the details of the look on screen rather than asking the model for a new one, so the
  // text matches the problem the user sees. A look without details makes the click do nothing.
  QObject::connect(copyDetails_, &QPushButton::clicked, this, [this] {
    if (shown_.details) model_->copyDetails(*shown_.details);
  });
  layout->addWidget(copyDetails_, 0, Qt::AlignLeft);

  unlike_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), this);
  unlike_->setObjectName("syncUnlike");
  unlike_->setStrong(true);
  layout->addWidget(unlike_);
  upToDate_ = new SymbolLine(SYMBOL_DONE, greenColour(), this);
  upToDate_->setObjectName("syncUpToDate");
  layout->addWidget(upToDate_);
  // The labels are made up front and refresh() hides those it has no group for. A look with a
  // third group would need a third label here.
  for (int i = 0; i < 2; ++i) {
    groups_.push_back(wrappedLabel(this));
    layout->addWidget(groups_.back());
  }

  removals_ = new QWidget(this);
  removals_->setObjectName("syncRemovals");
  auto* removals = new QVBoxLayout(removals_);
  removals->setContentsMargins(0, 0, 0, 0);
  removals->setSpacing(4);
  removalsTitle_ = new SymbolLine(SYMBOL_WARNING, orangeColour(), removals_);
  removals->addWidget(removalsTitle_);
  removalsList_ = new QScrollArea(removals_);
  removalsList_->setObjectName("syncRemovalsList");
  removalsList_->setWidgetResizable(true);
  removalsList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  removalsList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  removalsList_->setFrameShape(QFrame::Box);
  removalsList_->setLineWidth(1);
  auto* rows = new QWidget(removalsList_);
  removalRows_ = new QVBoxLayout(rows);
  removalRows_->setContentsMargins(6, 6, 6, 6);
  removalRows_->setSpacing(2);
  // This stretch must stay the last item of the layout: it pushes the rows to the top, and
  // refresh() counts on it when it clears the list and inserts rows before it.
  removalRows_->addStretch(1);
  removalsList_->setWidget(rows);
  removals->addWidget(removalsList_);
  removalsNote_ = wrappedLabel(removals_);
  makeSecondary(removalsNote_);
  makeCallout(removalsNote_);
  removals->addWidget(removalsNote_);
  confirmDeletions_ = checkbox("", removals_, "syncConfirmDeletions");
  // Runs when the user toggles the box, not when showChecked() does, as that blocks the signal.
  QObject::connect(confirmDeletions_, &QCheckBox::toggled, this,
                   [this](bool on) { model_->deletionsConfirmed.set(on); });
  removals->addWidget(confirmDeletions_);
  layout->addWidget(removals_);

  linksLeft_ = wrappedLabel(this);
  makeSecondary(linksLeft_);
  layout->addWidget(linksLeft_);
  fetchNote_ = wrappedLabel(this);
  makeSecondary(fetchNote_);
  layout->addWidget(fetchNote_);
  keepDeleted_ = checkbox(texts::syncPreviewKeepDeleted(), this, "syncKeepDeleted");
  QObject::connect(keepDeleted_, &QCheckBox::toggled, this, [this](bool on) { model_->keepDeleted.set(on); });
  layout->addWidget(keepDeleted_);
  skip_ = checkbox(texts::syncPreviewSkip(), this, "syncSkipPreview");
  QObject::connect(skip_, &QCheckBox::toggled, this, [this](bool on) { model_->skipPreview.set(on); });
  layout->addWidget(skip_);

  // Return presses the action button only when it is the default one.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(plainMenuText(texts::commonCancel()), this);
  cancel->setObjectName("cancel");
  // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then press
  // Cancel or the copy button while it has the focus.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
  action_ = new QPushButton(this);
  action_->setObjectName("syncAction");
  action_->setAutoDefault(false);
  QObject::connect(action_, &QPushButton::clicked, this, [this] { model_->synchronize(); });
  buttons->addWidget(cancel);
  buttons->addWidget(action_);
  layout->addLayout(buttons);

  setFixedWidth(PREVIEW_WIDTH);
  // Subscribing comes after all widgets are made, because refresh() uses their pointers without
  // checking them.
  for (Observers* observers : {&model_->stateObservers(), &model_->tag.observers(), &model_->stopped.observers(),
                               &model_->keepDeleted.observers(), &model_->skipPreview.observers(),
                               &model_->deletionsConfirmed.observers()}) {
    observing_.observe(*observers, [this] { refresh(); });
  }
  // The first drawing. With drawn_ still false, the rows and the tag are built even if they equal
  // the empty values in shown_ and tagShown_.
  refresh();
}


// The sheet is gone once closed, so the returned pointer must not be used after that.
SyncPreviewDialog* SyncPreviewDialog::present(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent) {
  auto* sheet = new SyncPreviewDialog(std::move(model), parent);
  openSyncSheet(sheet);
  return sheet;
}

// QDialog::reject() is deliberately not called, so Escape alone does not hide the sheet. It takes
// the same way as the Cancel button, through the model.
void SyncPreviewDialog::reject() { model_->cancel(); }

// A caption, then the place on one line losing its head, with the
// connection's tag beside the server's.
void SyncPreviewDialog::placeRow(int row, const std::string& caption, const std::string& place, bool server) {
  places_->addWidget(secondaryLabel(caption, this), row, 0);
  auto* holder = new QWidget(this);
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  auto* text = new ElidedLabel(place, Qt::ElideLeft, holder);
  text->setObjectName(server ? "syncServerPlace" : "syncLocalPlace");
  line->addWidget(text, 1);
  // Only a server's row gets this holder, and it starts empty. refresh() finds it by its object
  // name, so the name here and the one there have to stay the same.
  if (server) {
    auto* tag = new QWidget(holder);
    tag->setObjectName("syncTag");
    new QHBoxLayout(tag);
    tag->layout()->setContentsMargins(0, 0, 0, 0);
    line->addWidget(tag);
  }
  places_->addWidget(holder, row, 1);
}

// Reads the labels actually in the layout, not the model. The closing stretch has no widget, so
// its cast gives null and it is skipped.
std::vector<QString> SyncPreviewDialog::removalLines() const {
  std::vector<QString> lines;
  for (int i = 0; i < removalRows_->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(removalRows_->itemAt(i)->widget())) lines.push_back(label->text());
  }
  return lines;
}

// Visibility is asked relative to the sheet, so the answer is right even before the sheet itself
// is on screen. All labels come first and the buttons after them.
QStringList SyncPreviewDialog::shownTexts() const {
  QStringList texts;
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->isVisibleTo(this) && !label->text().isEmpty()) texts << label->text();
  }
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(this)) texts << button->text();
  }
  return texts;
}

void SyncPreviewDialog::refresh() {
  const SyncPreviewLook look = lookOf(*model_);
  using Content = SyncPreviewLook::Content;
  title_->setText(qs(look.title));
  stopped_->setVisible(look.stopped);
  // Rows are replaced only when their texts change, so ticking a box does not rebuild a long list.
  // Deleting a layout item leaves its widget alive, hence the two deletes. With three rows the
  // count is 4, and three turns leave just the stretch; new rows then go in at 0, 1, 2, ahead of
  // it.
  if (!drawn_ || look.removalLines != shown_.removalLines) {
    while (removalRows_->count() > 1) {
      QLayoutItem* item = removalRows_->takeAt(0);
      delete item->widget();
      delete item;
    }
    int at = 0;
    for (const std::string& text : look.removalLines) {
      QLabel* line = plainLabel(text, removalRows_->parentWidget());
      makeCallout(line);
      removalRows_->insertWidget(at++, line);
    }
  }
  // There is no holder when neither place is a server's. A tag without tint, label or read-only
  // mark leaves the holder empty.
  if (QWidget* tag = findChild<QWidget*>("syncTag"); tag && (!drawn_ || model_->tag.get() != tagShown_)) {
    while (QLayoutItem* item = tag->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    tagShown_ = model_->tag.get();
    if (tagShown_.tint || !tagShown_.label.empty() || tagShown_.readOnly) {
      tag->layout()->addWidget(new TagView(tagShown_, true, tag));
    }
  }
  reading_->setVisible(look.content == Content::reading);
  problem_->setVisible(look.content == Content::failed);
  problem_->setText(look.problem);
  copyDetails_->setVisible(look.content == Content::failed && look.details.has_value());
  unlike_->setVisible(look.unlike.has_value());
  unlike_->setText(look.unlike.value_or(""));
  upToDate_->setVisible(look.upToDate.has_value());
  upToDate_->setText(look.upToDate.value_or(""));
  // With one group in the look, the first label shows it and the second is hidden and emptied, so
  // no text of an earlier look lingers.
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    groups_[i]->setVisible(i < look.groups.size());
    groups_[i]->setText(i < look.groups.size() ? qs(look.groups[i]) : QString());
  }
  removals_->setVisible(look.removals);
  removalsTitle_->setText(look.removalsTitle);
  // The height is at least 1, also when the look gives 0 because there is no list to show.
  removalsList_->setFixedHeight(std::max(look.removalsHeight, 1));
  removalsNote_->setText(qs(look.removalsNote));
  confirmDeletions_->setVisible(look.confirmDeletions.has_value());
  confirmDeletions_->setText(plainMenuText(look.confirmDeletions.value_or("")));
  showChecked(confirmDeletions_, model_->deletionsConfirmed.get());
  linksLeft_->setVisible(look.linksLeft.has_value());
  linksLeft_->setText(qs(look.linksLeft.value_or("")));
  fetchNote_->setVisible(look.fetchNote.has_value());
  fetchNote_->setText(qs(look.fetchNote.value_or("")));
  keepDeleted_->setVisible(look.keepDeletedBox);
  showChecked(keepDeleted_, model_->keepDeleted.get());
  skip_->setVisible(look.skipBox);
  showChecked(skip_, model_->skipPreview.get());
  action_->setVisible(look.action != SyncPreviewLook::Action::none);
  action_->setText(plainMenuText(look.actionTitle));
  action_->setEnabled(look.actionEnabled);
  // Set on every refresh, so a button that was the default loses Return again once the look no
  // longer allows it.
  action_->setDefault(look.action == SyncPreviewLook::Action::defaultButton);
  // Stored last, because the comparisons above need the look of the previous drawing.
  shown_ = look;
  drawn_ = true;
  fitHeightLater(this);
}

}  // namespace tessaly::app
