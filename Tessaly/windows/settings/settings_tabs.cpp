/*
 * Builds the tabs of the settings and keeps their controls in step with one shared SettingsModel.
 * Each tab lays out its controls once, in its constructor, and ends there with refreshPage(),
 * which shows the model's problem and then calls the tab's own refresh(). The handlers of pickers,
 * switches and radio buttons store the user's choice and call refreshPage() again, as does the
 * model's changed() signal. A refresh must not look like a user's act, so handlers listen to
 * signals that only the user causes, or the signals are blocked meanwhile.
 */
#include "windows/settings/settings_tabs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"
#include "windows/settings/application_chooser.h"

namespace tessaly::app {
namespace {

// One row of a picker: a divider, or a text with its icon and its value.
struct PickerRow {
  QString text;
  QIcon icon;
  QVariant value;
  // When set, fillPicker() reads none of the other fields.
  bool divider = false;
};

// The picker's rows, made again only when they differ from those shown;
// then the row of `current` is selected (none when no row has it).
void fillPicker(QComboBox* picker, const std::vector<PickerRow>& rows, const QVariant& current) {
  QStringList signature;
  for (const auto& row : rows) {
    signature << (row.divider ? QStringLiteral("\x1f") : row.text + '\x1e' + row.value.toString() + '\x1e' + row.icon.name());
  }
  // Clearing, refilling and selecting would each send signals of a changed choice; they stay
  // blocked until the function returns.
  const QSignalBlocker quiet(picker);
  // The signature last shown is kept on the picker itself as a dynamic property. A picker not yet
  // filled gives an empty list, which differs from that of any rows.
  if (picker->property("rows").toStringList() != signature) {
    picker->clear();
    for (const auto& row : rows) {
      if (row.divider) {
        picker->insertSeparator(picker->count());
      } else {
        picker->addItem(row.icon, row.text, row.value);
      }
    }
    picker->setProperty("rows", signature);
  }
  int at = -1;
  for (int i = 0; i < picker->count(); ++i) {
    // Separators carry no value and are passed over. If two rows had the same value the last would
    // win; with no match the index stays -1, which leaves the picker with nothing selected.
    if (!picker->itemData(i).isNull() && picker->itemData(i) == current) at = i;
  }
  picker->setCurrentIndex(at);
}

// A picker no wider than its rows, growing with them.
QComboBox* picker(const char* name, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return box;
}

// The left column's text, as high as the first line of its control so
// that both read on one line.
QLabel* rowLabel(const std::string& text, int lineHeight, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setMinimumHeight(lineHeight);
  return label;
}

// `label` names `field` to assistive technologies.
QLabel* labelOf(QLabel* label, QWidget* field) {
  label->setBuddy(field);
  return label;
}

QLabel* wrappingNote(const std::string& text, QWidget* parent) {
  QLabel* note = secondaryLabel(text, parent);
  note->setWordWrap(true);
  return note;
}

// A switch whose title has its note under it, the note wrapping under the
// title's text.
QWidget* switchWithNote(const char* name, const std::string& title, const std::string& note,
                        QCheckBox** box, QWidget* parent) {
  // The column is returned and the checkbox goes out through `box`. Callers give the column to
  // addRow(), and hide or disable title and note together through it.
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  *box = new QCheckBox(qs(title), column);
  (*box)->setObjectName(name);
  layout->addWidget(*box);
  if (!note.empty()) {
    QLabel* text = wrappingNote(note, column);
    QStyle* style = column->style();
    // With an indicator 16 wide and a label spacing of 6, the note is inset by 22, where the
    // title's text begins. Both come from the style, so the inset follows the desktop's look.
    text->setContentsMargins(style->pixelMetric(QStyle::PM_IndicatorWidth) +
                                 style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing), 0, 0, 0);
    layout->addWidget(text);
  }
  return column;
}

// The icon theme is asked first; the widget's style gives the icon when the theme has none by that
// name.
QIcon themed(const char* name, QStyle::StandardPixmap fallback, QWidget* widget) {
  return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

// Dates follow the language of the application's texts, not the system's locale, so that a month's
// name reads in the same language as the labels around it.
QLocale textsLocale() { return QLocale(qs(currentTexts()->language())); }

}  // namespace

SettingsPage::SettingsPage(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setFixedWidth(WIDTH);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  page->setSpacing(SPACING);
  // Tabs add their rows to this inner layout, so rows added later still stand above the problem
  // line and the stretch that takes the spare height.
  content_ = new QVBoxLayout;
  content_->setSpacing(SPACING);
  page->addLayout(content_);
  problem_ = new NoteLine(this);
  problem_->setObjectName("settingsProblem");
  page->addWidget(problem_);
  page->addStretch(1);
  // The page is not refreshed here: refresh() belongs to the derived tab, whose controls do not
  // exist yet. Each tab calls refreshPage() itself once it has made them.
  observer_ = model_->changed().observe([this] { refreshPage(); });
}

// The observer captures this page, so it must be taken back before the page goes; the shared model
// may live on.
SettingsPage::~SettingsPage() { model_->changed().forget(observer_); }

// Wrapping notes make the height depend on the width, so the layout is asked for its height at the
// page's fixed width; a layout without such a dependence gives its plain hint. activate() comes
// first so that rows just shown or hidden are counted.
QSize SettingsPage::fittingSize() const {
  QLayout* page = layout();
  page->activate();
  const int height = page->hasHeightForWidth() ? page->totalHeightForWidth(WIDTH) : page->totalSizeHint().height();
  return {WIDTH, height};
}

// The page owns the form and replaces it on a second call, after which a reference returned
// earlier would dangle. Each tab here calls this at most once.
SettingsForm& SettingsPage::addForm() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(SPACING);
  grid->setVerticalSpacing(SPACING);
  grid->setColumnStretch(1, 1);
  content_->addLayout(grid);
  form_ = std::make_unique<SettingsForm>(grid);
  return *form_;
}

void SettingsForm::addRow(QLabel* label, QWidget* field) {
  // An empty QGridLayout already counts one row, so the first field goes to row 1 and the next to
  // row 2; row 0 stays empty.
  const int row = grid_->rowCount();
  if (label) grid_->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
  // A control that keeps its own width stands at the column's start; the
  // others take the column's width (a limit of one would limit them all).
  Qt::Alignment alignment = Qt::AlignTop;
  // A picker's Maximum policy has no grow flag, so it goes left. A plain QWidget is Preferred,
  // which has the flag, so a switch's column fills the width and its note can wrap across it.
  if (!(field->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag)) alignment |= Qt::AlignLeft;
  grid_->addWidget(field, row, 1, alignment);
  rows_.emplace_back(field, label);
}

// Rows are found by the widget's address, so `field` must be the very widget given to addRow():
// for a switch, its column and not the checkbox. The row's label goes with it, and a widget that
// has no row changes nothing.
void SettingsForm::setRowVisible(QWidget* field, bool visible) {
  for (const auto& [control, label] : rows_) {
    if (control != field) continue;
    control->setVisible(visible);
    if (label) label->setVisible(visible);
  }
}

// Handlers call this themselves as well as the model's observer, so a control goes back to the
// model's value even when a choice led to no announced change. It may therefore run twice for one
// act, and refresh() has to bear being repeated.
void SettingsPage::refreshPage() {
  const auto& problem = model_->problem();
  // The text is replaced only when there is a problem; otherwise the line is hidden with its old
  // text.
  if (problem) problem_->setNote(NoteKind::warning, problem->text);
  problem_->setVisible(problem.has_value());
  refresh();
}

// `updater` may be null: no observer is then added and refresh() hides the updates row. When
// given, it must outlive the tab, whose destructor takes the observer back from it.
GeneralSettingsTab::GeneralSettingsTab(std::shared_ptr<SettingsModel> model, AppUpdater* updater,
                                       QWidget* parent)
    : SettingsPage(std::move(model), parent), updater_(updater) {
  setObjectName("generalSettings");
  form_ = &addForm();
  language_ = picker("languagePicker", this);
  // activated is sent for a pick by the user, not for setCurrentIndex(), so filling the picker
  // does not set the language.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    model_->setLanguage(language_->itemData(index).toString().toStdString());
    refreshPage();
  });
  const int line = language_->sizeHint().height();
  // A drop-down is heard by the label of its row (its name is the value
  // it shows).
  form_->addRow(labelOf(rowLabel(texts::settingsGeneralLanguage(), line, this), language_), language_);

  relaunchRow_ = new QWidget(this);
  auto* relaunch = new QVBoxLayout(relaunchRow_);
  relaunch->setContentsMargins(0, 0, 0, 0);
  relaunch->setSpacing(6);
  relaunch->addWidget(wrappingNote(texts::settingsGeneralLanguageNext(), relaunchRow_));
  auto* again = new QPushButton(qs(texts::settingsGeneralRelaunch()), relaunchRow_);
  again->setObjectName("relaunch");
  again->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(again, &QPushButton::clicked, this, [this] { model_->relaunch(); });
  relaunch->addWidget(again);
  form_->addRow(nullptr, relaunchRow_);

  updatesRow_ = switchWithNote("updates", texts::settingsGeneralUpdates(), texts::settingsGeneralUpdatesNote(),
                               &updates_, this);
  // Unlike the other switches, this one is kept by the updater and not by the model's preferences.
  connect(updates_, &QCheckBox::clicked, this, [this](bool on) {
    if (updater_) updater_->setAutomaticallyChecks(on);
    refreshPage();
  });
  form_->addRow(nullptr, updatesRow_);
  if (updater_) updaterObserver_ = updater_->changed().observe([this] { refreshPage(); });

  QWidget* usage = switchWithNote("usageStatistics", texts::settingsGeneralUsageStatistics(),
                                  texts::settingsGeneralUsageStatisticsNote(), &usage_, this);
  connect(usage_, &QCheckBox::clicked, this, [this](bool on) {
    model_->setFlag(&AppPreferences::usageStatistics, on);
    refreshPage();
  });
  form_->addRow(nullptr, usage);
  refreshPage();
}

GeneralSettingsTab::~GeneralSettingsTab() {
  if (updater_) updater_->changed().forget(updaterObserver_);
}

void GeneralSettingsTab::refresh() {
  std::vector<PickerRow> rows{{qs(texts::settingsGeneralLanguageSystem()), {}, QString()}, {{}, {}, {}, true}};
  std::vector<std::string> codes = model_->languages();
  // A language the record names that the texts do not come in still shows
  // as the one chosen.
  const std::string chosen = model_->language();
  // With texts in "en" and "fr" and "pt" chosen, the codes become en, fr, pt. Without the extra
  // one fillPicker() would find no row for the choice and show a blank picker.
  if (!chosen.empty() && std::find(codes.begin(), codes.end(), chosen) == codes.end()) codes.push_back(chosen);
  for (const auto& code : codes) rows.push_back({qs(SettingsModel::languageName(code)), {}, qs(code)});
  fillPicker(language_, rows, qs(chosen));

  form_->setRowVisible(relaunchRow_, model_->languageChanged());
  const bool updates = updater_ && updater_->isStarted();
  form_->setRowVisible(updatesRow_, updates);
  // setChecked() does not send clicked, so setting the box here does not run its handler. The
  // updater is read only when `updates` has shown that it exists.
  if (updates) updates_->setChecked(updater_->automaticallyChecks());
  usage_->setChecked(model_->preferences().usageStatistics);
}

TransferSettingsTab::TransferSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : SettingsPage(std::move(model), parent) {
  setObjectName("transferSettings");
  SettingsForm& form = addForm();
  downloads_ = picker("downloadPicker", this);
  connect(downloads_, &QComboBox::activated, this, [this](int index) {
    // A row's value is a pair of the kind's number and a path, made by the lambda in refresh().
    // Anything else is not stored, and refreshPage() then selects the model's choice again.
    const QVariantList value = downloads_->itemData(index).toList();
    if (value.size() == 2) {
      model_->setDownloadChoice({SettingsModel::DownloadChoice::Kind(value[0].toInt()), value[1].toString().toStdString()});
    }
    refreshPage();
  });
  form.addRow(labelOf(rowLabel(texts::settingsTransfersDownloadTo(), downloads_->sizeHint().height(), this), downloads_),
              downloads_);

  auto* conflicts = new QWidget(this);
  auto* column = new QVBoxLayout(conflicts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* group = new QButtonGroup(conflicts);
  const std::pair<const char*, std::string> titles[] = {{"conflictAsk", texts::settingsTransfersConflictAsk()},
                                                        {"conflictReplace", texts::replaceFileReplace()},
                                                        {"conflictKeepBoth", texts::replaceKeepBoth()}};
  // Titles and preferences are paired by index, so `titles` needs an entry for each preference, in
  // the same order. refresh() relies on that order too when it checks the buttons.
  for (std::size_t i = 0; i < std::size(ALL_CONFLICT_PREFERENCES); ++i) {
    auto* choice = new QRadioButton(qs(titles[i].second), conflicts);
    choice->setObjectName(titles[i].first);
    group->addButton(choice);
    column->addWidget(choice);
    conflictChoices_.push_back(choice);
    connect(choice, &QRadioButton::clicked, this, [this, value = ALL_CONFLICT_PREFERENCES[i]] {
      model_->setOnConflict(value);
      refreshPage();
    });
  }
  // The label is as high as the first radio button, not the whole group, so it stands beside the
  // first choice.
  const int radioLine = conflictChoices_.front()->sizeHint().height();
  form.addRow(rowLabel(texts::settingsTransfersOnConflict(), radioLine, this), conflicts);

  // Each entry ties a switch's name and texts to the member that receives its checkbox and to the
  // preference it sets. A new switch needs an entry here and a setChecked() in refresh().
  const std::tuple<const char*, std::string, std::string, QCheckBox**, bool AppPreferences::*> switches[] = {
      {"notifyTransfers", texts::settingsTransfersNotify(), texts::settingsTransfersNotifyNote(), &notify_,
       &AppPreferences::notifyTransfers},
      {"serverTrash", texts::settingsTransfersServerTrash(), texts::settingsTransfersServerTrashNote(),
       &serverTrash_, &AppPreferences::serverTrash},
      {"confirmTrash", texts::settingsTransfersConfirmTrash(), texts::settingsTransfersConfirmTrashNote(),
       &confirmTrash_, &AppPreferences::confirmTrash},
      {"checkSite", texts::settingsTransfersCheckSite(), texts::settingsTransfersCheckSiteNote(), &checkSite_,
       &AppPreferences::checkSite}};
  for (const auto& [name, title, note, box, field] : switches) {
    form.addRow(nullptr, switchWithNote(name, title, note, box, this));
    // `*box` may be read only now that switchWithNote() has written it. The member pointer is
    // copied into the handler because the table is gone once the constructor returns.
    connect(*box, &QCheckBox::clicked, this, [this, field = field](bool on) {
      model_->setFlag(field, on);
      refreshPage();
    });
  }
  refreshPage();
}

void TransferSettingsTab::refresh() {
  using Choice = SettingsModel::DownloadChoice;
  // Makes the same pair that the picker's handler takes apart, such as the folder kind with
  // "/srv/in". fillPicker() compares the whole list, so kind and path must both match for a row to
  // be selected.
  auto value = [](Choice::Kind kind, const std::string& path = {}) {
    return QVariant(QVariantList{int(kind), qs(path)});
  };
  const AppPreferences& preferences = model_->preferences();
  std::vector<PickerRow> rows{
      {qs(model_->downloadsName()), themed("folder-download", QStyle::SP_DirHomeIcon, this), value(Choice::Kind::downloads)}};
  // The chosen folder has a row of its own only while it is in use: with one the picker has five
  // entries counting the divider, and with none, or when asking each time, four.
  if (!preferences.askDownloadFolder && preferences.downloadFolder) {
    rows.push_back({qs(SettingsModel::folderName(*preferences.downloadFolder)),
                    themed("folder", QStyle::SP_DirIcon, this), value(Choice::Kind::folder, *preferences.downloadFolder)});
  }
  rows.push_back({{}, {}, {}, true});
  rows.push_back({qs(texts::settingsTransfersOtherFolder()), {}, value(Choice::Kind::other)});
  rows.push_back({qs(texts::settingsTransfersAskEachTime()), {}, value(Choice::Kind::ask)});
  const Choice chosen = model_->downloadChoice();
  fillPicker(downloads_, rows, value(chosen.kind, chosen.path));
  // The folder's whole path, for a name that two folders may share.
  setPlainToolTip(downloads_, chosen.kind == Choice::Kind::folder ? chosen.path : std::string());

  for (std::size_t i = 0; i < conflictChoices_.size(); ++i) {
    // An exclusive group does not let its checked button be unchecked. On a change from the first
    // choice to the third, the call for the first does nothing, and checking the third then
    // unchecks it.
    static_cast<QRadioButton*>(conflictChoices_[i])->setChecked(ALL_CONFLICT_PREFERENCES[i] == preferences.onConflict);
  }
  notify_->setChecked(preferences.notifyTransfers);
  serverTrash_->setChecked(preferences.serverTrash);
  // Without the server's trash there is nothing to confirm; the choice
  // stays for when it comes back.
  confirmTrash_->setChecked(preferences.confirmTrash);
  // The checkbox's parent is the column made by switchWithNote(), so title and note are greyed
  // together.
  confirmTrash_->parentWidget()->setEnabled(preferences.serverTrash);
  checkSite_->setChecked(preferences.checkSite);
}

EditingSettingsTab::EditingSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : SettingsPage(std::move(model), parent) {
  setObjectName("editingSettings");
  form_ = &addForm();
  editor_ = picker("editorPicker", this);
  editor_->setIconSize(QSize(16, 16));
  connect(editor_, &QComboBox::activated, this, [this](int index) {
    const QVariantList value = editor_->itemData(index).toList();
    if (value.size() == 2) {
      model_->setEditorChoice({SettingsModel::EditorChoice::Kind(value[0].toInt()), value[1].toString().toStdString()});
    }
    refreshPage();
  });
  const int line = editor_->sizeHint().height();
  form_->addRow(labelOf(rowLabel(texts::settingsEditingEditor(), line, this), editor_), editor_);

  extensionRow_ = new QWidget(this);
  extensionRow_->setObjectName("extensionEditors");
  extensionLines_ = new QVBoxLayout(extensionRow_);
  extensionLines_->setContentsMargins(0, 0, 0, 0);
  extensionLines_->setSpacing(6);
  // The real Remove buttons are made later, by fillExtensionLines(), so a temporary one gives the
  // height for the label.
  const int buttonLine = QPushButton(qs(texts::settingsEditingRemove())).sizeHint().height();
  form_->addRow(rowLabel(texts::settingsEditingByExtension(), buttonLine, this), extensionRow_);

  QCheckBox* notify = nullptr;
  form_->addRow(nullptr, switchWithNote("notifyEdits", texts::settingsEditingNotify(), {}, &notify, this));
  notify_ = notify;
  connect(notify_, &QCheckBox::clicked, this, [this](bool on) {
    model_->setFlag(&AppPreferences::notifyEdits, on);
    refreshPage();
  });
  refreshPage();
}

void EditingSettingsTab::fillExtensionLines(const std::vector<std::pair<std::string, std::string>>& lines) {
  // The page is refreshed for many reasons; equal lines keep the widgets they already have.
  if (lines == shownLines_) return;
  shownLines_ = lines;
  while (QLayoutItem* item = extensionLines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& [extension, editor] : lines) {
    auto* line = new QWidget(extensionRow_);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(SPACING);
    QLabel* text = plainLabel(texts::settingsEditingExtensionEditor(extension, editor), line);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* remove = new QPushButton(qs(texts::settingsEditingRemove()), line);
    // The name carries the extension, so that each line's button can be told apart: "txt" gives
    // "remove.txt".
    remove->setObjectName(qs("remove." + extension));
    connect(remove, &QPushButton::clicked, this, [this, extension = extension] {
      model_->removeEditor(extension);
      refreshPage();
    });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    extensionLines_->addWidget(line);
    // A child made under a parent already on screen starts hidden, and a layout leaves hidden
    // widgets out of its size. Showing the line now lets it count at once when the page is
    // measured.
    line->show();
  }
}

void EditingSettingsTab::refresh() {
  using Choice = SettingsModel::EditorChoice;
  auto value = [](Choice::Kind kind, const std::string& path = {}) {
    return QVariant(QVariantList{int(kind), qs(path)});
  };
  std::vector<PickerRow> rows{{qs(texts::settingsEditingSystem()), {}, value(Choice::Kind::system)}, {{}, {}, {}, true}};
  const auto apps = model_->editorApps();
  for (const auto& app : apps) {
    rows.push_back({qs(app.name), applicationIcon(app.icon, this), value(Choice::Kind::app, app.id)});
  }
  // The second divider parts the applications from the last entry. With two applications the
  // picker has six entries, dividers counted; with none it has three, and two dividers never meet.
  if (!apps.empty()) rows.push_back({{}, {}, {}, true});
  rows.push_back({qs(texts::settingsEditingOther()), {}, value(Choice::Kind::other)});
  const Choice chosen = model_->editorChoice();
  fillPicker(editor_, rows, value(chosen.kind, chosen.path));
  setPlainToolTip(editor_, chosen.kind == Choice::Kind::app ? chosen.path : std::string());

  const auto lines = model_->extensionEditors();
  fillExtensionLines(lines);
  form_->setRowVisible(extensionRow_, !lines.empty());
  notify_->setChecked(model_->preferences().notifyEdits);
}

KnownServersSettingsTab::KnownServersSettingsTab(std::shared_ptr<SettingsModel> model, QWidget* parent)
    : SettingsPage(std::move(model), parent) {
  setObjectName("serverSettings");
  content()->addWidget(wrappingNote(texts::settingsServersText(), this));

  keys_ = new QTreeWidget(this);
  keys_->setObjectName("knownKeys");
  keys_->setAccessibleName(qs(texts::settingsServers()));
  keys_->setFixedHeight(TABLE_HEIGHT);
  keys_->setRootIsDecorated(false);
  keys_->setUniformRowHeights(true);
  keys_->setAllColumnsShowFocus(true);
  keys_->setSelectionMode(QAbstractItemView::SingleSelection);
  keys_->setTextElideMode(Qt::ElideMiddle);
  keys_->setHeaderLabels({qs(texts::settingsServersServer()), qs(texts::connectionEditPort()),
                          qs(texts::settingsServersAlgorithm()), qs(texts::settingsServersFingerprint()),
                          qs(texts::settingsServersAdded())});
  QHeaderView* header = keys_->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  const QFontMetrics metrics = keys_->fontMetrics();
  // The padding leaves about one character on each side and a little more. With an average
  // character of 7 it is 22, so a port number 35 wide asks for 57, which is above the least width
  // of 40.
  const int padding = 2 * metrics.averageCharWidth() + 8;
  auto fit = [&](std::initializer_list<QString> samples, int least) {
    int width = least;
    for (const QString& sample : samples) width = std::max(width, metrics.horizontalAdvance(sample) + padding);
    return width;
  };
  // A day of two digits, written in the format that fillKeys() uses for the last column. If that
  // format changes, the sample has to change with it.
  const QDate sampleDay(2024, 12, 28);
  // The 0 holds the fingerprint column's place and is not read: the loop below stretches that
  // column over what the fixed ones leave.
  const int widths[] = {160, fit({header->model()->headerData(1, Qt::Horizontal).toString(), "65535"}, 40),
                        fit({header->model()->headerData(2, Qt::Horizontal).toString(), "ssh-ed25519"}, 70), 0,
                        fit({header->model()->headerData(4, Qt::Horizontal).toString(),
                             textsLocale().toString(sampleDay, "d MMM yyyy")}, 100)};
  for (int column = 0; column < 5; ++column) {
    if (column == 3) {
      header->setSectionResizeMode(column, QHeaderView::Stretch);
    } else {
      header->setSectionResizeMode(column, QHeaderView::Fixed);
      header->resizeSection(column, widths[column]);
    }
  }
  header->setMinimumSectionSize(40);
  // The model is told the key's identity, which fillKeys() stores in the first column's user data,
  // and not a row number, which would mean another key after the table is filled again. An emptied
  // selection passes none.
  connect(keys_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto chosen = keys_->selectedItems();
    std::optional<std::string> id;
    if (!chosen.isEmpty()) id = chosen.front()->data(0, Qt::UserRole).toString().toStdString();
    model_->setChosenServerKey(std::move(id));
  });
  // The note lies inside the table's viewport, over the space where rows would be; refresh() shows
  // it only while there are none.
  auto* over = new QVBoxLayout(keys_->viewport());
  none_ = secondaryLabel(texts::settingsServersNone(), keys_->viewport());
  none_->setObjectName("noKeys");
  none_->setAlignment(Qt::AlignCenter);
  over->addWidget(none_, 0, Qt::AlignCenter);
  content()->addWidget(keys_);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  forget_ = new QPushButton(qs(texts::settingsServersForget()), this);
  forget_->setObjectName("forgetKey");
  // No key is passed: the model forgets the one it holds as chosen, and refresh() enables the
  // button only while there is one.
  connect(forget_, &QPushButton::clicked, this, [this] { model_->forgetServerKey(); });
  row->addWidget(forget_);
  content()->addLayout(row);
  refreshPage();
}

void KnownServersSettingsTab::fillKeys() {
  // clear() also drops the selection. Unblocked, that would reach the selection handler and tell
  // the model that no key is chosen, before refresh() could select the key's new row.
  const QSignalBlocker quiet(keys_);
  keys_->clear();
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QLocale locale = textsLocale();
  for (const auto& key : model_->knownServerKeys()) {
    auto* item = new QTreeWidgetItem(keys_);
    item->setData(0, Qt::UserRole, qs(key.identity()));
    item->setText(0, qs(key.host));
    item->setToolTip(0, plainToolTip(key.host));
    item->setText(1, QString::number(key.port));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(2, qs(key.algorithm));
    item->setToolTip(2, plainToolTip(key.algorithm));
    item->setText(3, qs(key.fingerprint));
    item->setFont(3, fixed);
    item->setToolTip(3, plainToolTip(key.fingerprint));
    // The date is read in local time, so the day shown is that of this machine's calendar: second
    // 0 is 1 January 1970 in UTC but still 31 December 1969 in a zone behind it.
    const QDateTime added = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(key.added.time_since_epoch()).count());
    item->setText(4, locale.toString(added.date(), "d MMM yyyy"));
  }
}

void KnownServersSettingsTab::refresh() {
  // Rows are made again only when the model's revision of the keys has moved; any other refresh
  // keeps them and just sets the selection anew.
  if (model_->serverKeysRevision() != shownRevision_) {
    shownRevision_ = model_->serverKeysRevision();
    fillKeys();
  }
  const auto& chosen = model_->chosenServerKey();
  // Blocked for the same reason as in fillKeys(): clearing and selecting here only mirror the
  // model's choice and must not be sent back to it as a new one.
  const QSignalBlocker quiet(keys_);
  keys_->clearSelection();
  for (int i = 0; i < keys_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = keys_->topLevelItem(i);
    if (chosen && item->data(0, Qt::UserRole).toString().toStdString() == *chosen) {
      item->setSelected(true);
      // The current item moves along with the selection, so the arrow keys go on from the chosen
      // row.
      keys_->setCurrentItem(item);
    }
  }
  none_->setVisible(keys_->topLevelItemCount() == 0);
  forget_->setEnabled(chosen.has_value());
}

}  // namespace tessaly::app
