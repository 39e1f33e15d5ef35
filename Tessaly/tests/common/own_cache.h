// A cache folder of the test's own: the one XDG_CACHE_HOME names in the
// test's home, emptied as it comes and as it goes, so that what the code
// under test keeps in the user's cache is the test's alone. The
// environment is not changed: the home is the test's own already. The
// drags' folders kept until the program's end are let go first, as that
// end would, so that no hold goes from under its holder.
#pragma once

#include <QDir>
#include <QString>
#include <QtGlobal>

#include "models/folders/drag_fetches.h"

namespace tessaly::app::testing {

class OwnCache {
 public:
  OwnCache() : path_(qEnvironmentVariable("XDG_CACHE_HOME")) { empty(); }
  ~OwnCache() {
    letGoOfKeptDragFetches();
    empty();
  }
  OwnCache(const OwnCache&) = delete;
  OwnCache& operator=(const OwnCache&) = delete;

  bool isValid() const { return !path_.isEmpty() && QDir(path_).exists(); }
  QString path() const { return path_; }

 private:
  void empty() {
    if (path_.isEmpty()) return;
    QDir(path_).removeRecursively();
    QDir().mkpath(path_);
  }

  QString path_;
};

}  // namespace tessaly::app::testing
