// Tree removal against a real server: depth first, links not followed,
// an unreadable folder stopping it, and cancellation between chunks.
#include "sftp_fixture.h"

namespace tessaly::sftp {
namespace {

template <class B>
class RemoveTreeTest : public SftpTest<B> {
 protected:
  // Removes path through a client of its own. The counts are handed out only on success, so after
  // a failure or a cancel a test must look at the disk to see how far the removal got.
  Result<RemovalCounts> remove(Bytes path, signals::Node cancel, Tap tap = {}) {
    RemovalCounts counts;
    auto done = this->with_client(
        [&](SftpClient& c) -> asio::awaitable<Result<void>> {
          auto removed = co_await c.remove_file(path, cancel);
          if (!removed) co_return fail(removed.error());
          counts = *removed;
          co_return Result<void>{};
        },
        std::move(tap));
    if (!done) return fail(done.error());
    return counts;
  }
  // Makes f0, f1 and so on in a folder that must already exist, named relative to the test's
  // folder.
  void put_files(std::string_view folder, int count) {
    for (int i = 0; i < count; ++i)
      this->put_file(std::string(folder) + "/f" + std::to_string(i), "x");
  }
};
TYPED_TEST_SUITE(RemoveTreeTest, Backends, BackendName);

TYPED_TEST(RemoveTreeTest, RemovesFilesThenInnerFoldersThenTheFolderItself) {
  this->put_folder("outside");
  this->put_file("outside/kept", "k");
  this->put_folder("t");
  this->put_files("t", 130);
  // If the link were followed, outside/kept would be deleted; the check of its content below rules
  // that out.
  this->put_link("t/link", this->local("outside").string());
  this->put_folder("t/inner");
  this->put_files("t/inner", 2);
  this->put_folder("empty");
  auto counts = this->remove(this->at("t"), signals::CancelNode::make());
  ASSERT_TRUE(counts) << why(counts);
  // 130 files, the link and the 2 inner files make 133; t and t/inner make 2 folders. A link
  // counts as a file.
  EXPECT_EQ(*counts, (RemovalCounts{133, 2}));
  EXPECT_FALSE(this->exists("t"));
  EXPECT_EQ(this->content("outside/kept"), "k");

  counts = this->remove(this->at("empty"), signals::CancelNode::make());
  ASSERT_TRUE(counts) << why(counts);
  EXPECT_EQ(*counts, (RemovalCounts{0, 1}));
}

TYPED_TEST(RemoveTreeTest, AnUnreadableFolderInsideStopsTheRemoval) {
  this->put_folder("t");
  this->put_files("t", 2);
  // Mode 0 keeps an ordinary user from listing the folder, but not root.
  this->put_folder("t/locked", 0);
  const Bytes locked = this->at("t/locked");
  auto counts = this->remove(this->at("t"), signals::CancelNode::make());
  ASSERT_FALSE(counts);
  // The error names the inner folder that refused, not the one the removal was asked for.
  EXPECT_EQ(counts.error(), Problem::Denied{locked});
  EXPECT_FALSE(this->exists("t/f0"));  // removed before it, and not put back
  EXPECT_TRUE(this->exists("t/locked"));
}

TYPED_TEST(RemoveTreeTest, ACancelIsSeenBeforeAFolderAndAfterEachChunk) {
  this->put_folder("t");
  this->put_files("t", 150);
  auto cancelled = signals::CancelNode::make();
  // Cancelled before the removal starts, so all 150 files must still be there. The second half of
  // the test then uses the same tree.
  cancelled->cancel();
  auto counts = this->remove(this->at("t"), cancelled);
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), Problem::Cancelled{});
  EXPECT_EQ(this->names_here(), std::vector<std::string>{"t"});
  EXPECT_EQ(std::distance(fs::directory_iterator(this->local("t")), fs::directory_iterator()), 150);

  // Cancelled while the second of three chunks is out: that chunk completes.
  auto cancel = signals::CancelNode::make();
  // Counts REMOVE requests so that the cancel falls at a known point. With chunks of 64, the 70th
  // lies in the second chunk, requests 65 to 128.
  int removes = 0;
  Tap tap{{}, [&](const testing::SeenRequest& r) {
            if (r.type == fxp::REMOVE && ++removes == 70) cancel->cancel();
            return testing::TapStream::Verdict::forward();
          }};
  counts = this->remove(this->at("t"), cancel, tap);
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(), Problem::Cancelled{});
  // That chunk is finished and the third is not started: 150 - 128 = 22 files stay, and so does
  // the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(this->local("t")), fs::directory_iterator()), 22);
}

}  // namespace
}  // namespace tessaly::sftp
