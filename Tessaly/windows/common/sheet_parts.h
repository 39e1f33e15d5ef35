// What the sheets share: a note line of information, success or warning; a
// framed banner that tells a success or a failure with room for a detail;
// and the bottom row of buttons (a leading view, cancel with Escape, the
// default button with Return).
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "models/common/alert.h"

class QPushButton;
class QHBoxLayout;

namespace tessaly::app {

class NoteLine : public QWidget {
 public:
  explicit NoteLine(QWidget* parent = nullptr);
  void setNote(NoteKind kind, const std::string& text);
  QLabel* text() const { return text_; }

 private:
  QLabel* icon_;
  QLabel* text_;
};

class ResultBanner : public QFrame {
 public:
  enum class Kind { success, failure };
  explicit ResultBanner(QWidget* parent = nullptr);
  // An empty detail shows none.
  void setResult(Kind kind, const std::string& text, const std::string& detail = {});
  QLabel* text() const { return text_; }

 private:
  QLabel* icon_;
  QLabel* text_;
  QLabel* detail_;
};

// A sheet of fixed width takes the height its content needs now, once the
// lines that came or went are laid out, no more than its screen leaves it.
void fitHeightLater(QWidget* sheet);

// A small busy indicator, turning while it is shown.
QWidget* smallSpinner(QWidget* parent);

// The indicator and a secondary text beside it: work under way.
class BusyLine : public QWidget {
 public:
  explicit BusyLine(QWidget* parent = nullptr);
  void setText(const std::string& text);
  QLabel* text() const { return text_; }

 private:
  QLabel* text_;
};

// A flat button that reads like a link.
QPushButton* linkButton(const std::string& title, QWidget* parent);

// Return and Enter press the button that has the focus, as everywhere on
// this desktop; the default button answers them only while the focus is on
// no button (a field, a list). Once for each sheet, whatever buttons it
// shows later.
void returnPressesFocusedButton(QDialog* sheet);

// Once `dialog` goes (answered, cancelled, closed, or its window closing),
// the window that opened it is active again, its focus on the control that
// had it when the dialog opened: the dialog's parent's window, else the
// window active then. What the program chose since stands (another window
// brought to the front, a sheet shown in its place, the focus put on a
// control of the window); a control gone leaves the focus to the window's
// next one. Once for each dialog.
void givesWindowBack(QDialog* dialog);

// Opens `sheet` window-modal over its parent window: centred on it, just
// below its title, each time it is shown (never where the system would put
// a new window). Return presses its focused button; closed, it gives its
// window back.
void openSheet(QDialog* sheet);

// Puts `sheet` on its parent, window-modal, as the sheet of `model`: the
// model ends it through its handle, and a sheet gone by any way leaves the
// handle without a window.
template <class Model>
void presentAsSheetOf(QDialog* sheet, const std::shared_ptr<Model>& model) {
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  QPointer<QDialog> held(sheet);
  model->sheet = SheetHandle(
      [held] {
        if (held) held->done(QDialog::Accepted);
      },
      sheet);
  std::weak_ptr<Model> weak = model;
  // A later sheet of the same model keeps its own handle.
  const void* gone = sheet;
  QObject::connect(sheet, &QObject::destroyed, [weak, gone] {
    auto owner = weak.lock();
    if (owner && owner->sheet.holds(gone)) owner->sheet = SheetHandle();
  });
  openSheet(sheet);
}

struct SheetButtons {
  QHBoxLayout* row;
  QPushButton* cancel;
  QPushButton* confirm;
};
// The row; the cancel button answers Escape through the dialog's reject,
// the default button Return while it is enabled.
SheetButtons sheetButtons(QWidget* parent, const std::string& cancelTitle,
                          const std::string& defaultTitle, QWidget* leading = nullptr);

}  // namespace tessaly::app
