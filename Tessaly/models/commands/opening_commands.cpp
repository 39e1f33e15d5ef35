#include "models/commands/opening_commands.h"

#include "models/bridge/texts.h"
#include "models/common/text_util.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

// The problem to tell of a failure; none for one that says nothing (a stop,
// or no server's problem).
std::optional<ServerProblem> copyProblem(const Failure& failure) {
  const auto* problem = std::get_if<ServerProblem>(&failure.value);
  if (!problem || problem->code == ServerProblem::cancelledCode()) return std::nullopt;
  return *problem;
}

// The last name of a path as the user reads it.
std::string shownName(BytesView path) { return lastPathComponent(display_path(path)); }

// The name of the folder that holds `path` (of the path itself at the top).
std::string folderName(const Bytes& path) { return shownName(parent_path(path).value_or(path)); }

// The end of an archive command: what it made is revealed in the window,
// and said by `said`; a window gone meanwhile hears nothing.
template <class Said>
Answered<Bytes> revealing(std::weak_ptr<OpeningWindow> weak, Answered<WindowOperation::Done> done, Said said) {
  return [weak = std::move(weak), done = std::move(done), said = std::move(said)](Expected<Bytes> made) {
    if (!made) return done(tl::unexpected(made.error()));
    const auto window = weak.lock();
    if (!window) return done(WindowOperation::Done{});
    window->flushPendingViews();
    window->revealMade(*made);
    OperationOutcome outcome;
    outcome.done = 1;
    done(WindowOperation::Done{outcome, said(*made)});
  };
}

}  // namespace

std::vector<OpenStep> planOpen(const std::vector<OpenedRow>& rows, bool searching, bool doubleClick) {
  if (rows.size() == 1 && isFolderKind(rows.front().kind)) {
    if (rows.front().isRoot) return {};
    return {{searching ? OpenStep::Kind::goInto : OpenStep::Kind::toggle, 0}};
  }
  std::vector<OpenStep> steps;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const OpenedRow& row = rows[at];
    if (row.isRoot || isFolderKind(row.kind)) continue;
    // Open from the menu or the keyboard edits an archive as any file.
    steps.push_back({row.isArchive && doubleClick ? OpenStep::Kind::decompress : OpenStep::Kind::edit, at});
  }
  return steps;
}

AlertSpec largeFileQuestion(const OpenedRow& row, const std::optional<std::string>& size) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::editBigTitle(row.display);
  alert.informative = texts::editBigText(size.value_or(formatBytes(row.size)));
  alert.buttons = {texts::editBigOpen(), texts::commonCancel()};
  alert.escape = 1;
  return alert;
}

AlertSpec editorFailedAlert(const OpenedRow& row, const std::string& why) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::editOpenFailedTitle(row.display);
  alert.informative = why;
  alert.buttons = {texts::commonOk()};
  alert.escape = 0;
  return alert;
}

void openFile(std::weak_ptr<OpeningWindow> weak, OpenedRow row, std::optional<std::string> application,
              bool largeAllowed) {
  const auto window = weak.lock();
  const std::shared_ptr<ServerOperating> operations = window ? window->operations() : nullptr;
  if (!operations) return;
  operations->edit(row.path, largeAllowed, [weak, row, application, largeAllowed](Expected<QUrl> copy) {
    const auto window = weak.lock();
    if (!window) return;
    if (copy) {
      const EditorStart started = window->openWorkingCopy(*copy, application);
      if (started) {
        if (started->note) window->tell(*started->note);
        return;
      }
      // Nothing would ever be saved: the file is no longer shown as edited.
      window->endEdit(*copy);
      window->askAlert(editorFailedAlert(row, started.error()), [](int) {});
      return;
    }
    const std::optional<ServerProblem> problem = copyProblem(copy.error());
    if (!problem) return;
    if (problem->code == ServerProblem::tooLargeCode() && !largeAllowed) {
      const auto size = problem->arguments.find("size");
      const std::optional<std::string> told =
          size == problem->arguments.end() ? std::nullopt : std::optional<std::string>(size->second);
      window->askAlert(largeFileQuestion(row, told), [weak, row, application](int answer) {
        if (answer == FIRST_BUTTON) openFile(weak, row, application, true);
      });
      return;
    }
    window->showProblem(texts::editOpenFailedTitle(row.display), *problem, problem->text());
  });
}

void openFirstWith(std::weak_ptr<OpeningWindow> window, const std::vector<OpenedRow>& rows, std::string application) {
  if (!rows.empty()) openFile(std::move(window), rows.front(), std::move(application), false);
}

std::string archiveSubject(const std::vector<OpenedRow>& rows) {
  if (rows.size() == 1) return rows.front().display;
  return texts::inspectorMany(rows.size());
}

bool packsAsTarGz(bool serverHasZip) { return !serverHasZip; }

std::string compressedText(const Bytes& archive) { return texts::archiveCompressed(shownName(archive), folderName(archive)); }

std::string decompressedText(const std::string& archiveName, const Bytes& opened) {
  return texts::archiveDecompressed(archiveName, folderName(opened));
}

AlertSpec largeArchiveQuestion(const std::string& display, const DecompressPlan& plan) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::warning;
  alert.message = texts::archiveLargeTitle(display);
  const std::string size = formatBytes(plan.bytes);
  alert.informative = plan.at_least ? texts::archiveLargeAtLeast(size) : texts::archiveLargeText(size);
  alert.informative += ' ';
  if (!plan.free || *plan.free >= plan.bytes) alert.informative += texts::archiveLargeQuota();
  else alert.informative += texts::archiveLargeFree(formatBytes(*plan.free));
  // Cancel is the default: Return does not unpack a large archive.
  alert.buttons = {texts::commonCancel(), texts::archiveLargeDecompress()};
  alert.escape = 0;
  return alert;
}

void compressItems(std::weak_ptr<OpeningWindow> weak, std::vector<OpenedRow> rows) {
  const auto window = weak.lock();
  if (!window || !window->operations() || rows.empty()) return;
  const std::string subject = archiveSubject(rows);
  std::vector<Bytes> paths;
  for (const OpenedRow& row : rows) paths.push_back(row.path);
  const bool tarGz = packsAsTarGz(window->serverHasZip());
  WindowOperation operation;
  operation.title = texts::archiveCompressing(subject);
  operation.listed = true;
  operation.failureTitle = texts::archiveCompressFailedTitle(subject);
  operation.work = [weak, paths = std::move(paths), tarGz](const std::shared_ptr<Task>& stopping,
                                                           Answered<WindowOperation::Done> done) {
    const auto window = weak.lock();
    const std::shared_ptr<ServerOperating> operations = window ? window->operations() : nullptr;
    if (!operations) return done(WindowOperation::Done{});
    operations->compress(paths, tarGz, stopping, revealing(weak, std::move(done), [](const Bytes& archive) {
                           return compressedText(archive);
                         }));
  };
  window->runOperation(std::move(operation));
}

void decompressItem(std::weak_ptr<OpeningWindow> weak, OpenedRow row) {
  const auto window = weak.lock();
  const std::shared_ptr<ServerOperating> operations = window ? window->operations() : nullptr;
  if (!operations) return;
  // Only the plan: nothing shows while it is read, and its failure is not
  // told, the unpacking goes ahead.
  operations->planDecompress(row.path, [weak, row](Expected<DecompressPlan> plan) {
    const auto window = weak.lock();
    if (!window) return;
    if (!plan || !plan->asks) return runDecompress(weak, row);
    window->askAlert(largeArchiveQuestion(row.display, *plan), [weak, row](int answer) {
      if (answer == FIRST_BUTTON + 1) runDecompress(weak, row);
    });
  });
}

void decompressFirst(std::weak_ptr<OpeningWindow> window, const std::vector<OpenedRow>& rows) {
  if (!rows.empty()) decompressItem(std::move(window), rows.front());
}

void runDecompress(std::weak_ptr<OpeningWindow> weak, OpenedRow row) {
  const auto window = weak.lock();
  if (!window || !window->operations()) return;
  WindowOperation operation;
  operation.title = texts::archiveDecompressing(row.display);
  operation.listed = true;
  operation.failureTitle = texts::archiveDecompressFailedTitle(row.display);
  operation.work = [weak, row](const std::shared_ptr<Task>& stopping, Answered<WindowOperation::Done> done) {
    const auto window = weak.lock();
    const std::shared_ptr<ServerOperating> operations = window ? window->operations() : nullptr;
    if (!operations) return done(WindowOperation::Done{});
    // Names already there are asked of the user, whatever the settings say.
    operations->decompress(row.path, ConflictRule::ask, stopping,
                           revealing(weak, std::move(done), [name = row.display](const Bytes& opened) {
                             return decompressedText(name, opened);
                           }));
  };
  window->runOperation(std::move(operation));
}

}  // namespace tessaly::app
