// The applications of this computer as far as the settings list them: the
// freedesktop desktop entries under the XDG data folders, each known by its
// desktop-file id ("org.kde.kate.desktop", what the settings store), with
// its name in the user's language and its icon. A list only: defaults,
// associations and launching belong to the editors' own layer.
#pragma once

#include <optional>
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

// What one desktop entry says of itself.
struct DesktopEntry {
  std::string name;
  std::string icon;
  std::vector<std::string> mimeTypes;
  bool application = false;  // Type=Application
  bool shown = true;         // neither NoDisplay nor Hidden
  bool operator==(const DesktopEntry&) const = default;
};

// The text of a desktop entry read: its "Desktop Entry" group, the name in
// `language` ("de", or "de_CH" then "de") when it has one.
DesktopEntry parseDesktopEntry(std::string_view text, std::string_view language);

// The folders that hold desktop entries, the first the most important:
// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share), each with "applications".
std::vector<std::string> applicationFolders();

// The applications shown in menus, each once (an entry of a more important
// folder hides one of the same id below it), in the order of their names;
// with a type, only those that say they open it.
std::vector<EditorApp> desktopApplications(std::string_view mimeType = {});

// The application of a desktop-file id; an id that no readable entry has
// is named after itself, without ".desktop" (a path by its last part).
EditorApp applicationNamed(const std::string& id);

}  // namespace tessaly::app
