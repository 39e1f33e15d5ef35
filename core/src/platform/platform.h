// The services that only the operating system offers, as the core sees them:
// the keychain, HTTP requests and the computer's trash. The interface layer
// implements Platform and hands it to the core once.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "bytes/bytes.h"

namespace tessaly::platform {

struct PlatformError {
  enum class Kind { Refused, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // the system's words, for Failed

  static PlatformError refused() { return {Kind::Refused, {}}; }
  static PlatformError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool operator==(const PlatformError&) const = default;
};

template <class T>
using PlatformResult = tl::expected<T, PlatformError>;

struct HttpRequest {
  std::string url;
  std::uint32_t timeout_ms = 0;
  std::uint32_t max_body = 0;
  std::uint32_t max_redirects = 0;
  bool operator==(const HttpRequest&) const = default;
};

enum class HttpFailure {
  HostNotFound,
  Unreachable,
  TimedOut,
  CertificateRefused,
  TooManyRedirects,
  Other
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string final_url;
  Bytes body;
  bool operator==(const HttpResponse&) const = default;
};

struct HttpFailed {
  HttpFailure kind = HttpFailure::Other;
  std::string detail;
  bool operator==(const HttpFailed&) const = default;
};

using HttpResult = std::variant<HttpResponse, HttpFailed>;

inline constexpr const char* NO_ANSWER = "the app gave no answer";

// The way an HTTP result comes back from the interface layer. Only the first
// result counts; dropped without one, it answers "the app gave no answer".
class HttpReply {
 public:
  explicit HttpReply(std::function<void(HttpResult)> sender) : sender_(std::move(sender)) {}
  HttpReply(const HttpReply&) = delete;
  HttpReply& operator=(const HttpReply&) = delete;
  ~HttpReply();

  void give(HttpResult result);

 private:
  std::mutex mutex_;
  std::function<void(HttpResult)> sender_;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // The secret kept under account; none when there is none. May block: called
  // from the blocking pool only.
  virtual PlatformResult<std::optional<std::string>> secret(const std::string& account) = 0;
  // Keeps secret under account in place of what was there; none removes it.
  virtual PlatformResult<void> set_secret(const std::string& account,
                                          const std::optional<std::string>& secret) = 0;
  // Makes the request and gives its result to reply later. Returns at once.
  virtual void http_get(const HttpRequest& request, std::shared_ptr<HttpReply> reply) = 0;
  // Puts a file or folder of this computer in the system's trash.
  virtual PlatformResult<void> trash(const std::string& path) = 0;
};

// Makes one HTTP request through the interface layer and awaits its answer.
asio::awaitable<HttpResult> ask_app(std::shared_ptr<Platform> platform, HttpRequest request);

}  // namespace tessaly::platform
