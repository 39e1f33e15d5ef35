// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/runtime.h"
#include "support/memory_platform.h"
#include "support/wait.h"

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;
using tessaly::testing::MemoryPlatform;
using tessaly::testing::run_call;

const HttpRequest kRequest{"https://example.invalid/news.json", 10000, 65536, 5};

HttpResult ask(api::Runtime& rt, std::shared_ptr<Platform> platform) {
  auto outcome = run_call<HttpResult>(rt, [platform]() -> asio::awaitable<Result<HttpResult>> {
    co_return co_await ask_app(platform, kRequest);
  });
  return **outcome;
}

TEST(AskApp, ReplyGivenLaterFromAnotherThread) {
  api::Runtime rt;
  auto platform = std::make_shared<MemoryPlatform>();
  std::thread giver;
  platform->set_http([&](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
    giver = std::thread([reply] {
      std::this_thread::sleep_for(30ms);
      reply->give(HttpResponse{200, "https://example.invalid/final", "{}"});
    });
  });
  HttpResult result = ask(rt, platform);
  giver.join();
  EXPECT_EQ(result, HttpResult(HttpResponse{200, "https://example.invalid/final", "{}"}));
  ASSERT_EQ(platform->requests().size(), 1u);
  EXPECT_EQ(platform->requests()[0], kRequest);
}

TEST(AskApp, OnlyTheFirstAnswerCounts) {
  api::Runtime rt;
  auto platform = std::make_shared<MemoryPlatform>();
  std::shared_ptr<HttpReply> kept;
  platform->set_http([&](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
    kept = reply;  // before the answer, which wakes the test thread
    reply->give(HttpFailed{HttpFailure::TimedOut, "slow"});
    reply->give(HttpResponse{200, "x", "late"});
  });
  EXPECT_EQ(ask(rt, platform), HttpResult(HttpFailed{HttpFailure::TimedOut, "slow"}));
  // An answer after the core stopped waiting is dropped without effect.
  kept->give(HttpResponse{500, "y", ""});
  kept.reset();
}

TEST(AskApp, ReplyDroppedUnansweredGivesNoAnswer) {
  api::Runtime rt;
  auto platform = std::make_shared<MemoryPlatform>();  // no handler: the reply is dropped
  EXPECT_EQ(ask(rt, platform),
            HttpResult(HttpFailed{HttpFailure::Other, "the app gave no answer"}));
}

// The interface layer may answer after the runtime that asked has ended
// (the app quitting while a site's test waits): the answer then goes
// nowhere, and nothing of the ended runtime is touched.
TEST(AskApp, AnAnswerAfterItsRuntimeEndedGoesNowhere) {
  auto platform = std::make_shared<MemoryPlatform>();
  std::mutex mutex;
  std::shared_ptr<HttpReply> kept;
  platform->set_http([&](const HttpRequest&, std::shared_ptr<HttpReply> reply) {
    std::lock_guard lock(mutex);
    kept = std::move(reply);
  });
  // Set when the coroutine that asked is let go.
  struct Sentinel {
    std::atomic<bool>* ended;
    ~Sentinel() { *ended = true; }
  };
  std::atomic<bool> ended{false};
  {
    api::Runtime rt;
    ASSERT_TRUE(rt.spawn(
        [platform, &ended]() -> asio::awaitable<void> {
          Sentinel sentinel{&ended};
          (void)co_await ask_app(platform, kRequest);
        },
        [](std::exception_ptr) {}));
    ASSERT_TRUE(testing::eventually([&] {
      std::lock_guard lock(mutex);
      return kept != nullptr;
    }, 5s));
  }
  EXPECT_TRUE(ended) << "the asking coroutine ends with its runtime, not with the answer";
  std::lock_guard lock(mutex);
  kept->give(HttpResponse{200, "https://example.invalid/late", "{}"});
  kept.reset();
}

TEST(MemoryPlatform, KeychainAndTrashFollowTheirMode) {
  MemoryPlatform platform;
  ASSERT_TRUE(platform.set_secret("id.password", "pw").has_value());
  EXPECT_EQ(*platform.secret("id.password"), std::optional<std::string>("pw"));
  platform.set_keychain(MemoryPlatform::Mode::Refuses);
  EXPECT_EQ(platform.secret("id.password").error(), PlatformError::refused());
  platform.set_keychain(MemoryPlatform::Mode::Fails);
  EXPECT_EQ(platform.set_secret("id.password", std::nullopt).error().kind,
            PlatformError::Kind::Failed);
  platform.set_trash(MemoryPlatform::Mode::Refuses);
  EXPECT_FALSE(platform.trash("/tmp/a").has_value());
  EXPECT_TRUE(platform.trashed().empty());
}

}  // namespace
}  // namespace tessaly::platform
