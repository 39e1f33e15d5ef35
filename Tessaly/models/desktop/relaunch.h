// A new run of the program, asked for while this one runs and started on
// the way out, once this run has closed its core: the core's lock is held
// as long as its store lives, and a new run that meets it cannot open.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tessaly::app {

struct Relaunch {
  QString program;
  QStringList arguments;
  // What holds this run's core open (its store); empty when it never opened.
  std::weak_ptr<const void> core;

  // How long the way out waits for the core to close before giving up.
  static constexpr std::chrono::seconds CLOSING_WAIT{30};

  // Waits, a bounded time, until the core has closed, then starts the new
  // run apart from this one; true when it started. Called on the main
  // thread once its loop has ended: what is still handed to that thread
  // goes unrun. A core still open after the wait starts nothing: the new
  // run could not open it.
  bool startOnceClosed(std::chrono::milliseconds wait = CLOSING_WAIT) const;
};

}  // namespace tessaly::app
