// Deleting for good against a real sshd: folders by one run of rm
// commands whatever their names hold, links removed themselves, a folder
// rm could not take relisted with the problem its words name, and a
// cancellation before a chunk of files.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations/deletion.h"
#include "session/runner.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Removal : public testing::TrashBed {
 protected:
  Result<OperationReport> remove(std::vector<deletion::Removal> items, signals::Node cancel) {
    return run<OperationReport>([&]() -> asio::awaitable<Result<OperationReport>> {
      auto context = session::work_context(shared());
      if (!context) co_return fail(context.error());
      OperationReport report;
      auto removed = co_await deletion::delete_for_good(*context, items, report, cancel);
      if (!removed) co_return fail(removed.error());
      co_return report;
    });
  }
};

TEST_F(Removal, FoldersGoByRmWhateverTheirNamesHoldAndLinksGoThemselves) {
  const std::vector<std::string> names = {"-rf", "it's here", "a b", "\xff\xfe", "$(touch x)"};
  std::vector<deletion::Removal> items;
  for (const auto& name : names) {
    put(name + "/inner/file", "content");
    items.push_back({at(name), true});
  }
  put("target/kept.txt", "kept");
  fs::create_directory_symlink(top_ / "target", top_ / "link");
  own(top_);
  items.push_back({at("link"), false});
  auto report = remove(items, signals::CancelNode::make());
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->failed.empty()) << report->failed.front().problem.fmt();
  // Files first, then the folders in their order.
  std::vector<Bytes> expected = {at("link")};
  for (const auto& name : names) expected.push_back(at(name));
  EXPECT_EQ(report->done, expected);
  EXPECT_EQ(report->changes.removed, expected);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(top_)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"target"});
  EXPECT_EQ(TempDir::read(top_ / "target/kept.txt"), "kept");
}

TEST_F(Removal, AFolderRmCouldNotTakeIsRelistedWithWhatRmSaid) {
  put("held/mine.txt", "mine");
  // Something of root's, which the account may not remove.
  fs::create_directories(top_ / "held/root's");
  TempDir::write(top_ / "held/root's/file", "root");
  put("gone/x", "x");
  auto report = remove({{at("held"), true}, {at("gone"), true}, {at("never"), true}},
                       signals::CancelNode::make());
  ASSERT_TRUE(report) << report.error().fmt();
  // A folder already gone counts as done.
  EXPECT_EQ(report->done, (std::vector<Bytes>{at("gone"), at("never")}));
  ASSERT_EQ(report->failed.size(), 1u);
  EXPECT_EQ(report->failed[0].problem, Problem::Denied{at("held")});
  EXPECT_EQ(report->changes.relist, std::vector<Bytes>{at("held")});
  EXPECT_FALSE(fs::exists(top_ / "held/mine.txt"));
  EXPECT_TRUE(fs::exists(top_ / "held/root's/file"));
}

TEST_F(Removal, ACancelledRemovalSkipsWhatItHasNotStarted) {
  std::vector<deletion::Removal> items;
  for (int i = 0; i < 100; ++i) {
    put("f" + std::to_string(i), "x");
    items.push_back({at("f" + std::to_string(i)), false});
  }
  put("d1/x", "x");
  put("d2/x", "x");
  items.push_back({at("d1"), true});
  items.push_back({at("d2"), true});
  auto cancel = signals::CancelNode::make();
  cancel->cancel();
  auto report = remove(items, cancel);
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->stopped);
  EXPECT_TRUE(report->done.empty());
  ASSERT_EQ(report->skipped.size(), 102u);
  EXPECT_EQ(report->skipped.front(), at("f0"));
  EXPECT_EQ(report->skipped.back(), at("d2"));
  EXPECT_TRUE(fs::exists(top_ / "d2/x"));
}

}  // namespace
}  // namespace tessaly
