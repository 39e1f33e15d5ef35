// The core's questions put to the user on one window: as a sheet (a
// window-modal dialog) per kind of question, or as alerts, which also ask
// about a name already there; and the alarm of a changed server key.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "models/bridge/core_asker.h"
#include "models/bridge/question_views.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

#include "windows/common/alert_dialog.h"

namespace tessaly::app {

// How a server window shows the questions of its session.
class QuestionPresenting {
 public:
  virtual ~QuestionPresenting() = default;
  // `reply` is called once, when the user answered.
  virtual void present(ServerQuestion question, QWidget* window,
                       std::function<void(ServerAnswer)> reply) = 0;
};

// Every question as an alert: the presenter until the core opened, and the
// one that asks about a name already there.
class QuestionAlerts : public QuestionPresenting {
 public:
  void present(ServerQuestion question, QWidget* window,
               std::function<void(ServerAnswer)> reply) override;
  void askConflict(const ConflictQuestion& question, QWidget* window,
                   std::function<void(ServerAnswer)> reply);
  // The alert begun last, while it runs.
  AlertDialog* current() const { return current_; }

 private:
  void presentAlert(const AlertSpec& alert, QWidget* window,
                    std::function<void(const AlertOutcome&)> answer);
  QPointer<AlertDialog> current_;
};

// Server keys, secrets and codes as sheets; a name already there as an alert.
class SheetQuestions : public QuestionPresenting {
 public:
  explicit SheetQuestions(std::shared_ptr<QuestionAlerts> alerts) : alerts_(std::move(alerts)) {}
  void present(ServerQuestion question, QWidget* window,
               std::function<void(ServerAnswer)> reply) override;

 private:
  std::shared_ptr<QuestionAlerts> alerts_;
};

// The presenter of every server window: alerts until the start replaces it
// with sheets once the core opened.
std::shared_ptr<QuestionPresenting>& questionPresenter();

// The asker of a window that is no server window: each question a sheet on
// it. Holds the window weakly; a question for a window gone is answered
// Cancel without a sheet.
class WindowAsker : public QuestionAsking {
 public:
  explicit WindowAsker(QWidget* window) : window_(window) {}
  void ask(ConnectionQuestion question, std::function<void(QuestionAnswer)> reply) override;
  void askServerQuestion(ConnectionQuestion question, std::function<void(ServerAnswer)> reply);

 private:
  QPointer<QWidget> window_;
};

// One question as a sheet: its rows, its fields, cancel and the default
// button. The sheet closes before its answer goes.
class QuestionSheet : public QDialog {
 public:
  QuestionSheet(ConnectionQuestion question, QWidget* parent,
                std::function<void(QuestionAnswer)> reply);
  // A sheet that goes with its window unanswered answers Cancel.
  ~QuestionSheet() override;
  const std::vector<QLineEdit*>& fields() const { return fields_; }
  QPushButton* confirmButton() const { return confirm_; }

  void reject() override;

 private:
  void answer(QuestionAnswer answer);
  void refresh();

  ConnectionQuestion question_;
  std::function<void(QuestionAnswer)> reply_;
  std::vector<QLineEdit*> fields_;
  QCheckBox* remember_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

// The alarm of a server key that changed, as a sheet of `window`; with a
// settings action its second button opens the connection's settings.
AlertDialog* runHostKeyChangedAlert(const ServerKeyChange& change, QWidget* window,
                            std::function<void()> settings = {});

// Whether a sheet or an alert is attached to the window now.
bool hasAttachedSheet(QWidget* window);

}  // namespace tessaly::app
