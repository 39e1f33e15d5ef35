// Two windows on one connection, named after the test: what the tests of a
// session's shared state open first.
#pragma once

#include <memory>
#include <string>

#include "api/session.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"

namespace tessaly::testing {

class TwoWindows : public SessionSuite {
 protected:
  // Saves a connection named `prefix` and the test's name at `port` (the
  // server's, or a proxy's in front of it) and opens session_ and other_ on
  // it, each with its own observer. The core must be open.
  void open_two(const std::string& prefix, std::uint16_t port) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto stored = save_trusted(connection_for(*account_, prefix + " " + info->name(), port),
                               *server_, port);
    ASSERT_TRUE(stored) << stored.error().fmt();
    id_ = stored->id;
    auto window = open_window(id_, observer_);
    ASSERT_TRUE(window) << window.error().fmt();
    session_ = *window;
    auto second = open_window(id_, other_observer_);
    ASSERT_TRUE(second) << second.error().fmt();
    other_ = *second;
  }
  void TearDown() override {
    other_ = nullptr;
    SessionSuite::TearDown();
  }

  std::string id_;
  std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
  std::shared_ptr<RecordingObserver> other_observer_ = std::make_shared<RecordingObserver>();
  std::shared_ptr<Session> other_;
};

}  // namespace tessaly::testing
