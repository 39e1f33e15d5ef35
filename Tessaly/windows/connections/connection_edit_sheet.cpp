#include "windows/connections/connection_edit_sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "models/common/launch.h"
#include "models/common/bundle.h"
#include "models/common/main_thread.h"
#include "models/bridge/texts.h"
#include "windows/common/alert_dialog.h"
#include "windows/connections/create_key_sheet.h"
#include "windows/common/public_address_link.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/plain_text.h"
#include "windows/common/question_sheets.h"
#include "windows/common/elided_label.h"
#include "windows/common/field_warning.h"
#include "windows/common/screen_fit.h"
#include "windows/common/sheet_parts.h"
#include "windows/connections/tag_view.h"

namespace tessaly::app {
namespace {

QLabel* issueLabel(QWidget* parent) {
  QLabel* label = plainLabel("", parent);
  label->setWordWrap(true);
  label->setStyleSheet("color: #c0392b; font-size: small;");
  label->hide();
  return label;
}

QLabel* noteLabel(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  makeSecondary(label);
  return label;
}

// A field and its issue line under it.
QWidget* fieldRow(QWidget* control, QLabel* issue, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(control);
  layout->addWidget(issue);
  return row;
}

QIcon chipIcon(std::optional<ConnectionTint> tint) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (tint) {
    painter.setBrush(tintColor(*tint));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 16, 16);
  } else {
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawEllipse(1, 1, 16, 16);
    painter.drawLine(4, 14, 14, 4);
  }
  return QIcon(pixmap);
}

// What the editor's model asks of its window.
class EditorPort : public EditorWindow {
 public:
  explicit EditorPort(QWidget* sheet) : sheet_(sheet), asker_(std::make_shared<WindowAsker>(sheet)) {}

  std::weak_ptr<QuestionAsking> asker() override { return asker_; }

  void runAlert(AlertSpec alert, std::function<void(int)> answer) override {
    if (sheet_) AlertDialog::runAsSheet(alert, sheet_, std::move(answer));
  }

  void chooseKeyFile(std::function<void(std::optional<std::string>)> chosen) override {
    if (!sheet_) return;
    // The keys' folder; a home without one yet gives the home itself, never
    // the folder the program was started in.
    const QDir keys(QDir::homePath() + "/.ssh");
    const QString start = keys.exists() ? keys.path() : QDir::homePath();
    auto* dialog = new QFileDialog(sheet_, qs(texts::connectionEditKeyChooserTitle()), start);
    dialog->setObjectName("keyChooser");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
      const QStringList files = dialog->selectedFiles();
      if (result == QDialog::Accepted && !files.isEmpty()) return chosen(files.front().toStdString());
      chosen(std::nullopt);
    });
    openSheet(dialog);
  }

  void presentCreateKey(std::shared_ptr<CreateKeyModel> model) override {
    if (sheet_) CreateKeySheet::present(std::move(model), sheet_);
  }

  // On the next turn, once the editor has gone from its parent: a sheet
  // of its own there, never one under the closing editor.
  void alertOnParent(AlertSpec alert) override {
    if (!sheet_) return;
    QPointer<QWidget> parent = sheet_->parentWidget();
    postToMain([parent, alert] {
      if (parent) AlertDialog::runAsSheet(alert, parent->window(), {});
    });
  }

 private:
  QPointer<QWidget> sheet_;
  std::shared_ptr<WindowAsker> asker_;
};

}  // namespace

ConnectionEditSheet::ConnectionEditSheet(std::shared_ptr<ConnectionEditModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowTitle(plainWindowTitle(model_->title()));
  setObjectName("connectionEditor");
  setFixedWidth(540);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  // All but the buttons, which stay on screen while the rest scrolls on a
  // screen too small for the whole editor.
  auto* body = new QWidget;
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(12);

  QLabel* headline = plainLabel(model_->title(), this);
  QFont font = headline->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  headline->setFont(font);
  content->addWidget(headline);
  if (model_->isNew()) {
    content->addWidget(noteLabel(texts::connectionEditSshNote(), this));
    if (auto manual = newConnectionManualURL()) {
      auto* link = new QPushButton(qs(texts::connectionEditManual()), this);
      link->setFlat(true);
      setPlainToolTip(link, *manual);
      connect(link, &QPushButton::clicked, this, [url = *manual] { openOnDesktop(QUrl(qs(url))); });
      content->addWidget(link, 0, Qt::AlignLeft);
    }
  }

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  name_ = new QLineEdit(this);
  name_->setAccessibleName(qs(texts::connectionEditName()));
  name_->setObjectName("name");
  name_->setPlaceholderText(qs(texts::connectionEditNamePrompt()));
  nameIssue_ = issueLabel(this);
  form->addRow(qs(texts::connectionEditName()), fieldRow(name_, nameIssue_, this));

  auto* server = new QWidget(this);
  auto* serverLayout = new QHBoxLayout(server);
  serverLayout->setContentsMargins(0, 0, 0, 0);
  serverLayout->setSpacing(6);
  host_ = new QLineEdit(server);
  host_->setAccessibleName(qs(texts::connectionEditServer()));
  host_->setObjectName("host");
  host_->setPlaceholderText(qs(texts::connectionEditServerPrompt()));
  setPlainToolTip(host_, texts::connectionEditServerHelp());
  port_ = new QLineEdit(server);
  port_->setAccessibleName(qs(texts::connectionEditPort()));
  port_->setObjectName("port");
  port_->setFixedWidth(64);
  port_->setPlaceholderText(QString::number(default_port()));
  serverLayout->addWidget(host_, 1);
  serverLayout->addWidget(plainLabel(texts::connectionEditPort(), server));
  serverLayout->addWidget(port_);
  hostIssue_ = issueLabel(this);
  form->addRow(qs(texts::connectionEditServer()), fieldRow(server, hostIssue_, this));

  user_ = new QLineEdit(this);

  user_->setAccessibleName(qs(texts::connectionEditUser()));
  user_->setObjectName("user");
  userIssue_ = issueLabel(this);
  form->addRow(qs(texts::connectionEditUser()), fieldRow(user_, userIssue_, this));

  auto* kinds = new QWidget(this);
  auto* kindsLayout = new QHBoxLayout(kinds);
  kindsLayout->setContentsMargins(0, 0, 0, 0);
  byPassword_ = new QRadioButton(qs(texts::connectionEditAuthPassword()), kinds);
  byKey_ = new QRadioButton(qs(texts::connectionEditAuthKey()), kinds);
  byAgent_ = new QRadioButton(qs(texts::connectionEditAuthAgent()), kinds);
  auto* group = new QButtonGroup(kinds);
  for (QRadioButton* button : {byPassword_, byKey_, byAgent_}) {
    group->addButton(button);
    kindsLayout->addWidget(button);
  }
  kindsLayout->addStretch(1);
  form->addRow(qs(texts::connectionEditAuth()), kinds);

  // The rows of each way of signing in, in the form's own columns; only the
  // chosen way's show.
  password_ = new QLineEdit(this);
  password_->setAccessibleName(qs(texts::connectionEditPassword()));
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  if (model_->original().keepsPassword) password_->setPlaceholderText(qs(texts::connectionEditPasswordKept()));
  passwordIssue_ = issueLabel(this);
  passwordRows_ = fieldRow(password_, passwordIssue_, this);
  form->addRow(qs(texts::connectionEditPassword()), passwordRows_);
  rememberPassword_ = new QCheckBox(qs(texts::connectPasswordRemember()), this);
  form->addRow("", rememberPassword_);

  auto* pathRow = new QWidget(this);
  auto* pathLayout = new QHBoxLayout(pathRow);
  pathLayout->setContentsMargins(0, 0, 0, 0);
  keyPath_ = new QLineEdit(pathRow);
  keyPath_->setAccessibleName(qs(texts::connectionEditKey()));
  keyPath_->setObjectName("keyPath");
  keyPath_->setPlaceholderText(qs(texts::connectionEditKeyNoneChosen()));
  auto* choose = new QPushButton(qs(texts::connectionEditKeyChoose()), pathRow);
  pathLayout->addWidget(keyPath_, 1);
  pathLayout->addWidget(choose);
  keyIssue_ = issueLabel(this);
  keyRows_ = fieldRow(pathRow, keyIssue_, this);
  form->addRow(qs(texts::connectionEditKey()), keyRows_);
  choose->setObjectName("keyChoose");
  connect(choose, &QPushButton::clicked, this, [this] { model_->chooseKeyFile(); });
  QPushButton* createKey = linkButton(texts::connectionEditKeyCreate(), this);
  createKey->setObjectName("keyCreate");
  connect(createKey, &QPushButton::clicked, this, [this] { model_->createKey(); });
  form->addRow("", createKey);
  keyCreateRow_ = createKey;
  passphrase_ = new QLineEdit(this);
  passphrase_->setAccessibleName(qs(texts::connectionEditPassphrase()));
  passphrase_->setObjectName("passphrase");
  passphrase_->setEchoMode(QLineEdit::Password);
  passphraseIssue_ = issueLabel(this);
  passphraseRows_ = fieldRow(passphrase_, passphraseIssue_, this);
  form->addRow(qs(texts::connectionEditPassphrase()), passphraseRows_);
  rememberPassphrase_ = new QCheckBox(qs(texts::connectPassphraseRemember()), this);
  form->addRow("", rememberPassphrase_);
  agentRows_ = noteLabel(texts::connectionEditAgentNote(), this);
  form->addRow("", agentRows_);
  form_ = form;

  startFolder_ = new QLineEdit(this);

  startFolder_->setAccessibleName(qs(texts::connectionEditStartFolder()));
  startFolder_->setObjectName("startFolder");
  startFolder_->setPlaceholderText(qs(texts::connectionEditStartFolderPrompt()));
  startFolderRow_ = startFolder_;
  if (!model_->isNew()) form->addRow(qs(texts::connectionEditStartFolder()), startFolder_);
  else startFolder_->hide();
  showHidden_ = new QCheckBox(qs(texts::connectionEditShowHidden()), this);
  form->addRow("", showHidden_);

  auto* chips = new QWidget(this);
  auto* chipsLayout = new QHBoxLayout(chips);
  chipsLayout->setContentsMargins(0, 0, 0, 0);
  chipsLayout->setSpacing(6);
  std::vector<std::optional<ConnectionTint>> choices{std::nullopt};
  for (ConnectionTint tint : ALL_TINTS) choices.push_back(tint);
  for (auto choice : choices) {
    auto* chip = new QToolButton(chips);
    chip->setIcon(chipIcon(choice));
    chip->setCheckable(true);
    // One of them is chosen, as of radio buttons: the arrows choose the one
    // beside, and Tab stops at the chosen one alone.
    chip->setAutoExclusive(true);
    chip->setAutoRaise(true);
    const std::string name = choice ? tintDisplayName(*choice) : texts::connectionEditColorNone();
    setPlainToolTip(chip, name);
    // One colour of several is chosen: radio buttons, not check boxes.
    playsRole(chip, QAccessible::RadioButton);
    chip->setAccessibleName(qs(name));
    connect(chip, &QToolButton::clicked, this, [this, choice] { model_->setTint(choice); });
    chips_.push_back(chip);
    chipsLayout->addWidget(chip);
  }
  chipsLayout->addStretch(1);
  form->addRow(qs(texts::connectionEditColor()), chips);

  auto* labelColumn = new QWidget(this);
  auto* labelLayout = new QVBoxLayout(labelColumn);
  labelLayout->setContentsMargins(0, 0, 0, 0);
  label_ = new QLineEdit(labelColumn);
  label_->setAccessibleName(qs(texts::connectionEditLabel()));
  label_->setObjectName("label");
  label_->setPlaceholderText(qs(texts::connectionEditLabelPrompt()));
  labelLayout->addWidget(label_);
  labelLayout->addWidget(noteLabel(texts::connectionEditTagNote(), labelColumn));
  form->addRow(qs(texts::connectionEditLabel()), labelColumn);

  auto* readOnlyColumn = new QWidget(this);
  auto* readOnlyLayout = new QVBoxLayout(readOnlyColumn);
  readOnlyLayout->setContentsMargins(0, 0, 0, 0);
  readOnly_ = new QCheckBox(qs(texts::connectionEditReadOnly()), readOnlyColumn);
  readOnlyLayout->addWidget(readOnly_);
  readOnlyLayout->addWidget(noteLabel(texts::connectionEditReadOnlyNote(), readOnlyColumn));
  form->addRow("", readOnlyColumn);

  serverKeyRow_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(serverKeyRow_);
    row->setContentsMargins(0, 0, 0, 0);
    serverKey_ = new ElidedLabel(Qt::ElideMiddle, serverKeyRow_);
    serverKey_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    serverKey_->setObjectName("serverKeyText");
    serverKey_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serverKey_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    makeSecondary(serverKey_);
    serverKey_->setMinimumWidth(60);
    row->addWidget(serverKey_, 1);
    auto* forget = new QPushButton(qs(texts::connectionEditForgetHostKey()), serverKeyRow_);
    forget->setObjectName("forgetHostKey");
    connect(forget, &QPushButton::clicked, this, [this] { model_->confirmForgetHostKey(); });
    row->addWidget(forget);
  }
  form->addRow(qs(texts::connectionEditServerKey()), serverKeyRow_);
  serverKeyRow_->setObjectName("serverKey");
  content->addLayout(form);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  content->addWidget(divider);

  // The status lines: the try, the public address, the problems and notes.
  testResult_ = new ResultBanner(this);
  testResult_->setObjectName("testResult");
  content->addWidget(testResult_);
  testing_ = new BusyLine(this);
  testing_->setObjectName("testing");
  content->addWidget(testing_);
  addressLine_ = new PublicAddressLink([this] { model_->askPublicAddress(); }, false, this);
  content->addWidget(addressLine_);
  saveProblem_ = new NoteLine(this);
  saveProblem_->setObjectName("saveProblem");
  content->addWidget(saveProblem_);
  note_ = new NoteLine(this);
  note_->setObjectName("note");
  content->addWidget(note_);

  layout->addWidget(new ScrollingBody(body, true, this), 1);

  tryButton_ = new QPushButton(qs(texts::connectionEditTry()), this);
  tryButton_->setObjectName("try");
  tryButton_->setAutoDefault(false);
  connect(tryButton_, &QPushButton::clicked, this, [this] {
    if (std::holds_alternative<ConnectionEditModel::Testing>(model_->testState())) {
      model_->stopTest();
    } else {
      model_->test();
    }
  });
  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::connectionEditSave(), tryButton_);
  auto* cancel = buttons.cancel;
  save_ = buttons.confirm;
  save_->setObjectName("save");
  layout->addLayout(buttons.row);

  // The form writes the model; the model's changes come back in refresh.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->editName(t.toStdString()); });
  connect(host_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->editHost(t.toStdString()); });
  connect(host_, &QLineEdit::returnPressed, this, [this] { model_->applyTypedAddress(); });
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->editPort(t.toStdString()); });
  connect(user_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->editUser(t.toStdString()); });
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setPassword(t.toStdString()); });
  connect(passphrase_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setPassphrase(t.toStdString()); });
  connect(keyPath_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setKeyPathText(t.toStdString()); });
  connect(keyPath_, &QLineEdit::returnPressed, this, [this] { model_->readChosenKey(); });
  connect(startFolder_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setStartFolder(t.toStdString()); });
  connect(label_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setLabel(t.toStdString()); });
  connect(rememberPassword_, &QCheckBox::toggled, this, [this](bool on) { model_->setRememberPassword(on); });
  connect(rememberPassphrase_, &QCheckBox::toggled, this, [this](bool on) { model_->setRememberPassphrase(on); });
  connect(showHidden_, &QCheckBox::toggled, this, [this](bool on) { model_->setShowHidden(on); });
  connect(readOnly_, &QCheckBox::toggled, this, [this](bool on) { model_->setReadOnly(on); });
  connect(byPassword_, &QRadioButton::toggled, this, [this](bool on) { if (on) model_->setAuthKind(ConnectionEditModel::AuthKind::password); });
  connect(byKey_, &QRadioButton::toggled, this, [this](bool on) { if (on) model_->setAuthKind(ConnectionEditModel::AuthKind::key); });
  connect(byAgent_, &QRadioButton::toggled, this, [this](bool on) { if (on) model_->setAuthKind(ConnectionEditModel::AuthKind::agent); });
  connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
  connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
  host_->installEventFilter(this);
  keyPath_->installEventFilter(this);

  editorWindow_ = std::make_shared<EditorPort>(this);
  model_->window = editorWindow_;
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
  // A saved connection's editor opens on its name, chosen whole so that
  // what is typed renames it.
  if (model_->isNew()) {
    host_->setFocus();
  } else {
    name_->setFocus();
    name_->selectAll();
  }

  // The user's keys, so that the key rows know what each needs.
  std::weak_ptr<ConnectionEditModel> weak = model_;
  model_->services().connections().userKeys([weak](std::vector<SSHKeyFile> keys) {
    auto model = weak.lock();
    if (!model) return;
    model->setKeys(std::move(keys));
    model->authKindChanged();
    model->readChosenKey();
  });
}

ConnectionEditSheet::~ConnectionEditSheet() { model_->changed().forget(observer_); }

bool ConnectionEditSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == host_) model_->applyTypedAddress();
    if (watched == keyPath_) model_->readChosenKey();
  }
  return QDialog::eventFilter(watched, event);
}

void ConnectionEditSheet::reject() { model_->cancel(); }

void ConnectionEditSheet::setText(QLineEdit* field, const std::string& text) {
  if (field->text().toStdString() != text) field->setText(qs(text));
}

void ConnectionEditSheet::showIssue(QLabel* label, QWidget* field, const std::optional<std::string>& message) {
  label->setVisible(message.has_value());
  if (message) label->setText(QString("⚠ ") + qs(*message));
  standWarning(field, message);
}

void ConnectionEditSheet::refresh() {
  const ConnectionEditModel& m = *model_;
  setText(name_, m.name());
  setText(host_, m.host());
  setText(port_, m.port());
  setText(user_, m.user());
  setText(password_, m.password());
  setText(keyPath_, m.keyPathText());
  setText(passphrase_, m.passphrase());
  setText(startFolder_, m.startFolder());
  setText(label_, m.label());
  rememberPassword_->setChecked(m.rememberPassword());
  rememberPassphrase_->setChecked(m.rememberPassphrase());
  showHidden_->setChecked(m.showHidden());
  readOnly_->setChecked(m.readOnly());
  using Kind = ConnectionEditModel::AuthKind;
  byPassword_->setChecked(m.authKind() == Kind::password);
  byKey_->setChecked(m.authKind() == Kind::key);
  byAgent_->setChecked(m.authKind() == Kind::agent);
  auto key = m.chosenKey();
  const bool byKey = m.authKind() == Kind::key;
  const bool passphraseShown = byKey && key && key->needsPassphrase;
  form_->setRowVisible(passwordRows_, m.authKind() == Kind::password);
  form_->setRowVisible(rememberPassword_, m.authKind() == Kind::password && m.offersKeyring());
  form_->setRowVisible(keyRows_, byKey);
  form_->setRowVisible(keyCreateRow_, byKey);
  form_->setRowVisible(passphraseRows_, passphraseShown);
  form_->setRowVisible(rememberPassphrase_, passphraseShown && m.offersKeyring());
  form_->setRowVisible(agentRows_, m.authKind() == Kind::agent);
  setPlainToolTip(keyPath_, key && key->fingerprint ? *key->fingerprint : "");
  passphrase_->setPlaceholderText(m.passphraseKept() ? qs(texts::connectionEditPassphraseKept()) : QString());

  using Issue = ConnectionFieldIssue;
  showIssue(nameIssue_, name_, m.issueMessage({Issue::nameMissing, Issue::nameTaken}));
  showIssue(hostIssue_, host_, m.issueMessage({Issue::hostMissing, Issue::portInvalid}));
  showIssue(userIssue_, user_, m.issueMessage({Issue::userMissing}));
  showIssue(keyIssue_, keyPath_,
            m.keyProblem() ? std::optional(m.keyProblem()->text) : m.issueMessage({Issue::keyMissing}));
  showIssue(passwordIssue_, password_, m.secretProblem());
  showIssue(passphraseIssue_, passphrase_, m.secretProblem());
  saveProblem_->setVisible(m.saveProblem().has_value());
  if (m.saveProblem()) saveProblem_->setNote(NoteKind::warning, m.saveProblem()->text);
  note_->setVisible(m.note().has_value());
  if (m.note()) note_->setNote(m.note()->kind, m.note()->text);

  using Edit = ConnectionEditModel;
  const auto& test = m.testState();
  const bool testing = std::holds_alternative<Edit::Testing>(test);
  testing_->setVisible(testing);
  if (testing) testing_->setText(texts::connectionEditTrying(m.host()));
  tryButton_->setText(qs(testing ? texts::commonStop() : texts::connectionEditTry()));
  if (auto connected = std::get_if<Edit::Connected>(&test)) {
    testResult_->setResult(ResultBanner::Kind::success, texts::connectTryOk(),
                           texts::connectionEditHome(connected->home));
  } else if (auto failed = std::get_if<Edit::Failed>(&test)) {
    testResult_->setResult(ResultBanner::Kind::failure, failed->problem.text);
  }
  testResult_->setVisible(std::holds_alternative<Edit::Connected>(test) ||
                          std::holds_alternative<Edit::Failed>(test));

  addressLine_->setState(m.publicAddress(), m.offersPublicAddress());

  for (std::size_t i = 0; i < chips_.size(); ++i) {
    std::optional<ConnectionTint> choice;
    if (i > 0) choice = ALL_TINTS[i - 1];
    chips_[i]->setChecked(m.tint() == choice);
    chips_[i]->setFocusPolicy(m.tint() == choice ? Qt::StrongFocus : Qt::ClickFocus);
  }
  auto known = m.knownServerKey();
  form_->setRowVisible(serverKeyRow_, known.has_value());
  if (known) {
    serverKey_->setWholeText(qs(known->fingerprint));
    setPlainToolTip(serverKey_, known->algorithm + " " + known->fingerprint);
  }
  save_->setEnabled(!m.saving());
  fitHeightLater(this);
}

ConnectionEditSheet* ConnectionEditSheet::present(const ConnectionRecord& record,
                                                  std::shared_ptr<AppServices> services,
                                                  QWidget* parent,
                                                  std::function<void(const ConnectionRecord&)> onSaved) {
  auto model = std::make_shared<ConnectionEditModel>(std::move(services), record);
  model->onSaved = std::move(onSaved);
  auto* sheet = new ConnectionEditSheet(model, parent);
  presentAsSheetOf(sheet, model);
  return sheet;
}

}  // namespace tessaly::app
