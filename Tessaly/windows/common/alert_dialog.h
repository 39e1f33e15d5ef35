// Our own alert: a message, an informative text and its buttons in the
// given order, the first the default; it ends with FIRST_BUTTON + the
// index of the button chosen (Escape chooses nothing: -1).
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QTextEdit;

#include "models/common/alert.h"

namespace tessaly::app {

class AlertDialog : public QDialog {
 public:
  AlertDialog(const AlertSpec& alert, QWidget* parent);
  // The alert as a sheet of `parent` (window-modal); `answer` gets the
  // index of the button, or -1.
  static AlertDialog* runAsSheet(const AlertSpec& alert, QWidget* parent,
                                 std::function<void(int)> answer);
  // The same, told also of the checkbox and of what the fields hold.
  static AlertDialog* runForOutcome(const AlertSpec& alert, QWidget* parent,
                                    std::function<void(const AlertOutcome&)> answer);

  AlertOutcome outcome(int code) const;
  // The scrolling accessory text, none without one; its paragraphs can be
  // replaced while the alert shows.
  QTextEdit* accessoryText() const { return accessoryText_; }
  void setAccessoryText(const std::vector<AlertParagraph>& paragraphs);

 private:
  QCheckBox* suppression_ = nullptr;
  std::vector<QLineEdit*> fields_;
  QTextEdit* accessoryText_ = nullptr;
  int escape_ = -1;

 protected:
  void reject() override;
};

}  // namespace tessaly::app
