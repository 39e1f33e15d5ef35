// The blog's documents as the news reads them: the index's choice of a
// language, the feed's posts, their days, summaries and links.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "news/news.h"
#include "news_support.h"

namespace tessaly::news {
namespace {

using testing::item;
using testing::post_link;
using testing::rss;

// The choice falls through four steps. Asked for fr-CA, an index of fr and en has no such key, but
// the primary part fr matches; asked for de, neither matches and the default en is taken; without
// a default the first language listed is. Keys match whatever their case, outer blanks, or hyphen
// or underscore.
TEST(NewsIndex, ChoosesTheLanguageByKeyThenPrimaryPartThenDefaultThenFirst) {
  const std::string both = R"({"languages": ["fr", "en"], "default_language": "en"})";
  const std::string no_default = R"({"languages": ["en", "fr"]})";
  // A blank default is not the same as none: asked for de, it gives nothing instead of falling on
  // to the first language. Asked for fr, the key matches before the default matters.
  const std::string blank_default = R"({"languages": ["fr"], "default_language": "  "})";
  const struct {
    std::string index;
    const char* language;
    // The code as the index spells it, not as it was asked for: fr_ca finds Fr-Ca. Empty when the
    // index is no JSON object, has text after its end, or holds a wrong type, even in a field the
    // choice would not have needed.
    std::optional<std::string> chosen;
  } cases[] = {
      {both, "fr-CA", "fr"},
      {both, "de", "en"},
      {both, "EN", "en"},
      {both, "", "en"},
      {R"({"languages": ["pt_BR", "fr_CA"]})", " FR-ch ", "fr_CA"},
      {R"({"languages": ["Fr-Ca"]})", "fr_ca", "Fr-Ca"},
      {no_default, "de", "en"},
      {R"({"default_language": "it"})", "de", "it"},
      {"{}", "fr", std::nullopt},
      {R"({"languages": []})", "fr", std::nullopt},
      {blank_default, "de", std::nullopt},
      {blank_default, "fr", "fr"},
      {R"({"languages": ["fr"]} x)", "fr", std::nullopt},
      {R"({"languages": "fr"})", "fr", std::nullopt},
      {R"({"languages": [3]})", "fr", std::nullopt},
      {R"({"languages": ["fr"], "default_language": 1})", "fr", std::nullopt},
      {R"(["fr"])", "fr", std::nullopt},
      {"", "fr", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index + " / " + c.language);
    EXPECT_EQ(choose_language(c.index, c.language), c.chosen);
  }
}

TEST(NewsFeed, FeedAddressHoldsTheChosenCodeWherePlaced) {
  EXPECT_EQ(feed_address("https://b/{lang}/feed.xml", "fr"), "https://b/fr/feed.xml");
  // The code goes in at both places, with its case and underscore kept.
  EXPECT_EQ(feed_address("https://b/{lang}/{lang}", "pt_BR"), "https://b/pt_BR/pt_BR");
  EXPECT_EQ(feed_address("https://b/feed.xml", "fr"), "https://b/feed.xml");
}

std::vector<std::string> titles(const BlogFeed& feed) {
  std::vector<std::string> out;
  for (const FeedItem& i : feed.items) out.push_back(i.title);
  return out;
}

TEST(NewsFeed, KeepsTheFirstFivePostsThatHaveATitleAndAWebLink) {
  std::vector<std::string> items;
  // The five items after this one each lack something: a link, a title, or a link of a kind that
  // is offered. They are passed over without using up one of the five places.
  items.push_back(item("one", post_link(1)));
  items.push_back("<item><title>no link</title></item>");
  items.push_back(item("", post_link(2)));
  items.push_back(item("script", "javascript:alert(1)"));
  items.push_back(item("file", "file:///etc/passwd"));
  items.push_back(item("relative", "/blog/post"));
  // Six more good posts make seven with the first, so post 7 and post 8 fall past the limit.
  for (int i = 3; i <= 8; ++i) items.push_back(item("post " + std::to_string(i), post_link(i)));
  const BlogFeed feed = read_feed(rss(items));
  EXPECT_EQ(titles(feed), (std::vector<std::string>{"one", "post 3", "post 4", "post 5", "post 6"}));
  // The link belongs to the same item as the title; nothing of the items passed over is left in
  // it.
  EXPECT_EQ(feed.items[1].link, post_link(3));
}

TEST(NewsFeed, ReadsTextAsXmlWritesIt) {
  // The first item tries text: outer blanks are trimmed, decimal and hexadecimal references become
  // characters, and names XML does not define, here nbsp and unknown, vanish without ending the
  // reading. CDATA is kept as it stands, tags included, since plain_text strips them later.
  const BlogFeed feed = read_feed(rss(
      {"<item><title> Q&amp;A &#233;t&#xE9; &nbsp;&unknown;!</title>"
       "<link>https://blog.test/a?x=1&amp;y=2</link>"
       "<description><![CDATA[<p>Hi <b>there</b></p>]]></description>"
       "<pubDate>Tue, 10 Jun 2025 00:00:00 +0000</pubDate></item>",
       // A later element of a kind overwrites an earlier one; markup inside
       // an element cuts its text.
       "<item><title>first</title><title>second</title><link>https://blog.test/b</link>"
       "<description>before<br></br>after</description><!-- a comment --></item>"},
      "<atom:link href=\"https://blog.test/feed\" rel=\"self\"/><link>https://blog.test/</link>"));
  // Fatal on purpose: the lines below index both items.
  ASSERT_EQ(feed.items.size(), 2u);
  EXPECT_EQ(feed.items[0].title, "Q&A \xC3\xA9t\xC3\xA9 !");
  EXPECT_EQ(feed.items[0].link, "https://blog.test/a?x=1&y=2");
  EXPECT_EQ(feed.items[0].description, "<p>Hi <b>there</b></p>");
  EXPECT_EQ(feed.items[0].day, (NewsDay{2025, 6, 10}));
  EXPECT_EQ(feed.items[1].title, "second");
  EXPECT_EQ(feed.items[1].description, "after");
  // The channel's link, neither the atom:link before it nor the links of the items after it.
  EXPECT_EQ(feed.home, "https://blog.test/");
}

TEST(NewsFeed, HomeIsTheChannelsOwnWebLinkOnly) {
  // The element's name counts with its prefix, so atom:link gives no home even when its text is a
  // good address. Blanks around an address are trimmed before it is judged.
  const struct {
    const char* channel;
    std::optional<std::string> home;
  } cases[] = {
      {"<atom:link>https://blog.test/</atom:link>", std::nullopt},
      {"<link></link>", std::nullopt},
      {"<link>  </link>", std::nullopt},
      {"<link>javascript:void(0)</link>", std::nullopt},
      {"<link> https://blog.test/home </link>", "https://blog.test/home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(read_feed(rss({}, c.channel)).home, c.home);
  }
}

// Reading stops at the first fault and gives back what was complete by then, so a caller gets a
// shorter feed and no error.
TEST(NewsFeed, ABrokenDocumentKeepsThePostsBeforeItsFault) {
  const std::string two = item("one", post_link(1)) + item("two", post_link(2));
  // A post counts once its item has ended: the third item, cut after a full title and link, is
  // dropped. Posts after a fault are lost too, as the one named four shows. Items are taken even
  // without rss and channel around them. The last case is no fault: its document type hides a
  // closing bracket in quotes and stray quotes in a comment, and all of it must be skipped to
  // reach the posts.
  const struct {
    const char* name;
    std::string text;
    std::size_t posts;
  } cases[] = {
      {"cut in the third item",
       "<rss><channel>" + two + "<item><title>three</title><link>" + post_link(3), 2},
      {"cut in a tag", "<rss><channel>" + two + "<item><tit", 2},
      {"an end tag that closes another element",
       "<rss><channel>" + two + "<item><title>x</link></item>" + item("four", post_link(4)), 2},
      {"an end tag with nothing open", two + "</channel>" + item("three", post_link(3)), 2},
      {"a reference never ended", "<rss><channel>" + two + "<item><title>a &amp b", 2},
      {"a reference to no character", "<rss><channel>" + two + "<item><title>&#0;</title>", 2},
      {"an attribute without quotes", "<rss><channel>" + two + "<item a=b>", 2},
      {"an unclosed comment", "<rss><channel>" + two + "<!-- and then", 2},
      {"an unclosed CDATA", "<rss><channel>" + two + "<![CDATA[ and then", 2},
      {"no XML at all", "neither XML nor anything", 0},
      {"empty", "", 0},
      {"a document type first",
       "<!DOCTYPE rss [<!ENTITY x \"]>\"> <!-- '\" -->]><rss><channel>" + two +
           "</channel></rss>",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_feed(c.text).items.size(), c.posts);
  }
}

TEST(NewsFeed, DaysAreReadAsWritten) {
  // The day is taken from the text without moving it to another time zone, so 23:59:59 -1200 stays
  // on the 31st. It is held to 1 to 31 but not to the month's length: 31 February passes, 0 and 32
  // do not. A weekday is optional but needs its comma. Months match in any case, as Jun or June,
  // not Ju. A sign before a number is accepted, and a year too large for its number gives no day.
  const struct {
    const char* text;
    std::optional<NewsDay> day;
  } cases[] = {
      {"Tue, 10 Jun 2025 00:00:00 +0000", NewsDay{2025, 6, 10}},
      {"10 June 2025", NewsDay{2025, 6, 10}},
      {"Sun, 31 FEB 1999 23:59:59 -1200", NewsDay{1999, 2, 31}},
      {"+1 dec -44", NewsDay{-44, 12, 1}},
      {"Tue 10 Jun 2025", std::nullopt},
      {"Tue, 32 Jun 2025", std::nullopt},
      {"Tue, 0 Jun 2025", std::nullopt},
      {"Tue, 300 Jun 2025", std::nullopt},
      {"Tue, 10 Ju 2025", std::nullopt},
      {"Tue, 10 Jux 2025", std::nullopt},
      {"Tue, 10 Jun", std::nullopt},
      {"Tue, 10 Jun 2025x", std::nullopt},
      {"Tue, 10 Jun 99999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_day(c.text), c.day);
  }
}

// A post's summary is shown as plain text, whatever the feed put in it.
TEST(NewsSummary, IsTheWordsOfTheDescriptionNeverItsMarkup) {
  // Tags go first and references are decoded after, so &lt;3 ends as text and is not taken for a
  // tag. Script and style lose their content as well, and a > inside a quoted attribute does not
  // end its tag. A < followed by a blank is plain text. Unknown or impossible references stay as
  // written, unlike in read_feed, which drops unknown names. Blanks are merged last, so those made
  // by references merge too: a&#10;&#9; &#32;b gives a b.
  const struct {
    const char* description;
    const char* summary;
  } cases[] = {
      {"<p>Hello <b>big</b> world.</p><p>Next</p>", "Hello big world. Next"},
      {"Line<br/>break", "Line break"},
      {"<script>alert('x')</script>Safe<style>p{}</style>", "Safe"},
      {"<SCRIPT type=\"a>b\">alert(1)</ScRiPt >After", "After"},
      {"<img src=x onerror=alert(1)>Text", "Text"},
      {"<a href=\"javascript:alert(1)\">link</a> text", "link text"},
      {"Tom &amp; Jerry &lt;3 &#169; &#x2014; &hellip;&nbsp;end", "Tom & Jerry <3 \xC2\xA9 \xE2\x80\x94 \xE2\x80\xA6 end"},
      {"&bogus; &#xD800; & alone", "&bogus; &#xD800; & alone"},
      {"a < b and c > d", "a < b and c > d"},
      {"<!-- hidden -->shown", "shown"},
      {"  lots \n\t of   space  ", "lots of space"},
      {"a&#10;&#9; &#32;b", "a b"},
      {"<p>never closed", "never closed"},
      {"cut <a href=\"x", "cut"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(plain_text(c.description), c.summary);
  }
}

TEST(NewsLinks, OnlyHttpAndHttpsAddressesWithAHostAreOffered) {
  // The scheme matches in any case and the host may be a bracketed IPv6 address with a port. A
  // blank or control character anywhere refuses the whole address.
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"https://blog.test/p", true},   {"HTTP://blog.test", true},
      {"http://[::1]:8080/x", true},   {"https://", false},
      {"https:///path", false},        {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},   {"data:text/html,x", false},
      {"ftp://blog.test/", false},     {"/relative", false},
      {"https://blog.test/a b", false}, {"https://blog.test/\x01", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_web_address(c.address), c.web);
  }
}

TEST(NewsLinks, TrackedLinksCarryTheAppsParametersBeforeTheFragment) {
  // Joined with ? when the address has no query yet and with & when it has one. It must stand
  // before the first #, since what follows that is the fragment, which browsers do not send to the
  // server.
  const std::string t = std::string(TRACKING);
  EXPECT_EQ(tracked("/blog/post?a=1#top"), "/blog/post?a=1&" + t + "#top");
  EXPECT_EQ(tracked("/p?x=1"), "/p?x=1&" + t);
  EXPECT_EQ(tracked("/p#a#b"), "/p?" + t + "#a#b");
  EXPECT_EQ(tracked("https://b/p"), "https://b/p?" + t);
}

TEST(NewsShown, UnseenAndFirstFollowTheLastPostSeen) {
  // The newest post comes first in the feed, and it alone is compared with the last one seen: with
  // post 2 seen, post 1 makes the news unseen.
  BlogFeed feed;
  feed.items.push_back({"one", post_link(1), "<b>hi</b>", NewsDay{2025, 1, 2}});
  feed.items.push_back({"two", post_link(2), "", std::nullopt});
  feed.home = "https://blog.test/";
  const struct {
    const char* name;
    std::optional<BlogFeed> feed;
    // The link as the feed gives it, without the tracking parameters. While it is empty and there
    // are posts, the news counts as the first ever; without posts both flags stay false.
    std::optional<std::string> seen;
    bool unseen, first;
  } cases[] = {
      {"nothing read", std::nullopt, std::nullopt, false, false},
      {"no items", BlogFeed{}, std::nullopt, false, false},
      {"never seen", feed, std::nullopt, true, true},
      {"the newest seen", feed, post_link(1), false, false},
      {"an older one seen", feed, post_link(2), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const News news = to_news(c.feed, c.seen);
    EXPECT_EQ(news.unseen, c.unseen);
    EXPECT_EQ(news.first, c.first);
  }
  const News news = to_news(feed, std::nullopt);
  ASSERT_EQ(news.posts.size(), 2u);
  // The summary has lost its tags and the address has gained the tracking parameters; the day
  // passes through unchanged.
  EXPECT_EQ(news.posts[0], (NewsPost{"one", "hi", NewsDay{2025, 1, 2}, tracked(post_link(1))}));
  EXPECT_EQ(news.home, tracked("https://blog.test/"));
}

TEST(NewsCacheRule, ReadsAgainAfterSixHoursTenMinutesAfterAFailureOrForAnotherKey) {
  const NewsSource source = testing::blog();
  // Read with success at second 1000, for this source and language.
  CacheState fresh;
  fresh.read_at = 1000;
  fresh.key.emplace(source, "fr");
  // The same reading, but failed: only the flag differs, so the cases at 1599 and 1600 show the
  // shorter wait alone.
  CacheState failed = fresh;
  failed.failed = true;
  // Both waits end on their exact second: a failure at 1000 is read again at 1600, not at 1599. A
  // time before read_at reads at once, or a clock set back would hold the old news for longer than
  // intended. The key is compared as written, so FR after fr costs one more reading.
  const struct {
    const char* name;
    CacheState cache;
    NewsSource source;
    const char* language;
    std::int64_t now;
    bool reads;
  } cases[] = {
      {"never read", CacheState{}, source, "fr", 1000, true},
      {"just read", fresh, source, "fr", 1000, false},
      {"almost six hours", fresh, source, "fr", 1000 + FRESH_SECONDS - 1, false},
      {"six hours", fresh, source, "fr", 1000 + FRESH_SECONDS, true},
      {"failed, 599 s", failed, source, "fr", 1599, false},
      {"failed, 600 s", failed, source, "fr", 1600, true},
      {"the clock went back", fresh, source, "fr", 999, true},
      {"another language", fresh, source, "en", 1000, true},
      {"the same language written otherwise", fresh, source, "FR", 1000, true},
      {"another feed", fresh, NewsSource{source.index, "https://other/{lang}"}, "fr", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_reading(c.cache, c.source, c.language, c.now), c.reads);
  }
}

}  // namespace
}  // namespace tessaly::news
