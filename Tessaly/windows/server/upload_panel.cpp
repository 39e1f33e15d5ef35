#include "windows/server/upload_panel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

namespace tessaly::app {

UploadPanel::UploadPanel(QWidget* parent, const QString& prompt) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  setLabelText(QFileDialog::Accept, prompt);
  setWindowTitle(prompt);
  // From the home, not from the folder the program was started in.
  setDirectory(QDir::homePath());
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  // Qt's dialog names its button Open while a folder is selected; here the
  // button sends what is selected, folders too, so it keeps its prompt.
  auto keepPrompt = [this, prompt] {
    auto* box = findChild<QDialogButtonBox*>();
    if (QPushButton* accept = box ? box->button(QDialogButtonBox::Open) : nullptr) accept->setText(prompt);
  };
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
    if (!view->selectionModel()) continue;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, keepPrompt, Qt::QueuedConnection);
  }
  connect(this, &QFileDialog::currentChanged, this, keepPrompt, Qt::QueuedConnection);
  nameField_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

std::optional<QString> UploadPanel::typedFolder() const {
  if (!nameField_) return std::nullopt;
  QString typed = nameField_->text().trimmed();
  if (typed.isEmpty()) return std::nullopt;
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))) {
    typed = QDir::homePath() + typed.mid(1);
  }
  const QFileInfo named(QDir::isAbsolutePath(typed) ? typed : directory().filePath(typed));
  if (!named.isDir()) return std::nullopt;
  return named.absoluteFilePath();
}

QList<QUrl> UploadPanel::chosen() const { return chosen_.isEmpty() ? selectedUrls() : chosen_; }

void UploadPanel::accept() {
  // Return in the name field accepts the dialog, whichever way it comes
  // (the field's own key, the completer's list passing it on, the Enter of
  // the keypad). Typing a name selects its row: without this, Return on a
  // typed folder would send the folder it was meant to open.
  if (nameField_ && focusWidget() == nameField_) {
    if (const std::optional<QString> folder = typedFolder()) {
      setDirectory(*folder);
      nameField_->clear();
      // The folder's row, chosen as its name was typed, is no row of the
      // folder now shown.
      for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        if (view->selectionModel()) view->selectionModel()->clearSelection();
      }
      return;
    }
  }
  chosen_.clear();
  // The dialog's list and detail views show the same model; the one on
  // screen holds the selection. Only the rows of the folder shown count: a
  // folder left chosen as the dialog went into it is not among them.
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    if (!model || !view->isVisible() || !view->selectionModel()) continue;
    for (const QModelIndex& row : view->selectionModel()->selectedRows()) {
      if (row.parent() == view->rootIndex()) chosen_.append(QUrl::fromLocalFile(model->filePath(row)));
    }
    if (!chosen_.isEmpty()) break;
  }
  if (chosen_.isEmpty()) return QFileDialog::accept();
  QDialog::accept();
}

}  // namespace tessaly::app
