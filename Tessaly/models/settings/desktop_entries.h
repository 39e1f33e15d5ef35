// The applications of this computer as the settings list them, read from
// the desktop's entries: each known by its desktop-file id
// ("org.kde.kate.desktop", what the settings store), with its name in the
// language the app shows and its icon.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::app {

// An application that can open files: its desktop-file id, the name it
// shows and the name of its icon in the icon theme (or a path).
struct EditorApp {
  std::string id;
  std::string name;
  std::string icon;
  bool operator==(const EditorApp&) const = default;
};

// The installed applications shown in menus, each once (an entry of a more
// important folder hides one of the same id below it), in the order of
// their names; with a type, only those that say they open it.
std::vector<EditorApp> desktopApplications(std::string_view mimeType = {});

// The application of a desktop-file id; an id that no readable entry has
// is named after itself, without ".desktop" (a path by its last part).
EditorApp applicationNamed(const std::string& id);

}  // namespace tessaly::app
