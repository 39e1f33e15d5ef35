// The panel that picks local items to upload: files and folders alike,
// several at once. The desktop's own file dialogs choose files or a folder,
// never both, so this is Qt's own dialog in the files mode whose accept
// takes every selected row, folders included. Opening a folder stays what
// it is in every file dialog: a double click or Return on its row, and
// Return on its path typed in the name field.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>
#include <optional>

class QLineEdit;

namespace tessaly::app {

class UploadPanel : public QFileDialog {
 public:
  UploadPanel(QWidget* parent, const QString& prompt);
  // What was chosen: the selected rows, else what the name field named.
  QList<QUrl> chosen() const;
  void accept() override;

 private:
  // The existing folder that the name field names: a path from the root,
  // from the home folder ("~"), or from the folder shown.
  std::optional<QString> typedFolder() const;

  QLineEdit* nameField_ = nullptr;
  QList<QUrl> chosen_;
};

}  // namespace tessaly::app
