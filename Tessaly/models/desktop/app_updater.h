// The application's updater as the settings see it: whether its checker
// runs at all (only with the build's public key of the update feed) and
// whether it checks by itself. The checker implements it; the settings'
// General page shows its switch only while it runs.
#pragma once

#include "models/common/observable.h"

namespace tessaly::app {

class AppUpdater {
 public:
  virtual ~AppUpdater() = default;
  virtual bool isStarted() const = 0;
  virtual bool automaticallyChecks() const = 0;
  // Kept, and given to the checker when it runs; observers hear of a real
  // change only.
  virtual void setAutomaticallyChecks(bool on) = 0;
  Observers& changed() { return changed_; }

 protected:
  Observers changed_;
};

}  // namespace tessaly::app
