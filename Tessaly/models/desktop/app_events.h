// What the application does for all server windows at once: every session
// asked to reconnect when the computer wakes or the network changes, one
// launcher bar for the transfers of all connections while the application
// is elsewhere, and the desktop's notifications of transfers and edits that
// ended and of a connection lost. The desktop's own services stand behind
// small seams (shell/desktop_bus.h implements them over D-Bus); without
// one, nothing is watched, shown or posted. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/operation_records.h"
#include "models/bridge/session_news.h"
#include "models/bridge/transfer_records.h"

namespace tessaly::app {

class ServerSession;
class ServerWindowController;

// Something of the desktop that calls `changed` on the main thread each
// time the sessions should look at their connection: the computer woke, or
// the network changed.
class SystemWatch {
 public:
  virtual ~SystemWatch() = default;
  // False when there is nothing to watch (no logind, no network backend).
  virtual bool start(std::function<void()> changed) = 0;
};

// The launcher's entry of the application: one bar, or none.
class LauncherEntry {
 public:
  virtual ~LauncherEntry() = default;
  virtual void showProgress(double fraction) = 0;
  virtual void hideProgress() = 0;
};

// The desktop's notifications: posted at once, never withdrawn.
class NotificationPoster {
 public:
  // What a click on one notification does; false when it could not (the
  // window it tells of has gone).
  using Clicked = std::function<bool()>;
  virtual ~NotificationPoster() = default;
  // `silent`: without a sound. A click runs `clicked`, and brings the
  // application to the front (onClicked) where it has none or it could not.
  virtual void post(const std::string& title, const std::string& body, bool silent, Clicked clicked) = 0;
  // What a click on a posted notification does otherwise: it brings the
  // application to the front. A desktop that tells of no clicks never
  // calls it.
  virtual void onClicked(std::function<void()> clicked) { (void)clicked; }
};

// The watches of the computer's wake and of the network.
class SystemEvents {
 public:
  explicit SystemEvents(std::vector<std::shared_ptr<SystemWatch>> watches = {})
      : watches_(std::move(watches)) {}
  // Starts every watch once; each change is one reconnection pass.
  void start();
  bool started() const { return started_; }

  // How a window's session is asked; the core's reconnect_now unless a
  // test counts.
  static std::function<void(ServerSession&)>& reconnectSession();
  // Every window of the registry with a session, in order, asks its session
  // once: windows of one connection ask their shared session once each.
  static void reconnectAllSessions();

 private:
  std::vector<std::shared_ptr<SystemWatch>> watches_;
  bool started_ = false;
};

// One fresh snapshot per connection with a window that has a session, read
// through the first such window of each.
std::vector<TransfersSnapshot> transfersOfAllConnections();
// Their lines, without those going to another server: a copy between two
// servers is listed in both queues and counts once.
std::vector<TransferLine> allTransferLines(const std::vector<TransfersSnapshot>& snapshots);
std::size_t activeTransferCount(const std::vector<TransferLine>& lines);
// Done over total of the active lines, at most 1; none when they have no
// bytes to move.
std::optional<double> overallTransferFraction(const std::vector<TransferLine>& lines);
// The same over the snapshots that the first window with a session of each
// connection holds, as they were last pushed: nothing asked of the queues
// and no line read again.
std::optional<double> overallTransferFractionShown();

// A notification's texts.
struct Notice {
  std::string title;
  std::string body;
  bool silent = false;
  bool operator==(const Notice&) const = default;
};
// What ended, told for the connection of that name.
Notice transferNotice(const EndedTransfers& ended, const std::string& connectionName);
// An edit's news; kind sent is posted silent.
Notice editNotice(const EditSummary& edit, EditChange kind, const std::string& connectionName);

// The application's launcher bar and its notifications. Until the
// application installs them, the seams are absent and the hooks answer true
// (the settings) and false (the application is not active).
class DesktopNotices {
 public:
  std::shared_ptr<LauncherEntry> launcher;
  std::shared_ptr<NotificationPoster> poster;
  std::function<bool()> notifyTransfersOn = [] { return true; };
  std::function<bool()> notifyEditsOn = [] { return true; };
  std::function<bool()> applicationActive = [] { return false; };

  // The bar brought in line with the application: shown while it is not
  // active and active transfers have bytes to move, else removed.
  void showProgress();
  void showProgress(std::optional<double> fraction);
  bool barShown() const { return barShown_; }

  // A click on it brings `window`, the server window whose news it tells,
  // to the front while the window is open; the application otherwise.
  void postNotification(const std::string& title, const std::string& body, bool silent,
                        const ServerWindowController* window = nullptr);
  // The notice of what ended, when there is one, the setting allows and the
  // application is not active; told by `window`.
  void notifyTransferFinished(const TransfersSnapshot& snapshot, const std::string& connectionName,
                              const ServerWindowController* window = nullptr);
  // Asked and failed edits are told whatever the setting; never while the
  // application is active.
  void notifyEdit(const EditSummary& edit, EditChange kind, const std::string& connectionName,
                  const ServerWindowController* window = nullptr);
  // A loss of `window`'s connection, reported once per loss: told by the
  // connection's first window, while transfers run, when the setting allows
  // and the application is elsewhere.
  void lossBegan(const ServerWindowController& window, const TransfersSnapshot& queue);

 private:
  bool barShown_ = false;
};

// The application's one.
DesktopNotices& desktopNotices();

// A window's news of an edit: one asked about leaves `editsAsked` and the
// edits are reviewed again; the connection's first window then tells it.
void tellEditNews(ServerWindowController& window, std::uint64_t number, EditChange kind);

}  // namespace tessaly::app
