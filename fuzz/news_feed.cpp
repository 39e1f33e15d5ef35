// The blog's documents from any bytes: the feed reader and the index's
// choice of a language never crash, the feed keeps at most five posts, each
// with a title and a web link, and a summary is plain words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "names/names.h"
#include "news/news.h"
#include "store_round_trip.h"

namespace {

using tessaly::fuzzing::require;

constexpr const char* TARGET = "news_feed";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace news = tessaly::news;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tessaly::names::utf8_lossy(bytes);

  const news::BlogFeed feed = news::read_feed(text);
  require(feed.items.size() <= news::MAX_POSTS, TARGET, "more posts than the bound");
  if (feed.home) require(news::is_web_address(*feed.home), TARGET, "a home that is no web address");
  for (const news::FeedItem& item : feed.items) {
    require(!item.title.empty(), TARGET, "a post without a title");
    require(news::is_web_address(item.link), TARGET, "a link that is no web address");
    if (item.day) {
      require(item.day->month >= 1 && item.day->month <= 12, TARGET, "a month out of range");
      require(item.day->day >= 1 && item.day->day <= 31, TARGET, "a day out of range");
    }
  }
  // A summary is words with one space between them, nothing around them,
  // and UTF-8 as its description was.
  const std::string summary = news::plain_text(text);
  require(tessaly::names::is_utf8(summary), TARGET, "a summary that is not UTF-8");
  require(summary.find_first_of("\t\n\r\f") == std::string::npos, TARGET,
          "white space other than spaces in a summary");
  require(summary.find("  ") == std::string::npos, TARGET, "two spaces in a summary");
  require(summary.empty() || (summary.front() != ' ' && summary.back() != ' '), TARGET,
          "a summary with a space at an end");

  (void)news::choose_language(bytes, "fr-CA");
  (void)news::parse_day(text);
  return 0;
}
