// The inline editor of a place's label: a line field and, while the typed
// text differs from the label, a checkmark that saves it. Return, the
// checkmark and leaving the field commit; a label the model changes while
// the user types leaves the typed text alone.
#pragma once

#include <QWidget>
#include <string>

#include "models/inspector/place_label.h"

class QLineEdit;
class QToolButton;

namespace tessaly::app {

class PlaceLabelField : public QWidget {
 public:
  PlaceLabelField(std::string title, std::string label, PlaceLabelEdit::Commit commit, QWidget* parent = nullptr);
  // The model's label now.
  void setLabel(std::string label);

  QLineEdit* field() const { return field_; }
  QToolButton* checkmark() const { return checkmark_; }
  const PlaceLabelEdit& edit() const { return edit_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showCheckmark();

  PlaceLabelEdit edit_;
  QLineEdit* field_;
  QToolButton* checkmark_;
};

}  // namespace tessaly::app
