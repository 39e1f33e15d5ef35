#include "models/commands/naming_commands.h"

#include "models/bridge/texts.h"
#include "models/common/text_util.h"

namespace tessaly::app {
namespace {


// The problem an operation failed with, when it is one to tell: a stop is
// said nowhere, and what is no server's problem is dropped.
const ServerProblem* toldProblem(const Failure& failure) {
  const auto* problem = std::get_if<ServerProblem>(&failure.value);
  if (!problem || problem->code == ServerProblem::cancelledCode()) return nullptr;
  return problem;
}

std::string sensitiveLine(const SensitiveSummary& item) {
  switch (item.kind) {
    case SensitiveSummary::Kind::keyAccess: return texts::sensitiveKeyAccess(item.name);
    case SensitiveSummary::Kind::mail: return texts::sensitiveMail(item.name);
    case SensitiveSummary::Kind::site: return texts::sensitiveSite(item.name);
    case SensitiveSummary::Kind::homePage: return texts::sensitiveHomePage(item.name);
    case SensitiveSummary::Kind::siteSettings: return texts::sensitiveSiteSettings(item.name);
  }
  return {};
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

// For good, never through the server's trash; what the folder shows
// follows either way.
void removeForGood(const std::weak_ptr<NamingWindow>& window, const Bytes& path) {
  const auto self = window.lock();
  const auto operations = self ? self->operations() : nullptr;
  if (!operations) return;
  operations->deleteNow({path}, nullptr, [window](Expected<OperationOutcome>) {
    if (const auto self = window.lock(); self && self->operations()) self->flushPendingViews();
  });
}

}  // namespace

std::string extensionChangeText(const ExtensionChange& change) {
  if (change.from && change.to) return texts::nameExtensionChanged(*change.from, *change.to);
  if (change.from) return texts::nameExtensionRemoved(*change.from);
  return texts::nameExtensionAdded(change.to.value_or(std::string()));
}

std::vector<std::string> renameWarnings(const std::vector<SensitiveSummary>& sensitive, const NamedRow& row,
                                        const std::string& typed) {
  std::vector<std::string> lines;
  for (const SensitiveSummary& item : sensitive) lines.push_back(sensitiveLine(item));
  if (const std::optional<ExtensionChange> change = names::extension_change(row.display, typed, isFolderKind(row.kind))) {
    lines.push_back(extensionChangeText(*change));
  }
  if (!lines.empty()) lines.push_back(texts::nameSensitiveAgain());
  return lines;
}

void createItem(std::weak_ptr<NamingWindow> window, std::optional<Bytes> folder, const std::string& base,
                bool textFile) {
  const auto self = window.lock();
  const auto operations = self ? self->operations() : nullptr;
  if (!operations || !folder) return;
  const std::string name = self->suggestName(*folder, base, !textFile);
  Answered<Bytes> done = [window, name, textFile](Expected<Bytes> made) {
    const auto self = window.lock();
    if (!self || !self->operations()) return;
    if (!made) {
      if (const ServerProblem* problem = toldProblem(made.error())) {
        const std::string title = textFile ? texts::opCreateFileFailedTitle(name) : texts::opCreateFolderFailedTitle(name);
        self->showProblem(title, *problem, problem->text());
      }
      return;
    }
    self->namingState().openAfterRename = textFile ? std::optional<Bytes>(*made) : std::nullopt;
    self->flushPendingViews();
    self->revealNewItem(*made);
    self->registerUndo(creationUndo(window, *made, textFile ? texts::serverMenuNewTextFile() : texts::serverMenuNewFolder()));
  };
  if (textFile) operations->createTextFile(*folder, name, std::move(done));
  else operations->makeFolder(*folder, name, std::move(done));
}

void commitRename(std::weak_ptr<NamingWindow> window, const NamedRow& row, const std::string& typed) {
  const auto self = window.lock();
  const auto operations = self ? self->operations() : nullptr;
  if (!operations) return;
  NamingState& state = self->namingState();
  // A name the core would refuse never reaches the server.
  if (const Result<Bytes> checked = names::check_name(typed); !checked) {
    const ServerProblem problem = ServerProblem::fromCore(checked.error(), self->namingContext());
    return self->showRenameMessage(problem.text(), row, typed);
  }
  const bool warned = state.warned == WarnedRename{row.path, typed};
  if (!warned && typed != row.display) {
    const std::vector<std::string> lines = renameWarnings(operations->sensitive({row.path}), row, typed);
    if (!lines.empty()) {
      state.warned = WarnedRename{row.path, typed};
      return self->showRenameMessage(joinedLines(lines), row, typed);
    }
  }
  state.warned.reset();
  const bool openAfter = state.openAfterRename == row.path;
  operations->rename(row.path, typed, [window, row, typed, openAfter](Expected<Bytes> renamed) {
    const auto self = window.lock();
    if (!self || !self->operations()) return;
    if (!renamed) {
      const ServerProblem* problem = toldProblem(renamed.error());
      if (!problem) return;
      if (problem->code == "problem.exists") {
        const auto folder = problem->arguments.find("folder");
        const std::string where = folder == problem->arguments.end() ? std::string() : folder->second;
        return self->showRenameMessage(texts::nameTaken(where), row, typed);
      }
      return self->showRenameFailure(texts::opRenameFailedTitle(row.display), *problem, row, typed);
    }
    self->flushPendingViews();
    self->registerUndo(renameStep(window, *renamed, name_of(row.path)));
    if (openAfter) {
      self->namingState().openAfterRename.reset();
      self->openRenamed(*renamed);
    }
  });
}

UndoStep creationUndo(std::weak_ptr<NamingWindow> window, Bytes path, std::string name) {
  UndoStep step;
  step.name = std::move(name);
  step.redoable = false;
  step.run = [window, path](std::function<void(std::optional<UndoStep>)> done) {
    done(std::nullopt);
    const auto self = window.lock();
    const auto operations = self ? self->operations() : nullptr;
    if (!operations) return;
    // What was written to, or put into, stays.
    operations->info(path, [window, path](Expected<ItemDetails> details) {
      const auto self = window.lock();
      const auto operations = self ? self->operations() : nullptr;
      if (!details || !operations) return;
      if (!isFolderKind(details->kind)) {
        if (details->size == 0) removeForGood(window, path);
        return;
      }
      operations->folderSize(path, nullptr, [window, path](Expected<FolderSizeSummary> size) {
        if (size && size->files == 0 && size->folders == 0) removeForGood(window, path);
      });
    });
  };
  return step;
}

UndoStep renameStep(std::weak_ptr<NamingWindow> window, Bytes path, Bytes name) {
  UndoStep step;
  step.name = texts::serverMenuRename();
  step.run = [window, path, name](std::function<void(std::optional<UndoStep>)> done) {
    const auto self = window.lock();
    const auto operations = self ? self->operations() : nullptr;
    if (!operations) return done(std::nullopt);
    // By the bytes of the name, never by what shows of it: a name that is
    // no UTF-8, or not composed, comes back as it was.
    operations->renameExact(path, name, [window, path, done](Expected<Bytes> renamed) {
      const auto self = window.lock();
      if (!renamed || !self) return done(std::nullopt);
      self->flushPendingViews();
      done(renameStep(window, *renamed, name_of(path)));
    });
  };
  return step;
}

}  // namespace tessaly::app
