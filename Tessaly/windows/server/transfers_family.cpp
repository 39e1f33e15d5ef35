/*
 * Carries out the transfer and clipboard commands of a server window: a command enters through
 * perform, its rows and folder are read from the window, and the work ends in the session's
 * transfers, in an operation flow or in a copy from another server. Questions and panels are
 * sheets answered later, so their callbacks hold a weak pointer to the family and copies of the
 * paths, and look both family and session up again. This needs the family to be owned by a
 * shared_ptr, as weak_from_this is empty otherwise. Dropped items and those of the upload panel
 * share one route with its questions, while pasted files skip it.
 */
#include "windows/server/transfers_family.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>

#include "models/bridge/texts.h"
#include "models/server/server_windows.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/sheet_parts.h"
#include "windows/server/upload_panel.h"

namespace tessaly::app {

// Windows of the connection without a live session are skipped, and null means that none is ready.
// pasteWindow uses this as its readiness test and pasteFromClipboard to find the source window, so
// both go by the same rule.
std::shared_ptr<ServerWindowController> TransfersFamily::readyWindowOfConnection(const std::string& connection) {
  for (const auto& window : ServerWindows::serverWindowsForConnection(connection)) {
    const std::shared_ptr<ServerSession> live = window->liveSession();
    if (live && live->session()->state().is<SessionState::Ready>()) return window;
  }
  return nullptr;
}

// True says that the command belongs here, not that something happened: Download with no rows
// chosen still returns true.
bool TransfersFamily::perform(Command command) {
  switch (command) {
    case Command::uploadItems: uploadWithPanel(); return true;
    case Command::downloadItems:
    case Command::downloadItemsTo: downloadRows(command); return true;
    case Command::duplicateItems:
      if (window_.openSession()) duplicateItems(weak_from_this(), chosenPaths());
      return true;
    case Command::copy: copyRowsToClipboard(false); return true;
    case Command::cut: copyRowsToClipboard(true); return true;
    case Command::paste: pasteFromClipboard(); return true;
    case Command::moveItemsHere: moveClipboardItemsHere(); return true;
    default: return false;
  }
}

// The rows a command acts on, without the row of the folder shown.
std::vector<Bytes> TransfersFamily::chosenPaths() const {
  std::vector<Bytes> paths;
  for (const RowFacts& row : window_.commandFacts().rows) {
    // With the shown folder's row and two files in the facts, the result is the two files. With
    // that row alone it is empty, and downloadRows then stops.
    if (!row.isRoot) paths.push_back(row.path);
  }
  return paths;
}

// The folder, its title and the connection's name are set in any case. The domain fields keep
// their defaults when no session is open or the folder lies in no domain.
UploadDestination TransfersFamily::uploadDestination(const Bytes& folder) const {
  UploadDestination destination;
  destination.folder = folder;
  destination.title = own_.titleForPath(folder);
  destination.connectionName = window_.connectionName();
  if (const std::shared_ptr<ServerSession> live = window_.openSession()) {
    if (const std::optional<DomainSummary> domain = live->browser()->domainOf(folder)) {
      destination.domainFolder = domain->folder;
      destination.domainName = domain->name;
    }
  }
  return destination;
}

// Uploads from the panel, from drops and from pastes all end here. The session is tested again
// because a sheet may have stood open since the first test.
void TransfersFamily::uploadFiles(const QList<QUrl>& files, const Bytes& folder) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || files.isEmpty()) return;
  // The conflict rule is that of the Upload command whatever the source, so a drop or a paste
  // treats names already there as Upload does.
  live->transfers()->upload(files, folder, conflictsOf(conflictRuleOf(Command::uploadItems)));
  own_.showTransfersPanel();
}

void TransfersFamily::uploadWithPanel() {
  if (!window_.openSession() || !window_.sheetParent()) return;
  // The folder is fixed before the panel opens, so rows chosen later do not redirect the upload.
  const std::optional<Bytes> folder = own_.chosenFolder();
  if (!folder) return;
  std::weak_ptr<TransfersFamily> weak = weak_from_this();
  window_.presentSheet([&](QWidget* parent) {
    auto* panel = new UploadPanel(parent, QString::fromStdString(texts::serverToolbarUpload()));
    // What the panel chose goes as a drop of the same items would: files at
    // once, folders after the question.
    QObject::connect(panel, &QDialog::finished, panel, [weak, panel, folder = *folder](int result) {
      auto self = weak.lock();
      if (result != QDialog::Accepted || !self) return;
      self->uploadDropped(panel->chosen(), folder);
    });
    openSheet(panel);
    return panel;
  });
}

void TransfersFamily::uploadDropped(QList<QUrl> files, Bytes folder) {
  if (!window_.openSession()) return;
  const UploadDropPlan plan = planUploadDrop(files, uploadDestination(folder));
  std::weak_ptr<TransfersFamily> weak = weak_from_this();
  switch (plan.kind) {
    case UploadDropPlan::Kind::nothing: return;
    case UploadDropPlan::Kind::uploadNow: return uploadFiles(files, folder);
    case UploadDropPlan::Kind::askFolders:
      // The outer lambda borrows this method's locals, so it has to run before the method returns.
      // The inner one owns copies and can wait for the answer.
      return window_.presentSheet([&](QWidget* parent) {
        return AlertDialog::runAsSheet(plan.question, parent, [weak, files, folder](int button) {
          auto self = weak.lock();
          if (button == UPLOAD_SEND && self) self->uploadFiles(files, folder);
        });
      });
    case UploadDropPlan::Kind::askSite:
      return window_.presentSheet([&](QWidget* parent) {
        // The site's contents are worked out as the sheet is built, not when it is answered. This
        // relies on an askSite plan carrying its site.
        const QList<QUrl> contents = siteContentsFiles(*plan.site);
        return AlertDialog::runAsSheet(plan.question, parent, [weak, files, contents, folder](int button) {
          auto self = weak.lock();
          if (!self) return;
          // Either the contents or the dropped folder itself is sent; a button that is neither of
          // the two sends nothing.
          if (button == SITE_CONTENTS) self->uploadFiles(contents, folder);
          if (button == SITE_FOLDER) self->uploadFiles(files, folder);
        });
      });
  }
}

void TransfersFamily::moveDropped(std::vector<Bytes> paths, Bytes folder) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live || paths.empty()) return;
  // The title and the sensitive paths go into the question before it is shown, so the user
  // confirms what held at the time of the drop.
  const AlertSpec question =
      moveAlert(paths, own_.titleForPath(folder), window_.connectionName(), live->operations()->sensitive(paths));
  std::weak_ptr<TransfersFamily> weak = weak_from_this();
  window_.presentSheet([&](QWidget* parent) {
    return AlertDialog::runAsSheet(question, parent, [weak, paths, folder](int button) {
      auto self = weak.lock();
      if (button == MOVE_CONFIRM && self) self->moveHere(paths, folder);
    });
  });
}

void TransfersFamily::copyHere(std::vector<Bytes> paths, Bytes folder) {
  if (!window_.openSession()) return;
  duplicateOrCopy(weak_from_this(), std::move(paths), std::move(folder), std::nullopt);
}

// Reached from the confirmed drop, from a paste of cut rows and from Move Here, so it asks nothing
// itself and tests the session afresh.
void TransfersFamily::moveHere(std::vector<Bytes> paths, Bytes folder) {
  if (!window_.openSession()) return;
  runMove(weak_from_this(), std::move(paths), std::move(folder));
}

void TransfersFamily::downloadRows(Command command) {
  const std::shared_ptr<ServerSession> live = window_.openSession();
  if (!live) return;
  std::vector<Bytes> paths = chosenPaths();
  if (paths.empty()) return;
  const DownloadPlan plan = planDownload(command, live->asksDownloadFolder(), live->downloadFolder(), live->onConflict());
  // The plan either asks for a folder or brings one. The rule goes along to the panel, so the
  // conflict choice made here also holds for the folder picked there.
  if (plan.asksFolder) return chooseDownloadFolder(std::move(paths), plan.rule);
  live->transfers()->downloadWithoutWaiting(std::move(paths), plan.folder, conflictsOf(plan.rule));
  own_.showTransfersPanel();
}

void TransfersFamily::chooseDownloadFolder(std::vector<Bytes> paths, ConflictRule rule) {
  if (!window_.sheetParent()) return;
  std::weak_ptr<TransfersFamily> weak = weak_from_this();
  window_.presentSheet([&](QWidget* parent) {
    // Started at the home, not at whatever folder the program was run in.
    auto* panel = new QFileDialog(parent, QString::fromStdString(texts::serverDownloadToTitle()), QDir::homePath());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QString::fromStdString(texts::serverMenuDownload()));
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QDialog::finished, panel, [weak, panel, paths, rule](int result) {
      const QList<QUrl> chosen = panel->selectedUrls();
      auto self = weak.lock();
      // The family may still stand while its session has closed behind the open panel, so both are
      // tested before anything is downloaded.
      const std::shared_ptr<ServerSession> live = self ? self->window_.openSession() : nullptr;
      if (result != QDialog::Accepted || chosen.isEmpty() || !live) return;
      // Directory mode yields one folder, hence the first URL alone is used.
      live->transfers()->downloadWithoutWaiting(paths, chosen.front().toLocalFile().toStdString(), conflictsOf(rule));
      self->own_.showTransfersPanel();
    });
    openSheet(panel);
    return panel;
  });
}

// The rows go with the connection's id, which lets a later paste tell this server's items from
// another's. Unlike chosenPaths, this passes on the shown folder's row too.
void TransfersFamily::copyRowsToClipboard(bool cut) {
  const WindowFacts facts = window_.commandFacts();
  if (!facts.hasContent) return;
  std::vector<CopiedRow> rows;
  for (const RowFacts& row : facts.rows) rows.push_back({row.path, row.display});
  if (std::unique_ptr<QMimeData> data = copiedItemsData(window_.connectionId(), rows, cut)) {
    // The clipboard takes ownership of the data, hence the release. Without data the clipboard
    // keeps what it held.
    QGuiApplication::clipboard()->setMimeData(data.release());
  }
}

PasteWindow TransfersFamily::pasteWindow() const {
  const WindowFacts facts = window_.commandFacts();
  PasteWindow paste;
  paste.connection = window_.connectionId();
  paste.hasSession = window_.openSession() != nullptr;
  // The destination may be empty. The paste methods dereference it once a decision other than
  // nothing, or a list of paths, has come back, so those must imply a destination.
  paste.destination = folderForRows(facts, facts.selected);
  paste.connectionReady = [](const std::string& connection) { return readyWindowOfConnection(connection) != nullptr; };
  return paste;
}

void TransfersFamily::pasteFromClipboard() {
  const PasteWindow paste = pasteWindow();
  const PasteDecision decision = decidePaste(readClipboardContent(QGuiApplication::clipboard()->mimeData()), paste);
  using Kind = PasteDecision::Kind;
  switch (decision.kind) {
    case Kind::nothing: return;
    case Kind::copyHere: return copyHere(decision.paths, *paste.destination);
    case Kind::moveHere:
      // The cut rows leave their place: the clipboard no longer names them.
      QGuiApplication::clipboard()->clear();
      return moveHere(decision.paths, *paste.destination);
    case Kind::copyFromOtherServer:
      // The decision names the other server by its connection only, so its ready window is looked
      // up here.
      return own_.copyFromOtherServer(decision.paths, readyWindowOfConnection(decision.connection),
                                      *paste.destination);
    // Pasted files go at once, asking only about names already there: a
    // paste chose them, no drop landed by chance.
    case Kind::upload: return uploadFiles(decision.files, *paste.destination);
  }
}

// Moves what the clipboard holds when moveHerePaths finds it fit to move, and does nothing
// otherwise. The clipboard is not cleared here, unlike after a paste of cut rows.
void TransfersFamily::moveClipboardItemsHere() {
  const PasteWindow paste = pasteWindow();
  if (std::optional<std::vector<Bytes>> paths =
          moveHerePaths(readClipboardContent(QGuiApplication::clipboard()->mimeData()), paste)) {
    moveHere(std::move(*paths), *paste.destination);
  }
}

}  // namespace tessaly::app
