// What the server window's Go to Folder sheet does: the folder typed paths
// start from, Tab's completions asked of the session from there, and the
// go that looks the path up on the server before the window shows it. The
// sheet itself is the GoToFolderModel; this gives it its three closures.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "models/folders/go_to_folder.h"

namespace tessaly::app {

// What the sheet needs of its window and session, as plain closures.
struct GoToWindow {
  // The folder relative paths start from, and the home "~" stands for.
  Bytes base;
  Bytes home;
  // What Tab makes of the typed text from `base`; a failure answers none.
  std::function<void(std::string text, Bytes base, std::function<void(std::vector<std::string>)> done)>
      completePath;
  // Whether the server has something at the path; a failure answers false.
  std::function<void(Bytes path, std::function<void(bool)> done)> exists;
  // Ends the sheet and shows the path; nothing once the window has gone.
  std::function<void(const Bytes& path)> arrive;
  // Ends the sheet, while the window is there.
  std::function<void()> dismiss;
};

// The folder the window's typed paths start from: the one its selection
// designates, else (search results shown) the home in the session's real
// form.
Bytes goToBase(const std::optional<Bytes>& designated, const std::function<Bytes()>& realHome);

// The sheet's model over the window. Going to a path the server does not
// know answers "server.goTo.missing" and the sheet stays; a file's path is
// handed on like a folder's.
std::shared_ptr<GoToFolderModel> goToFolderSheet(GoToWindow window);

}  // namespace tessaly::app
