/*
 * Polls a folder view until it is Ready, taking its changes after each short sleep.
 */
#include "support/shown_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browse/browser.h"

namespace tessaly::testing {

browse::ViewRef shown(Session& window, const Bytes& path) {
  auto view = window.browser().folder(path);
  // 1000 rounds of 5 ms make the five seconds; a view already Ready skips the loop.
  for (int i = 0; i < 1000 && !view->state().is<browse::FolderState::Ready>(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    view->take_changes();
  }
  // EXPECT does not throw, so after a timeout the caller still gets the view.
  EXPECT_TRUE(view->state().is<browse::FolderState::Ready>()) << path;
  return view;
}

}  // namespace tessaly::testing
