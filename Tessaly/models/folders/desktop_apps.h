// The desktop's applications as the freedesktop.org specifications describe
// them: the desktop entries under the XDG data folders' applications/, the
// MIME types each claims, the defaults and the added or removed
// associations of mimeapps.list, and the launch of an entry's Exec line as
// an argument list, never through a shell. An application is named by its
// desktop-file id ("org.gnome.gedit.desktop"), which is what the settings
// store. No widgets, no display: the icon is the entry's theme name or
// path, for a widget to draw. Everything is read afresh when asked, so that
// an application installed or removed meanwhile is seen. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProcessEnvironment;

namespace tessaly::app {

// Where the desktop's files are, and who reads them.
struct XdgFolders {
  std::filesystem::path dataHome;                // $XDG_DATA_HOME
  std::vector<std::filesystem::path> dataDirs;   // $XDG_DATA_DIRS, first wins
  std::filesystem::path configHome;              // $XDG_CONFIG_HOME
  std::vector<std::filesystem::path> configDirs; // $XDG_CONFIG_DIRS
  std::vector<std::string> desktops;             // $XDG_CURRENT_DESKTOP, lower case
  std::string locale;                            // LC_ALL, else LC_MESSAGES, else LANG

  // As the process's environment says now, with the specifications'
  // defaults.
  static XdgFolders fromEnvironment();
  // As `environment` says, with the same defaults.
  static XdgFolders from(const QProcessEnvironment& environment);
};

struct DesktopApp {
  std::string id;              // the desktop-file id
  std::filesystem::path file;  // the entry's file
  std::string name;            // in the user's language where the entry has it
  std::string icon;            // a name in the icon theme, or a file's path
  std::string exec;            // the Exec line, the value's escapes undone
  std::string workingFolder;   // Path=, empty when none
  std::string tryExec;         // TryExec=, empty when none
  std::vector<std::string> mimeTypes;
  bool noDisplay = false;
  bool terminal = false;
};

// An entry's text read as an application; none when it is no application
// to start: not Type=Application, Hidden, without a Name, or with an Exec
// line that is empty or does not parse. TryExec is not looked at here.
std::optional<DesktopApp> parseDesktopEntry(std::string_view text, std::string id,
                                            std::filesystem::path file, std::string_view locale);

// The arguments that start `app` on these files (local paths): the Exec
// line's quoting undone and its field codes expanded, each file one
// argument of its own whatever its name holds. A line that names no file
// gets the first one at its end, so that the file is opened all the same.
// None when the line does not parse.
std::optional<std::vector<std::string>> execArguments(const DesktopApp& app,
                                                      const std::vector<std::string>& files);

// Starts `app` on the files, detached, without a shell; false when it could
// not be started (or it must run in a terminal, which is not offered here).
bool launchApp(const DesktopApp& app, const std::vector<std::string>& files);

class DesktopApps {
 public:
  // The entries and mimeapps.list files found now.
  static DesktopApps read(const XdgFolders& folders);

  // The application of that id when it is installed: found, not hidden,
  // its TryExec (when it has one) an executable program. A program that
  // must run in a terminal is found too, so that a choice of it can be
  // told apart from a choice of nothing; it is neither offered nor chosen
  // below, since nothing here starts a terminal.
  const DesktopApp* find(std::string_view id) const;
  // The applications to offer in lists, by name: those not NoDisplay, and
  // none that must run in a terminal.
  std::vector<const DesktopApp*> listed() const;
  // The default application for a MIME type: the first installed one that
  // the mimeapps.list files name for it in their order, else the most
  // preferred of those associated with it; none when there is none.
  const DesktopApp* defaultFor(std::string_view mimeType) const;
  // Only the default that a mimeapps.list names, none without one.
  const DesktopApp* namedDefaultFor(std::string_view mimeType) const;
  // The applications associated with a MIME type, most preferred first:
  // defaults and added associations file by file, then the entries that
  // claim the type, less the removed associations and those that must run
  // in a terminal; at most `limit`.
  std::vector<const DesktopApp*> forType(std::string_view mimeType, std::size_t limit) const;

 private:
  // The application of that id as the lists and defaults may take it:
  // found, and no terminal program.
  const DesktopApp* startable(std::string_view id) const;

  // One mimeapps.list: per MIME type, the ids of each group in their order.
  struct ListFile {
    std::vector<std::pair<std::string, std::vector<std::string>>> defaults, added, removed;
  };
  std::vector<DesktopApp> apps_;  // installed ones, in the folders' order
  std::vector<ListFile> lists_;   // mimeapps.list files, first wins
};

}  // namespace tessaly::app
