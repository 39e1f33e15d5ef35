// The panel that picks local items to upload: files and folders alike,
// several at once. The desktop's own file dialogs choose files or a folder,
// never both, so this is Qt's own dialog in the files mode whose accept
// takes every selected row, folders included; opening a folder stays a
// double click.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>

namespace tessaly::app {

class UploadPanel : public QFileDialog {
 public:
  UploadPanel(QWidget* parent, const QString& prompt);
  // What was chosen: the selected rows, else what the name field named.
  QList<QUrl> chosen() const;
  void accept() override;

 private:
  QList<QUrl> chosen_;
};

}  // namespace tessaly::app
