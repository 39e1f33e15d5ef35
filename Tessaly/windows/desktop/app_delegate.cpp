#include "windows/desktop/app_delegate.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QUrl>

#include "models/bridge/live_transfers.h"
#include "models/common/launch.h"
#include "models/desktop/app_start.h"
#include "models/common/bundle.h"
#include "models/desktop/quit_question.h"
#include "models/folders/drag_fetches.h"
#include "models/folders/editors.h"
#include "models/bridge/demo_core.h"
#include "models/bridge/keyring.h"
#include "models/bridge/live_connector.h"
#include "models/bridge/live_core.h"
#include "models/common/main_thread.h"
#include "models/connections/public_address.h"
#include "models/server/server_windows.h"
#include "models/settings/settings_model.h"
#include "models/bridge/texts.h"
#include "shell/desktop_bus.h"
#include "shell/linux_platform.h"
#include "shell/update_checker.h"
#include "windows/common/accessible_roles.h"
#include "windows/common/desktop_keys.h"
#include "windows/common/focus_ring.h"
#include "windows/desktop/about_panel.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/sheet_parts.h"
#include "windows/connections/connection_edit_sheet.h"
#include "windows/connections/connections_window.h"
#include "windows/desktop/main_menu.h"
#include "windows/server/news_button.h"
#include "windows/common/plain_text.h"
#include "windows/common/question_sheets.h"
#include "windows/desktop/spoken_status.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"
#include "windows/server/server_toolbar.h"
#include "windows/settings/settings_window_controller.h"

namespace tessaly::app {

namespace {

bool anyWindowShown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowType() != Qt::Desktop &&
        !window->testAttribute(Qt::WA_DontShowOnScreen)) {
      return true;
    }
  }
  return false;
}

}  // namespace

AppDelegate::Options AppDelegate::standardOptions() {
  Options options{appFolder(), downloadsFolder(), std::make_shared<LinuxPlatform>(bundleIdentifier())};
  options.dataFolder = dataFolder();
  options.keyringAnswers = secretServiceAnswers;
  // Wake is logind's on the system bus; the rest is the session's.
  options.desktop.watches = {std::make_shared<LogindWake>(), std::make_shared<NetworkReachability>()};
  const QString entry = QString::fromStdString(bundleIdentifier());
  options.desktop.launcher = std::make_shared<LauncherEntrySignal>(QDBusConnection::sessionBus(), entry + ".desktop");
  options.desktop.poster = std::make_shared<FreedesktopNotifications>(QDBusConnection::sessionBus(),
                                                                      QString::fromStdString(appDisplayName()), entry);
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
  keyringProbe() = std::move(options.keyringAnswers);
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
  // English is Qt's own; another language's table is read where Qt keeps
  // its translations, and when it is missing Qt's texts stay English.
  const QString language = QString::fromStdString(currentTexts()->language());
  if (qtTexts_.load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qtTexts_);
  }
  services_ = std::make_shared<AppServices>(core);
  newsModel_ = std::make_shared<NewsModel>(services_->news());
  installServerToolbarServices(newsModel_, this);
  installFocusRing();
  installDesktopKeys();
  // A server window brought to the front reads the news again.
  ServerWindows::readNews = [news = std::weak_ptr<NewsModel>(newsModel_)] {
    if (auto held = news.lock()) held->read();
  };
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
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    if (window) lastFocused_ = window;
  });
  installHooks();
  announcer() = spokenAnnouncer();
  nameDropDownsByTheirLabels();
  windowsFollowTheirTitles();
  listsSayTheirRowOnFocus();
  installDesktop(std::move(options.desktop));
  menu_ = std::make_unique<MainMenu>(appDisplayName(), [this] { return recentConnections(10); }, this);
  menu_->openRecent = [this](const std::string& id) { services_->open(id, OpenPlacement::front); };
}

AppDelegate::~AppDelegate() {
  // A download still being queued off the window's thread ends, whole or
  // dropped with its session, before the core it reaches goes.
  LiveTransfers::finishGestures();
  // The server windows and the hooks go with the application's life.
  ServerWindows::resetHooks();
  keyringProbe() = nullptr;
  desktopNotices() = DesktopNotices();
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
      if (delegate) delegate->menu_->install(frame, frame, true);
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
  settingsEditorFor = [services](const std::string& name) -> std::optional<std::string> {
    auto held = services.lock();
    return held ? held->settings().editorFor(name) : std::nullopt;
  };
  // What no application of the desktop's lists opens goes to the desktop's
  // own opener (or its portal, in a sandbox).
  openWithDesktop = openOnDesktop;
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

void AppDelegate::installDesktop(Options::Desktop desktop) {
  systemEvents_ = SystemEvents(std::move(desktop.watches));
  DesktopNotices& notices = desktopNotices();
  notices.launcher = std::move(desktop.launcher);
  notices.poster = std::move(desktop.poster);
  QPointer<AppDelegate> clicked(this);
  if (notices.poster) notices.poster->onClicked([clicked] {
    if (clicked) clicked->comeToFront();
  });
  notices.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  QPointer<AppDelegate> delegate(this);
  AppUpdater::maker() = std::move(desktop.updates);
  if (!AppUpdater::maker()) {
    // Our own checker, which runs only with the build's key.
    AppUpdater::maker() = [delegate](bool start) -> std::unique_ptr<UpdateFramework> {
      return std::make_unique<FeedChecker>(
          start, bundle().text(FEED_URL_KEY).value_or(""), bundle().text(PUBLIC_KEY_KEY).value_or(""), appVersion(),
          FeedChecker::webFetch(), [delegate](const UpdateCheckResult& result, bool) {
            if (delegate) delegate->showUpdateResult(result);
          });
    };
  }
  // Every way out asks first: the last window closed, and the desktop's
  // logout. Qt says "last window" whenever no window shows for a moment,
  // as when the last server window closes just before the Connections
  // window comes back: only the user's closing of the Connections window
  // with no server window open ends the application, so it is judged on
  // the next turn, once the windows have settled.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
    if (quitting_) return;
    QPointer<AppDelegate> delegate(this);
    postToMain([delegate] {
      if (!delegate || delegate->quitting_ || anyWindowShown() || !ServerWindows::registry().empty()) return;
      delegate->perform(Command::quit);
    });
  });
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (quitting_ || !quitQuestion(countForQuit())) return;
    if (!manager.allowsInteraction()) return;
    const bool quit = confirmQuit();
    manager.release();
    if (!quit) manager.cancel();
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) becameActive();
    else resignedActive();
  });
}

void AppDelegate::becameActive() {
  desktopNotices().showProgress();
  // An edit gone or changed on the server is asked about again once the
  // user is back.
  const auto windows = ServerWindows::registry();
  for (const auto& controller : windows) {
    controller->editsAsked.clear();
    controller->reviewEdits();
  }
}

void AppDelegate::resignedActive() { desktopNotices().showProgress(); }

bool AppDelegate::confirmQuit() {
  auto question = quitQuestion(countForQuit());
  if (!question) return true;
  if (quitAlert_) return false;
  // Application-modal, asked once whatever the counts: the core's threads go
  // on with the transfers meanwhile.
  AlertDialog dialog(*question, nullptr);
  dialog.setObjectName("quitAlert");
  dialog.setWindowModality(Qt::ApplicationModal);
  quitAlert_ = &dialog;
  givesWindowBack(&dialog);
  const int code = dialog.exec();
  quitAlert_ = nullptr;
  return code == FIRST_BUTTON + QUIT_ANYWAY;
}

void AppDelegate::showNews() {
  auto target = ServerWindows::frontServerWindow();
  if (!target) {
    // No server window: the news page itself in the browser, once the
    // news was read, through the opener of every page of the news.
    if (auto home = newsHomeToOpen(newsModel_->reading(), newsModel_->digest().home)) NewsPopover::opener()(*home);
    return;
  }
  target->bringToFront();
  std::weak_ptr<ServerWindowController> weak = target;
  postToMain([weak] {
    if (auto window = weak.lock()) window->showNews();
  });
}

void AppDelegate::showUpdateResult(const UpdateCheckResult& result) {
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  if (result.kind == UpdateCheckResult::Kind::newer) {
    alert.message = texts::updateAvailableTitle(appDisplayName(), result.version);
    alert.informative = texts::updateAvailableText(appVersion());
  } else if (result.kind == UpdateCheckResult::Kind::current) {
    alert.message = texts::updateCurrentTitle();
    alert.informative = texts::updateCurrentText(appVersion());
  } else {
    alert.style = AlertSpec::Style::warning;
    alert.message = texts::updateFailedTitle();
    alert.informative = texts::updateFailedText();
  }
  alert.buttons = {texts::commonOk()};
  AlertDialog::runAsSheet(alert, nullptr, {});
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
  systemEvents_.start();
  // What drags fetched for a program that ended before removing it.
  removeLeftDragFetches();
  std::weak_ptr<AppServices> services = services_;
  const auto flag = [services](bool AppPreferences::*field) {
    return [services, field] {
      auto held = services.lock();
      return held ? held->settings().preferences().*field : true;
    };
  };
  desktopNotices().notifyTransfersOn = flag(&AppPreferences::notifyTransfers);
  desktopNotices().notifyEditsOn = flag(&AppPreferences::notifyEdits);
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
  // A minimised one comes back as it was.
  if (connectionsWindow_->isMinimized()) connectionsWindow_->showNormal();
  connectionsWindow_->show();
  connectionsWindow_->raise();
  connectionsWindow_->activateWindow();
}

void AppDelegate::reopen() {
  bool shown = false;
  for (QWidget* window : QApplication::topLevelWidgets()) shown = shown || (window->isVisible() && window->isWindow());
  if (!shown) return presentConnectionsWindow(false);
  comeToFront();
}

void AppDelegate::comeToFront() {
  QWindow* front = lastFocused_ && lastFocused_->isVisible() ? lastFocused_.data() : nullptr;
  if (!front) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->windowHandle() && !(window->windowFlags() & Qt::Popup)) {
        front = window->windowHandle();
        break;
      }
    }
  }
  if (!front) return presentConnectionsWindow(false);
  if (front->windowState() & Qt::WindowMinimized) front->showNormal();
  front->raise();
  front->requestActivate();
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
  quitting_ = true;
  // The server windows closing now are those to open at the next launch.
  ServerWindows::keepRestorationForQuit();
  QApplication::closeAllWindows();
  quitting_ = false;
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
    case Command::newWindow: return CommandState{true, texts::menu::menuFileNewWindow()};
    case Command::showConnections:
    case Command::importFirstVersion:
    case Command::showSettings:
    case Command::showAbout:
    case Command::bringAllToFront:
    case Command::quit: return CommandState{true};
    case Command::showNews: return CommandState{newsSource().has_value()};
    case Command::checkForUpdates: return CommandState{AppUpdater::shared().canCheckForUpdates()};
    case Command::showReleaseNotes: return CommandState{releaseNotesURL().has_value()};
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
      if (!confirmQuit()) {
        // Declined after the last window went: the application stays, with
        // a window to come back to.
        if (!anyWindowShown()) presentConnectionsWindow(false);
        break;
      }
      quitting();
      QApplication::quit();
      break;
    case Command::showNews: showNews(); break;
    case Command::checkForUpdates: AppUpdater::shared().checkForUpdates(); break;
    case Command::showReleaseNotes:
      if (auto url = releaseNotesURL()) openOnDesktop(QUrl(qs(*url)));
      break;
    case Command::showSettings: showSettings(); break;
    case Command::showManual:
      if (auto url = fillAddress("TYManualURL")) openOnDesktop(QUrl(qs(*url)));
      break;
    case Command::contact:
      if (auto url = fillAddress("TYContactURL")) openOnDesktop(QUrl(qs(*url)));
      break;
    case Command::showAbout: AboutPanel::present(); break;
    case Command::bringAllToFront: menu_->bringAllToFront(); break;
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
    // Making the General tab makes the updater; no checker runs without the
    // build's key of the update feed.
    settingsWindow_ = new SettingsWindowController(services_, std::move(desktop), &AppUpdater::shared());
    // Like a dialog it has no menu bar, but the keys of quitting work there.
    settingsWindow_->addAction(menu_->action(Command::quit, settingsWindow_));
  }
  settingsWindow_->showSettings();
}

void AppDelegate::relaunch() {
  if (!confirmQuit()) return;
  quitting();
  // A window that stayed open declined the quit: the program goes on and
  // no second one starts.
  if (anyWindowShown()) return;
  relaunch_ = relaunchCommand_;
  QApplication::quit();
}

}  // namespace tessaly::app
