/*
 * Builds the sheet model's three closures over one shared, constant GoToWindow, which lives as
 * long as any of them does. Text that cannot be a path is answered on the spot, while other text
 * goes through the window's closures and is answered later through done.
 */
#include "models/server/go_to_flow.h"

#include "models/bridge/texts.h"
#include "models/folders/folder_picker.h"

namespace tessaly::app {

Bytes goToBase(const std::optional<Bytes>& designated, const std::function<Bytes()>& realHome) {
  if (designated) return *designated;
  // Called just when nothing is designated, so realHome must hold a function in that case.
  return realHome();
}

std::shared_ptr<GoToFolderModel> goToFolderSheet(GoToWindow window) {
  auto held = std::make_shared<const GoToWindow>(std::move(window));
  auto complete = [held](std::string text, std::function<void(std::vector<std::string>)> done) {
    // Never sent: no server holds such a path.
    if (!held->completePath || impossiblePath(text)) return done({});
    held->completePath(std::move(text), held->base, std::move(done));
  };
  auto go = [held](std::string text, std::function<bool()> newest,
                   std::function<void(std::optional<std::string>)> done) {
    if (impossiblePath(text) || !held->exists) return done(texts::serverGoToMissing());
    Bytes path = parse_path(text, held->base, held->home);
    held->exists(path, [held, path, newest, done](bool known) {
      // A lookup overtaken by a newer one neither moves the window nor calls done.
      if (!newest()) return;
      if (!known) return done(texts::serverGoToMissing());
      // The window gone: its sheet went with it, nothing is said.
      if (held->arrive) held->arrive(path);
      done(std::nullopt);
    });
  };
  auto cancel = [held] {
    if (held->dismiss) held->dismiss();
  };
  return std::make_shared<GoToFolderModel>(std::move(complete), std::move(go), std::move(cancel));
}

}  // namespace tessaly::app
