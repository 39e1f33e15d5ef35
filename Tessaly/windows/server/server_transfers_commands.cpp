// The server window's uploads, downloads, duplicates, and the copies and
// moves of its drops: the panels that choose what to send and where to
// fetch to, the questions before dropped folders go and dropped items
// move, and the flows of the commands' model, which the window runs in its
// frame with their undo steps.
#include <QFileDialog>
#include <QPointer>

#include "models/bridge/texts.h"
#include "models/commands/transfer_commands.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/server/server_window.h"
#include "windows/server/upload_panel.h"

namespace tessaly::app {

bool ServerWindow::performTransfers(Command command) {
  switch (command) {
    case Command::uploadItems: uploadWithPanel(); return true;
    case Command::downloadItems:
    case Command::downloadItemsTo: downloadRows(command); return true;
    case Command::duplicateItems: {
      if (!live_ || closed_) return true;
      std::vector<Bytes> paths;
      for (const RowItem* item : actionItems()) {
        if (!item->isRoot) paths.push_back(item->path);
      }
      duplicateItems(weak_from_this(), paths);
      return true;
    }
    default: return false;
  }
}

UploadDestination ServerWindow::uploadDestination(const Bytes& folder) const {
  UploadDestination destination;
  destination.folder = folder;
  destination.title = titleForPath(folder);
  destination.connectionName = name_;
  if (live_) {
    if (const std::optional<DomainSummary> domain = live_->browser()->domainOf(folder)) {
      destination.domainFolder = domain->folder;
      destination.domainName = domain->name;
    }
  }
  return destination;
}

void ServerWindow::uploadFiles(const QList<QUrl>& files, const Bytes& folder) {
  if (!live_ || closed_ || files.isEmpty()) return;
  live_->transfers()->upload(files, folder, conflictsOf(conflictRuleOf(Command::uploadItems)));
  showTransfersPanel();
}

void ServerWindow::uploadWithPanel() {
  if (!live_ || closed_ || !frame_) return;
  const std::optional<Bytes> folder = folderForRows(rows_->selectedItems());
  if (!folder) return;
  QPointer<ServerWindow> self(this);
  presentSheet([&](QWidget* parent) {
    auto* panel = new UploadPanel(parent, QString::fromStdString(texts::serverToolbarUpload()));
    QObject::connect(panel, &QDialog::finished, panel, [self, panel, folder = *folder](int result) {
      if (result != QDialog::Accepted || !self) return;
      self->uploadFiles(panel->chosen(), folder);
    });
    panel->open();
    return panel;
  });
}

void ServerWindow::uploadDropped(QList<QUrl> files, Bytes folder) {
  if (!live_ || closed_) return;
  const UploadDropPlan plan = planUploadDrop(files, uploadDestination(folder));
  QPointer<ServerWindow> self(this);
  switch (plan.kind) {
    case UploadDropPlan::Kind::nothing: return;
    case UploadDropPlan::Kind::uploadNow: return uploadFiles(files, folder);
    case UploadDropPlan::Kind::askFolders:
      return presentSheet([&](QWidget* parent) {
        return AlertDialog::runAsSheet(plan.question, parent, [self, files, folder](int button) {
          if (button == UPLOAD_SEND && self) self->uploadFiles(files, folder);
        });
      });
    case UploadDropPlan::Kind::askSite:
      return presentSheet([&](QWidget* parent) {
        const QList<QUrl> contents = siteContentsFiles(*plan.site);
        return AlertDialog::runAsSheet(plan.question, parent, [self, files, contents, folder](int button) {
          if (!self) return;
          if (button == SITE_CONTENTS) self->uploadFiles(contents, folder);
          if (button == SITE_FOLDER) self->uploadFiles(files, folder);
        });
      });
  }
}

void ServerWindow::moveDropped(std::vector<Bytes> paths, Bytes folder) {
  if (!live_ || closed_ || paths.empty()) return;
  const AlertSpec question = moveAlert(paths, titleForPath(folder), name_, live_->operations()->sensitive(paths));
  QPointer<ServerWindow> self(this);
  presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(question, parent, [self, paths, folder](int button) {
      if (button == MOVE_CONFIRM && self) self->moveDroppedItems(paths, folder);
    });
  });
}

void ServerWindow::downloadRows(Command command) {
  if (!live_ || closed_) return;
  std::vector<Bytes> paths;
  for (const RowItem* item : actionItems()) {
    if (!item->isRoot) paths.push_back(item->path);
  }
  if (paths.empty()) return;
  const DownloadPlan plan = planDownload(command, live_->asksDownloadFolder(), live_->downloadFolder());
  if (plan.asksFolder) return chooseDownloadFolder(std::move(paths), plan.rule);
  live_->transfers()->download(paths, plan.folder, conflictsOf(plan.rule));
  showTransfersPanel();
}

void ServerWindow::chooseDownloadFolder(std::vector<Bytes> paths, ConflictRule rule) {
  if (!frame_) return;
  QPointer<ServerWindow> self(this);
  presentSheet([&](QWidget* parent) {
    auto* panel = new QFileDialog(parent);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(texts::serverMenuDownload()));
    panel->setWindowTitle(QString::fromStdString(texts::serverMenuDownloadTo()));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QDialog::finished, panel, [self, panel, paths, rule](int result) {
      const QList<QUrl> chosen = panel->selectedUrls();
      if (result != QDialog::Accepted || chosen.isEmpty() || !self || !self->live_ || self->closed_) return;
      self->live_->transfers()->download(paths, chosen.front().toLocalFile().toStdString(), conflictsOf(rule));
      self->showTransfersPanel();
    });
    panel->open();
    return panel;
  });
}

}  // namespace tessaly::app
