// The sheet that previews a synchronisation over its model: reading, then
// what would be sent, replaced and removed with the point's options, or the
// problem that kept the preview from being read; Cancel, and the button
// that runs it when there is work.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "windows/common/symbol_line.h"
#include "models/trash_sync/sync_preview_sheet.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaly::app {

class BusyLine;
class SymbolLine;

class SyncPreviewDialog : public QDialog {
 public:
  SyncPreviewDialog(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent);
  // Window-modal over `parent`, gone once closed.
  static SyncPreviewDialog* present(std::shared_ptr<SyncPreviewSheetModel> model, QWidget* parent);

  SyncPreviewSheetModel& model() { return *model_; }
  QPushButton* actionButton() const { return action_; }
  QCheckBox* confirmDeletions() const { return confirmDeletions_; }
  QCheckBox* keepDeleted() const { return keepDeleted_; }
  QCheckBox* skipPreview() const { return skip_; }
  QScrollArea* removalsList() const { return removalsList_; }
  // The texts of the removals list, in their order.
  std::vector<QString> removalLines() const;
  // The texts the sheet shows now, in their order, for tests to read.
  QStringList shownTexts() const;
  // Escape and Cancel are the window's.
  void reject() override;

 private:
  void refresh();
  void placeRow(int row, const std::string& caption, const std::string& place, bool server);

  const std::shared_ptr<SyncPreviewSheetModel> model_;
  SyncPreviewLook shown_;
  ConnectionTag tagShown_;
  bool drawn_ = false;
  QLabel* title_;
  SymbolLine* stopped_;
  QGridLayout* places_;
  BusyLine* reading_;
  SymbolLine* problem_;
  QPushButton* copyDetails_;
  SymbolLine* unlike_;
  SymbolLine* upToDate_;
  std::vector<QLabel*> groups_;
  QWidget* removals_;
  SymbolLine* removalsTitle_;
  QScrollArea* removalsList_;
  QVBoxLayout* removalRows_;
  QLabel* removalsNote_;
  QCheckBox* confirmDeletions_;
  QLabel* linksLeft_;
  QLabel* fetchNote_;
  QCheckBox* keepDeleted_;
  QCheckBox* skip_;
  QPushButton* action_;
  // Last, so that it goes first.
  Observing observing_;
};

}  // namespace tessaly::app
