// The news of the maker's blog: its index and feed read over HTTP through
// the app's platform, kept for a while in a cache of the core, and the
// newest post shown remembered in news.json.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/bytes.h"
#include "platform/platform.h"
#include "problem/problem.h"
#include "signals/async_lock.h"

namespace tessaly {

class Store;

// Where the app's blog lies; "{lang}" in the feed's address stands for the
// blog's language code.
struct NewsSource {
  std::string index;
  std::string feed;
  bool operator==(const NewsSource&) const = default;
};

// A calendar day as the feed writes it, whatever its time zone.
struct NewsDay {
  std::int32_t year = 0;
  std::uint8_t month = 0;  // 1 to 12
  std::uint8_t day = 0;    // 1 to 31
  bool operator==(const NewsDay&) const = default;
};

struct NewsPost {
  std::string title;
  // Plain text, never markup: whatever the feed's description held of HTML
  // is reduced to its words.
  std::string summary;
  std::optional<NewsDay> day;
  std::string url;  // an http or https address, tracked
  bool operator==(const NewsPost&) const = default;
};

struct News {
  std::vector<NewsPost> posts;  // the newest first, at most MAX_POSTS
  bool unseen = false;          // a post came out that was not shown yet
  bool first = false;           // no post was ever shown on this computer
  std::optional<std::string> home;  // the blog's home page, tracked
  bool operator==(const News&) const = default;
};

namespace news {

// The requests of a reading.
inline constexpr std::uint32_t TIMEOUT_MS = 10'000;
inline constexpr std::uint32_t MAX_BODY = 1'048'576;
inline constexpr std::uint32_t MAX_REDIRECTS = 5;
// How long a reading holds, and how soon a failed one is tried again.
inline constexpr std::int64_t FRESH_SECONDS = 21'600;
inline constexpr std::int64_t RETRY_SECONDS = 600;
inline constexpr std::size_t MAX_POSTS = 5;
inline constexpr std::string_view LANGUAGE_PLACE = "{lang}";
inline constexpr std::string_view TRACKING =
    "utm_source=tessaly&utm_medium=app&utm_campaign=blog_button";

// One post of the feed as written (texts trimmed).
struct FeedItem {
  std::string title;
  std::string link;
  std::string description;
  std::optional<NewsDay> day;
  bool operator==(const FeedItem&) const = default;
};

struct BlogFeed {
  std::vector<FeedItem> items;     // in the feed's order, at most MAX_POSTS
  std::optional<std::string> home;  // the channel's link
  bool operator==(const BlogFeed&) const = default;
};

// What the cache holds of the last reading.
struct CacheState {
  std::optional<std::int64_t> read_at;  // seconds since 1970
  std::optional<std::pair<NewsSource, std::string>> key;  // source and language
  std::optional<BlogFeed> feed;  // what the last successful reading gave
  bool failed = false;
  bool operator==(const CacheState&) const = default;
};

// Whether the blog is to be read again for this source and language now.
bool needs_reading(const CacheState& cache, const NewsSource& source, std::string_view language,
                   std::int64_t now);
// The cache after a reading made now; `read` is none when it failed. A
// failed reading of the same index and feed keeps the posts read before.
void update(CacheState& cache, const NewsSource& source, std::string_view language,
            std::int64_t now, std::optional<BlogFeed> read);

// A language code in the form that is compared: trimmed, lower case, '-'
// as '_'.
std::string language_key(std::string_view code);
// The blog's language for the app's language, as the index writes it; none
// when the bytes are no index or it names no usable language.
std::optional<std::string> choose_language(BytesView index, std::string_view language);
// The feed's address with the blog's language in it.
std::string feed_address(std::string_view feed, std::string_view code);

// The posts of an RSS text, read event by event: the reading stops at the
// first fault of the XML, at an end tag with nothing open, and once
// MAX_POSTS posts are held. A post needs a title and an http or https
// link; any other item is skipped.
BlogFeed read_feed(std::string_view text);
// "Tue, 10 Jun 2025 00:00:00 +0000" gives 2025-06-10; none when a word is
// missing or unreadable.
std::optional<NewsDay> parse_day(std::string_view text);
// Whether an address may be offered or asked for: http or https with a
// host, and nothing in it that is a blank or a control character.
bool is_web_address(std::string_view address);
// The words of a text that may hold HTML: elements and comments dropped
// (scripts and styles with what they hold), references resolved, white
// space run together.
std::string plain_text(std::string_view markup);

// The link with the app's tracking parameters, before any fragment.
std::string tracked(std::string_view link);
// The news shown for what the cache holds and the last post seen.
News to_news(const std::optional<BlogFeed>& feed, const std::optional<std::string>& last_seen);

// One GET of an http or https address through the platform: the body of a
// 200 answer, cut at MAX_BODY; none for anything else, and for any other
// address without a request.
asio::awaitable<std::optional<Bytes>> fetch(std::shared_ptr<platform::Platform> platform,
                                            std::string address);

// Seconds since 1970 now, as the cache reads the time.
using Now = std::function<std::int64_t()>;

// The core's news: one cache behind an asynchronous lock, held across a
// whole reading so that calls at once read the blog once.
class NewsCache {
 public:
  explicit NewsCache(Now now = {});
  NewsCache(const NewsCache&) = delete;
  NewsCache& operator=(const NewsCache&) = delete;

  // Reads the blog when the cache says so, then the news as the store's
  // memory of the last post seen makes it. Never fails.
  asio::awaitable<News> news(Store& store, NewsSource source, std::string language);
  // Remembers the newest post read as seen: nothing written when nothing
  // was read or it is remembered already.
  asio::awaitable<Result<void>> seen(Store& store);

 private:
  asio::awaitable<std::optional<BlogFeed>> read(std::shared_ptr<platform::Platform> platform,
                                                const NewsSource& source,
                                                const std::string& language);

  signals::AsyncLock lock_;
  CacheState state_;
  Now now_;
};

}  // namespace news
}  // namespace tessaly
