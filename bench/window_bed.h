// What the benchmarks of the program's own windows share: the application
// on the offscreen platform (or the one QT_QPA_PLATFORM names), the
// window's thread run until something holds, and a bed whose core opens the
// program's server windows onto the test sshd, signed in by password.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "api/core.h"
#include "bench_support.h"
#include "support/memory_platform.h"

namespace tessaly::app {
class ServerWindow;
}

namespace tessaly::bench {

// The calling thread's time on the CPU so far, in ms.
double thread_cpu_ms();
// Runs the main thread's events until `done`; throws, naming `what`, once
// `limit` has passed.
void run_until(const std::function<bool()>& done, const char* what, std::chrono::seconds limit);
// Runs what is queued now, and what that queues.
void drain_events();

// The application of a window's benchmark: on the offscreen platform unless
// QT_QPA_PLATFORM names another, its settings in a folder of its own, its
// texts in English. It says which platform it runs on.
class WindowProgram {
 public:
  WindowProgram(int& argc, char** argv);
  ~WindowProgram();

 private:
  std::unique_ptr<QApplication> app_;
  QTemporaryDir settings_;
};

// The program's core over the test sshd, with one saved connection whose
// windows are the program's own server windows.
class WindowBed : public ServerBed {
 public:
  explicit WindowBed(const std::string& password);
  ~WindowBed();

  // The connection's window, opened at the first call: signed in, showing
  // its first folder, at a size of its own.
  app::ServerWindow& openWindow();
  // Closes it, and waits until its session has ended.
  void closeWindow();
  // The rows under the outline's top row, the folder it shows.
  static int topRows(const app::ServerWindow& window);

 protected:
  api::Runtime rt_;
  std::shared_ptr<testing::MemoryPlatform> platform_ = std::make_shared<testing::MemoryPlatform>();
  std::shared_ptr<Core> core_;
  std::string connectionId_;
  std::shared_ptr<app::ServerWindow> serverWindow_;
};

}  // namespace tessaly::bench
