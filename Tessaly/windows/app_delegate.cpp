/*
 * Starts the application's core and holds what lives as long as the application: the services, the
 * menu and the connections window. The constructor opens the core but shows nothing; a failure is
 * kept until launched(), which then shows the fatal alert instead of the connections window.
 * Commands arrive through validate() and perform(), whether from the menu or from the window's own
 * sendCommand.
 */
#include "windows/app_delegate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "models/app_start.h"
#include "models/bundle.h"
#include "models/demo_core.h"
#include "models/live_core.h"
#include "models/texts.h"
#include "shell/linux_platform.h"
#include "windows/alert_dialog.h"
#include "windows/connections_window.h"
#include "windows/main_menu.h"
#include "windows/plain_text.h"

namespace tessaly::app {

AppDelegate::Options AppDelegate::standardOptions() {
  return {appFolder(), downloadsFolder(), std::make_shared<LinuxPlatform>(bundleIdentifier())};
}

AppDelegate::AppDelegate(Options options) {
  auto opened = openCore(options.appFolder, options.downloads, options.platform);
  std::shared_ptr<AppCoreServices> core;
  if (opened) {
    // applicationDirPath() needs the application object, so that must exist before the delegate is
    // made. An empty option means the relay beside the executable.
    std::string relay = options.relay.empty()
                            ? (QCoreApplication::applicationDirPath() + "/tsy-relay").toStdString()
                            : options.relay;
    givePrograms(**opened, options.rsync, relay);
    // Chosen before the menu and the windows are made, so that texts they fetch are in this
    // language. Without a stored language the current texts stay.
    if (auto language = (*opened)->settings().language) setCurrentTexts(Texts::forLanguage(*language));
    core = std::make_shared<LiveCore>(*opened);
  } else {
    // Until the fatal alert ends the application, its windows run over an
    // empty core of their own.
    launchError_ = opened.error();
    core = std::make_shared<DemoCore>();
  }
  services_ = std::make_shared<AppServices>(core);
  services_->onOpen = [](const std::string&, OpenPlacement) {
    // Server windows come with the sessions; until then an opening only
    // counts as one for the lists.
  };
  // The menu gets a function rather than a list, so each call reads the connections as they are by
  // then, ten at most.
  menu_ = std::make_unique<MainMenu>(appDisplayName(), [this] { return recentConnections(10); }, this);
  menu_->openRecent = [this](const std::string& id) { services_->open(id, OpenPlacement::front); };
}

AppDelegate::~AppDelegate() {
  // Made without a parent, the window is deleted here. The destructor's body runs before the
  // members go, so services_ and menu_ still exist while the window is taken down.
  delete connectionsWindow_;
  delete fatalAlert_;
}

void AppDelegate::launched() {
  if (launchError_) return showFatalCoreError(*launchError_);
  presentConnectionsWindow(false);
}

void AppDelegate::presentConnectionsWindow(bool opensInTab) {
  // The window gets its menu and its command route once, when first needed. Later calls only set
  // the tab flag anew and bring the same window to the front.
  if (!connectionsWindow_) {
    connectionsWindow_ = new ConnectionsWindow(services_);
    connectionsWindow_->setAttribute(Qt::WA_QuitOnClose, true);
    menu_->install(connectionsWindow_, connectionsWindow_);
    QPointer<ConnectionsWindow> window = connectionsWindow_;
    connectionsWindow_->sendCommand = [this, window](Command command) {
      performIn(menu_->chainOf(window), command);
    };
  }
  connectionsWindow_->model().setOpensInTab(opensInTab);
  connectionsWindow_->show();
  connectionsWindow_->raise();
  connectionsWindow_->activateWindow();
}

void AppDelegate::showFatalCoreError(const Failure& error) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::critical;
  alert.message = appDisplayName();
  alert.informative = fatalDetails(error);
  alert.buttons = {texts::commonOk()};
  // The alert opens without blocking, so launched() returns while it is still up. Its answer
  // ignores the index: Escape ends the application just as the button does.
  fatalAlert_ = AlertDialog::runAsSheet(alert, nullptr, [](int) { QApplication::quit(); });
  fatalAlert_->setObjectName("fatalAlert");
}

std::vector<ConnectionRecord> AppDelegate::recentConnections(std::size_t count) {
  std::vector<ConnectionRecord> used;
  for (auto& record : services_->connections().recentConnections("")) {
    // Records never used are passed over without counting. Of twelve records with three unused, a
    // count of 10 gives nine, in the order the list had them.
    if (record.lastUsed && used.size() < count) used.push_back(std::move(record));
  }
  return used;
}

// An empty result means that the command is not handled here, unlike a state that is merely
// disabled. The cases must stay the same as those of perform().
std::optional<CommandState> AppDelegate::validate(Command command) {
  switch (command) {
    case Command::newWindow: return CommandState{true, texts::menuFileNewWindow()};
    case Command::showConnections:
    case Command::showAbout:
    case Command::quit: return CommandState{true};
    // Without an address the help commands have nothing to open.
    case Command::showManual: return CommandState{fillAddress("TYManualURL").has_value()};
    case Command::contact: return CommandState{fillAddress("TYContactURL").has_value()};
    default: return std::nullopt;
  }
}

void AppDelegate::perform(Command command) {
  switch (command) {
    case Command::newWindow:
    case Command::showConnections: presentConnectionsWindow(false); break;
    case Command::quit: QApplication::closeAllWindows(); QApplication::quit(); break;
    case Command::showManual:
      // The address is looked up again, so a command performed without validate() before it does
      // nothing when there is none.
      if (auto url = fillAddress("TYManualURL")) QDesktopServices::openUrl(QUrl(qs(*url)));
      break;
    case Command::contact:
      if (auto url = fillAddress("TYContactURL")) QDesktopServices::openUrl(QUrl(qs(*url)));
      break;
    case Command::showAbout: {
      AlertSpec about;
      about.style = AlertSpec::Style::informational;
      about.message = appDisplayName() + " " + appVersion();
      about.informative = texts::aboutCore(core_version()) + "\n\n" + texts::aboutOffered(appDisplayName()) +
                          "\n" + texts::aboutRsync(appDisplayName());
      about.buttons = {texts::commonOk()};
      // Before the connections window exists there is no parent, and runAsSheet makes the alert
      // application-modal. The empty answer is allowed, as runAsSheet tests it before the call.
      AlertDialog::runAsSheet(about, connectionsWindow_, {});
      break;
    }
    default: break;
  }
}

}  // namespace tessaly::app
