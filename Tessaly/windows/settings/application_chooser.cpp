/*
 * Shows a window-modal sheet that lists applications and hands the chosen one's id to a callback.
 * The constructor fills the list and keeps each id in its item's user data; buttons and activated
 * rows merely accept or reject the dialog. present() reads the answer from the selection in one
 * place, when the dialog finishes, and the sheet then deletes itself.
 */
#include "windows/settings/application_chooser.h"

#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "models/bridge/texts.h"
#include "windows/common/plain_text.h"
#include "windows/common/sheet_parts.h"

namespace tessaly::app {

QIcon applicationIcon(const std::string& icon, const QWidget* widget) {
  const QString name = qs(icon);
  // A leading slash marks a picture's path; a bare name such as "text-editor" is looked up in the
  // icon theme.
  QIcon found = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
  if (found.isNull()) {
    found = QIcon::fromTheme("application-x-executable", widget->style()->standardIcon(QStyle::SP_FileIcon));
  }
  return found;
}

ApplicationChooser::ApplicationChooser(std::vector<EditorApp> apps, QWidget* parent) : QDialog(parent) {
  setObjectName("applicationChooser");
  setWindowTitle(qs(texts::settingsEditingChooseTitle()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  QLabel* title = plainLabel(texts::settingsEditingChooseTitle(), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  list_ = new QListWidget(this);
  list_->setIconSize(QSize(24, 24));
  list_->setMinimumSize(360, 320);
  for (const auto& app : apps) {
    auto* item = new QListWidgetItem(applicationIcon(app.icon, this), qs(app.name), list_);
    item->setData(Qt::UserRole, qs(app.id));
    item->setToolTip(plainToolTip(app.id));
  }
  layout->addWidget(list_, 1);
  SheetButtons buttons = sheetButtons(this, texts::commonCancel(), texts::settingsEditingChoose());
  choose_ = buttons.confirm;
  // No row is selected at first, so Choose stays off until itemSelectionChanged reports one.
  choose_->setEnabled(false);
  layout->addLayout(buttons.row);
  connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(choose_, &QPushButton::clicked, this, &QDialog::accept);
  connect(list_, &QListWidget::itemSelectionChanged, this,
          [this] { choose_->setEnabled(!list_->selectedItems().isEmpty()); });
  connect(list_, &QListWidget::itemActivated, this, [this] { accept(); });
}

ApplicationChooser* ApplicationChooser::present(std::vector<EditorApp> apps, QWidget* parent,
                                                std::function<void(std::optional<std::string>)> chosen) {
  auto* sheet = new ApplicationChooser(std::move(apps), parent);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  // Cancelling, and accepting with no row selected, both answer nullopt. The sheet is also the
  // connection's context, so the handler that captures it ends with it.
  QObject::connect(sheet, &QDialog::finished, sheet, [sheet, chosen](int result) {
    const auto picked = sheet->list_->selectedItems();
    if (result != QDialog::Accepted || picked.isEmpty()) return chosen(std::nullopt);
    chosen(picked.front()->data(Qt::UserRole).toString().toStdString());
  });
  openSheet(sheet);
  return sheet;
}

}  // namespace tessaly::app
