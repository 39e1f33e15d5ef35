/*
 * Shows an import as one dialog whose content is replaced whenever its model enters another kind
 * of phase. A change in the model reaches refresh(), which builds the new content if needed and
 * then, during the offer, brings the boxes and the import button in line with the model's choice.
 * Ticks and clicks go straight to the model, and what the sheet shows next follows from the
 * model's phase. The rows of the offer are arranged for a width computed beforehand from the fixed
 * width of the sheet.
 */
#include "windows/connections/import_sheet.h"


#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/common/elided_label.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {
namespace {

QLabel* headline(const std::string& text, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setWordWrap(true);
  return label;
}

NoteLine* note(NoteKind kind, const std::string& text, QWidget* parent) {
  auto* line = new NoteLine(parent);
  line->setNote(kind, text);
  return line;
}

// The file dialog of the older version's project files, on the sheet.
void chooseProjectFiles(QWidget* sheet, Reply<std::optional<std::vector<std::string>>> done) {
  auto* dialog = new QFileDialog(sheet, QString::fromStdString(texts::importChooserTitle()), QDir::homePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(QString("*.") + LEGACY_PROJECT_EXTENSION);
  // The older version's folder and files may be hidden ones.
  dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // A native dialog may ignore the entry filter set above; Qt's own applies it.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // finished comes for an accepted dialog as well as for a cancelled one. The flag, shared by both
  // handlers, keeps files already delivered from being followed by an empty answer.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done, answered](const QStringList& files) {
    *answered = true;
    std::vector<std::string> chosen;
    for (const QString& file : files) chosen.push_back(file.toStdString());
    done(std::move(chosen));
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
    if (!*answered) done(std::nullopt);
  });
  openSheet(dialog);
}

// Fixes the sheet's width and also feeds the row width in buildOffer(), which is needed before the
// list has been laid out.
constexpr int SHEET_WIDTH = 580;

}  // namespace

ImportSheet::ImportSheet(std::shared_ptr<ImportModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setObjectName("importSheet");
  setWindowTitle(qs(texts::importOfferTitle()));
  setFixedWidth(SHEET_WIDTH);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The model stores the function below, so it refers to the sheet weakly. Without a sheet it
  // still answers, with no files, so that the caller is not left waiting for a reply.
  QPointer<ImportSheet> self(this);
  model_->openPanel = [self](Reply<std::optional<std::vector<std::string>>> done) {
    if (!self) return done(std::nullopt);
    chooseProjectFiles(self, std::move(done));
  };
  observer_ = model_->changed().observe([this] { refresh(); });
  refresh();
}

// Undoes both ties the constructor made with the shared model: the observer, which holds a bare
// `this`, and the panel function.
ImportSheet::~ImportSheet() {
  model_->changed().forget(observer_);
  model_->openPanel = nullptr;
}

// Escape and the close box take the same way as the Cancel button: the model is told to close, and
// the dialog is not hidden here.
void ImportSheet::reject() { model_->close(); }

bool ImportSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    // The row number serves as the index into boxes_, because buildOffer() adds one row and one
    // box for each project in the same order. With no current row it is -1, and the box of an
    // unreadable project is disabled; in both cases nothing is toggled, yet the key is still
    // consumed and the list does not act on it.
    const int at = list_->currentRow();
    if (at >= 0 && std::size_t(at) < boxes_.size() && boxes_[at]->isEnabled()) boxes_[at]->toggle();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ImportSheet::refresh() {
  // Compares the kind of phase, not its contents: a change within the same phase keeps the
  // widgets. shownPhase_ starts as the largest size_t, which is no alternative's index, so the
  // first call builds.
  if (model_->phase().index() != shownPhase_) build();
  if (!std::holds_alternative<ImportModel::Offer>(model_->phase())) return;
  const auto& projects = model_->projects();
  // Bounded by both sizes, as the boxes date from the last build while the projects are read
  // afresh. A box that changes here sends its new state to setChosen(), which is the value just
  // read from the model.
  for (std::size_t i = 0; i < boxes_.size() && i < projects.size(); ++i) {
    boxes_[i]->setChecked(model_->isChosen(projects[i].file));
  }
  if (confirm_) confirm_->setEnabled(!model_->chosen().empty());
}

void ImportSheet::build() {
  shownPhase_ = model_->phase().index();
  // These point into the old content, so they are reset before it is deleted. Phases that have no
  // boxes, list or button leave them empty, and the other methods test for that.
  boxes_.clear();
  confirm_ = nullptr;
  list_ = nullptr;
  // Deleting the widget takes its children with it and removes it from the outer layout. On the
  // first build it is null, and the delete does nothing.
  delete content_;
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(20, 20, 20, 20);
  layout_->setSpacing(12);
  const auto& phase = model_->phase();
  if (std::holds_alternative<ImportModel::Scanning>(phase) || std::holds_alternative<ImportModel::Importing>(phase)) {
    auto* busy = new BusyLine(content_);
    busy->setObjectName("busy");
    busy->setText(std::holds_alternative<ImportModel::Scanning>(phase) ? texts::importReading()
                                                                       : texts::importImporting());
    busy->setMinimumHeight(170);
    layout_->addWidget(busy, 0, Qt::AlignCenter);
  } else if (std::holds_alternative<ImportModel::Offer>(phase)) {
    buildOffer();
  } else if (std::holds_alternative<ImportModel::None>(phase)) {
    buildNone();
  } else if (auto done = std::get_if<ImportModel::Done>(&phase)) {
    buildDone(done->report);
  }
  fitHeightLater(this);
}

// Makes the row for one project and appends its box to boxes_, so it must be called once per
// project, in the model's order. The width is passed in because the row has no size of its own yet
// when it chooses between its two arrangements.
QWidget* ImportSheet::projectRow(const LegacyProjectPreview& project, int width, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 4, 6, 4);
  line->setSpacing(12);
  auto* box = new QCheckBox(row);
  box->setObjectName("chosen");
  box->setEnabled(!project.unreadable());
  box->setAccessibleName(qs(project.name));
  // The file is copied into the handler: `project` is only borrowed for this call, while the
  // handler lives as long as the box.
  connect(box, &QCheckBox::toggled, this, [this, file = project.file](bool on) { model_->setChosen(file, on); });
  boxes_.push_back(box);
  line->addWidget(box, 0, Qt::AlignTop);

  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new ElidedLabel(project.name, Qt::ElideMiddle, row);
  name->setObjectName("name");
  names->addWidget(name);
  if (!project.host.empty()) {
    auto* address = new ElidedLabel(projectAddress(model_->services().connections(), project), Qt::ElideMiddle, row);
    makeSecondary(address);
    address->setObjectName("address");
    names->addWidget(address);
  }

  auto* details = new QVBoxLayout;
  details->setSpacing(2);
  QLabel* text = secondaryLabel(projectDetails(project), row);
  text->setObjectName("details");
  details->addWidget(text);
  // Stays null for a project without a status, which the arrangement below has to allow for.
  QWidget* shown = nullptr;
  if (auto status = projectStatus(project)) {
    shown = new QWidget(row);
    auto* parts = new QHBoxLayout(shown);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(4);
    auto* icon = new QLabel(shown);
    const auto symbol = status->warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_DialogApplyButton;
    icon->setPixmap(style()->standardIcon(symbol).pixmap(14, 14));
    parts->addWidget(icon);
    QLabel* words = plainLabel(status->text, shown);
    words->setObjectName("status");
    if (status->warning) words->setStyleSheet("color: #c55a00;");
    else makeSecondary(words);
    parts->addWidget(words);
    setPlainToolTip(shown, status->toolTip);
    details->addWidget(shown);
  }

  // The details stand at the right of the name while both fit the row, and
  // under it when they do not: the row never grows wider than the list.
  const int boxWidth = box->sizeHint().width() + line->spacing();
  // A second item in the column is the address, present only when the project has a host; the
  // wider of the two lines counts.
  const int namesWidth = std::max(name->sizeHint().width(), names->count() > 1 ? names->itemAt(1)->sizeHint().width() : 0);
  const int detailsWidth = details->sizeHint().width();
  // For example, with a width of 522, margins of 6 and 6 and a box of 18 plus the spacing of 12,
  // the room is 480. Names of 300 and details of 160 need 472 with the spacing, so they stand side
  // by side; details of 180 need 492 and go under the name.
  const int room = width - line->contentsMargins().left() - line->contentsMargins().right() - boxWidth;
  if (namesWidth + line->spacing() + detailsWidth <= room) {
    text->setAlignment(Qt::AlignRight);
    // A stretch before the icon pushes the status to the right edge, in line with the
    // right-aligned text above it. In the other arrangement the stretch comes last and keeps the
    // status at the left.
    if (shown) static_cast<QHBoxLayout*>(shown->layout())->insertStretch(0, 1);
    line->addLayout(names, 1);
    line->addLayout(details);
  } else {
    if (shown) static_cast<QHBoxLayout*>(shown->layout())->addStretch(1);
    names->addLayout(details);
    line->addLayout(names, 1);
  }
  return row;
}

void ImportSheet::buildOffer() {
  layout_->addWidget(headline(texts::importOfferTitle(), content_));
  layout_->addWidget(plainLabel(texts::importOfferText(std::int64_t(model_->projects().size())), content_));
  auto* list = new QListWidget(content_);
  list->setObjectName("projects");
  list->setAlternatingRowColors(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows' width: the sheet's inside, less the list's frame and a
  // scroll bar's room.
  const int rowWidth = SHEET_WIDTH - layout_->contentsMargins().left() - layout_->contentsMargins().right() -
                       2 * list->frameWidth() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int rowsHeight = 0;
  for (const auto& project : model_->projects()) {
    auto* item = new QListWidgetItem(list);
    QWidget* row = projectRow(project, rowWidth, list);
    // Only the height comes from the row. The width of 0 keeps an item from asking for more than
    // the list has.
    item->setSizeHint(QSize(0, row->sizeHint().height()));
    rowsHeight += row->sizeHint().height();
    list->setItemWidget(item, row);
  }
  // As tall as its rows, up to what the screen leaves beside the rest of
  // the sheet; it scrolls beyond.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  // A screen with 1080 available gives 660; one with 500 would give 80 and is raised to 170. That
  // floor also keeps the upper bound of the clamp below above its lower bound of 60, as std::clamp
  // requires. With a frame of 1, three rows of 44 make a list of 134, and twenty rows stop at 660.
  const int tallest = screen ? std::max(170, screen->availableGeometry().height() - 420) : 400;
  list->setFixedHeight(std::clamp(rowsHeight + 2 * list->frameWidth(), 60, tallest));
  // Space checks or unchecks the selected project, as the note says.
  list->installEventFilter(this);
  list_ = list;
  layout_->addWidget(list);
  auto* notes = new QVBoxLayout;
  notes->setSpacing(6);
  for (const std::string& text : {texts::importSecrets(), texts::importOnce(), texts::importSpaceBar()}) {
    notes->addWidget(note(NoteKind::info, text, content_));
  }
  layout_->addLayout(notes);
  // At first launch there is a further button, and the cancel button has other words but the same
  // effect: it calls close() in both modes.
  const bool atLaunch = model_->mode() == ImportModel::Mode::firstLaunch;
  QPushButton* never = nullptr;
  if (atLaunch) {
    never = new QPushButton(qs(texts::importOfferNever()), content_);
    never->setObjectName("never");
    connect(never, &QPushButton::clicked, this, [this] { model_->never(); });
  }
  SheetButtons buttons = sheetButtons(content_, atLaunch ? texts::importOfferLater() : texts::commonCancel(),
                                      texts::importOfferImport(), never);
  buttons.confirm->setObjectName("import");
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { model_->close(); });
  connect(buttons.confirm, &QPushButton::clicked, this, [this] { model_->importChosen(); });
  // Its enabled state is not set here, nor are the ticks of the boxes: refresh() goes on after
  // build() and sets both from the model.
  confirm_ = buttons.confirm;
  layout_->addLayout(buttons.row);
}

void ImportSheet::buildNone() {
  layout_->addWidget(headline(texts::importNoneTitle(), content_));
  QLabel* text = plainLabel(texts::importNoneText(), content_);
  text->setWordWrap(true);
  layout_->addWidget(text);
  SheetButtons buttons = sheetButtons(content_, texts::commonClose(), texts::importNoneChoose());
  buttons.confirm->setObjectName("choose");
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { model_->close(); });
  connect(buttons.confirm, &QPushButton::clicked, this, [this] { model_->chooseFiles(); });
  // Stays enabled, since refresh() returns before touching the button in any phase but the offer.
  confirm_ = buttons.confirm;
  layout_->addLayout(buttons.row);
}

void ImportSheet::buildDone(const LegacyImportReport& report) {
  QLabel* title = headline(texts::importDoneTitle(report.added), content_);
  title->setObjectName("reportTitle");
  layout_->addWidget(title);
  auto* notes = new QVBoxLayout;
  notes->setSpacing(6);
  for (const Note& line : reportNotes(report)) {
    NoteLine* shown = note(line.kind, line.text, content_);
    shown->setObjectName("reportLine");
    notes->addWidget(shown);
  }
  layout_->addLayout(notes);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  confirm_ = new QPushButton(qs(texts::commonDone()), content_);
  confirm_->setObjectName("done");
  // Enter presses it; it is the only button of this phase.
  confirm_->setDefault(true);
  connect(confirm_, &QPushButton::clicked, this, [this] { model_->close(); });
  row->addWidget(confirm_);
  layout_->addLayout(row);
}

ImportSheet* ImportSheet::present(std::shared_ptr<ImportModel> model, QWidget* parent) {
  // The model is copied into the constructor, not moved, because the next call needs it too.
  auto* sheet = new ImportSheet(model, parent);
  presentAsSheetOf(sheet, model);
  return sheet;
}

}  // namespace tessaly::app
