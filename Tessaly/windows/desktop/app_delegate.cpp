#include "windows/desktop/app_delegate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "models/desktop/app_start.h"
#include "models/desktop/bundle.h"
#include "models/folders/editors.h"
#include "models/bridge/demo_core.h"
#include "models/bridge/live_connector.h"
#include "models/bridge/live_core.h"
#include "models/common/main_thread.h"
#include "models/connections/public_address.h"
#include "models/server/server_windows.h"
#include "models/settings/settings_model.h"
#include "models/bridge/texts.h"
#include "shell/linux_platform.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/connections_window.h"
#include "windows/desktop/main_menu.h"
#include "windows/common/plain_text.h"
#include "windows/desktop/question_sheets.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"
#include "windows/settings/settings_window_controller.h"

namespace tessaly::app {

AppDelegate::Options AppDelegate::standardOptions() {
  Options options{appFolder(), downloadsFolder(), std::make_shared<LinuxPlatform>(bundleIdentifier())};
  options.dataFolder = dataFolder();
  return options;
}

AppDelegate::AppDelegate(Options options) {
  // The language chosen in the settings for this start, before any text.
  const auto chosenLanguage = nextLaunchLanguage();
  if (chosenLanguage) setCurrentTexts(Texts::forLanguage(*chosenLanguage));
  relaunchCommand_.program = options.relaunchProgram.empty() ? QCoreApplication::applicationFilePath()
                                                             : qs(options.relaunchProgram);
  relaunchCommand_.arguments = QCoreApplication::arguments().mid(1);
  if (!options.relaunchProgram.empty()) {
    relaunchCommand_.arguments.clear();
    for (const auto& argument : options.relaunchArguments) relaunchCommand_.arguments << qs(argument);
  }
  auto opened = openCore(options.appFolder, options.downloads, options.platform);
  std::shared_ptr<AppCoreServices> core;
  if (opened) {
    std::string relay = options.relay.empty()
                            ? (QCoreApplication::applicationDirPath() + "/tsy-relay").toStdString()
                            : options.relay;
    givePrograms(**opened, options.rsync, relay);
    // Else the core's, which an import may have brought.
    auto language = (*opened)->settings().language;
    if (!chosenLanguage && language) setCurrentTexts(Texts::forLanguage(*language));
    relaunchCommand_.core = (*opened)->store();
    core = std::make_shared<LiveCore>(*opened, [](Reply<std::optional<std::string>> done) {
      auto service = publicAddressService();
      if (!service) return postToMain([done] { done(std::nullopt); });
      lookUpPublicAddress(*service, std::move(done));
    }, options.dataFolder);
    ServerWindows::serverConnector = std::make_shared<LiveConnector>(*opened);
    // Once the core is open, the questions of server windows come as sheets.
    questionPresenter() = std::make_shared<SheetQuestions>(std::make_shared<QuestionAlerts>());
  } else {
    // Until the fatal alert ends the application, its windows run over an
    // empty core of their own.
    launchError_ = opened.error();
    core = std::make_shared<DemoCore>();
  }
  services_ = std::make_shared<AppServices>(core);
  newsModel_ = std::make_shared<NewsModel>(services_->news());
  std::weak_ptr<AppServices> services = services_;
  services_->onOpen = [services](const std::string& id, OpenPlacement placement) {
    auto held = services.lock();
    if (!held) return;
    auto record = held->connections().connection(id);
    if (!record) return;
    if (placement == OpenPlacement::newTab) {
      ServerWindows::openAsTab(record->id, record->name);
    } else {
      ServerWindows::openServerWindow(record->id, record->name);
    }
  };
  installHooks();
  menu_ = std::make_unique<MainMenu>(appDisplayName(), [this] { return recentConnections(10); }, this);
  menu_->openRecent = [this](const std::string& id) { services_->open(id, OpenPlacement::front); };
}

AppDelegate::~AppDelegate() {
  // The server windows and the hooks go with the application's life.
  ServerWindows::resetHooks();
  questionPresenter() = std::make_shared<QuestionAlerts>();
  delete settingsWindow_;
  delete connectionsWindow_;
  delete fatalAlert_;
}

void AppDelegate::installHooks() {
  QPointer<AppDelegate> delegate(this);
  ServerWindows::makeController = [delegate](const std::string& id, const std::string& name,
                                             std::optional<Bytes> startFolder) {
    // Each window's frame gets the menus, answered by its chosen tab.
    auto window = std::make_shared<ServerWindow>(id, name, std::move(startFolder), [delegate](ServerFrame* frame) {
      if (delegate) delegate->menu_->install(frame, frame);
    });
    return std::shared_ptr<ServerWindowController>(window);
  };
  ServerWindows::serverWindowsDidChange = [delegate] {
    if (delegate) delegate->serverWindowsChanged();
  };
  ServerWindows::showConnectionsForNewTab = [delegate] {
    if (delegate) delegate->presentConnectionsWindow(true);
  };
  std::weak_ptr<AppServices> services = services_;
  ServerWindows::lookUpConnectionName = [services](const std::string& id) -> std::optional<std::string> {
    auto held = services.lock();
    if (!held) return std::nullopt;
    auto record = held->connections().connection(id);
    if (!record) return std::nullopt;
    return record->name;
  };
  ServerWindows::editorForFile = [services](const std::string& name) -> std::optional<std::string> {
    auto held = services.lock();
    return held ? held->settings().editorFor(name) : std::nullopt;
  };
  // What no application of the desktop's lists opens goes to the desktop's
  // own opener (or its portal, in a sandbox).
  openWithDesktop = [](const QUrl& file) { return QDesktopServices::openUrl(file); };
  ServerWindows::noteConnectionOpened = [services] {
    if (auto held = services.lock()) held->bumpRevision();
  };
  ServerWindows::serverTrashEnabled = [services] {
    auto held = services.lock();
    return held ? held->settings().preferences().serverTrash : true;
  };
  ServerWindows::lookUpPublicAddress = [services](std::function<void(std::optional<std::string>)> done) {
    auto held = services.lock();
    if (!held) return postToMain([done] { done(std::nullopt); });
    held->connections().publicAddress(std::move(done));
  };
  ServerWindows::showConnectionEditor = [services](const std::string& id, QWidget* window) {
    auto held = services.lock();
    if (!held) return;
    auto record = held->connections().connection(id);
    if (!record) return;
    ConnectionEditSheet::present(*record, held, window, [services](const ConnectionRecord&) {
      if (auto held = services.lock()) held->bumpRevision();
    });
  };
}

void AppDelegate::serverWindowsChanged() {
  const auto& windows = ServerWindows::registry();
  std::set<std::string> open;
  for (const auto& controller : windows) open.insert(controller->connectionId());
  services_->openConnections().set(std::move(open));
  const std::size_t before = serverWindowCount_;
  serverWindowCount_ = windows.size();
  if (serverWindowCount_ > before) {
    if (connectionsWindow_ && !hasAttachedSheet(connectionsWindow_)) connectionsWindow_->close();
  } else if (before >= 1 && serverWindowCount_ == 0) {
    presentConnectionsWindow(false);
  }
}

void AppDelegate::launched() {
  if (launchError_) return showFatalCoreError(*launchError_);
  // The windows open when the application last quit come back, connecting
  // without asking; the Connections window shows only when none did.
  if (ServerWindows::restoreSavedWindows() == 0) presentConnectionsWindow(false);
  newsModel_->read();
  if (auto live = std::dynamic_pointer_cast<LiveCore>(services_->core())) live->countUse();
  offerImportAtLaunch();
}

void AppDelegate::offerImportAtLaunch() {
  if (services_->importer().offered()) return;
  QPointer<AppDelegate> delegate(this);
  // Nothing is recorded here: only the sheet's import and its "never" do.
  services_->importer().scan([delegate](LegacyScanResult found) {
    if (!delegate || found.projects.empty() || !delegate->connectionsWindow_) return;
    delegate->presentConnectionsWindow(false);
    delegate->connectionsWindow_->model().offerImport(std::move(found), ImportModel::Mode::firstLaunch);
  });
}

void AppDelegate::presentConnectionsWindow(bool opensInTab) {
  if (!connectionsWindow_) {
    connectionsWindow_ = new ConnectionsWindow(services_);
    connectionsWindow_->setAttribute(Qt::WA_QuitOnClose, true);
    menu_->install(connectionsWindow_, connectionsWindow_);
    QPointer<ConnectionsWindow> window = connectionsWindow_;
    connectionsWindow_->sendCommand = [this, window](Command command) {
      performIn(menu_->chainOf(window), command);
    };
    connectionsWindow_->commandState = [this, window](Command command) {
      return stateIn(menu_->chainOf(window), command);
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
  alert.informative = fatalMessage(error);
  alert.buttons = {texts::commonOk()};
  fatalAlert_ = AlertDialog::runAsSheet(alert, nullptr, [](int) { QApplication::quit(); });
  fatalAlert_->setObjectName("fatalAlert");
}

void AppDelegate::quitting() {
  // The server windows closing now are those to open at the next launch.
  ServerWindows::keepRestorationForQuit();
  QApplication::closeAllWindows();
}

std::vector<ConnectionRecord> AppDelegate::recentConnections(std::size_t count) {
  std::vector<ConnectionRecord> used;
  for (auto& record : services_->connections().recentConnections("")) {
    if (record.lastUsed && used.size() < count) used.push_back(std::move(record));
  }
  return used;
}

std::optional<CommandState> AppDelegate::validate(Command command) {
  switch (command) {
    case Command::newWindow: return CommandState{true, texts::menuFileNewWindow()};
    case Command::showConnections:
    case Command::importFirstVersion:
    case Command::showSettings:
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
    case Command::importFirstVersion:
      // Whether or not it was offered before: the sheet scans again.
      presentConnectionsWindow(false);
      connectionsWindow_->model().offerImport(std::nullopt, ImportModel::Mode::asked);
      break;
    case Command::quit:
      quitting();
      QApplication::quit();
      break;
    case Command::showSettings: showSettings(); break;
    case Command::showManual:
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
      AlertDialog::runAsSheet(about, connectionsWindow_, {});
      break;
    }
    default: break;
  }
}

void AppDelegate::showSettings() {
  if (!settingsWindow_) {
    SettingsDesktop desktop = SettingsDesktop::standard();
    QPointer<AppDelegate> delegate(this);
    desktop.relaunch = [delegate] {
      if (delegate) delegate->relaunch();
    };
    // No update checker runs without the build's key of the update feed.
    settingsWindow_ = new SettingsWindowController(services_, std::move(desktop));
    // Like a dialog it has no menu bar, but the keys of quitting work there.
    settingsWindow_->addAction(menu_->action(Command::quit));
  }
  settingsWindow_->showSettings();
}

void AppDelegate::relaunch() {
  quitting();
  // A window that stayed open declined the quit: the program goes on and
  // no second one starts.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() != Qt::Desktop &&
        !window->testAttribute(Qt::WA_DontShowOnScreen)) {
      return;
    }
  }
  relaunch_ = relaunchCommand_;
  QApplication::quit();
}

}  // namespace tessaly::app
