// The synthetic folder of the trial objects, in its three forms, and the
// trial calls that exercise the runtime alone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <utility>
#include <vector>

#include "bridge/trial.h"
#include "trial_support.h"
#include "sftp/replies.h"
#include "support/wait.h"

namespace tessaly {
namespace {

const std::string ETE = " \xC3\xA9t\xC3\xA9.html";

TEST(TrialFolder, EntriesFollowTheSyntheticRule) {
  const struct {
    std::uint32_t index;
    std::string name;
    TrialKind kind;
    std::uint64_t size;
    std::int64_t modified;
  } cases[] = {
      {0, "page-00000" + ETE, TrialKind::Folder, 0, 1'700'000'000},
      {7, "page-00007" + ETE, TrialKind::File, 259, 1'700'000'007},
      {20, "page-00020" + ETE, TrialKind::Folder, 740, 1'700'000'020},
      {123456, "page-123456" + ETE, TrialKind::File, 4'567'872, 1'700'123'456},
      // Dates are 32 bits, as a listing's are: past 2^32 - 1 they wrap.
      {2'594'967'295u, "page-2594967295" + ETE, TrialKind::File, 96'013'789'915ull, 4'294'967'295},
      {2'594'967'296u, "page-2594967296" + ETE, TrialKind::File, 96'013'789'952ull, 0},
      {4'294'967'295u, "page-4294967295" + ETE, TrialKind::File, 158'913'789'915ull, 1'699'999'999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const TrialEntry entry = bridge::trial_entry(bridge::synthetic_entry(c.index));
    EXPECT_EQ(entry, (TrialEntry{c.name, c.name, c.kind, c.size, 0644, c.modified}));
  }
  EXPECT_EQ(bridge::synthetic_entry(0).name.size(), 21u);
  EXPECT_EQ(bridge::synthetic_entry(123456).name.size(), 22u);
}

TEST(TrialFolder, RecordsAndPagesHoldTheirRange) {
  EXPECT_TRUE(trial_folder(0)->empty());
  const auto all = trial_folder(25);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 25u);
  const struct {
    std::uint32_t count, start, length;
    std::uint32_t first, size;
  } cases[] = {
      {25, 20, 10, 20, 5},
      {25, 30, 10, 0, 0},
      {10, 5, 4'294'967'295u, 5, 5},
      {25, 0, 0, 0, 0},
      {25, 3, 2, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.start) + " " +
                 std::to_string(c.length));
    const auto page = trial_folder_page(c.count, c.start, c.length);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), c.size);
    for (std::uint32_t i = 0; i < c.size; ++i)
      EXPECT_EQ((*page)[i], bridge::trial_entry(bridge::synthetic_entry(c.first + i)));
  }
  EXPECT_EQ((*trial_folder_page(25, 20, 10))[0].kind, TrialKind::Folder);
}

TEST(TrialFolder, PackedEntriesAreLaidOutOneAfterTheOther) {
  EXPECT_TRUE(trial_folder_packed(0)->empty());
  const auto one = trial_folder_packed(1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 44u);
  const auto two = trial_folder_packed(2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 88u);
  const unsigned char second[] = {
      0x15, 0x00, 0x70, 0x61, 0x67, 0x65, 0x2d, 0x30, 0x30, 0x30, 0x30, 0x31, 0x20, 0xc3, 0xa9,
      0x74, 0xc3, 0xa9, 0x2e, 0x68, 0x74, 0x6d, 0x6c, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xa4, 0x01, 0x00, 0x00, 0x01, 0xf1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(two->substr(44), std::string(reinterpret_cast<const char*>(second), sizeof(second)));
  EXPECT_EQ(two->substr(0, 44), *one);
  // The first entry is a folder (kind 1).
  EXPECT_EQ((*one)[23], '\x01');
}

TEST(TrialFolder, PackedSizesAreKnownBeforeAnythingIsBuilt) {
  const struct {
    std::uint32_t count;
    std::uint64_t size;
  } cases[] = {
      {0, 0},
      {1, 44},
      {100'000, 4'400'000},
      {100'001, 4'400'045},
      {4'294'967'295u, 209'342'297'455ull},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::packed_size(c.count), c.size) << c.count;
  const auto built = trial_folder_packed(100'001);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->size(), 4'400'045u);
  // Reserved at the size written, not at a guess per entry.
  EXPECT_EQ(built->capacity(), built->size());
}

// A folder larger than memory is answered, at once and without trying.
TEST(TrialFolder, AFolderTooLargeForMemoryIsRefusedNotAttempted) {
  const auto started = std::chrono::steady_clock::now();
  const auto packed = trial_folder_packed(4'294'967'295u);
  ASSERT_FALSE(packed);
  EXPECT_NE(packed.error().message.find("TooLarge"), std::string::npos) << packed.error().message;
  EXPECT_FALSE(trial_folder(4'294'967'295u));
  EXPECT_FALSE(trial_folder_page(4'294'967'295u, 0, 4'294'967'295u));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_LT(bridge::packed_size(4'294'967'295u), std::uint64_t(1) << 40);
}

TEST(TrialCalls, EchoGivesItsValueBack) {
  for (std::uint32_t value : {0u, 7u, 4'294'967'295u}) {
    const auto echoed = testing::trial_done<std::uint32_t>(
        [value](TrialCompletion<std::uint32_t> done) { trial_echo(value, std::move(done)); });
    ASSERT_TRUE(echoed && *echoed);
    EXPECT_EQ(**echoed, value);
  }
}

TEST(TrialCalls, ProgressCallsCountUpToOneBelowTheirNumber) {
  for (std::uint32_t n : {0u, 3u}) {
    auto watcher = std::make_shared<testing::KeptCalls>();
    const auto ran = testing::trial_done<void>(
        [&](TrialCompletion<void> done) { trial_progress(watcher, n, std::move(done)); });
    ASSERT_TRUE(ran && *ran);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (std::uint32_t i = 0; i < n; ++i) expected.emplace_back(i, n);
    EXPECT_EQ(watcher->calls(), expected);
    // The task let the watcher go.
    EXPECT_EQ(watcher.use_count(), 1);
  }
}

}  // namespace
}  // namespace tessaly
