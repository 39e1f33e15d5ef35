// What a session tells one server window, carried from the session's thread
// of observers to the main thread: the session's state, in the window's own
// record, and the doorbells of the window's folder views. The window is held
// weakly, so a closed window hears nothing more.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "api/core.h"
#include "models/bridge/problems.h"

namespace tessaly::app {

// Where the session stands, as the window shows it.
struct ServerSessionState {
  struct Reconnecting {
    std::uint32_t attempt = 0;
    std::uint32_t nextInSeconds = 0;  // 0: the attempt is under way
    std::optional<ServerProblem> problem;
    bool operator==(const Reconnecting&) const = default;
  };
  struct NeedsUser {
    ServerProblem problem;
    bool operator==(const NeedsUser&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Closed {
    bool operator==(const Closed&) const = default;
  };
  std::variant<Reconnecting, NeedsUser, Connecting, Ready, Closed> value = Connecting{};
  bool operator==(const ServerSessionState&) const = default;

  // Problems are worded as while connecting: their "seconds" are the
  // connecting time-out's.
  static ServerSessionState fromCore(const SessionState& state, const ProblemContext& context);
};

// A server window as the observer of its session; every call on the main
// thread.
class ServerSessionObserver {
 public:
  virtual ~ServerSessionObserver() = default;
  virtual void sessionStateChanged(ServerSessionState state) = 0;
  // The doorbell of one of the window's folder views: it reads the view's
  // changes now.
  virtual void folderViewChanged(std::uint64_t view) = 0;
  // The stored connection changed.
  virtual void sessionInfoChanged() {}
};

class SessionNews : public SessionObserver {
 public:
  SessionNews(std::weak_ptr<ServerSessionObserver> observer, ProblemContext context)
      : observer_(std::move(observer)), context_(std::move(context)) {}

  void state_changed(SessionState state) override;
  void folder_changed(std::uint64_t view) override;
  void connection_changed(Connection connection) override;
  // The trash's size goes into the window's gauge on this thread, before
  // any problem of a full disk is worded.
  void trash_changed(TrashContents trash) override;
  // What this window does not show is let go on the core's thread.
  void domains_changed() override {}
  void transfers_changed(QueueSnapshot) override {}
  void edit_changed(EditStatus, EditEvent) override {}
  void site_failed(SiteFailure) override {}
  void site_recovered(Bytes) override {}

 private:
  const std::weak_ptr<ServerSessionObserver> observer_;
  const ProblemContext context_;
};

}  // namespace tessaly::app
