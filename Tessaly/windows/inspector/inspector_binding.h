// What the inspector's buttons do in a server window: the closures of its
// model, set once when the window is made. Each asks the window through
// `InspectorWindow`, whose members hold the window weakly and answer
// nothing once it is gone; the commands that other parts of the window
// carry out (rights, sites, synchronisation) stay with them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/inspector/inspector_feed.h"

namespace tessaly::app {

struct InspectorWindow {
  // Whether the window is still there.
  std::function<bool()> alive;
  std::function<std::shared_ptr<ServerSession>()> live;
  // The window's validation of the command behind a button.
  std::function<bool(InspectorCommand)> allows;
  // The lines Copy Path copies (pathLinesToCopy).
  std::function<std::vector<std::string>()> selectedPaths;
  std::function<void(const std::string&)> toast;
  // The places changed: the sidebar and the inspector are drawn again.
  std::function<void()> placesChanged;
};

void bindInspector(InspectorModel& model, InspectorFeed& feed, InspectorWindow window);

}  // namespace tessaly::app
