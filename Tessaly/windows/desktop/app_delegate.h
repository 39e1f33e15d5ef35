// The application's life: the one opening of the core (the main thread
// waits for it), the services every window shares, the menus, the
// Connections window, and the fatal alert when the core cannot open.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "models/common/commands.h"
#include "models/desktop/app_events.h"
#include "models/desktop/app_updater.h"
#include "models/desktop/news_model.h"
#include "models/desktop/relaunch.h"
#include "models/bridge/problems.h"
#include "models/bridge/services.h"
#include "windows/common/alert_dialog.h"
#include "windows/connections/connections_window.h"
#include "windows/desktop/main_menu.h"
#include "windows/settings/settings_window_controller.h"

namespace tessaly::app {

struct UpdateCheckResult;

class AppDelegate : public QObject, public Responder {
 public:
  struct Options {
    std::string appFolder;
    std::string downloads;
    std::shared_ptr<platform::Platform> platform;
    std::string rsync = "/usr/bin/rsync";
    std::string relay;  // empty: tsy-relay beside the program
    // What stands for Application Support, where the older version's
    // folder is looked for; empty when there is none.
    std::string dataFolder;
    // What a relaunch starts; empty: this program with its arguments.
    std::string relaunchProgram;
    std::vector<std::string> relaunchArguments;
    // The desktop's services: the watches of wake and network, the
    // launcher's bar, the notifications and the update checker. Empty:
    // nothing is watched, shown, posted or checked.
    struct Desktop {
      std::vector<std::shared_ptr<SystemWatch>> watches;
      std::shared_ptr<LauncherEntry> launcher;
      std::shared_ptr<NotificationPoster> poster;
      UpdateFrameworkMaker updates;
    };
    Desktop desktop;
    // Whether a keyring answers now; empty: one is taken to answer.
    std::function<bool()> keyringAnswers;
  };
  // Where the application keeps its data, by the environment.
  static Options standardOptions();

  explicit AppDelegate(Options options);
  ~AppDelegate() override;

  // When launching has ended: the fatal alert, or the Connections window.
  void launched();
  void presentConnectionsWindow(bool opensInTab);
  // The user opened the application again while it runs: the Connections
  // window when no window shows, and the application comes to the front.
  void reopen();
  // The window the user was last in, or another that shows, to the front.
  void comeToFront();

  const std::optional<Failure>& launchError() const { return launchError_; }
  // What holds this run's core open (its store), for whoever must wait until
  // it has closed; empty when it never opened.
  std::weak_ptr<const void> coreHeld() const { return relaunchCommand_.core; }
  const std::shared_ptr<AppServices>& services() const { return services_; }
  ConnectionsWindow* connectionsWindow() const { return connectionsWindow_; }
  AlertDialog* fatalAlert() const { return fatalAlert_; }
  MainMenu& menu() { return *menu_; }
  // The application's one news model, read once launching has ended.
  const std::shared_ptr<NewsModel>& newsModel() const { return newsModel_; }

  std::optional<CommandState> validate(Command command) override;
  void perform(Command command) override;

  // Before the application quits: the server windows' records kept for the
  // next launch, then every window closed.
  void quitting();
  // Whether to quit now: with transfers, commands or edits under way, the
  // user is asked first (Cancel is the default).
  bool confirmQuit();
  // The quit question while it is asked, else null.
  AlertDialog* quitAlert() const { return quitAlert_; }

  // The application came to the front, or went elsewhere.
  void becameActive();
  void resignedActive();
  const SystemEvents& systemEvents() const { return systemEvents_; }

  // The connections used before, most recent first, at most `count`.
  std::vector<ConnectionRecord> recentConnections(std::size_t count);

  // The bookkeeping of server windows: the open connections noted, the
  // Connections window closed when a server window came (unless a sheet is
  // on it) and shown again when the last went.
  void serverWindowsChanged();

  // The one settings window, made at its first showing and kept.
  SettingsWindowController* settingsWindow() const { return settingsWindow_; }
  void showSettings();
  // Quits, and starts the program again once this run has closed its
  // core; when the quit is declined, nothing starts.
  void relaunch();
  // The new run asked for, taken on the way out after the event loop.
  std::optional<Relaunch> takeRelaunch() { return std::exchange(relaunch_, std::nullopt); }

 private:
  void showFatalCoreError(const Failure& error);
  // Offers the older version's servers once a scan found some, while the
  // offer was never made.
  void offerImportAtLaunch();
  void installHooks();
  void installDesktop(Options::Desktop desktop);
  void showNews();
  void showUpdateResult(const UpdateCheckResult& result);

  std::optional<Failure> launchError_;
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<NewsModel> newsModel_;
  std::unique_ptr<MainMenu> menu_;
  // Qt's own texts (key names in menus, its standard dialogs' buttons) in
  // the language of ours.
  QTranslator qtTexts_;
  QPointer<ConnectionsWindow> connectionsWindow_;
  // The window that last had the keyboard.
  QPointer<QWindow> lastFocused_;
  QPointer<AlertDialog> fatalAlert_;
  QPointer<SettingsWindowController> settingsWindow_;
  Relaunch relaunchCommand_;
  std::optional<Relaunch> relaunch_;
  std::size_t serverWindowCount_ = 0;
  SystemEvents systemEvents_;
  QPointer<AlertDialog> quitAlert_;
  bool quitting_ = false;
};

}  // namespace tessaly::app
