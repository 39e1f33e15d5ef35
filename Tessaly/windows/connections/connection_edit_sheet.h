// The connection editor: a window-modal dialog over one ConnectionEditModel.
// Every control reads and writes the model; the sheet adds the layout, the
// focus and what happens when focus leaves a field.
#pragma once

#include <QDialog>
#include <memory>

#include "models/connections/connection_edit_model.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace tessaly::app {

class BusyLine;
class ElidedLabel;
class NoteLine;
class PublicAddressLink;
class ResultBanner;

class ConnectionEditSheet : public QDialog {
 public:
  ConnectionEditSheet(std::shared_ptr<ConnectionEditModel> model, QWidget* parent);
  ~ConnectionEditSheet() override;

  // Presents the editor for `record` as a sheet of `parent`.
  static ConnectionEditSheet* present(const ConnectionRecord& record,
                                      std::shared_ptr<AppServices> services, QWidget* parent,
                                      std::function<void(const ConnectionRecord&)> onSaved);

  ConnectionEditModel& model() { return *model_; }
  // Escape: the model's cancel.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void setText(QLineEdit* field, const std::string& text);
  // The issue under a field, which the field's screen reader hears.
  static void showIssue(QLabel* label, QWidget* field, const std::optional<std::string>& message);

  std::shared_ptr<ConnectionEditModel> model_;
  int observer_ = 0;
  QLineEdit *name_, *host_, *port_, *user_, *password_, *keyPath_, *passphrase_, *startFolder_, *label_;
  QLabel *nameIssue_, *hostIssue_, *userIssue_, *passwordIssue_, *keyIssue_, *passphraseIssue_;
  ElidedLabel* serverKey_;
  NoteLine *saveProblem_, *note_;
  ResultBanner* testResult_;
  BusyLine* testing_;
  QPushButton* tryButton_;
  PublicAddressLink* addressLine_ = nullptr;
  std::shared_ptr<EditorWindow> editorWindow_;
  QRadioButton *byPassword_, *byKey_, *byAgent_;
  QCheckBox *rememberPassword_, *rememberPassphrase_, *showHidden_, *readOnly_;
  QWidget* keyCreateRow_ = nullptr;
  QWidget *passwordRows_, *keyRows_, *passphraseRows_, *agentRows_, *startFolderRow_, *serverKeyRow_;
  std::vector<QToolButton*> chips_;
  QPushButton* save_;
  QFormLayout* form_ = nullptr;
};

}  // namespace tessaly::app
