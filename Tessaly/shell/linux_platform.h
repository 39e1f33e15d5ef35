// What the core asks of the operating system, as Linux gives it: secrets in
// the keyring through libsecret, HTTP GET through QtNetwork on a thread of
// its own, and the freedesktop trash (by copy into the home trash where a
// disk has no trash of the user's).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/records.h"

namespace tessaly::app {

class LinuxPlatform : public platform::Platform {
 public:
  // `service` names every keyring item of the application: its identifier.
  explicit LinuxPlatform(std::string service);
  ~LinuxPlatform() override;

  platform::PlatformResult<std::optional<std::string>> secret(const std::string& account) override;
  platform::PlatformResult<void> set_secret(const std::string& account,
                                            const std::optional<std::string>& secret) override;
  void http_get(const platform::HttpRequest& request,
                std::shared_ptr<platform::HttpReply> reply) override;
  platform::PlatformResult<void> trash(const std::string& path) override;

 private:
  std::string service_;
};

// Whether the desktop's session has a Secret Service to keep secrets in:
// one running, or one the session bus starts when asked. Asks the bus.
bool secretServiceAnswers();

// The HTTP GET alone, for the platform and its tests: only http and https
// (or https alone), redirections counted by hand (their targets checked the
// same way), the body read up to max_body and never more.
enum class WebSchemes { httpAndHttps, httpsOnly };
void httpGet(const platform::HttpRequest& request, std::shared_ptr<platform::HttpReply> reply,
             WebSchemes schemes = WebSchemes::httpAndHttps);

// This computer's public address from the echo service at `service`
// (https only, at most 1 KiB read); answers on the main thread.
void lookUpPublicAddress(const std::string& service,
                         std::function<void(std::optional<std::string>)> done);

}  // namespace tessaly::app
