// The sheet that imports the older version's servers: a thin view over the
// ImportModel that shows its phase (reading, the offer with a box per
// project, importing, none found, the report) and forwards the buttons.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "models/connections/import_model.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace tessaly::app {

class ImportSheet : public QDialog {
 public:
  ImportSheet(std::shared_ptr<ImportModel> model, QWidget* parent);
  ~ImportSheet() override;

  ImportModel& model() { return *model_; }
  // The offer's boxes, one per project in the model's order.
  const std::vector<QCheckBox*>& boxes() const { return boxes_; }
  // The default button of the phase shown; none while working.
  QPushButton* confirmButton() const { return confirm_; }

  // The sheet on `parent`, window-modal, held by the model's handle.
  static ImportSheet* present(std::shared_ptr<ImportModel> model, QWidget* parent);

  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void build();
  void buildOffer();
  void buildNone();
  void buildDone(const LegacyImportReport& report);
  QWidget* projectRow(const LegacyProjectPreview& project, int width, QWidget* parent);

  std::shared_ptr<ImportModel> model_;
  int observer_ = 0;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  std::size_t shownPhase_ = std::size_t(-1);
  std::vector<QCheckBox*> boxes_;
  QListWidget* list_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

}  // namespace tessaly::app
