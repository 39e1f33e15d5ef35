// The private folders that rows dragged to another application are fetched
// into, under this user's cache ("drags"): one per drag, readable by this
// user alone, held by its program while it runs, since a receiver may read
// the files long after the drop. A folder no living program holds (its
// program ended) is what `removeLeftDragFetches` takes away, at the
// program's start and at each drag's. Main thread only.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QLockFile;
class QTemporaryDir;

namespace tessaly::app {

class DragFetchFolder {
 public:
  // A new folder; none when the cache has no room for one.
  static std::optional<DragFetchFolder> make();
  // The folder and all it holds go with it.
  ~DragFetchFolder();
  DragFetchFolder(DragFetchFolder&&) noexcept;
  DragFetchFolder& operator=(DragFetchFolder&&) noexcept;

  QString path() const;
  // The folder and all it holds go now, the hold staying: whatever comes
  // there later still goes with this.
  void removeNow();
  // From now on the folder stays on disk when this goes: only its hold is
  // let go, and the next sweep takes it.
  void leaveWhenReleased();

 private:
  DragFetchFolder(std::unique_ptr<QLockFile> hold, std::unique_ptr<QTemporaryDir> folder);
  // Declared before the folder, so that the folder goes first and no sweep
  // meets it unheld.
  std::unique_ptr<QLockFile> hold_;
  std::unique_ptr<QTemporaryDir> folder_;
};

// Holds the folder until the program ends, and leaves it then for the
// sweep of the next start.
void keepUntilExit(DragFetchFolder folder);
// Lets go of the folders kept until the program ends, leaving them on disk,
// as the end does; for test programs, each of whose tests stands for a run.
void letGoOfKeptDragFetches();

// The folder all drags fetch into.
QString dragFetchesBase();

// Removes the drags' folders that no living program holds.
void removeLeftDragFetches();

}  // namespace tessaly::app
