// When the blog is read, what its index chooses, and the news made of the
// cache.
#include "news/news.h"

#include <utility>

#include "json/json.h"
#include "names/names.h"
#include "store/store.h"

namespace tessaly::news {
namespace {

// With no underscore, find gives npos and substr keeps the whole key: "pt_br" gives "pt", "en"
// stays "en". It expects the form language_key makes, where '-' is already '_'.
std::string_view primary_part(std::string_view key) { return key.substr(0, key.find('_')); }

// The index's languages and default; none when the document is no index.
struct BlogIndex {
  // Kept in the document's order, which settles ties and the last fallback in choose_language.
  std::vector<std::string> languages;
  std::optional<std::string> default_language;
};

// Either field may be absent, so an object with neither is still an index, only an empty one. A
// field of the wrong type voids the whole document, except that a null default counts as absent.
std::optional<BlogIndex> read_index(BytesView bytes) {
  const auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  BlogIndex index;
  if (const json::Value* languages = parsed->find("languages")) {
    if (!languages->is_array()) return std::nullopt;
    for (const json::Value& code : languages->items()) {
      if (!code.is_string()) return std::nullopt;
      index.languages.push_back(code.as_string());
    }
  }
  if (const json::Value* fallback = parsed->find("default_language")) {
    if (fallback->is_string()) {
      index.default_language = fallback->as_string();
    } else if (!fallback->is_null()) {
      return std::nullopt;
    }
  }
  return index;
}

std::int64_t system_now() { return store::now_seconds(); }

}  // namespace

bool needs_reading(const CacheState& cache, const NewsSource& source, std::string_view language,
                   std::int64_t now) {
  if (!cache.read_at || !cache.key) return true;
  if (cache.key->first != source || cache.key->second != language) return true;
  // The clock was set back. Without this the age would be negative and the cache would pass as
  // fresh until the clock caught up.
  if (now < *cache.read_at) return true;
  const std::int64_t age = now - *cache.read_at;
  // The limit itself counts as stale: after a failure an age of 599 still holds, 600 reads again.
  return age >= (cache.failed ? RETRY_SECONDS : FRESH_SECONDS);
}

void update(CacheState& cache, const NewsSource& source, std::string_view language,
            std::int64_t now, std::optional<BlogFeed> read) {
  cache.failed = !read.has_value();
  // Must be worked out before the key is replaced below. Language is left out of the comparison on
  // purpose of the rule that follows.
  const bool same_blog = cache.key && cache.key->first == source;
  // A failure keeps what the same blog gave before, whatever the language.
  if (!same_blog || read) cache.feed = std::move(read);
  cache.key.emplace(source, std::string(language));
  // Set after a failure too, so that RETRY_SECONDS counts from the failed attempt.
  cache.read_at = now;
}

std::string language_key(std::string_view code) {
  std::string key = names::lower(names::trim_white(code));
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  return key;
}

// Tries an exact match, then the same primary part, then the index's default, then its first
// language. For "pt-BR" an index of "en", "pt" gives "pt". The code is returned as the index
// spells it, since it goes into the feed's address.
std::optional<std::string> choose_language(BytesView bytes, std::string_view language) {
  const auto index = read_index(bytes);
  if (!index) return std::nullopt;
  const std::string wanted = language_key(language);
  std::optional<std::string> chosen;
  for (const std::string& code : index->languages) {
    if (language_key(code) == wanted) {
      chosen = code;
      break;
    }
  }
  if (!chosen) {
    for (const std::string& code : index->languages) {
      if (primary_part(language_key(code)) == primary_part(wanted)) {
        chosen = code;
        break;
      }
    }
  }
  if (!chosen) chosen = index->default_language;
  if (!chosen && !index->languages.empty()) chosen = index->languages.front();
  // A blank code ends the choice with none; no later candidate is tried.
  if (!chosen || names::trim_white(*chosen).empty()) return std::nullopt;
  return chosen;
}

std::string feed_address(std::string_view feed, std::string_view code) {
  std::string address;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = feed.find(LANGUAGE_PLACE, at);
    // In the last round found is npos, and substr cuts the oversized length to what remains.
    address.append(feed.substr(at, found - at));
    if (found == std::string_view::npos) break;
    address.append(code);
    // Continues after the placeholder in the source text, so an inserted code is never searched
    // itself.
    at = found + LANGUAGE_PLACE.size();
  }
  return address;
}

// The query is looked for only before the '#', because a '?' in a fragment starts no query.
// "/p?x=1#c" becomes "/p?x=1&", the parameters, then "#c".
std::string tracked(std::string_view link) {
  const std::size_t hash = link.find('#');
  const std::string_view base = link.substr(0, hash);
  std::string out(base);
  out.push_back(base.find('?') == std::string_view::npos ? '?' : '&');
  out.append(TRACKING);
  if (hash != std::string_view::npos) out.append(link.substr(hash));
  return out;
}

News to_news(const std::optional<BlogFeed>& feed, const std::optional<std::string>& last_seen) {
  News news;
  if (!feed) return news;
  for (const FeedItem& item : feed->items)
    news.posts.push_back({item.title, plain_text(item.description), item.day, tracked(item.link)});
  if (feed->home) news.home = tracked(*feed->home);
  if (feed->items.empty()) return news;
  news.first = !last_seen;
  // Compares the link as the feed wrote it, not the tracked one, because seen() stores that form.
  news.unseen = !last_seen || *last_seen != feed->items.front().link;
  return news;
}

asio::awaitable<std::optional<Bytes>> fetch(std::shared_ptr<platform::Platform> platform,
                                            std::string address) {
  // An address nobody set, or one a browser would not open, is never asked.
  if (!platform || !is_web_address(address)) co_return std::nullopt;
  platform::HttpRequest request{std::move(address), TIMEOUT_MS, MAX_BODY, MAX_REDIRECTS};
  platform::HttpResult result = co_await platform::ask_app(std::move(platform), std::move(request));
  auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response || response->status != 200) co_return std::nullopt;
  // The platform stops at the limit; a body past it is cut here all the same.
  if (response->body.size() > MAX_BODY) response->body.resize(MAX_BODY);
  // The body is a member reached through a pointer, so it would be copied without the explicit
  // move.
  co_return std::move(response->body);
}

// An empty Now would throw when called, so the system clock takes its place.
NewsCache::NewsCache(Now now) : now_(now ? std::move(now) : Now(system_now)) {}

// The index must come first, as it yields the code for the feed's address. Any failed step gives
// none, which update() records as a failure; a feed body that arrives counts as a success even if
// read_feed finds no post in it. The references must outlive the suspensions: news() keeps both
// objects in its own frame.
asio::awaitable<std::optional<BlogFeed>> NewsCache::read(
    std::shared_ptr<platform::Platform> platform, const NewsSource& source,
    const std::string& language) {
  auto index = co_await fetch(platform, source.index);
  if (!index) co_return std::nullopt;
  const auto code = choose_language(*index, language);
  if (!code) co_return std::nullopt;
  auto body = co_await fetch(platform, feed_address(source.feed, *code));
  if (!body) co_return std::nullopt;
  co_return read_feed(names::utf8_lossy(*body));
}

asio::awaitable<News> NewsCache::news(Store& store, NewsSource source, std::string language) {
  // Held across both requests: a call for the same blog meanwhile waits,
  // then finds the cache fresh.
  auto guard = co_await lock_.acquire();
  // Taken after the lock: a time from before the wait could lie before read_at, which
  // needs_reading takes for a clock set back.
  const std::int64_t now = now_();
  if (needs_reading(state_, source, language, now)) {
    std::optional<BlogFeed> read = co_await this->read(store.platform(), source, language);
    update(state_, source, language, now, std::move(read));
  }
  // The last post seen is asked for on each call, so seen() changes the answer without a new
  // reading.
  co_return to_news(state_.feed, store.news_last_seen());
}

asio::awaitable<Result<void>> NewsCache::seen(Store& store) {
  std::optional<std::string> newest;
  {
    // The lock covers only the copying of the link and is released before the store is awaited, so
    // a write does not hold up news().
    auto guard = co_await lock_.acquire();
    if (state_.feed && !state_.feed->items.empty()) newest = state_.feed->items.front().link;
  }
  if (!newest) co_return Result<void>{};
  co_return co_await store.set_news_seen(std::move(*newest));
}

}  // namespace tessaly::news
