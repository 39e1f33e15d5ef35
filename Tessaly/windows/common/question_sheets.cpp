#include "windows/common/question_sheets.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {
namespace {

QIcon questionIcon(QuestionIcon icon, QStyle* style) {
  const QIcon fallback = style->standardIcon(QStyle::SP_MessageBoxQuestion);
  switch (icon) {
    case QuestionIcon::serverKey: return QIcon::fromTheme("security-medium", fallback);
    case QuestionIcon::passphrase:
    case QuestionIcon::password: return QIcon::fromTheme("dialog-password", fallback);
    case QuestionIcon::code: return QIcon::fromTheme("input-keyboard", fallback);
  }
  return fallback;
}

QLabel* wrapping(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* secondary(const std::string& text, QWidget* parent) {
  QLabel* label = wrapping(text, parent);
  makeSecondary(label);
  return label;
}

}  // namespace

std::shared_ptr<QuestionPresenting>& questionPresenter() {
  static std::shared_ptr<QuestionPresenting> presenter = std::make_shared<QuestionAlerts>();
  return presenter;
}

bool hasAttachedSheet(QWidget* window) {
  if (!window) return false;
  for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
    if (dialog->isVisible() && dialog->isModal()) return true;
  }
  return false;
}

// --- Alerts -------------------------------------------------------------------

void QuestionAlerts::presentAlert(const AlertSpec& alert, QWidget* window,
                                  std::function<void(const AlertOutcome&)> answer) {
  current_ = AlertDialog::runForOutcome(alert, window, [answer](const AlertOutcome& outcome) {
    // Each alert keeps its own reply, whatever became of the presenter.
    answer(outcome);
  });
}

void QuestionAlerts::present(ServerQuestion question, QWidget* window,
                             std::function<void(ServerAnswer)> reply) {
  if (auto conflict = std::get_if<ServerQuestion::Conflict>(&question.value)) {
    return askConflict(conflict->question, window, std::move(reply));
  }
  AlertSpec alert = questionAlert(question);
  presentAlert(alert, window, [question = std::move(question), reply](const AlertOutcome& outcome) {
    reply(questionAlertAnswer(question, outcome));
  });
}

void QuestionAlerts::askConflict(const ConflictQuestion& question, QWidget* window,
                                 std::function<void(ServerAnswer)> reply) {
  ConflictAlert alert = conflictAlert(question);
  presentAlert(alert.spec, window, [alert, reply](const AlertOutcome& outcome) {
    reply(conflictAlertAnswer(alert, outcome));
  });
}

void SheetQuestions::present(ServerQuestion question, QWidget* window,
                             std::function<void(ServerAnswer)> reply) {
  auto shown = sheetQuestionOf(question);
  if (!shown) return alerts_->present(std::move(question), window, std::move(reply));
  WindowAsker(window).askServerQuestion(std::move(*shown), std::move(reply));
}

// --- Sheets -------------------------------------------------------------------

void WindowAsker::ask(ConnectionQuestion question, std::function<void(QuestionAnswer)> reply) {
  if (!window_) return reply({QuestionAnswer::Cancel{}});
  auto* sheet = new QuestionSheet(std::move(question), window_, std::move(reply));
  openSheet(sheet);
}

void WindowAsker::askServerQuestion(ConnectionQuestion question,
                                    std::function<void(ServerAnswer)> reply) {
  ask(std::move(question), [reply = std::move(reply)](QuestionAnswer answer) {
    reply(mapSheetAnswer(answer));
  });
}

QuestionSheet::QuestionSheet(ConnectionQuestion question, QWidget* parent,
                             std::function<void(QuestionAnswer)> reply)
    : QDialog(parent), question_(std::move(question)), reply_(std::move(reply)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setObjectName("questionSheet");
  const QuestionSheetContent content = questionSheetContent(question_);
  setWindowTitle(plainWindowTitle(content.windowTitle));
  setFixedWidth(460);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(questionIcon(content.icon, style()).pixmap(40, 40));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(12);
  QLabel* title = wrapping(content.title, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setObjectName("questionTitle");
  rows->addWidget(title);
  rows->addWidget(wrapping(content.text, this));
  if (content.fingerprint) {
    QLabel* fingerprint = wrapping(*content.fingerprint, this);
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint->setObjectName("fingerprint");
    rows->addWidget(fingerprint);
  }
  if (content.algorithm) rows->addWidget(secondary(*content.algorithm, this));
  for (const auto& note : content.notes) rows->addWidget(wrapping(note, this));
  if (content.serverName || content.serverInstructions) {
    rows->addWidget(secondary(texts::connectCodeFromServer(), this));
    if (content.serverName) {
      QLabel* name = wrapping(*content.serverName, this);
      name->setFont(bold);
      rows->addWidget(name);
    }
    if (content.serverInstructions) rows->addWidget(wrapping(*content.serverInstructions, this));
  }
  const auto* code = std::get_if<CodeQuestion>(&question_.value);
  for (std::size_t i = 0; i < content.fields.size(); ++i) {
    const AlertField& each = content.fields[i];
    // A prompt's text stands above its field; a secret's label is only read
    // out.
    if (code) rows->addWidget(wrapping(each.placeholder, this));
    auto* field = new QLineEdit(this);
    field->setObjectName(QString("questionField%1").arg(i));
    field->setAccessibleName(qs(each.placeholder));
    if (each.secure) field->setEchoMode(QLineEdit::Password);
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    fields_.push_back(field);
    rows->addWidget(field);
  }
  if (content.warning) {
    auto* warning = new NoteLine(this);
    warning->setNote(NoteKind::warning, *content.warning);
    warning->setObjectName("refusedNote");
    rows->addWidget(warning);
  }
  if (content.remember) {
    remember_ = new QCheckBox(qs(*content.remember), this);
    remember_->setChecked(true);
    remember_->setObjectName("remember");
    rows->addWidget(remember_);
  }
  top->addLayout(rows, 1);
  layout->addLayout(top);
  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), content.defaultTitle);
  confirm_ = buttons.confirm;
  layout->addLayout(buttons.row);
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    std::vector<std::string> values;
    for (QLineEdit* field : fields_) values.push_back(field->text().toStdString());
    if (!sheetConfirms(question_, values)) return;
    answer(sheetAnswer(question_, std::move(values), remember_ && remember_->isChecked()));
  });
  refresh();
  if (!fields_.empty()) fields_.front()->setFocus();
}

QuestionSheet::~QuestionSheet() {
  if (reply_) reply_({QuestionAnswer::Cancel{}});
}

void QuestionSheet::refresh() {
  std::vector<std::string> values;
  for (QLineEdit* field : fields_) values.push_back(field->text().toStdString());
  confirm_->setEnabled(sheetConfirms(question_, values));
}

void QuestionSheet::reject() { answer({QuestionAnswer::Cancel{}}); }

void QuestionSheet::answer(QuestionAnswer answer) {
  if (!reply_) return;
  auto reply = std::move(reply_);
  reply_ = nullptr;
  // The sheet goes first, so that the window's next question finds it free.
  done(QDialog::Accepted);
  reply(std::move(answer));
}

AlertDialog* runHostKeyChangedAlert(const ServerKeyChange& change, QWidget* window,
                                    std::function<void()> settings) {
  AlertDialog* alert = AlertDialog::runAsSheet(hostKeyChangedAlert(change, bool(settings)), window,
                                               [settings](int button) {
                                                 if (button == 1 && settings) settings();
                                               });
  alert->setObjectName("hostKeyChangedAlert");
  return alert;
}

}  // namespace tessaly::app
