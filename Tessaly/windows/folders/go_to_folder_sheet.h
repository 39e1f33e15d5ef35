// The go-to-folder sheet over one GoToFolderModel: the typed path, Tab's
// completion, the problem line, Cancel and Go (Return).
#pragma once

#include <QDialog>
#include <memory>

#include "models/folders/go_to_folder.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly::app {

class SymbolLine;

class GoToFolderSheet : public QDialog {
 public:
  GoToFolderSheet(std::shared_ptr<GoToFolderModel> model, QWidget* parent);
  ~GoToFolderSheet() override;

  // Window-modal over `parent`, gone once closed.
  static GoToFolderSheet* present(std::shared_ptr<GoToFolderModel> model, QWidget* parent);

  GoToFolderModel& model() { return *model_; }
  QLineEdit* field() const { return field_; }
  QLabel* problemLine() const { return problem_; }
  QPushButton* goButton() const { return go_; }

  // Escape and Cancel are the opener's: it closes the sheet.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  std::shared_ptr<GoToFolderModel> model_;
  int observer_ = 0;
  QLineEdit* field_;
  SymbolLine* problemLine_;
  QLabel* problem_;
  QWidget* spinner_;
  QPushButton* go_;
};

}  // namespace tessaly::app
