// The application's one hold on its update checker: whether the checker
// runs at all (only with the build's public key of the update feed),
// whether a check can start now and whether it checks by itself, mirrored
// for the menu and the settings, and the user's check forwarded. The
// checker stands behind a seam (shell/update_checker.h is ours). Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/common/observable.h"

namespace tessaly::app {

// What the application relies on of an update checker.
class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  // `changed` hears the can-check value now and each new value after.
  virtual void observeCanCheck(std::function<void(bool)> changed) = 0;
  // Checks now; the checker tells what it found itself.
  virtual void checkForUpdates() = 0;
};
// Makes the checker, which starts only when told to.
using UpdateFrameworkMaker = std::function<std::unique_ptr<UpdateFramework>(bool start)>;

class AppUpdater {
 public:
  // Started only when `publicKey` is there and not empty.
  AppUpdater(const std::optional<std::string>& publicKey, const UpdateFrameworkMaker& make);
  virtual ~AppUpdater();
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  // Made on first use with the bundle's key and `maker()`, never released.
  static AppUpdater& shared();
  static bool sharedExists();
  // How shared() makes its checker; the application sets it before.
  static UpdateFrameworkMaker& maker();

  virtual bool isStarted() const { return started_; }
  virtual bool automaticallyChecks() const { return automatic_; }
  // Kept, and given to the checker when it runs; observers hear of a real
  // change only.
  virtual void setAutomaticallyChecks(bool on);
  bool canCheckForUpdates() const { return canCheck_; }
  // Nothing unless started.
  void checkForUpdates();
  Observers& changed() { return changed_; }

 protected:
  // For a stand-in that answers the settings itself.
  AppUpdater() = default;
  Observers changed_;

 private:
  bool started_ = false;
  bool automatic_ = false;
  bool canCheck_ = false;
  std::unique_ptr<UpdateFramework> framework_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

// The release notes of this version: "changes_{lang}.html" beside the
// feed, in the help language; none without a valid feed address or a help
// language.
std::optional<std::string> releaseNotesURL(const std::optional<std::string>& feed,
                                           const std::optional<std::string>& language);
// The same for the bundle's feed and help language.
std::optional<std::string> releaseNotesURL();

// The bundle's keys of the update feed, as the update frameworks name them.
inline constexpr const char* FEED_URL_KEY = "SUFeedURL";
inline constexpr const char* PUBLIC_KEY_KEY = "SUPublicEDKey";

}  // namespace tessaly::app
