/*
 * Measures the calling thread and the process's memory from what the kernel reports, and drives
 * real server windows for benchmarks on the thread that also runs Qt's events. Waiting is
 * therefore done by polling: each wait tests its condition, runs queued events and tests again,
 * because a blocking wait would stop the window it waits for. WindowProgram has to exist before a
 * WindowBed opens a window, and the bed ties its core to the window code through static hooks that
 * it resets when it goes. ReaderBridge switches accessibility and runs a child process whose
 * printed lines, read through a pipe, tell when it is ready and what it heard.
 */
#include "window_bed.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QSettings>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <cmath>
#include <stdexcept>

#include "models/bridge/live_connector.h"
#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"
#include "models/desktop/app_start.h"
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
  // Seconds and nanoseconds both become ms: 2 s and 500,000 ns give 2000.5.
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double thread_queued_ms() {
  // The second of its three figures: nanoseconds spent on a run queue. Each
  // thread reads its own, opened once: the meter asks every few ms.
  thread_local const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  char text[128];
  // Reading at offset 0 each time gets fresh figures from the one open descriptor, and the byte
  // held back leaves room for the terminator.
  const ssize_t n = schedstat < 0 ? -1 : ::pread(schedstat, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long on_cpu = 0, queued = 0;
  if (std::sscanf(text, "%llu %llu", &on_cpu, &queued) != 2) return 0;
  return double(queued) / 1e6;
}

void run_until(const std::function<bool()>& done, const char* what, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds returns without running
  // any event. The deadline is looked at only between turns: a single slow handler can overrun it.
  while (!done()) {
    if (Clock::now() > deadline) throw std::runtime_error(std::string("timed out: ") + what);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void drain_events() {
  // A fixed number of passes lets events queue further events, yet ends even when something queues
  // itself again without end.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void reset_peak_memory() {
  ::malloc_trim(0);
  // "5" sets the peak back to what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
}

namespace {

// A figure of the process's status in kB, in MB.
double status_mb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The key must start the line, and its colon keeps longer names from matching. stod skips the
    // blanks and stops before the unit: 204800 kB gives 200.
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  // NaN rather than 0, so that a missing figure cannot pass for a small one.
  return NAN;
}

}  // namespace

double peak_memory_mb() { return status_mb("VmHWM:"); }

double resident_memory_mb() { return status_mb("VmRSS:"); }

std::string reader_label(Reader reader) {
  switch (reader) {
    case Reader::off: return "accessibility off";
    case Reader::on: return "accessibility on";
    case Reader::listening: return "accessibility on, every event listened to";
  }
  return {};
}

namespace {

// The listener's limits: to start and register, and to hear the first
// event told to it.
constexpr auto LISTENER_READY = std::chrono::seconds(20);
constexpr auto LISTENER_HEARS = std::chrono::seconds(20);
constexpr auto LISTENER_ENDS = std::chrono::seconds(20);
// A deregistration reaches the bridge as a message of the bus: the time its
// word is given to arrive before a run without the listener starts.
constexpr auto LISTENER_GONE = std::chrono::milliseconds(500);

// An event of the window for the listener to hear: its accessible name
// told changed.
void tell_an_event() {
  // Only the first visible window tells the event; with none visible nothing is sent.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    QAccessibleEvent event(window, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    return;
  }
}

}  // namespace

// Stopping can throw, and an exception leaving a destructor would end the program.
ReaderBridge::~ReaderBridge() {
  try {
    stop_listening();
  } catch (...) {
  }
}

bool ReaderBridge::active() { return QAccessible::isActive(); }

// Ask before set() first turns the bridge off: from then on active() is false and only "off" would
// be offered.
std::vector<Reader> ReaderBridge::available() {
  if (!active()) return {Reader::off};
  return {Reader::off, Reader::on, Reader::listening};
}

// Asking for a listener while one runs keeps it, and its count goes on.
void ReaderBridge::set(Reader reader) {
  if (reader != Reader::listening) {
    if (listener_ >= 0) {
      stop_listening();
      // Its deregistration reaches the bridge on the window's thread.
      const auto until = Clock::now() + LISTENER_GONE;
      while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QAccessible::setActive(reader == Reader::on);
    drain_events();
    return;
  }
  QAccessible::setActive(true);
  if (listener_ >= 0) return;
  // The child gets the write end as its standard output. Both ends are close-on-exec, and the
  // parent closes its own write end after the spawn, so that the pipe reports its end once the
  // child is gone.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the listener");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string program = "/usr/bin/python3";
  std::string script = TESSALY_ACCESSIBILITY_LISTENER;
  char* argv[] = {program.data(), script.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    throw std::runtime_error("the listener did not start");
  }
  // Kept before the first line is awaited, so that stop_listening() can end the child if either
  // wait below fails.
  listener_ = pid;
  output_ = pipe[0];
  ::fcntl(output_, F_SETFL, O_NONBLOCK);
  // Text left over from an earlier listener would otherwise be taken for this one's answer.
  pending_.clear();
  if (readLine(LISTENER_READY, [] {}) != "ready") {
    stop_listening();
    throw std::runtime_error("the accessibility listener did not register");
  }
  // Its registration reaches the bridge as a message of the bus: events
  // are told until the listener hears one.
  if (readLine(LISTENER_HEARS, tell_an_event) != "heard") {
    stop_listening();
    throw std::runtime_error("the accessibility listener heard no event of the window");
  }
}

// Asks the child to end, reads on to its count, then reaps it. Without a listener it returns 0 and
// leaves the last count as it was.
std::uint64_t ReaderBridge::stop_listening() {
  if (listener_ < 0) return 0;
  ::kill(listener_, SIGTERM);
  std::uint64_t heard = 0;
  // Lines before the count are skipped; an empty one means the time passed or the pipe ended, and
  // the count stays 0. "events 42" gives 42, the prefix being 7 characters.
  for (std::string line; !(line = readLine(LISTENER_ENDS, [] {})).empty();) {
    if (line.rfind("events ", 0) == 0) {
      heard = std::stoull(line.substr(7));
      break;
    }
  }
  int status = 0;
  const auto until = Clock::now() + LISTENER_ENDS;
  // WNOHANG returns 0 while the child still runs, which leaves this thread free to run events.
  // Past the limit the child is killed, and the blocking wait then collects it.
  while (::waitpid(listener_, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(listener_, SIGKILL);
      ::waitpid(listener_, &status, 0);
      break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ::close(output_);
  listener_ = -1;
  output_ = -1;
  lastHeard_ = heard;
  return heard;
}

// Lines already buffered come first, even past the limit: if one read brings "ready" and "heard"
// together, the second waits in pending_ for the next call. `meanwhile` runs once a turn, so
// tell_an_event repeats until an answer comes.
std::string ReaderBridge::readLine(std::chrono::milliseconds limit, const std::function<void()>& meanwhile) {
  const auto until = Clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (Clock::now() > until) return {};
    meanwhile();
    // The window's thread answers the listener's questions meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd wait{output_, POLLIN, 0};
    // A timeout and an interrupted poll both just start another turn.
    if (::poll(&wait, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0) {
      // At the pipe's end, a last line without its newline is given one, so that the next turn
      // returns it.
      if (pending_.empty()) return {};
      pending_ += '\n';
    }
  }
}

// The platform must be chosen before QApplication reads it, and the settings path set before any
// QSettings that should use it is made. Qt keeps the reference to argc, so it must outlive this
// object.
WindowProgram::WindowProgram(int& argc, char** argv) {
  // As the program's main does, before any thread.
  app::giveLargeBlocksBack();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  app_ = std::make_unique<QApplication>(argc, argv);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
  app::setCurrentTexts(app::Texts::forLanguage("en"));
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
}

WindowProgram::~WindowProgram() {
  // Written while their folder stands.
  app::writeUserDefaultsNow();
}

WindowBed::WindowBed(const std::string& password) : ServerBed({.password = password}) {
  auto opened = testing::run_call<std::shared_ptr<Core>>(rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Core>>> {
    ssh::Timings timings;
    co_return co_await Core::open(rt_, dir_ / "app", dir_ / "Downloads", platform_, std::move(timings));
  });
  // Two layers can fail, the call and the opening it ran; both are unwrapped below.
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

// The window goes first, while its session still has the core, then the hooks made with that core,
// then the bed's own hold on it.
WindowBed::~WindowBed() {
  closeWindow();
  app::ServerWindows::resetHooks();
  core_ = nullptr;
}

app::ServerWindow& WindowBed::openWindow() {
  if (serverWindow_) return *serverWindow_;
  app::ServerWindows::openServerWindow(connectionId_, "Benchmark server");
  // The registry can hold other controllers; the cast picks the server windows, and the last one
  // found is kept.
  for (const auto& open : app::ServerWindows::registry()) {
    if (auto window = std::dynamic_pointer_cast<app::ServerWindow>(open)) serverWindow_ = window;
  }
  if (!serverWindow_) throw std::runtime_error("no server window opened");
  app::ServerWindow& window = *serverWindow_;
  // The session is tested before its state, since it may still be null while the window signs in.
  run_until([&] { return window.session() && window.session()->state().is<SessionState::Ready>() && window.folderShown(); },
            "the window's sign-in", std::chrono::seconds(30));
  window.frame()->resize(1100, 700);
  drain_events();
  return window;
}

void WindowBed::closeWindow() {
  if (!serverWindow_) return;
  // Held here so that its state can still be watched after the window is let go.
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
  // Counts direct children only: files of a folder expanded in place are not in it, and a caller
  // that wants them adds them.
  return model->rowCount() == 0 ? 0 : model->rowCount(model->index(0, 0));
}

}  // namespace tessaly::bench
