#include "models/folders/drag_fetches.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>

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
  if (!hold->tryLock(0)) return std::nullopt;
  return DragFetchFolder(std::move(folder), std::move(hold));
}

DragFetchFolder::DragFetchFolder(std::unique_ptr<QTemporaryDir> folder, std::unique_ptr<QLockFile> hold)
    : folder_(std::move(folder)), hold_(std::move(hold)) {}

// The folder goes before its hold, so that no sweep meets it unheld.
DragFetchFolder::~DragFetchFolder() {
  folder_.reset();
  hold_.reset();
}

DragFetchFolder::DragFetchFolder(DragFetchFolder&&) noexcept = default;
DragFetchFolder& DragFetchFolder::operator=(DragFetchFolder&& other) noexcept {
  folder_.reset();
  folder_ = std::move(other.folder_);
  hold_ = std::move(other.hold_);
  return *this;
}

QString DragFetchFolder::path() const { return QDir(folder_->path()).absolutePath(); }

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
