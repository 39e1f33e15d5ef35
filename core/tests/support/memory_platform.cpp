/*
 * Stands in for the platform's keychain, HTTP and trash with state in memory, all under one mutex.
 * Tests choose how the keychain and the trash behave by a mode and answer requests with a handler,
 * then read back copies of what was stored, trashed or requested.
 */
#include "support/memory_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tessaly::testing {

using platform::PlatformError;

namespace {
// The error a call in this mode must give, or nullopt when it may go on. Callers check it before
// they touch any state, so a refused call leaves no trace.
std::optional<PlatformError> refusal(MemoryPlatform::Mode mode) {
  switch (mode) {
    case MemoryPlatform::Mode::Works:
      return std::nullopt;
    case MemoryPlatform::Mode::Refuses:
      return PlatformError::refused();
    case MemoryPlatform::Mode::Fails:
      return PlatformError::failed("the test platform failed");
  }
  return std::nullopt;
}
}  // namespace

platform::PlatformResult<std::optional<std::string>> MemoryPlatform::secret(
    const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto e = refusal(keychain_)) return tl::unexpected(*e);
  auto it = secrets_.find(account);
  // A missing account is a success without a value, not an error.
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

platform::PlatformResult<void> MemoryPlatform::set_secret(
    const std::string& account, const std::optional<std::string>& secret) {
  std::lock_guard lock(mutex_);
  if (auto e = refusal(keychain_)) return tl::unexpected(*e);
  // No secret means removal, which succeeds for an unknown account too.
  if (secret)
    secrets_[account] = *secret;
  else
    secrets_.erase(account);
  return {};
}

void MemoryPlatform::http_get(const platform::HttpRequest& request,
                              std::shared_ptr<platform::HttpReply> reply) {
  std::function<void(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply>)> handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Copied so that the handler runs without the mutex and can itself call methods that lock it.
    // With no handler set, the request is recorded but gets no answer.
    handler = http_;
  }
  if (handler) handler(request, std::move(reply));
}

platform::PlatformResult<void> MemoryPlatform::trash(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto e = refusal(trash_)) return tl::unexpected(*e);
  // Without a folder the path is only recorded and the file stays where it is.
  if (!trash_folder_.empty()) {
    namespace fs = std::filesystem;
    const fs::path from(path);
    const std::string name = from.filename().string();
    fs::path to = fs::path(trash_folder_) / name;
    std::error_code ec;
    // Finds a free name, as rename would replace an existing file: with "a.txt" taken it tries
    // "a.txt 2", then "a.txt 3". symlink_status makes a dangling link count as taken.
    for (int n = 2; n < 10'000 && fs::exists(fs::symlink_status(to, ec)); ++n)
      to = fs::path(trash_folder_) / (name + " " + std::to_string(n));
    if (std::rename(from.c_str(), to.c_str()) != 0)
      return tl::unexpected(PlatformError::failed(std::strerror(errno)));
  }
  // Reached only when the move, if any, has worked.
  trashed_.push_back(path);
  return {};
}

void MemoryPlatform::set_trash_folder(std::string folder) {
  std::lock_guard lock(mutex_);
  trash_folder_ = std::move(folder);
}

void MemoryPlatform::set_keychain(Mode mode) {
  std::lock_guard lock(mutex_);
  keychain_ = mode;
}
void MemoryPlatform::set_trash(Mode mode) {
  std::lock_guard lock(mutex_);
  trash_ = mode;
}

void MemoryPlatform::set_http(
    std::function<void(const platform::HttpRequest&, std::shared_ptr<platform::HttpReply>)>
        handler) {
  std::lock_guard lock(mutex_);
  http_ = std::move(handler);
}

std::map<std::string, std::string> MemoryPlatform::secrets() const {
  std::lock_guard lock(mutex_);
  return secrets_;
}
std::vector<std::string> MemoryPlatform::trashed() const {
  std::lock_guard lock(mutex_);
  return trashed_;
}
std::vector<platform::HttpRequest> MemoryPlatform::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace tessaly::testing
