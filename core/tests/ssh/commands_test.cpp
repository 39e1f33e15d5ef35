// Exec channel framing: the marker that sets login noise apart, the streams'
// limit, the shell talk kept per connection and its tidied line.
#include "ssh/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::ssh {
namespace {

// Held as a string so that cases can join it with +. Some cases spell out its five bytes by hand,
// 0x1E, "tsy" and 0x1E, and must be changed along with MARKER.
const std::string M(MARKER);

struct Pushed {
  Bytes output;
  // Not set when no push gave noise; set but empty when the marker came first. The cases tell the
  // two apart.
  std::optional<Bytes> noise;
  int noise_count = 0;  // how many pushes gave noise
};

// Joins the output of all pushes, so a case need not say which push gave which part. Noise is
// replaced, not joined: a second release would overwrite the first, and only noise_count would
// show it.
Pushed push_all(MarkedOutput& stream, const std::vector<std::string>& chunks) {
  Pushed all;
  for (const std::string& chunk : chunks) {
    Released released = stream.push(chunk);
    all.output += released.output;
    if (released.noise) {
      all.noise = std::move(released.noise);
      ++all.noise_count;
    }
  }
  return all;
}

TEST(MarkedOutput, ReleasesWhatFollowsTheMarkerAndTheNoiseOnce) {
  // Only the first marker counts: M, "x", M gives empty noise and the output "x" + M. A match that
  // breaks off must lose nothing, so the near markers come back whole as noise.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<Bytes> noise;
    Bytes output;
    bool seen;
  } cases[] = {
      {"greeting_then_marker", {"Welcome!\n" + M + "out"}, "Welcome!\n", "out", true},
      {"marker_first", {M + "out"}, "", "out", true},
      {"output_after_in_later_pushes", {"hi" + M, "a", "", "b"}, "hi", "ab", true},
      {"second_marker_is_output", {M + "x" + M}, "", "x" + M, true},
      {"marker_split_over_three", {"n\x1E", "ts", "y\x1Eout"}, "n", "out", true},
      {"near_marker_is_noise", {"\x1Etsy\x1F\x1Etsx" + M}, "\x1Etsy\x1F\x1Etsx", "", true},
      {"no_marker", {"plain ", "output"}, std::nullopt, "", false},
      {"nothing", {}, std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    MarkedOutput stream;
    const Pushed got = push_all(stream, c.chunks);
    EXPECT_EQ(got.output, c.output) << c.name;
    EXPECT_EQ(got.noise, c.noise) << c.name;
    EXPECT_LE(got.noise_count, 1) << c.name;
    EXPECT_EQ(stream.marker_seen(), c.seen) << c.name;
  }
}

TEST(MarkedOutput, FindsTheMarkerSplitAtEveryOffsetAndInSingleBytes) {
  const std::string stream_bytes = "Last login: today\r\n" + M + "result\n";
  const std::size_t marker_at = stream_bytes.find(M);
  // Every cut of the stream into two pushes, and every cut into three around
  // the marker.
  for (std::size_t first = 0; first <= stream_bytes.size(); ++first) {
    // The middle push is 0 to 6 bytes long, one more than the marker, so it can be empty, lie
    // inside the marker or hold all of it. The marker starts at 19: first = 20 and second = 22
    // split it into 1, 2 and 2 bytes.
    for (std::size_t second = first; second <= std::min(stream_bytes.size(), first + 6); ++second) {
      MarkedOutput stream;
      const Pushed got = push_all(
          stream, {stream_bytes.substr(0, first), stream_bytes.substr(first, second - first),
                   stream_bytes.substr(second)});
      ASSERT_EQ(got.noise, stream_bytes.substr(0, marker_at)) << first << "," << second;
      ASSERT_EQ(got.output, "result\n") << first << "," << second;
    }
  }
  MarkedOutput bytewise;
  std::vector<std::string> singles;
  for (char c : stream_bytes) singles.emplace_back(1, c);
  const Pushed got = push_all(bytewise, singles);
  EXPECT_EQ(got.noise, stream_bytes.substr(0, marker_at));
  EXPECT_EQ(got.output, "result\n");
}

TEST(MarkedOutput, WithoutAMarkerEverythingIsOutputAtTheEnd) {
  MarkedOutput stream;
  // The last byte, 0x1E, could begin a marker, yet finish must give it back with the rest. The
  // false says that nothing was dropped.
  push_all(stream, {"no printf ", "on this shell\x1E"});
  EXPECT_EQ(stream.finish(), (MarkedOutput::Rest{"no printf on this shell\x1E", false}));

  MarkedOutput marked;
  push_all(marked, {"noise" + M + "out"});
  EXPECT_EQ(marked.finish(), MarkedOutput::Rest{}) << "nothing is held once the marker came";
}

TEST(MarkedOutput, HeldNoiseStopsAtTheLimitAndIsStillSearched) {
  constexpr std::size_t LIMIT = 8;
  // With 8 bytes held, the marker in marker_straddles_dropped_bytes begins beyond the limit and
  // must still be matched across the two pushes. In marker_ends_at_limit 3 bytes of noise and 5 of
  // marker come to exactly 8. Without a marker, 13 bytes leave the first 8 and true, while exactly
  // 8 leave false: the flag means bytes were lost, not that the limit was reached.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::optional<Bytes> noise;
    Bytes output;
    MarkedOutput::Rest rest;
  } cases[] = {
      {"noise_cut_marker_found", {"0123456789abcdef", M + "out"}, "01234567", "out", {}},
      {"marker_straddles_dropped_bytes", {"0123456789\x1Et", "sy\x1Eout"}, "01234567", "out", {}},
      {"marker_ends_at_limit", {"012", M, "x"}, "012", "x", {}},
      {"no_marker_cut", {"0123456789", "abc"}, std::nullopt, "", {"01234567", true}},
      {"no_marker_exactly_full", {"0123", "4567"}, std::nullopt, "", {"01234567", false}},
  };
  for (const auto& c : cases) {
    MarkedOutput stream(LIMIT);
    const Pushed got = push_all(stream, c.chunks);
    EXPECT_EQ(got.noise, c.noise) << c.name;
    EXPECT_EQ(got.output, c.output) << c.name;
    EXPECT_EQ(stream.finish(), c.rest) << c.name;
  }
}

TEST(MarkedOutput, AMegabyteOfNoiseInSingleBytesStaysLinear) {
  // Searching the held bytes again on every push would take some 5 * 10^11
  // steps here; searching only the seam takes a few million.
  MarkedOutput stream;
  // 1,048,576 bytes. The size check below also needs the default limit to be at least this large,
  // or the noise would come back cut.
  constexpr std::size_t NOISE = 1 << 20;
  char byte[1] = {'.'};
  // Given as pointer and length because the array has no terminating zero.
  for (std::size_t i = 0; i < NOISE; ++i) ASSERT_FALSE(stream.push({byte, 1}).noise);
  const Released released = stream.push(M + "done");
  ASSERT_TRUE(released.noise);
  EXPECT_EQ(released.noise->size(), NOISE);
  EXPECT_EQ(released.output, "done");
}

TEST(AppendWithin, KeepsTheFirstBytesUpToTheLimit) {
  const struct {
    Bytes stream;
    Bytes more;
    std::size_t limit;
    Bytes after;
    bool dropped;
  } cases[] = {
      {"ab", "cd", 4, "abcd", false}, {"ab", "cde", 4, "abcd", true},
      {"abcd", "", 4, "abcd", false}, {"abcd", "e", 4, "abcd", true},
      {"", "abc", 0, "", true},
  };
  // Copied, not referenced: append_within changes the stream in place and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(append_within(c.stream, c.more, c.limit), c.dropped) << c.after;
    EXPECT_EQ(c.stream, c.after);
  }
}

TEST(ShellTalk, KeepsTheFirstNoiseThatIsNotEmptyCutAt512Bytes) {
  ShellTalk talk;
  EXPECT_EQ(talk.shown(), std::nullopt);
  // Empty noise must not take the one place there is, or the greeting that follows would be lost.
  talk.keep("");
  EXPECT_EQ(talk.kept(), "");
  const Bytes long_greeting(600, 'w');
  talk.keep(long_greeting);
  talk.keep("a later greeting");
  EXPECT_EQ(talk.kept(), long_greeting.substr(0, SHELL_TALK_LIMIT));

  ShellTalk escapes_only;
  // kept() gives the raw bytes and shown() the tidied line, so talk can be kept and still have
  // nothing to show.
  escapes_only.keep("\x1B[0m\t\r\n");
  EXPECT_EQ(escapes_only.kept(), "\x1B[0m\t\r\n");
  EXPECT_EQ(escapes_only.shown(), std::nullopt) << "nothing readable is no talk";
}

TEST(TidyTalk, MakesOneReadableLine) {
  const std::string ellipsis = "\u2026";
  // The limit is 160 characters, not bytes, and the ellipsis comes on top. White space at the end
  // goes before the count, so 160 letters and three spaces are not cut; after the cut nothing is
  // trimmed, so a space in 160th place stays before the ellipsis. Literals are split after a hex
  // escape because a following a to f would be read as part of it.
  const struct {
    const char* name;
    Bytes bytes;
    std::string line;
  } cases[] = {
      {"plain", "Welcome to host\n", "Welcome to host"},
      {"colour_escapes_dropped", "\x1B[1;32mGreen\x1B[0m text", "Green text"},
      {"escape_without_letter_runs_to_the_end", "kept \x1B[0;1;", "kept"},
      {"tabs_and_runs_of_spaces", "\tquota:\t\t 5 GB  \r\n", "quota: 5 GB"},
      {"controls_become_spaces",
       "a\x01"
       "b\x7F"
       "c\xC2\x85"
       "d",
       "a b c d"},
      {"unicode_white_space",
       "a\xE2\x80\x83\xE3\x80\x80"
       "b\xC2\xA0",
       "a b"},
      {"invalid_utf8_replaced", "caf\xE9 ok", "caf\xEF\xBF\xBD ok"},
      {"empty", "", ""},
      {"only_white", " \t\r\n", ""},
      {"exactly_160", std::string(160, 'x'), std::string(160, 'x')},
      {"161_cut", std::string(161, 'x'), std::string(160, 'x') + ellipsis},
      {"160_then_white", std::string(160, 'x') + "   ", std::string(160, 'x')},
      {"cut_counts_characters", std::string(80, 'a') + "\xC3\xA9" + std::string(100, 'b'),
       std::string(80, 'a') + "\xC3\xA9" + std::string(79, 'b') + ellipsis},
      {"space_is_the_160th", std::string(159, 'x') + " y", std::string(159, 'x') + " " + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_talk(c.bytes), c.line) << c.name;
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPart) {
  // A sequence that starts well but is cut, such as E2 82, gives one replacement. After ED only 80
  // to 9F may follow, and after F4 only 80 to 8F, so in ED A0 80 and F4 90 80 80 the first byte
  // already stands alone and each byte left over gets its own: three and four.
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"SSH-2.0-OpenSSH_9.6", "SSH-2.0-OpenSSH_9.6"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE2\x82", "\uFFFD"},  // a cut sequence is one
      {"\xE2\x82"
       "A",
       "\uFFFD"
       "A"},                                             // its next byte is kept
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong: each byte
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate: each byte
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tessaly::ssh
