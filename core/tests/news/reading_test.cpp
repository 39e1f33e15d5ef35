// The news as the core reads it through the app's platform: when the blog
// is asked, what a failing or odd answer leaves, and news.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "news/news.h"
#include "news_support.h"

namespace tessaly::news {
namespace {

namespace fs = std::filesystem;
using platform::HttpFailed;
using platform::HttpFailure;
using platform::HttpResponse;
using testing::blog;
using testing::item;
using testing::post_link;
using testing::rss;

class NewsReading : public testing::NewsBed {
 protected:
  std::vector<std::string> titles(const News& news) {
    std::vector<std::string> out;
    for (const NewsPost& post : news.posts) out.push_back(post.title);
    return out;
  }
  // Under the same app folder that open_store() gives the store.
  fs::path news_file() const { return dir_ / "app" / Store::NEWS_FILE; }
};

TEST_F(NewsReading, AskTheIndexThenTheFeedInTheChosenLanguageWithTheirLimits) {
  blog_.serve({item("one", post_link(1)), item("two", post_link(2))});
  // The index lists fr and not fr-CA, so the feed asked for is the one of the primary part.
  const News news = read(cache_, blog(), "fr-CA");
  EXPECT_EQ(titles(news), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(news.unseen);
  EXPECT_TRUE(news.first);
  EXPECT_EQ(news.posts[0].url, tracked(post_link(1)));
  // The whole list is compared, so a repeated or additional request would fail here as well.
  EXPECT_EQ(blog_.urls(),
            (std::vector<std::string>{testing::INDEX, "https://blog.test/fr/feed.xml"}));
  // The limits travel with the index's request and the feed's alike: 10 seconds, 1024 * 1024 bytes
  // and five redirections.
  for (const platform::HttpRequest& request : platform_->requests()) {
    EXPECT_EQ(request.timeout_ms, 10'000u);
    EXPECT_EQ(request.max_body, 1'048'576u);
    EXPECT_EQ(request.max_redirects, 5u);
  }
}

TEST_F(NewsReading, ASecondCallWithinSixHoursSendsNothingAndAnotherLanguageReadsAtOnce) {
  blog_.serve({item("one", post_link(1))});
  (void)read(cache_);
  // One second short of the wait, so the posts come from the cache and the count stays at the two
  // requests of the first reading.
  now_ += FRESH_SECONDS - 1;
  EXPECT_EQ(titles(read(cache_)), std::vector<std::string>{"one"});
  EXPECT_EQ(blog_.requests(), 2u);
  (void)read(cache_, blog(), "en");
  // Changing the language does not wait for the old reading to age: the index and the feed are
  // both asked again.
  EXPECT_EQ(blog_.requests(), 4u);
  // The wait runs from the reading in en, not from the first one, and ends exactly here.
  now_ += FRESH_SECONDS;
  (void)read(cache_, blog(), "en");
  EXPECT_EQ(blog_.requests(), 6u);
}

TEST_F(NewsReading, AFailedReadingIsTriedAgainAfterTenMinutesAndKeepsThePostsOfTheSameBlog) {
  blog_.serve({item("one", post_link(1))});
  (void)read(cache_);
  // Makes the reading due, so that the index's new answer is met.
  now_ += FRESH_SECONDS;
  blog_.answer(testing::INDEX, HttpFailed{HttpFailure::TimedOut, "no answer in 10 s"});
  EXPECT_EQ(titles(read(cache_)), std::vector<std::string>{"one"});
  // Only one request more: without an index there is no language, and the feed is not asked.
  EXPECT_EQ(blog_.requests(), 3u);
  // The wait now runs from the failed reading. One second before its end nothing is sent; the next
  // second asks the index again, which brings the count to 4.
  now_ += RETRY_SECONDS - 1;
  (void)read(cache_);
  EXPECT_EQ(blog_.requests(), 3u);
  now_ += 1;
  (void)read(cache_);
  EXPECT_EQ(blog_.requests(), 4u);
  // Another blog that fails gives nothing of the first one's posts.
  const NewsSource other{"https://other.test/index.json", "https://other.test/{lang}.xml"};
  // Kept posts belong to the source they were read from. This one has no answer set, so its host
  // is not found and there is nothing to show.
  EXPECT_TRUE(read(cache_, other).posts.empty());
}

TEST_F(NewsReading, TheClockSetBackReadsAgain) {
  blog_.serve({item("one", post_link(1))});
  (void)read(cache_);
  // One second back is enough, although the reading is not old at all.
  now_ -= 1;
  (void)read(cache_);
  EXPECT_EQ(blog_.requests(), 4u);
}

TEST_F(NewsReading, WhatTheTransportGivesDecidesWhetherTheReadingFails) {
  const std::string feed = rss({item("one", post_link(1))});
  const std::string index = R"({"languages": ["fr"]})";
  const std::string fr_feed = "https://blog.test/fr/feed.xml";
  // Posts come only when both answers have status 200 and the index can be read. A 404 or 301
  // fails even though its body here is a good feed or index, and the address an answer ended at
  // does not matter.
  const struct {
    const char* name;
    platform::HttpResult index, feed;
    bool posts;
  } cases[] = {
      {"answered", HttpResponse{200, testing::INDEX, index}, HttpResponse{200, fr_feed, feed},
       true},
      // Redirections are the platform's: only the answer at their end counts.
      {"redirected", HttpResponse{200, "https://cdn.test/i.json", index},
       HttpResponse{200, "https://cdn.test/f.xml", feed}, true},
      {"too many redirections", HttpFailed{HttpFailure::TooManyRedirects, testing::INDEX},
       HttpResponse{200, fr_feed, feed}, false},
      {"index timed out", HttpFailed{HttpFailure::TimedOut, ""}, HttpResponse{200, fr_feed, feed},
       false},
      {"feed timed out", HttpResponse{200, testing::INDEX, index},
       HttpFailed{HttpFailure::TimedOut, ""}, false},
      {"feed 404", HttpResponse{200, testing::INDEX, index}, HttpResponse{404, fr_feed, feed},
       false},
      {"index 301 answered as such", HttpResponse{301, testing::INDEX, index},
       HttpResponse{200, fr_feed, feed}, false},
      {"index is no index", HttpResponse{200, testing::INDEX, "<html/>"},
       HttpResponse{200, fr_feed, feed}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cache for each case, or the posts kept and the wait after a failure would carry over
    // into the next one.
    news::NewsCache cache([this] { return now_.load(); });
    blog_.answer(testing::INDEX, c.index);
    blog_.answer(fr_feed, c.feed);
    EXPECT_EQ(!read(cache).posts.empty(), c.posts);
  }
}

TEST_F(NewsReading, ABodyPastOneMebibyteIsCutThereEvenWhenThePlatformGaveMore) {
  const std::string fr_feed = "https://blog.test/fr/feed.xml";
  // An index of 1 MiB + 1 whose end falls past the cut no longer reads.
  std::string index = R"({"languages": ["fr"], "pad": ")";
  // Padded so that the closing brace is the one byte past the limit: the 2 taken off are the quote
  // and brace added last. Cut there, the JSON has no end and gives no language.
  index += std::string(MAX_BODY + 1 - index.size() - 2, 'x') + "\"}";
  ASSERT_EQ(index.size(), MAX_BODY + 1u);
  blog_.answer(testing::INDEX, HttpResponse{200, testing::INDEX, index});
  blog_.ok(fr_feed, rss({item("one", post_link(1))}));
  // The feed has a good answer, so the missing posts can only come from the index.
  EXPECT_TRUE(read(cache_).posts.empty());

  // A feed of 1 MiB + 1 keeps the posts before the cut, and its reading
  // counts as a success: its third post ends in the byte past the cut.
  news::NewsCache cache([this] { return now_.load(); });
  // A whole index again, so that the reading reaches the feed. It needs the new cache, since
  // cache_ has just failed and would wait before asking.
  blog_.ok(testing::INDEX, R"({"languages": ["fr"]})");
  // The blanks that fill the feed up sit in a comment between the second and third posts; the 7
  // taken off below are the four characters that open it and the three that close it.
  const std::string head = "<rss><channel>" + item("one", post_link(1)) + item("two", post_link(2));
  const std::string third = item("past the cut", post_link(3));
  const std::string feed = head + "<!--" +
                           std::string(MAX_BODY + 1 - head.size() - 7 - third.size(), ' ') +
                           "-->" + third;
  ASSERT_EQ(feed.size(), MAX_BODY + 1u);
  // Uncut, the feed has three posts, so the two read below are the work of the cut alone.
  ASSERT_EQ(read_feed(feed).items.size(), 3u);
  blog_.answer(fr_feed, HttpResponse{200, fr_feed, feed});
  EXPECT_EQ(titles(read(cache)), (std::vector<std::string>{"one", "two"}));
  const std::size_t asked = blog_.requests();
  (void)read(cache);
  EXPECT_EQ(blog_.requests(), asked);
}

TEST_F(NewsReading, BrokenXmlEndsTheFeedWithoutFailingTheReading) {
  blog_.ok(testing::INDEX, R"({"languages": ["fr"]})");
  blog_.ok("https://blog.test/fr/feed.xml",
           "<rss><channel>" + item("one", post_link(1)) + "<item><title>x</wrong>" +
               item("two", post_link(2)));
  // The end tag that matches nothing stops the feed, so the good post after it is lost as well.
  EXPECT_EQ(titles(read(cache_)), std::vector<std::string>{"one"});
  // Long enough for a failed reading to be tried again. The count staying at 2 shows that this one
  // was kept as a success.
  now_ += RETRY_SECONDS;
  (void)read(cache_);
  EXPECT_EQ(blog_.requests(), 2u);
}

TEST_F(NewsReading, AddressesNobodySetOrNoBrowserOpensAreNeverAsked) {
  const NewsSource sources[] = {
      {"", ""}, {"", testing::FEED}, {"file:///etc/index.json", "https://b/{lang}"},
      {"https://blog.test/index.json", "javascript:{lang}"}};
  // Lets the last source get past its index, so that its feed address is the one refused.
  blog_.ok(testing::INDEX, R"({"languages": ["fr"]})");
  for (const NewsSource& source : sources) {
    news::NewsCache cache([this] { return now_.load(); });
    EXPECT_TRUE(read(cache, source).posts.empty());
  }
  // Only the last source has an index that may be asked. The other three stop before any request,
  // and the last one stops before its feed.
  EXPECT_EQ(blog_.urls(), std::vector<std::string>{testing::INDEX});
}

TEST_F(NewsReading, SeenWritesNewsJsonOnceAndOnlyWhenAPostWasRead) {
  // With no post read there is nothing to remember: the call succeeds and leaves no file.
  EXPECT_TRUE(seen(cache_));
  EXPECT_FALSE(fs::exists(news_file()));

  blog_.serve({item("one", post_link(1)), item("two", post_link(2))});
  ASSERT_TRUE(read(cache_).unseen);
  EXPECT_TRUE(seen(cache_));
  // Compared to the byte, layout included. The link is kept without tracking parameters, so
  // changing those would not make a seen post new.
  EXPECT_EQ(testing::TempDir::read(news_file()),
            "{\n  \"format\": 1,\n  \"last_seen\": \"" + post_link(1) + "\"\n}");
  // The posts still come from the cache, but the flags follow what has been seen since.
  const News after = read(cache_);
  EXPECT_FALSE(after.unseen);
  EXPECT_FALSE(after.first);

  // Seen again, nothing is written: the file removed stays away.
  fs::remove(news_file());
  EXPECT_TRUE(seen(cache_));
  EXPECT_FALSE(fs::exists(news_file()));

  // A newer first post is unseen again, and no longer the first ever.
  now_ += FRESH_SECONDS;
  blog_.serve({item("zero", post_link(0)), item("one", post_link(1))});
  const News newer = read(cache_);
  EXPECT_TRUE(newer.unseen);
  EXPECT_FALSE(newer.first);
}

TEST_F(NewsReading, ANewerNewsJsonIsNeverWrittenOver) {
  // The store opened by SetUp goes first, so that the file is in place when the next one opens.
  store_.reset();
  fs::create_directories(dir_ / "app");
  // One format above the 1 that this code writes.
  const std::string newer = R"({"format": 2, "last_seen": "https://blog.test/old"})";
  testing::TempDir::write(news_file(), newer);
  open_store();
  blog_.serve({item("one", post_link(1))});
  EXPECT_TRUE(read(cache_).unseen);
  const Result<void> refused = seen(cache_);
  // Fatal, since the error is read on the next line and a success has none.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Problem{Problem::StoreNewer{"news.json"}});
  EXPECT_EQ(testing::TempDir::read(news_file()), newer);
  // The refused write changes nothing in memory either: the post still counts as unseen.
  EXPECT_TRUE(read(cache_).unseen);
}

}  // namespace
}  // namespace tessaly::news
