/*
 * Couples a line field and a checkmark button to edit_, which holds the text and the rules for
 * committing it. Typing, Return, a click on the checkmark and focus changes are passed to edit_;
 * the text shown and the checkmark's visibility are read back from it.
 */
#include "windows/inspector/place_label_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "models/bridge/texts.h"
#include "windows/common/pictures.h"
#include "windows/common/plain_text.h"

namespace tessaly::app {

PlaceLabelField::PlaceLabelField(std::string title, std::string label, PlaceLabelEdit::Commit commit, QWidget* parent)
    : QWidget(parent), edit_(std::move(label), std::move(commit)) {
  setObjectName("placeLabelField");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  field_ = new QLineEdit(this);
  field_->setObjectName("placeLabel");
  field_->setPlaceholderText(qs(texts::inspectorLabelPrompt()));
  field_->setAccessibleName(qs(title));
  field_->setText(qs(edit_.text()));
  field_->installEventFilter(this);
  checkmark_ = new QToolButton(this);
  checkmark_->setObjectName("placeLabelSave");
  checkmark_->setIcon(QIcon(symbol("checkmark", palette().color(QPalette::HighlightedText), 12, this)));
  checkmark_->setIconSize(QSize(12, 12));
  checkmark_->setStyleSheet(QString("QToolButton { background: %1; border-radius: 4px; padding: 3px; }")
                                .arg(palette().color(QPalette::Highlight).name()));
  setPlainToolTip(checkmark_, texts::syncEditSave());
  checkmark_->setAccessibleName(qs(texts::syncEditSave()));
  layout->addWidget(field_, 1);
  layout->addWidget(checkmark_);
  // textEdited reports what the user types but not setText(), so a label put in by setLabel() is
  // not taken for typing.
  QObject::connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    edit_.typed(text.toStdString());
    showCheckmark();
  });
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { edit_.submit(); });
  // A click on a tool button does not move the focus by default, so the field gives it up here;
  // the resulting FocusOut reaches edit_ after the submit.
  QObject::connect(checkmark_, &QToolButton::clicked, this, [this] {
    edit_.submit();
    field_->clearFocus();
  });
  showCheckmark();
}

void PlaceLabelField::setLabel(std::string label) {
  edit_.labelChanged(std::move(label));
  // setText() moves the cursor to the end, so it is skipped when the text already matches.
  if (field_->text().toStdString() != edit_.text()) field_->setText(qs(edit_.text()));
  showCheckmark();
}

// The filter only listens: the event goes on, so the field still handles its own focus.
bool PlaceLabelField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    edit_.focusChanged(event->type() == QEvent::FocusIn);
  }
  return QWidget::eventFilter(watched, event);
}

void PlaceLabelField::showCheckmark() { checkmark_->setVisible(edit_.offersCommit()); }

}  // namespace tessaly::app
