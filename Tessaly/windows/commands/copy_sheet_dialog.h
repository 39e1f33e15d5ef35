// The sheet of a copy between two servers over its model: where the items
// come from and go to, one line per item filled in as its preview returns,
// the totals, the names already there with the choice for them, the links
// and special files left, the note that the copy goes through this
// computer, and Cancel and Copy.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "models/commands/copy_sheet.h"
#include "windows/common/symbol_line.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaly::app {

class ElidedLabel;
class NoteLine;

class CopySheetDialog : public QDialog {
 public:
  CopySheetDialog(std::shared_ptr<CopySheetModel> model, QWidget* parent);

  CopySheetModel& model() { return *model_; }
  const CopySheetLook& shown() const { return shown_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* cancelButton() const { return cancel_; }
  QComboBox* choiceBox() const { return choice_; }
  QScrollArea* linesList() const { return list_; }
  // The texts the sheet shows now, for tests to read.
  QStringList shownTexts() const;
  // Escape and Cancel run the model's cancel.
  void reject() override;

 private:
  void refresh();
  void drawLines(const std::vector<CopySheetLook::Line>& lines);
  QWidget* lineRow(const CopySheetLook::Line& line, QWidget* parent);
  void placeRow(int row, const std::string& caption, const std::string& name, const std::string& folder,
                const ConnectionTag& tag);

  const std::shared_ptr<CopySheetModel> model_;
  CopySheetLook shown_;
  bool drawn_ = false;
  QLabel* title_;
  QGridLayout* places_;
  QScrollArea* list_;
  QVBoxLayout* lineRows_;
  QLabel* totals_;
  QWidget* existing_;
  NoteLine* existingNote_;
  QComboBox* choice_;
  QWidget* skipped_;
  NoteLine* skippedNote_;
  std::vector<ElidedLabel*> skippedItems_;
  NoteLine* through_;
  QPushButton* cancel_;
  QPushButton* copy_;
  // Last, so that it goes first.
  Observing observing_;
};

}  // namespace tessaly::app
