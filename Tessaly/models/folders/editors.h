// The editor that a working copy of a server file opens in: the application
// the user chose for it (with the open-with command, or in the settings by
// name extension or for all files), else, for a text file, the default
// that the desktop's mimeapps.list names for plain text or the first
// installed of a few common text editors, else the file's default
// application. Programs that must run in a terminal are never chosen by
// themselves, and one the user chose is not started: nothing here opens a
// terminal for it. The core's edit then watches the copy and sends each
// save back. Main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "models/folders/desktop_apps.h"

namespace tessaly::app {

// The text editors tried for a text file when the desktop names no default
// for plain text, by desktop-file id, in this order: programmers' editors
// first, then the desktops' own.
inline constexpr std::array<std::string_view, 12> PREFERRED_TEXT_EDITORS = {
    "code.desktop",
    "sublime_text.desktop",
    "dev.zed.Zed.desktop",
    "org.kde.kate.desktop",
    "geany.desktop",
    "org.gnome.TextEditor.desktop",
    "org.gnome.gedit.desktop",
    "org.kde.kwrite.desktop",
    "org.xfce.mousepad.desktop",
    "pluma.desktop",
    "xed.desktop",
    "io.elementary.code.desktop",
};

// How much of a file's start decides whether it is text.
inline constexpr qint64 TEXT_SNIFF_BYTES = 8192;

// Whether a local file is text: a known extension decides by its MIME type
// (one that is, or derives from, text/plain); an unknown extension, or
// none, by the file's first bytes, text when none of them is zero. An empty
// file is text; a file that cannot be opened is not.
bool isTextFile(const QString& path);

// Where a file goes: an application, or, without one, the desktop's own
// opener.
struct EditorPick {
  std::optional<DesktopApp> app;
};

// The choice for the local file `path`: `application` (a desktop-file id
// given by the open-with command) when it is installed, else the settings'
// choice for the file's name (settingsEditorFor) when it is,
// else by the rules above.
EditorPick pickEditor(const QString& path, const std::optional<std::string>& application,
                      const DesktopApps& apps);

// An editor took the working copy; `note` is what the user should hear of
// how, when it was not the one chosen (the desktop's opener took it in
// place of an application that did not start).
struct EditorTook {
  std::optional<std::string> note;
};
// Whether an editor took the working copy; when none did, why, in words
// for the user.
using EditorStart = tl::expected<EditorTook, std::string>;

// Opens the working copy `file` (a local file address) as `pickEditor`
// chooses, with the desktop's applications as they are now, and returns at
// once. An application that does not start leaves the file to the
// desktop's opener, and the result's note says so. Fails, saying why, when no application is there for
// the file, when the one chosen must run in a terminal, when neither it
// nor the desktop's opener started, or when `file` is no local file.
EditorStart openInEditor(const QUrl& file, const std::optional<std::string>& application = std::nullopt);

// The desktop's own opener, the last resort: xdg-open, started without a
// shell, until the application puts its own in.
extern std::function<bool(const QUrl& file)> openWithDesktop;

// The settings' editor for a file's name: none until the application puts
// its settings in, and again once they go with it.
extern std::function<std::optional<std::string>(const std::string& name)> settingsEditorFor;
std::optional<std::string> noSettingsEditor(const std::string& name);

}  // namespace tessaly::app
