#include "window_bed.h"

#include <QSettings>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "models/bridge/live_connector.h"
#include "models/bridge/texts.h"
#include "models/server/server_windows.h"
#include "support/wait.h"
#include "windows/folders/folder_outline_view.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::bench {

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void run_until(const std::function<bool()>& done, const char* what, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("timed out: ") + what);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void drain_events() {
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

WindowProgram::WindowProgram(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  app_ = std::make_unique<QApplication>(argc, argv);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
  app::setCurrentTexts(app::Texts::forLanguage("en"));
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
}

WindowProgram::~WindowProgram() = default;

WindowBed::WindowBed(const std::string& password) : ServerBed({.password = password}) {
  auto opened = testing::run_call<std::shared_ptr<Core>>(rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
    ssh::Timings timings;
    co_return co_await Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_, std::move(timings));
  });
  if (!opened || !*opened) throw std::runtime_error("the core did not open");
  core_ = **opened;
  connectionId_ = save_password_connection(rt_, *core_, *server_, *account_, password);
  app::ServerWindows::serverConnector = std::make_shared<app::LiveConnector>(core_);
  app::ServerWindows::makeController = [](const std::string& id, const std::string& name,
                                          std::optional<Bytes> startFolder) {
    return std::shared_ptr<app::ServerWindowController>(
        std::make_shared<app::ServerWindow>(id, name, std::move(startFolder)));
  };
}

WindowBed::~WindowBed() {
  closeWindow();
  app::ServerWindows::resetHooks();
  core_ = nullptr;
}

app::ServerWindow& WindowBed::openWindow() {
  if (serverWindow_) return *serverWindow_;
  app::ServerWindows::openServerWindow(connectionId_, "Benchmark server");
  for (const auto& open : app::ServerWindows::registry()) {
    if (auto window = std::dynamic_pointer_cast<app::ServerWindow>(open)) serverWindow_ = window;
  }
  if (!serverWindow_) throw std::runtime_error("no server window opened");
  app::ServerWindow& window = *serverWindow_;
  run_until([&] { return window.session() && window.session()->state().is<SessionState::Ready>() && window.folderShown(); },
            "the window's sign-in", std::chrono::seconds(30));
  window.frame()->resize(1100, 700);
  drain_events();
  return window;
}

void WindowBed::closeWindow() {
  if (!serverWindow_) return;
  std::shared_ptr<Session> session = serverWindow_->session();
  serverWindow_->closeWindow();
  serverWindow_ = nullptr;
  if (session) {
    run_until([&] { return session->state().is<SessionState::Closed>(); }, "the window's session end",
              std::chrono::seconds(20));
  }
  drain_events();
}

int WindowBed::topRows(const app::ServerWindow& window) {
  const QAbstractItemModel* model = window.rows()->model();
  return model->rowCount() == 0 ? 0 : model->rowCount(model->index(0, 0));
}

}  // namespace tessaly::bench
