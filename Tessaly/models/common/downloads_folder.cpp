#include "models/common/downloads_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessaly::app {

std::string downloadsFolder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // A new account has no such folder until something makes it; the
  // desktop's file browsers make it too when they first need it.
  if (!downloads.isEmpty() && (QFileInfo(downloads).isDir() || QDir().mkpath(downloads))) {
    return downloads.toStdString();
  }
  return QDir::homePath().toStdString();
}

}  // namespace tessaly::app
