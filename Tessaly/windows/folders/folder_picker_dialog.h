// The folder picker as a window-modal dialog over its server window: the
// places list, the outline of folders, the path and problem lines and the
// buttons, all showing one FolderPickerController and passing the user's
// gestures to it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "models/folders/folder_picker.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/go_to_folder_sheet.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace tessaly::app {

class ElidedLabel;

class FolderPickerDialog : public QDialog, public FolderPickerView {
 public:
  FolderPickerDialog(std::shared_ptr<FolderPickerController> controller, QWidget* parent);
  ~FolderPickerDialog() override;

  // Window-modal over `parent`, gone once closed; the opener closes it.
  static FolderPickerDialog* present(std::shared_ptr<FolderPickerController> controller, QWidget* parent);

  const std::shared_ptr<FolderPickerController>& controller() const { return controller_; }
  QListWidget* places() const { return places_; }
  QTreeView* outline() const { return outline_; }
  ElidedLabel* pathLine() const { return pathLine_; }
  QLabel* problemLine() const { return problem_; }
  QPushButton* newFolderButton() const { return newFolder_; }
  QPushButton* acceptButton() const { return accept_; }
  GoToFolderSheet* goToSheet() const { return goTo_; }
  AlertDialog* alert() const { return alert_; }

  // Escape, Cancel and the window's close button are the opener's: it
  // closes the picker with this.
  void dismiss() { done(QDialog::Accepted); }
  void reject() override;

  void expandNode(const PickerNode& node) override;
  void collapseNode(const PickerNode& node) override;
  void selectNode(const PickerNode& node) override;
  void focusOutline() override;
  void refresh() override;
  bool presenting() const override;
  void presentGoTo(std::shared_ptr<GoToFolderModel> sheet) override;
  void dismissPresented() override;
  void askAlert(const AlertSpec& alert, std::function<void(const AlertOutcome&)> answer) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fillPlaces();
  void outlineSelectionChanged();

  std::shared_ptr<FolderPickerController> controller_;
  bool appeared_ = false;
  QListWidget* places_;
  QTreeView* outline_;
  ElidedLabel* pathLine_;
  QLabel* problem_;
  QPushButton* newFolder_;
  QPushButton* accept_;
  QPointer<GoToFolderSheet> goTo_;
  QPointer<AlertDialog> alert_;
};

}  // namespace tessaly::app
