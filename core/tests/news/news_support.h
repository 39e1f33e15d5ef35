// What the news tests share: a blog answered by the test platform, a store
// on a temporary folder and a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "news/news.h"
#include "store/store.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::testing {

// Both addresses share a host with post_link, and serve() answers the feed for fr and en, so a
// change here must be made there too.
inline constexpr const char* INDEX = "https://blog.test/index.json";
inline constexpr const char* FEED = "https://blog.test/{lang}/feed.xml";

inline NewsSource blog() { return {INDEX, FEED}; }

// An RSS document of the items given whole.
inline std::string rss(const std::vector<std::string>& items, const std::string& channel = "") {
  // The channel's text goes before the items, and nothing is escaped, so tests can pass
  // references, markup or broken XML as they are.
  std::string text = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + channel;
  for (const std::string& item : items) text += item;
  return text + "</channel></rss>";
}

inline std::string item(const std::string& title, const std::string& link,
                        const std::string& rest = "") {
  // rest follows the link inside the item, for a description or a day.
  return "<item><title>" + title + "</title><link>" + link + "</link>" + rest + "</item>";
}

// The number makes a link distinct, and the link is what tells a seen post from a new one.
inline std::string post_link(int n) { return "https://blog.test/p/" + std::to_string(n); }

// The test platform's answers by address; an address without one fails as
// a host that cannot be found.
class Blog {
 public:
  using Answer = platform::HttpResult;

  // The handler keeps a pointer to this object, so a Blog must stay where it was built for as long
  // as the handler is set.
  explicit Blog(std::shared_ptr<MemoryPlatform> platform) : platform_(std::move(platform)) {
    platform_->set_http([this](const platform::HttpRequest& request,
                               std::shared_ptr<platform::HttpReply> reply) {
      Answer answer = platform::HttpFailed{platform::HttpFailure::HostNotFound, request.url};
      {
        // Guards the answers against a test that changes them meanwhile. The answer is copied out
        // and given after the lock is released, so what the reply sets off may call answer()
        // without a deadlock.
        std::lock_guard lock(mutex_);
        if (auto found = answers_.find(request.url); found != answers_.end())
          answer = found->second;
      }
      reply->give(std::move(answer));
    });
  }
  // The platform is shared and may outlive this object, so its handler has to go first.
  ~Blog() { platform_->set_http(nullptr); }

  // Replaces an earlier answer for the address, from the next request on.
  void answer(const std::string& url, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
  }
  // Without a final_url the answer counts as coming from the address asked, with no redirection.
  void ok(const std::string& url, std::string body, std::string final_url = "") {
    answer(url, platform::HttpResponse{200, final_url.empty() ? url : final_url, std::move(body)});
  }
  // A blog in French and English whose feed holds the items.
  void serve(const std::vector<std::string>& items) {
    // Both languages hold the same posts, so a change of language shows in the addresses asked,
    // not in the titles.
    ok(INDEX, R"({"languages": ["fr", "en"], "default_language": "en"})");
    ok("https://blog.test/fr/feed.xml", rss(items));
    ok("https://blog.test/en/feed.xml", rss(items));
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> urls;
    for (const auto& request : platform_->requests()) urls.push_back(request.url);
    return urls;
  }
  // A full reading adds two, the index and the feed; one that fails at the index adds one.
  std::size_t requests() const { return platform_->requests().size(); }

 private:
  std::shared_ptr<MemoryPlatform> platform_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

class NewsBed : public ::testing::Test {
 protected:
  void SetUp() override { open_store(); }

  // Lets go of the earlier store before opening the same folders again. Tests call it a second
  // time to have the store meet a file they wrote in between.
  void open_store() {
    store_.reset();
    auto opened = run_call<std::shared_ptr<Store>>(rt_, [&]() {
      return Store::open(rt_, dir_ / "app", dir_ / "Downloads", dir_ / ".ssh", platform_);
    });
    ASSERT_TRUE(opened && *opened);
    store_ = **opened;
  }

  // A blog that fails is no failed call: it gives news without posts, or with the earlier ones. A
  // call that does fail is recorded here, and the test goes on with empty news.
  News read(news::NewsCache& cache, NewsSource source = blog(), std::string language = "fr") {
    auto outcome = run_call<News>(rt_, [&]() -> asio::awaitable<Result<News>> {
      co_return co_await cache.news(*store_, source, language);
    });
    EXPECT_TRUE(outcome && *outcome);
    return outcome && *outcome ? **outcome : News{};
  }
  Result<void> seen(news::NewsCache& cache) {
    auto outcome = run_call<void>(rt_, [&]() { return cache.seen(*store_); });
    EXPECT_TRUE(outcome.has_value());
    return *outcome;
  }

  // The order of these members matters: blog_ needs platform_ when built, and since destruction
  // runs backwards, the cache and the store go before the temporary folder and the runtime they
  // use.
  api::Runtime rt_;
  TempDir dir_;
  std::shared_ptr<MemoryPlatform> platform_ = std::make_shared<MemoryPlatform>();
  Blog blog_{platform_};
  std::shared_ptr<Store> store_;
  // In seconds, and moved only by the test, so waits of hours are tried exactly and without
  // waiting. Atomic, so the clock may be read on another thread.
  std::atomic<std::int64_t> now_{1'750'000'000};
  news::NewsCache cache_{[this] { return now_.load(); }};
};

}  // namespace tessaly::testing
