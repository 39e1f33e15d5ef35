// Our own alert: a message, an informative text and its buttons in the
// given order, the first the default; it ends with FIRST_BUTTON + the
// index of the button chosen (Escape chooses nothing: -1).
#pragma once

#include <QDialog>
#include <functional>

#include "models/alert.h"

namespace tessaly::app {

class AlertDialog : public QDialog {
 public:
  AlertDialog(const AlertSpec& alert, QWidget* parent);
  // The alert as a sheet of `parent` (window-modal); `answer` gets the
  // index of the button, or -1.
  static AlertDialog* runAsSheet(const AlertSpec& alert, QWidget* parent,
                                 std::function<void(int)> answer);
};

}  // namespace tessaly::app
