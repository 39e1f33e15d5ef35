// The sheet that ties a server folder to a web site, over one
// DomainSheetModel: the address with its test button and its problem, the
// running test or its outcome, Cancel and the associate button.
#pragma once

#include <QDialog>
#include <memory>

#include "models/server/domain_sheet.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly::app {

class SymbolLine;

class DomainSheetDialog : public QDialog {
 public:
  DomainSheetDialog(std::shared_ptr<DomainSheetModel> model, QWidget* parent);
  ~DomainSheetDialog() override;

  // Window-modal over `parent`, gone once closed; the address it opens
  // with is tested at once.
  static DomainSheetDialog* present(std::shared_ptr<DomainSheetModel> model, QWidget* parent);

  DomainSheetModel& model() { return *model_; }
  QLineEdit* field() const { return field_; }
  QPushButton* checkButton() const { return check_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* useButton() const { return use_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* associateButton() const { return associate_; }
  QWidget* testingLine() const { return testing_; }
  // The outcome's line, whichever symbol it shows; empty when none shows.
  QString outcomeText() const;
  QLabel* problemLine() const;

  // Escape and Cancel give the sheet up through the model.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  // Whether the field lost the focus to another part of the sheet that
  // leaves it to its test.
  bool leftForAnotherPart() const;

  std::shared_ptr<DomainSheetModel> model_;
  int observer_ = 0;
  QLineEdit* field_;
  QPushButton* check_;
  SymbolLine* problem_;
  QWidget* testing_;
  QPushButton* stop_;
  SymbolLine* confirmed_;
  SymbolLine* warned_;
  QPushButton* use_;
  QLabel* later_;
  QPushButton* cancel_;
  QPushButton* associate_;
};

}  // namespace tessaly::app
