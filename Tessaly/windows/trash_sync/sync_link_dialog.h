// The sheet that links a server folder to a folder of this computer, or
// edits a point, over its model: the local folder chosen through a folder
// dialog, the warning that disables confirming, the exclusions typed one per
// line and, for a new point, the suggestion the core made.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <memory>

#include "windows/common/symbol_line.h"
#include "models/trash_sync/sync_link_sheet.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessaly::app {

class ElidedLabel;
class SymbolLine;

class SyncLinkDialog : public QDialog {
 public:
  SyncLinkDialog(std::shared_ptr<SyncLinkSheetModel> model, QWidget* parent);
  // Window-modal over `parent`, gone once closed.
  static SyncLinkDialog* present(std::shared_ptr<SyncLinkSheetModel> model, QWidget* parent);

  SyncLinkSheetModel& model() { return *model_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* chooseButton() const { return choose_; }
  QPlainTextEdit* exclusions() const { return exclusions_; }
  // The folder dialog while it is open.
  QFileDialog* chooser() const { return chooser_; }
  // Escape and Cancel are the window's: it closes the sheet.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void chooseLocal();
  void refresh();

  const std::shared_ptr<SyncLinkSheetModel> model_;
  QLabel* title_;
  ElidedLabel* local_;
  QPushButton* choose_;
  SymbolLine* warning_;
  QPlainTextEdit* exclusions_;
  QWidget* suggestion_;
  QCheckBox* keepsSuggested_;
  QLabel* suggestionNote_;
  QPushButton* confirm_;
  QPointer<QFileDialog> chooser_;
  // Last, so that it goes first.
  Observing observing_;
};

}  // namespace tessaly::app
