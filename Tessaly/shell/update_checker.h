// Our own update checker: it reads the list of versions at the feed's
// address through the application's HTTP, checks its Ed25519 signature
// (the file of the same name with ".sig" added: the base64 of the 64-byte
// signature of the list's exact bytes) against the build's public key, and
// tells of a version newer than this one. Installing it is the package
// manager's. The list:
//   <versions><release version="1.4.0"/>...</versions>
#pragma once

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/desktop/app_updater.h"
#include "models/desktop/update_feed.h"

namespace tessaly::app {

// Whether `signature` (base64) signs `feed` under `publicKey` (base64 of
// the key's 32 bytes). Anything malformed does not.
bool feedSignatureHolds(const QByteArray& feed, const QByteArray& signature, const std::string& publicKey);

// What a check found.
struct UpdateCheckResult {
  enum class Kind { newer, current, failed };
  Kind kind = Kind::failed;
  std::string version;  // the newest, for newer and current
  bool operator==(const UpdateCheckResult&) const = default;
};

class FeedChecker : public UpdateFramework {
 public:
  // Reads an address: its body, or none when it could not be read.
  using Fetch = std::function<void(const std::string& url, std::function<void(std::optional<QByteArray>)> done)>;
  // `tell` hears each result and whether the user asked for the check;
  // checks of its own tell only of a newer version.
  using Tell = std::function<void(const UpdateCheckResult& result, bool asked)>;

  FeedChecker(bool start, std::string feedURL, std::string publicKey, std::string currentVersion, Fetch fetch,
              Tell tell);

  bool automaticallyChecks() const override;
  void setAutomaticallyChecks(bool on) override;
  void observeCanCheck(std::function<void(bool)> changed) override;
  void checkForUpdates() override { check(true); }

  // The application's HTTP: https only, at most a MiB.
  static Fetch webFetch();
  // Between checks of its own, and before the first.
  static constexpr int INTERVAL_MS = 24 * 60 * 60 * 1000;
  static constexpr int FIRST_MS = 60 * 1000;
  static constexpr const char* AUTOMATIC_KEY = "updates.automatic";

 private:
  void check(bool asked);
  void setChecking(bool checking);
  void finish(const UpdateCheckResult& result, bool asked);

  const bool started_;
  const std::string feed_;
  const std::string key_;
  const std::string current_;
  Fetch fetch_;
  Tell tell_;
  bool checking_ = false;
  std::function<void(bool)> canCheckChanged_;
  QTimer timer_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace tessaly::app
