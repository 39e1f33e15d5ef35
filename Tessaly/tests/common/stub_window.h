// A server window of the registry for model tests: its connection's id
// names it too, it has a window, the live session the test gives (or none),
// and it counts the reviews of its edits asked of it and its comings to the
// front.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "models/bridge/live_session.h"
#include "models/server/server_windows.h"

namespace tessaly::app::testing {

class StubWindow : public ServerWindowController {
 public:
  explicit StubWindow(std::string id, std::shared_ptr<ServerSession> live = nullptr)
      : id_(std::move(id)), live_(std::move(live)) {}
  const std::string& connectionId() const override { return id_; }
  const std::string& connectionName() const override { return id_; }
  const std::optional<Bytes>& startFolder() const override { return start_; }
  bool hasWindow() const override { return true; }
  const QObject* windowObject() const override { return &object_; }
  void showWindow(ServerWindowController*) override {}
  void bringToFront() override { ++broughtToFront; }
  bool isFront() const override { return false; }
  void addTab(ServerWindowController&) override {}
  void connect(bool) override {}
  std::optional<Bytes> restorationPath() const override { return std::nullopt; }
  std::shared_ptr<ServerSession> liveSession() const override { return live_; }
  void reviewEdits() override { ++reviews; }

  int reviews = 0;
  int broughtToFront = 0;

 private:
  std::string id_;
  std::shared_ptr<ServerSession> live_;
  std::optional<Bytes> start_;
  QObject object_;
};

}  // namespace tessaly::app::testing
