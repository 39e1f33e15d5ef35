// An in-memory platform for tests: a keychain that can be told to refuse or
// fail, a trash that records or refuses (and, given a folder, moves what it
// takes there under its own name, as a desktop's trash does), and HTTP
// requests recorded with a handler that answers them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tessaly::testing {

class MemoryPlatform : public platform::Platform {
 public:
  enum class Mode { Works, Refuses, Fails };

  platform::PlatformResult<std::optional<std::string>> secret(const std::string& account) override;
  platform::PlatformResult<void> set_secret(const std::string& account,
                                            const std::optional<std::string>& secret) override;
  void http_get(const platform::HttpRequest& request,
                std::shared_ptr<platform::HttpReply> reply) override;
  platform::PlatformResult<void> trash(const std::string& path) override;

  void set_keychain(Mode mode);
  void set_trash(Mode mode);
  // What the trash takes from now on moves into this folder, under its own
  // name ("name 2", "name 3"… when taken); empty: it is only recorded.
  void set_trash_folder(std::string folder);
  // Answers each request; without a handler the reply is dropped unanswered.
  void set_http(
      std::function<void(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply>)>
          handler);

  std::map<std::string, std::string> secrets() const;
  std::vector<std::string> trashed() const;
  std::vector<platform::HttpRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  Mode keychain_ = Mode::Works;
  Mode trash_ = Mode::Works;
  std::map<std::string, std::string> secrets_;
  std::vector<std::string> trashed_;
  std::string trash_folder_;
  std::vector<platform::HttpRequest> requests_;
  std::function<void(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply>)> http_;
};

}  // namespace tessaly::testing
