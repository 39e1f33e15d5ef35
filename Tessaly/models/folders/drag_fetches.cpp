#include "models/folders/drag_fetches.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <vector>

namespace tessaly::app {
namespace {

// A folder's hold stands beside it, so that the files handed to a receiver
// are only the fetched ones.
QString holdOf(const QString& folder) { return folder + QStringLiteral(".held"); }

// A hold lasts as long as its program: only a holder that is no longer
// running lets it go.
std::unique_ptr<QLockFile> holdFor(const QString& folder) {
  auto hold = std::make_unique<QLockFile>(holdOf(folder));
  hold->setStaleLockTime(0);
  return hold;
}

}  // namespace

QString dragFetchesBase() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/drags");
}

std::optional<DragFetchFolder> DragFetchFolder::make() {
  if (!QDir().mkpath(dragFetchesBase())) return std::nullopt;
  auto folder = std::make_unique<QTemporaryDir>(dragFetchesBase() + QStringLiteral("/drag-XXXXXX"));
  if (!folder->isValid()) return std::nullopt;
  std::unique_ptr<QLockFile> hold = holdFor(QDir(folder->path()).absolutePath());
  // Another program's sweep may have met the folder before it was held.
  if (!hold->tryLock(0) || !QFileInfo(folder->path()).isDir()) return std::nullopt;
  return DragFetchFolder(std::move(hold), std::move(folder));
}

DragFetchFolder::DragFetchFolder(std::unique_ptr<QLockFile> hold, std::unique_ptr<QTemporaryDir> folder)
    : hold_(std::move(hold)), folder_(std::move(folder)) {}

DragFetchFolder::~DragFetchFolder() = default;
DragFetchFolder::DragFetchFolder(DragFetchFolder&&) noexcept = default;
DragFetchFolder& DragFetchFolder::operator=(DragFetchFolder&&) noexcept = default;

QString DragFetchFolder::path() const { return QDir(folder_->path()).absolutePath(); }

void DragFetchFolder::removeNow() { QDir(path()).removeRecursively(); }

void DragFetchFolder::leaveWhenReleased() { folder_->setAutoRemove(false); }

namespace {

// Let go as the program ends, after the application object: the files stay
// where the receivers were told.
struct KeptDragFetches {
  std::vector<DragFetchFolder> folders;
  void letGo() {
    for (DragFetchFolder& folder : folders) folder.leaveWhenReleased();
    folders.clear();
  }
  ~KeptDragFetches() { letGo(); }
};

KeptDragFetches& keptDragFetches() {
  static KeptDragFetches kept;
  return kept;
}

}  // namespace

void keepUntilExit(DragFetchFolder folder) { keptDragFetches().folders.push_back(std::move(folder)); }

void letGoOfKeptDragFetches() { keptDragFetches().letGo(); }

void removeLeftDragFetches() {
  QDir base(dragFetchesBase());
  if (!base.exists()) return;
  for (const QFileInfo& entry : base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QString folder = entry.absoluteFilePath();
    std::unique_ptr<QLockFile> hold = holdFor(folder);
    if (!hold->tryLock(0)) continue;  // a living program's drag
    QDir(folder).removeRecursively();
  }
}

}  // namespace tessaly::app
