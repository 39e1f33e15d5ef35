/*
 * Shows a CopySheetModel as a sheet and hands the user's actions back to it. The constructor
 * builds the fixed widgets once; refresh() then takes a new look from lookOf() and writes it into
 * them. Clicks change no widget directly: they call the model, whose observers lead back to
 * refresh(). Only the rows of the list are thrown away and made anew, and only when the lines
 * differ from those last shown.
 */
#include "windows/commands/copy_sheet_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "windows/common/elided_label.h"
#include "windows/common/item_icons.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/connections/tag_view.h"

namespace tessaly::app {
namespace {

constexpr int WIDTH = 520;
constexpr int LINES_HIGHEST = 180;
constexpr int SYMBOL_SIDE = 16;

// The choices in the order the picker offers them.
constexpr ConflictChoice CHOICES[] = {ConflictChoice::replace, ConflictChoice::keepBoth, ConflictChoice::skip};

// Scales the widget's present font, so it belongs on each widget once: 10 points become 9.2, and a
// second call would make them 8.46. The font must have its size in points, since pointSizeF()
// gives -1 for one set in pixels.
void makeCallout(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * 0.92);
  widget->setFont(font);
}

// The line's symbol: the folder's once its preview says it is one, else
// the document's, whatever the item turns out to be.
QPixmap lineSymbol(bool folder) {
  static const ItemIcon FOLDER{"copySheet.folder", {"folder", PICTURE_FOLDER}, {}};
  static const ItemIcon DOCUMENT{"copySheet.doc", {"text-x-generic", PICTURE_DOCUMENT}, {}};
  return itemIconImage(folder ? FOLDER : DOCUMENT).pixmap(SYMBOL_SIDE, SYMBOL_SIDE);
}

// One of the three is enough: a read-only connection without tint or label still gets its tag
// view, while an empty tag adds no widget to the row.
bool hasTag(const ConnectionTag& tag) { return tag.tint || !tag.label.empty() || tag.readOnly; }

}  // namespace

CopySheetDialog::CopySheetDialog(std::shared_ptr<CopySheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setObjectName("copyServers");
  // The window title and the two places are taken from this first look alone. refresh() does not
  // touch them, so a later change to a name or folder would not show there.
  const CopySheetLook first = lookOf(*model_);
  setWindowTitle(plainWindowTitle(first.title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  title_ = plainLabel("", this);
  title_->setWordWrap(true);
  QFont headline = title_->font();
  headline.setBold(true);
  headline.setPointSizeF(headline.pointSizeF() * 1.1);
  title_->setFont(headline);
  layout->addWidget(title_);

  places_ = new QGridLayout;
  places_->setHorizontalSpacing(10);
  places_->setVerticalSpacing(6);
  places_->setColumnStretch(1, 1);
  placeRow(0, texts::copyServersFrom(), first.sourceName, model_->source.folder, model_->source.tag);
  placeRow(1, texts::copyServersTo(), first.arrivalName, model_->arrival.folder, model_->arrival.tag);
  layout->addLayout(places_);

  list_ = new QScrollArea(this);
  list_->setObjectName("copyLines");
  list_->setAccessibleName(qs(texts::copyServersList()));
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* rows = new QWidget(list_);
  lineRows_ = new QVBoxLayout(rows);
  lineRows_->setContentsMargins(0, 0, 0, 0);
  lineRows_->setSpacing(6);
  // The stretch keeps a few rows at the top of the list. It must remain the last item, as
  // drawLines() clears everything before it and inserts the new rows ahead of it.
  lineRows_->addStretch(1);
  list_->setWidget(rows);
  layout->addWidget(list_);

  totals_ = plainLabel("", this);
  totals_->setObjectName("copyTotals");
  QFont medium = totals_->font();
  medium.setWeight(QFont::Medium);
  totals_->setFont(medium);
  layout->addWidget(totals_);

  existing_ = new QWidget(this);
  existing_->setObjectName("copyExisting");
  auto* existing = new QVBoxLayout(existing_);
  existing->setContentsMargins(0, 0, 0, 0);
  existing->setSpacing(6);
  existingNote_ = new NoteLine(existing_);
  existing->addWidget(existingNote_);
  auto* picker = new QHBoxLayout;
  picker->setSpacing(6);
  auto* caption = plainLabel(texts::copyServersExistingChoice(), existing_);
  choice_ = new QComboBox(existing_);
  choice_->setObjectName("copyChoice");
  // The items must stand in the order of CHOICES, because only the index links them: picking the
  // second gives index 1 and so keepBoth.
  choice_->addItem(qs(texts::copyServersReplace()));
  choice_->addItem(qs(texts::copyServersKeepBoth()));
  choice_->addItem(qs(texts::copyServersSkip()));
  caption->setBuddy(choice_);
  picker->addWidget(caption);
  picker->addWidget(choice_);
  picker->addStretch(1);
  existing->addLayout(picker);
  // activated comes from the user's picks only, not from setCurrentIndex(). So refresh() can set
  // the picker from the model without the choice being sent back.
  QObject::connect(choice_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < int(std::size(CHOICES))) model_->choice.set(CHOICES[index]);
  });
  layout->addWidget(existing_);

  skipped_ = new QWidget(this);
  skipped_->setObjectName("copySkipped");
  auto* skipped = new QVBoxLayout(skipped_);
  skipped->setContentsMargins(0, 0, 0, 0);
  skipped->setSpacing(2);
  skippedNote_ = new NoteLine(skipped_);
  skipped->addWidget(skippedNote_);
  // A fixed number of labels is made once, and refresh() fills, hides or empties them. Items
  // beyond SKIPPED_LISTED have no label and are not listed.
  for (std::size_t i = 0; i < SKIPPED_LISTED; ++i) {
    auto* item = new ElidedLabel(Qt::ElideMiddle, skipped_);
    makeSecondary(item);
    makeCallout(item);
    item->setContentsMargins(22, 0, 0, 0);
    skippedItems_.push_back(item);
    skipped->addWidget(item);
  }
  layout->addWidget(skipped_);

  through_ = new NoteLine(this);
  through_->setObjectName("copyThroughDevice");
  layout->addWidget(through_);

  const SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::copyServersCopy());
  cancel_ = buttons.cancel;
  copy_ = buttons.confirm;
  copy_->setObjectName("copyServersCopy");
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
  // The rule as the sheet stands at the moment of the click.
  QObject::connect(copy_, &QPushButton::clicked, this, [this] { model_->copy(model_->copyRule()); });
  layout->addLayout(buttons.row);

  setFixedWidth(WIDTH);
  // A changed line and a changed choice both lead to a full refresh. This comes after all widgets
  // are made, since refresh() writes to them, and the call below fills them for the first time.
  for (Observers* observers : {&model_->lineObservers(), &model_->choice.observers()}) {
    observing_.observe(*observers, [this] { refresh(); });
  }
  refresh();
}

// Escape and the window's close button arrive here and take the same way as the Cancel button.
// QDialog::reject() is not called, so this method does not itself hide the sheet.
void CopySheetDialog::reject() { model_->cancel(); }

// The caption in the secondary style; the connection with its address and
// its tag, and under it the folder losing its middle.
void CopySheetDialog::placeRow(int row, const std::string& caption, const std::string& name,
                               const std::string& folder, const ConnectionTag& tag) {
  places_->addWidget(secondaryLabel(caption, this), row, 0, Qt::AlignLeft | Qt::AlignTop);
  auto* place = new QWidget(this);
  auto* column = new QVBoxLayout(place);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  auto* connection = new ElidedLabel(name, Qt::ElideRight, place);
  connection->setObjectName(row == 0 ? "copySource" : "copyArrival");
  connection->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->addWidget(connection, 1);
  if (hasTag(tag)) line->addWidget(new TagView(tag, true, place));
  column->addLayout(line);
  auto* where = new ElidedLabel(folder, Qt::ElideMiddle, place);
  where->setObjectName(row == 0 ? "copySourceFolder" : "copyArrivalFolder");
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  makeSecondary(where);
  column->addWidget(where);
  places_->addWidget(place, row, 1);
}

// A row is built for the state its line has now and is never updated. When a line goes from
// computing to ready, drawLines() replaces the rows with new ones.
QWidget* CopySheetDialog::lineRow(const CopySheetLook::Line& line, QWidget* parent) {
  using State = CopySheetLook::Line::State;
  auto* row = new QWidget(parent);
  row->setObjectName("copyLine");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* icon = new QLabel(row);
  icon->setObjectName(line.folder ? "copyLineFolder" : "copyLineDoc");
  icon->setFixedWidth(SYMBOL_SIDE);
  icon->setPixmap(lineSymbol(line.folder));
  layout->addWidget(icon);
  auto* name = new ElidedLabel(line.name, Qt::ElideMiddle, row);
  makeCallout(name);
  layout->addWidget(name, 1);
  layout->addSpacing(12);
  switch (line.state) {
    case State::computing: {
      auto* busy = new BusyLine(row);
      busy->setText(line.text);
      makeCallout(busy->text());
      layout->addWidget(busy, 0);
      break;
    }
    case State::ready: {
      QLabel* text = secondaryLabel(line.text, row);
      makeCallout(text);
      layout->addWidget(text, 0);
      break;
    }
    case State::failed: {
      auto* problem = new SymbolLine(SYMBOL_WARNING, orangeColour(), row);
      problem->setText(line.text);
      // A long error is held to the height of two text lines and, below, to half the sheet's width
      // (260 of 520), so that the item's name keeps some room.
      problem->text()->setMaximumHeight(problem->text()->fontMetrics().lineSpacing() * 2);
      makeCallout(problem);
      problem->setMaximumWidth(WIDTH / 2);
      layout->addWidget(problem, 0);
      break;
    }
  }
  return row;
}

void CopySheetDialog::drawLines(const std::vector<CopySheetLook::Line>& lines) {
  // Stops at one item to spare the closing stretch. takeAt() only takes the item out of the
  // layout, so the row widget and the item must each be deleted.
  while (lineRows_->count() > 1) {
    QLayoutItem* item = lineRows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  int at = 0;
  for (const CopySheetLook::Line& line : lines) lineRows_->insertWidget(at++, lineRow(line, lineRows_->parentWidget()));
  // As tall as the lines need, up to the limit; then they scroll. Read
  // from the rows themselves: the list's own hint lags until it is laid out.
  int needed = 0;
  for (int i = 0; i < lineRows_->count(); ++i) {
    // The stretch has no widget and adds no height.
    if (QWidget* row = lineRows_->itemAt(i)->widget()) needed += row->sizeHint().height();
  }
  // Five rows 20 high need 100 + 4 * 6 = 124 and fit. Eight need 160 + 42 = 202, so the list stays
  // at 180 and scrolls. Without lines the gaps count as 0 rather than -6, and the height becomes
  // 1.
  needed += lineRows_->spacing() * std::max(0, int(lines.size()) - 1);
  list_->setFixedHeight(std::clamp(needed, 1, LINES_HIGHEST));
  list_->setVerticalScrollBarPolicy(needed > LINES_HIGHEST ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

QStringList CopySheetDialog::shownTexts() const {
  QStringList texts;
  for (QLabel* label : findChildren<QLabel*>()) {
    // Asks whether the label would show if the sheet did, so the texts can be read before the
    // sheet itself is on screen.
    if (!label->isVisibleTo(this)) continue;
    // An elided label gives its whole text, however narrow it is drawn. Other labels without text,
    // such as the line icons, are left out.
    if (auto* elided = dynamic_cast<ElidedLabel*>(label)) texts << elided->wholeText();
    else if (!label->text().isEmpty()) texts << label->text();
  }
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(this)) texts << button->text();
  }
  return texts;
}

void CopySheetDialog::refresh() {
  const CopySheetLook look = lookOf(*model_);
  title_->setText(qs(look.title));
  // Unchanged lines keep their rows, and with them the list's scroll position. The first pass must
  // draw even without lines, as drawLines() also sets the list's height.
  if (!drawn_ || look.lines != shown_.lines) drawLines(look.lines);
  totals_->setText(qs(look.totals));
  existing_->setVisible(look.existing.has_value());
  existingNote_->setNote(NoteKind::warning, look.existing.value_or(""));
  // The reverse of the picker's handler: the model's choice is turned into its index, keepBoth
  // into 1.
  const auto* chosen = std::find(std::begin(CHOICES), std::end(CHOICES), model_->choice.get());
  choice_->setCurrentIndex(int(chosen - std::begin(CHOICES)));
  skipped_->setVisible(look.skipped.has_value());
  skippedNote_->setNote(NoteKind::info, look.skipped.value_or(""));
  for (std::size_t i = 0; i < skippedItems_.size(); ++i) {
    // With two skipped items the first two labels are filled and the rest hidden and emptied. The
    // test on the index also keeps the line below from reading past the end of the items.
    skippedItems_[i]->setVisible(i < look.skippedItems.size());
    skippedItems_[i]->setWholeText(i < look.skippedItems.size() ? qs(look.skippedItems[i]) : QString());
  }
  through_->setNote(NoteKind::info, look.throughDevice);
  // Kept for the comparison of the next refresh, so it may be replaced only after the lines have
  // been compared.
  shown_ = look;
  drawn_ = true;
  // Notes may have appeared, gone or wrapped differently above, which changes the height needed
  // while the width stays fixed.
  fitHeightLater(this);
}

}  // namespace tessaly::app
