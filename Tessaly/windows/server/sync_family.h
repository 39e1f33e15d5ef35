// The server window's synchronisation points: what the sync commands ask
// of the window (its session, its target folder, its sheets and alerts),
// the four commands' validation and work, and the ways the inspector and
// the sidebar reach them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "models/common/commands.h"
#include "models/trash_sync/sync_commands.h"
#include "windows/server/window_context.h"

namespace tessaly::app {

class SyncFamily : public SyncWindow, public std::enable_shared_from_this<SyncFamily> {
 public:
  explicit SyncFamily(WindowContext& window) : window_(window) {}

  // The commands over this family, made at their first use.
  SyncCommands& commands();
  // None for a command that is not the synchronisations'.
  std::optional<CommandState> validate(Command command);
  // False for a command that is not the synchronisations'.
  bool perform(Command command);

  std::shared_ptr<SyncService> syncService() override;
  bool sessionReady() const override;
  bool syncReadOnly() const override;
  std::optional<Bytes> syncHome() const override;
  std::optional<Bytes> syncTargetFolder() const override;
  std::string syncFolderTitle(const Bytes& folder) const override;
  ConnectionTag syncConnectionTag() const override;
  bool showsSheet() const override;
  void closeSheets() override;
  void presentSyncLinkSheet(std::shared_ptr<SyncLinkSheetModel> model) override;
  void presentSyncPreviewSheet(std::shared_ptr<SyncPreviewSheetModel> model) override;
  void askSync(AlertSpec alert, std::function<void(int)> answer) override;
  void showProblem(std::string title, ServerProblem problem, std::string text) override;
  void copyProblemDetails(const std::string& details) override;

 private:
  WindowContext& window_;
  std::shared_ptr<SyncCommands> commands_;
};

}  // namespace tessaly::app
