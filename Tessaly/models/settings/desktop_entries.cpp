#include "models/settings/desktop_entries.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>

#include "models/bridge/texts.h"
#include "models/folders/desktop_apps.h"

namespace tessaly::app {
namespace {

// The desktop's applications as they are now, their names in the language
// the app shows (which the settings may have chosen apart from the
// system's).
DesktopApps readApps() {
  XdgFolders folders = XdgFolders::fromEnvironment();
  folders.locale = currentTexts()->language();
  return DesktopApps::read(folders);
}

EditorApp editorApp(const DesktopApp& app) { return {app.id, app.name, app.icon}; }

// What names an application no entry describes: its id or path, by its
// last part, without ".desktop".
std::string ownName(const std::string& id) {
  QString name = QFileInfo(QString::fromStdString(id)).fileName();
  if (name.endsWith(".desktop")) name.chop(8);
  return name.toStdString();
}

}  // namespace

std::vector<EditorApp> desktopApplications(std::string_view mimeType) {
  const DesktopApps installed = readApps();
  std::vector<EditorApp> apps;
  for (const DesktopApp* app : installed.listed()) {
    if (!mimeType.empty() &&
        std::find(app->mimeTypes.begin(), app->mimeTypes.end(), mimeType) == app->mimeTypes.end()) {
      continue;
    }
    apps.push_back(editorApp(*app));
  }
  return apps;
}

EditorApp applicationNamed(const std::string& id) {
  const DesktopApps apps = readApps();
  if (const DesktopApp* app = apps.find(id); app && !app->name.empty()) return editorApp(*app);
  return {id, ownName(id), {}};
}

}  // namespace tessaly::app
