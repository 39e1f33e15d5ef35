// What the benchmarks of the program's own windows share: the application
// on the offscreen platform (or the one QT_QPA_PLATFORM names), the
// window's thread run until something holds, and a bed whose core opens the
// program's server windows onto the test sshd, signed in by password.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/core.h"
#include "bench_support.h"
#include "support/memory_platform.h"

namespace tessaly::app {
class ServerWindow;
}

namespace tessaly::bench {

// The calling thread's time on the CPU so far, in ms.
double thread_cpu_ms();
// How long the calling thread has waited, runnable, for a CPU so far, in ms
// (what the kernel's scheduler counts); 0 where it is not told.
double thread_queued_ms();
// Runs the main thread's events until `done`; throws, naming `what`, once
// `limit` has passed.
void run_until(const std::function<bool()>& done, const char* what, std::chrono::seconds limit);
// Runs what is queued now, and what that queues.
void drain_events();

// The program's peak resident memory, in MB, since the last reset: the reset
// gives back what the allocator keeps free first, so that an earlier run's
// leftovers do not count.
void reset_peak_memory();
double peak_memory_mb();
// The program's resident memory now, in MB.
double resident_memory_mb();

// How a screen reader's user has the bridge to the accessibility bus while
// a run goes: off; on with nobody listening (the bridge then sends no
// event, as Qt sends events only to listeners); or on with a listener
// registered for every event, as a screen reader registers.
enum class Reader { off, on, listening };
// "accessibility off", "accessibility on", "accessibility on, every event
// listened to".
std::string reader_label(Reader reader);

// The bridge set as a run asks. It can be on only on a display with the
// accessibility bus (Tessaly/tests/accessibility_bus_session.sh), once a
// window showed; off, the bridge keeps its connection to the bus but tells
// it nothing. The listener is a process of its own (accessibility_listener.py
// beside the benchmarks) on the same bus.
class ReaderBridge {
 public:
  ReaderBridge() = default;
  ~ReaderBridge();
  ReaderBridge(const ReaderBridge&) = delete;
  ReaderBridge& operator=(const ReaderBridge&) = delete;

  // Whether the bridge is active now, as the platform made it.
  static bool active();
  // The readers a run can have here: off alone unless the bridge is active.
  static std::vector<Reader> available();
  // Sets the bridge as `reader` asks: a listener is started and waited for
  // until it heard the window's first event, or stopped. Throws when the
  // listener does not start or hears nothing within its limit.
  void set(Reader reader);
  // The events the listener heard since it started, and none once stopped.
  std::uint64_t stop_listening();
  // What the last listener heard in all.
  std::uint64_t last_heard() const { return lastHeard_; }

 private:
  // The listener's next line, or an empty one once `limit` passed.
  std::string readLine(std::chrono::milliseconds limit, const std::function<void()>& meanwhile);

  pid_t listener_ = -1;
  int output_ = -1;
  std::string pending_;
  std::uint64_t lastHeard_ = 0;
};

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
