// The five store files against golden copies: each writer gives the file
// byte for byte, and each reader gives the record back from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records.h"
#include "store/connections_json.h"

namespace tessaly::testing {
namespace {

// Pairs a golden file with the record it stands for, so one value serves both directions.
template <class T>
struct Golden {
  const char* file;
  T value;
};

// The reader is given the golden text and not the writer's output, so a mistake made alike in both
// cannot cancel out.
template <class T, class Write, class Read>
void check_golden(const std::vector<Golden<T>>& cases, Write write, Read read) {
  for (const Golden<T>& g : cases) {
    // All the cases fail on the same lines, so the trace is what names the file at fault.
    SCOPED_TRACE(g.file);
    const std::string text = golden(g.file);
    EXPECT_EQ(write(g.value, 1), text);
    std::string fault;
    const std::optional<T> back = read_text<T>(text, read, &fault);
    // ASSERT leaves only this helper: the remaining files of the call are skipped, but the calling
    // test goes on.
    ASSERT_TRUE(back.has_value()) << fault;
    EXPECT_TRUE(*back == g.value);
  }
}

TEST(StoreGolden, ConnectionsWrittenByteForByteAndReadBack) {
  // The type is spelled out because it cannot be deduced from nested braces.
  check_golden<std::vector<Connection>>(
      {{"connections_empty.json", {}},
       {"connections_full.json", {full_connection(), minimal_connection(), agent_connection()}}},
      connections_json::write, connections_json::read_body);
}

TEST(StoreGolden, SettingsWrittenByteForByteAndReadBack) {
  check_golden<Settings>(
      {{"settings_default.json", Settings{}}, {"settings_full.json", full_settings()}},
      settings_json::write, settings_json::read_body);
}

TEST(StoreGolden, KnownHostsWrittenByteForByteAndReadBack) {
  check_golden<std::vector<KnownHost>>(
      {{"known_hosts_empty.json", {}}, {"known_hosts_full.json", full_known_hosts()}},
      known_hosts_json::write, known_hosts_json::read_body);
}

TEST(StoreGolden, NewsAndUsageWrittenByteForByteAndReadBack) {
  check_golden<NewsMemory>(
      {{"news_empty.json", {}}, {"news_full.json", {"https://example.com/blog/2026/01/tessaly-2"}}},
      news_json::write, news_json::read_body);
  check_golden<UsageMemory>(
      {{"usage_empty.json", {}}, {"usage_full.json", {"3f2a9c1e7b4d4e8fa0b1c2d3e4f5a6b7"}}},
      usage_json::write, usage_json::read_body);
}

// The shape every store file shares, checked on the smallest document.
TEST(StoreGolden, EmptyConnectionListIsFourLines) {
  // An empty list stays on its own line as [], and the text ends at the closing brace without a
  // line break.
  EXPECT_EQ(connections_json::write({}, 1), "{\n  \"format\": 1,\n  \"connections\": []\n}");
}

// The number 7 differs from the 1 passed elsewhere, so a writer with a fixed format would fail
// here. Comparing only the start also pins the format as the first member in each file.
TEST(StoreGolden, WritersCarryTheFormatGiven) {
  const std::string expected = "{\n  \"format\": 7,";
  EXPECT_EQ(connections_json::write({}, 7).substr(0, expected.size()), expected);
  EXPECT_EQ(settings_json::write({}, 7).substr(0, expected.size()), expected);
  EXPECT_EQ(known_hosts_json::write({}, 7).substr(0, expected.size()), expected);
  EXPECT_EQ(news_json::write({}, 7).substr(0, expected.size()), expected);
  EXPECT_EQ(usage_json::write({}, 7).substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace tessaly::testing
