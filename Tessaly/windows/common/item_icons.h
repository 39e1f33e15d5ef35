// The pictures of rows as the windows draw them: the icon theme's picture
// of the row's type (the application's own where the theme has none) with
// its badges on discs over the lower quarters, drawn when a size is asked.
// Main thread only.
#pragma once

#include <QIcon>

#include "models/folders/server_format.h"

namespace tessaly::app {

// Made once per icon key and kept.
QIcon itemIconImage(const ItemIcon& icon);
// The same for a row.
QIcon itemIconImage(const FolderRow& row, bool syncPoint);

}  // namespace tessaly::app
