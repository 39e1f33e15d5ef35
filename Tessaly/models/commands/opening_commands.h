// Opening what a server window shows, as plain flows over what the window
// gives them: what Open and a double click do with the rows (a folder opens
// in place or, during a search, is gone into; an archive clicked twice is
// unpacked; any other file is edited), the edit of a file with the question
// before a large one, and the two archive commands: the items packed into
// a zip (a tar.gz where the server has no zip), an archive unpacked after
// the question its plan asks for. Main thread only; a window gone meanwhile
// hears nothing.
#pragma once

#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/live_operations.h"
#include "models/commands/window_operation.h"
#include "models/folders/editors.h"
#include "models/common/alert.h"

namespace tessaly::app {

// A row that is opened.
struct OpenedRow {
  Bytes path;
  FolderRowKind kind = FolderRowKind::file;
  std::string display;
  std::uint64_t size = 0;
  bool isRoot = false;
  bool isArchive = false;
  bool operator==(const OpenedRow&) const = default;
};

// What opening does with one of the rows, by its index.
struct OpenStep {
  enum class Kind { goInto, toggle, decompress, edit };
  Kind kind = Kind::edit;
  std::size_t row = 0;
  bool operator==(const OpenStep&) const = default;
};

// The steps of Open on `rows`: one folder goes into it during a search
// (`searching`), else opens or closes in place; otherwise the folders are
// passed over, archives clicked twice (`doubleClick`) are unpacked and every
// other file is edited. The row of the folder shown opens nothing.
std::vector<OpenStep> planOpen(const std::vector<OpenedRow>& rows, bool searching, bool doubleClick);

// What the opening commands need of their server window.
class OpeningWindow {
 public:
  virtual ~OpeningWindow() = default;
  // Null while the window has no session.
  virtual std::shared_ptr<ServerOperating> operations() = 0;
  // The working copy in the editor: `application` (a desktop-file id), or
  // the one the settings choose; why not, when nothing started.
  virtual EditorStart openWorkingCopy(const QUrl& file, const std::optional<std::string>& application) = 0;
  // The edit of that working copy ended: no editor holds it.
  virtual void endEdit(const QUrl& file) = 0;
  // An alert as a sheet of the window; `answer` gets FIRST_BUTTON + the
  // index of the button, or another value for none.
  virtual void askAlert(AlertSpec alert, std::function<void(int)> answer) = 0;
  virtual void showProblem(std::string title, ServerProblem problem, std::string text) = 0;
  // A short word to the user that needs no answer.
  virtual void tell(const std::string& text) = 0;
  virtual void runOperation(WindowOperation operation) = 0;
  virtual void flushPendingViews() = 0;
  // Shown and selected once listed, waited for a few seconds.
  virtual void revealMade(const Bytes& path) = 0;
  virtual bool serverHasZip() const = 0;
};

// --- Editing a file ------------------------------------------------------------

// The question before editing a large file: open it anyway (first), cancel.
// `size` is the core's word for the size, else the row's.
AlertSpec largeFileQuestion(const OpenedRow& row, const std::optional<std::string>& size);
// The alert when no editor took the working copy: why, under the title of
// a file that could not be opened for editing.
AlertSpec editorFailedAlert(const OpenedRow& row, const std::string& why);

// The file edited: the core makes a working copy, which opens in the
// editor; a file the core finds too large is asked about first (unless
// `largeAllowed`), any other failure is told titled with the file's name.
// A copy that no editor takes ends its edit at once, and why is told.
void openFile(std::weak_ptr<OpeningWindow> window, OpenedRow row, std::optional<std::string> application,
              bool largeAllowed);

// Open With: the first of the rows, with that application (a desktop-file
// id); nothing without a row.
void openFirstWith(std::weak_ptr<OpeningWindow> window, const std::vector<OpenedRow>& rows, std::string application);

// --- Archives ------------------------------------------------------------------

// The name an archive command gives its items: the one row's, or their count.
std::string archiveSubject(const std::vector<OpenedRow>& rows);
// Zip when the server has it.
bool packsAsTarGz(bool serverHasZip);
// "“archive” made in “folder”" for the archive's path; the same for what an
// archive gave, with the archive's name first.
std::string compressedText(const Bytes& archive);
std::string decompressedText(const std::string& archiveName, const Bytes& opened);

// The question before unpacking an archive whose plan asks: Cancel first (the
// default: Return answers it), then unpack.
AlertSpec largeArchiveQuestion(const std::string& display, const DecompressPlan& plan);

void compressItems(std::weak_ptr<OpeningWindow> window, std::vector<OpenedRow> rows);
// The plan first, asked about when it says so; a plan that failed unpacks
// at once.
void decompressItem(std::weak_ptr<OpeningWindow> window, OpenedRow row);
void runDecompress(std::weak_ptr<OpeningWindow> window, OpenedRow row);
// Decompress on several rows opens the first.
void decompressFirst(std::weak_ptr<OpeningWindow> window, const std::vector<OpenedRow>& rows);

}  // namespace tessaly::app
