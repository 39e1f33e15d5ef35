// Items of another connection's window copied into a folder of this one
// through this computer: the copy sheet shows a line per item, filled in as
// the core's look at each returns (nothing is written meanwhile), and Copy
// hands the whole gesture to this session's queue, which reads the items
// through the source window's session. The previews run side by side; the
// sheet going, by Cancel, Copy or another sheet, stops those still running.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "windows/server/window_context.h"

namespace tessaly::app {

class ServerWindowController;

class CrossCopyFamily {
 public:
  // `showTransfersPanel`: the window's panel of transfers, opened once the
  // copy is queued.
  CrossCopyFamily(WindowContext& window, std::function<void()> showTransfersPanel)
      : window_(window), showTransfersPanel_(std::move(showTransfersPanel)) {}

  // Asks with the copy sheet, then copies `paths` of the server of
  // `source` into `folder` of this one.
  void copyFromOtherServer(std::vector<Bytes> paths, std::shared_ptr<ServerWindowController> source, Bytes folder);

 private:
  WindowContext& window_;
  std::function<void()> showTransfersPanel_;
};

}  // namespace tessaly::app
