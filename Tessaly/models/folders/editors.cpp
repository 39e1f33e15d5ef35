#include "models/folders/editors.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "models/bridge/texts.h"
#include "models/common/launch.h"

namespace tessaly::app {

namespace {

const DesktopApp* installed(const DesktopApps& apps, const std::optional<std::string>& id) {
  return id ? apps.find(*id) : nullptr;
}

EditorPick picked(const DesktopApp* app) {
  if (!app) return {};
  return {*app};
}

// What the automatic choice may take: not a program that must run in a
// terminal, which would run unseen.
const DesktopApp* startable(const DesktopApp* app) { return app && !app->terminal ? app : nullptr; }

// The file's own default application, by its MIME type (name and content).
const DesktopApp* defaultApplication(const QString& path, const DesktopApps& apps) {
  return startable(apps.defaultFor(QMimeDatabase().mimeTypeForFile(path).name().toStdString()));
}

}  // namespace

std::function<bool(const QUrl&)> openWithDesktop = openOnDesktop;

std::optional<std::string> noSettingsEditor(const std::string&) { return std::nullopt; }
std::function<std::optional<std::string>(const std::string&)> settingsEditorFor = noSettingsEditor;

bool isTextFile(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && dot + 1 < name.size()) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) return type.inherits(QStringLiteral("text/plain"));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A failed read reads nothing, which is text.
  return !file.read(TEXT_SNIFF_BYTES).contains('\0');
}

EditorPick pickEditor(const QString& path, const std::optional<std::string>& application,
                      const DesktopApps& apps) {
  if (const DesktopApp* given = installed(apps, application)) return picked(given);
  // A chosen application since removed counts as no choice.
  const std::string name = QFileInfo(path).fileName().toStdString();
  if (const DesktopApp* chosen = installed(apps, settingsEditorFor(name))) return picked(chosen);
  if (!isTextFile(path)) return picked(defaultApplication(path, apps));
  // The user's own choice for plain text, not merely the first application
  // that claims it: the editors below are better guesses than that.
  if (const DesktopApp* plain = startable(apps.namedDefaultFor("text/plain"))) return picked(plain);
  for (std::string_view id : PREFERRED_TEXT_EDITORS)
    if (const DesktopApp* editor = startable(apps.find(id))) return picked(editor);
  return picked(defaultApplication(path, apps));
}

EditorStart openInEditor(const QUrl& file, const std::optional<std::string>& application) {
  const QString path = file.toLocalFile();
  // What kind of file it is, in the desktop's words, for the one no
  // application takes.
  const auto noneFor = [&] {
    return tl::unexpected(texts::editEditorNone(QMimeDatabase().mimeTypeForFile(path).comment().toStdString()));
  };
  if (!file.isLocalFile()) return noneFor();
  const EditorPick pick = pickEditor(path, application, DesktopApps::read(XdgFolders::fromEnvironment()));
  if (!pick.app) return noneFor();
  // Started without a terminal it would run unseen, and the file would
  // look edited while nothing edits it.
  if (pick.app->terminal) return tl::unexpected(texts::editEditorTerminal(pick.app->name));
  if (launchApp(*pick.app, {path.toStdString()})) return {};
  if (openWithDesktop && openWithDesktop(file)) return EditorTook{texts::editEditorFellBack(pick.app->name)};
  return tl::unexpected(texts::editEditorNotStarted(pick.app->name));
}

}  // namespace tessaly::app
