// The server window's uploads, downloads, duplicates, copies and moves: the
// panels that choose what to send and where to fetch to, the questions
// before dropped folders go and dropped items move, the flows of the
// commands' model run in the window's frame with their undo steps, and the
// clipboard's Copy, Paste and Move Here. The drops themselves are the
// outline's, which hand their operations here; the copy between two
// servers is its sheet's.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/commands/server_clipboard.h"
#include "models/commands/transfer_commands.h"
#include "models/common/commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class ServerWindowController;

class TransfersFamily : public TransferCommandsWindow, public std::enable_shared_from_this<TransfersFamily> {
 public:
  // What the transfers alone need of their window.
  struct Window {
    // The folder the rows chosen designate, by the outline's own rule.
    std::function<std::optional<Bytes>()> chosenFolder;
    std::function<std::string(const Bytes& folder)> titleForPath;
    std::function<void()> showTransfersPanel;
    // Another server's items copied into a folder through this computer.
    std::function<void(std::vector<Bytes> paths, std::shared_ptr<ServerWindowController> source, Bytes folder)>
        copyFromOtherServer;
    // Chooses these rows once they are listed.
    std::function<void(std::vector<Bytes> paths)> selectWhenListed;
  };

  TransfersFamily(WindowContext& window, Window own) : window_(window), own_(std::move(own)) {}

  // False for a command that is not the transfers' nor the clipboard's.
  bool perform(Command command);

  // Local items dropped on `folder`, or chosen in the upload panel: files
  // go at once, folders after a question (or the offer to send a site's
  // contents).
  void uploadDropped(QList<QUrl> files, Bytes folder);
  // This server's items dropped on `folder`: moved after a question.
  void moveDropped(std::vector<Bytes> paths, Bytes folder);
  // A copy on the server, undone into the server trash under the name of a
  // paste; a paste of this server's items comes here too.
  void copyHere(std::vector<Bytes> paths, Bytes folder);
  // The move itself, its question asked already or none to ask.
  void moveHere(std::vector<Bytes> paths, Bytes folder);

  // The first open window of that connection whose session is ready.
  static std::shared_ptr<ServerWindowController> readyWindowOfConnection(const std::string& connection);

  std::shared_ptr<ServerOperating> operations() override { return window_.openOperations(); }
  void runOperation(WindowOperation operation) override { window_.runOperation(std::move(operation)); }
  void registerUndo(UndoStep step) override { window_.registerUndo(std::move(step)); }
  void selectCopies(std::vector<Bytes> copies) override { own_.selectWhenListed(std::move(copies)); }

 private:
  std::vector<Bytes> chosenPaths() const;
  UploadDestination uploadDestination(const Bytes& folder) const;
  void uploadFiles(const QList<QUrl>& files, const Bytes& folder);
  void uploadWithPanel();
  void downloadRows(Command command);
  void chooseDownloadFolder(std::vector<Bytes> paths, ConflictRule rule);
  void copyRowsToClipboard(bool cut);
  PasteWindow pasteWindow() const;
  void pasteFromClipboard();
  void moveClipboardItemsHere();

  WindowContext& window_;
  Window own_;
};

}  // namespace tessaly::app
