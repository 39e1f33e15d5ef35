// The rights sheet: the grid of nine boxes with the digits beside it, for a
// folder the part that changes what it holds, the warnings of the choice,
// and Cancel and Apply. Over one RightsSheetModel; it changes nothing on
// the server itself, it hands its decision back.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "models/inspector/rights_sheet.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly::app {

class NoteLine;
class RightsGrid;

class RightsDialog : public QDialog {
 public:
  static constexpr int WIDTH = 420;

  // `apply` runs once the sheet has closed, `cancel` likewise.
  RightsDialog(RightsSheetInput input, std::function<void(RightsDecision)> apply,
               std::function<void()> cancel, QWidget* parent);
  ~RightsDialog() override;

  // The sheet over `parent`'s window, window-modal; gone once closed.
  static RightsDialog* present(QWidget* parent, RightsSheetInput input,
                               std::function<void(RightsDecision)> apply,
                               std::function<void()> cancel = {});

  RightsSheetModel& model() { return model_; }
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void confirm();

  RightsSheetModel model_;
  std::function<void(RightsDecision)> apply_;
  std::function<void()> cancel_;
  int observer_ = 0;
  QWidget* rightsRow_;
  RightsGrid* grid_;
  QLineEdit* digits_;
  QLabel* letters_;
  QFrame* divider_;
  QCheckBox* inside_;
  QWidget* insideRows_;
  QCheckBox* files_;
  QLineEdit* filesMode_;
  QCheckBox* folders_;
  QLineEdit* foldersMode_;
  QLabel* insideNote_;
  std::array<NoteLine*, 4> warnings_{};
  QPushButton* applyButton_;
  QPushButton* cancelButton_;
};

}  // namespace tessaly::app
