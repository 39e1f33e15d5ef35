// A cache folder of the test's own, named by XDG_CACHE_HOME while it
// stands: what the code under test keeps in the user's cache lands there,
// and the variable is back as it was once it goes. The drags' folders kept
// until the program's end are let go first, as that end would, so that no
// hold goes from under its holder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include "models/folders/drag_fetches.h"

namespace tessaly::app::testing {

class OwnCache {
 public:
  OwnCache() : previous_(qgetenv("XDG_CACHE_HOME")) {
    if (folder_.isValid()) qputenv("XDG_CACHE_HOME", folder_.path().toUtf8());
  }
  ~OwnCache() {
    letGoOfKeptDragFetches();
    if (previous_.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", previous_);
  }
  OwnCache(const OwnCache&) = delete;
  OwnCache& operator=(const OwnCache&) = delete;

  bool isValid() const { return folder_.isValid(); }
  QString path() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
  QByteArray previous_;
};

}  // namespace tessaly::app::testing
