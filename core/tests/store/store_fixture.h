// A store opened on a fresh app folder with an in-memory platform, and a way
// to run the store's coroutines from a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "store/store.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::testing {

class StoreFixture : public ::testing::Test {
 protected:
  Result<std::shared_ptr<Store>> open() {
    auto outcome = run_call<std::shared_ptr<Store>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<Store>>> {
          co_return co_await Store::open(rt_, app_, dir_ / "Downloads", dir_ / ".ssh", platform_);
        });
    return *outcome;
  }

  // Runs one coroutine of the store to its end and gives its result.
  template <class T, class F>
  Result<T> run(F body) {
    return *run_call<T>(rt_, [&]() -> asio::awaitable<Result<T>> { co_return co_await body(); });
  }

  api::Runtime rt_;
  TempDir dir_;
  std::filesystem::path app_ = dir_ / "app" / "com.example.tessaly";
  std::shared_ptr<MemoryPlatform> platform_ = std::make_shared<MemoryPlatform>();
};

}  // namespace tessaly::testing
