// Everything a server window shows over its folder list, as plain values:
// the banner across the top, the message in the middle, the short-lived
// toast, the running activities at the bottom, the row that chooses where a
// search looks and the computer's public address for a failed connection;
// and, as closures that the window sets once, what each of their buttons
// does, so that the views over it know nothing of the window. One per
// window; main thread only. Writing a field with the value it holds tells
// no view.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records.h"
#include "models/common/main_clock.h"
#include "models/common/observable.h"
#include "models/common/running_task.h"
#include "models/connections/public_address.h"

namespace tessaly::app {

class ServerViewState {
 public:
  struct Banner {
    // The connection is lost and the core makes it again: the seconds until
    // the next attempt (none while one is under way), and why.
    struct Lost {
      std::optional<std::uint32_t> seconds;
      std::optional<std::string> problem;
      bool operator==(const Lost&) const = default;
    };
    // The session waits for the user: the problem's text.
    struct NeedsUser {
      std::string text;
      bool operator==(const NeedsUser&) const = default;
    };
    // An edited file could not be sent back: the edit's number.
    struct EditFailed {
      std::uint64_t id = 0;
      std::string title;
      std::string text;
      bool operator==(const EditFailed&) const = default;
    };
    // A folder tied to a site no longer answers as it should.
    struct SiteFailed {
      Bytes folder;
      std::string url;
      std::string title;
      std::string text;
      bool operator==(const SiteFailed&) const = default;
    };
    struct Restored {
      bool operator==(const Restored&) const = default;
    };
    struct SiteRecovered {
      bool operator==(const SiteRecovered&) const = default;
    };
    std::variant<Lost, NeedsUser, EditFailed, SiteFailed, Restored, SiteRecovered> value;
    bool operator==(const Banner&) const = default;
    template <class Case>
    bool is() const {
      return std::holds_alternative<Case>(value);
    }
  };

  struct Center {
    // An attempt is under way: the connection's name.
    struct Connecting {
      std::string name;
      bool operator==(const Connecting&) const = default;
    };
    struct Failed {
      std::string title;
      std::string text;
      bool canRetry = false;
      bool mayBeFiltered = false;
      bool operator==(const Failed&) const = default;
    };
    struct Reading {
      std::int64_t count = 0;
      bool operator==(const Reading&) const = default;
    };
    // Only hidden items, and they are not shown: how many.
    struct OnlyHidden {
      std::int64_t count = 0;
      bool operator==(const OnlyHidden&) const = default;
    };
    struct FilterNone {
      std::string text;
      bool operator==(const FilterNone&) const = default;
    };
    struct SearchNone {
      std::string text;
      std::string folder;
      bool operator==(const SearchNone&) const = default;
    };
    struct FolderFailed {
      std::string text;
      bool operator==(const FolderFailed&) const = default;
    };
    // The folder shown is gone: its parent's readable title.
    struct Gone {
      std::string parent;
      bool operator==(const Gone&) const = default;
    };
    // Not connected: the attempt was stopped; why, when the user would not
    // know (empty: nothing to say).
    struct Disconnected {
      std::string reason;
      bool operator==(const Disconnected&) const = default;
    };
    struct Empty {
      bool operator==(const Empty&) const = default;
    };
    std::variant<Connecting, Failed, Reading, OnlyHidden, FilterNone, SearchNone, FolderFailed, Gone,
                 Disconnected, Empty>
        value;
    bool operator==(const Center&) const = default;
    template <class Case>
    bool is() const {
      return std::holds_alternative<Case>(value);
    }
  };

  struct Activity {
    std::uint64_t id = 0;
    std::string title;
    bool operator==(const Activity&) const = default;
  };

  // What the overlays' buttons do; each does nothing until the window sets it.
  struct Actions {
    std::function<void()> retryConnection = [] {};
    std::function<void()> askPublicAddress = [] {};
    std::function<void()> editConnection = [] {};
    std::function<void()> reconnectNow = [] {};
    std::function<void()> showHidden = [] {};
    std::function<void()> clearFilter = [] {};
    std::function<void()> goToParent = [] {};
    std::function<void()> stopConnecting = [] {};
    std::function<void()> stopSearch = [] {};
    // Where the search looks (true: the home folder); the search runs again,
    // even with the scope it had.
    std::function<void(bool inHome)> setSearchInHome = [](bool) {};
    std::function<void(std::uint64_t edit)> resendEdit = [](std::uint64_t) {};
    std::function<void(const std::string& url)> openSite = [](const std::string&) {};
    std::function<void()> dismissBanner = [] {};
  };

  static constexpr std::chrono::milliseconds TOAST_TIME{3000};
  // An operation that ends sooner is never shown.
  static constexpr std::chrono::milliseconds ACTIVITY_SHOWN_AFTER{500};

  explicit ServerViewState(std::shared_ptr<MainClock> clock = MainClock::standard());
  ServerViewState(const ServerViewState&) = delete;
  ServerViewState& operator=(const ServerViewState&) = delete;

  // Written by the window.
  Observable<std::optional<Banner>> banner;
  Observable<std::optional<Center>> center;
  // The window shows what a search of the typed text found; the scope row
  // shows only then.
  Observable<bool> searching{false};
  Observable<bool> searchInHome{false};
  // The readable name of the folder a search in the folder looks in.
  Observable<std::string> searchFolder;
  Observable<std::string> searchStatus;
  Observable<bool> searchRunning{false};
  Observable<PublicAddressState> publicAddress;

  Actions actions;

  // Changed only through showToast.
  const std::optional<std::string>& toast() const { return toast_.get(); }
  Observers& toastObservers() { return toast_.observers(); }
  // The activities on show, oldest first; changed only through beginActivity.
  const std::vector<Activity>& activities() const { return activities_.get(); }
  Observers& activitiesObservers() { return activities_.observers(); }

  // Shows `text` for TOAST_TIME; a new toast replaces it at once and starts
  // the time again, and an earlier toast's time never removes a later one.
  void showToast(std::string text);
  // Shows a running operation from ACTIVITY_SHOWN_AFTER until `task` ends;
  // its Stop cancels the task. Ids count from 1 in each state.
  void beginActivity(std::string title, std::shared_ptr<RunningTask> task);
  // Cancels the task of activity `id`; nothing for an id unknown or ended.
  // The activity goes when its task has ended.
  void stopActivity(std::uint64_t id);

 private:
  std::shared_ptr<MainClock> clock_;
  // What the timers and the tasks hold instead of the state: once it has
  // gone, they do nothing.
  std::shared_ptr<char> life_ = std::make_shared<char>();
  Observable<std::optional<std::string>> toast_;
  std::uint64_t toastTurn_ = 0;
  Observable<std::vector<Activity>> activities_;
  std::map<std::uint64_t, std::function<void()>> activityStops_;
  std::uint64_t lastActivity_ = 0;
};

}  // namespace tessaly::app
