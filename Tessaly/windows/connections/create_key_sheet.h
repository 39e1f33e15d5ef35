// The key creation sheet: the new key's file name and passphrase, whether
// to install it on the server, and the state of the work; over one
// CreateKeyModel.
#pragma once

#include <QDialog>
#include <memory>

#include "models/connections/create_key_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly::app {

class BusyLine;
class NoteLine;
class WindowAsker;

class CreateKeySheet : public QDialog {
 public:
  CreateKeySheet(std::shared_ptr<CreateKeyModel> model, QWidget* parent);
  ~CreateKeySheet() override;

  // The sheet for `model` on `parent`, window-modal.
  static CreateKeySheet* present(std::shared_ptr<CreateKeyModel> model, QWidget* parent);

  CreateKeyModel& model() { return *model_; }
  void reject() override;

 private:
  void refresh();

  std::shared_ptr<CreateKeyModel> model_;
  std::shared_ptr<WindowAsker> asker_;
  int observer_ = 0;
  QWidget* form_;
  QLineEdit* fileName_;
  QLineEdit* passphrase_;
  QCheckBox* install_;
  NoteLine* installNote_;
  BusyLine* working_;
  NoteLine* failure_;
  QPushButton* create_;
};

}  // namespace tessaly::app
