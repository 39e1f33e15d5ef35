// The bounded look-ups an operation makes, against a real server: one
// result per path in order, a path's own problem kept in its slot, a lost
// connection failing the whole call.
#include <gtest/gtest.h>

#include <algorithm>

#include "operations/report.h"
#include "sftp/sftp_fixture.h"

namespace tessaly::sftp {
namespace {

template <class B>
class Bounded : public SftpTest<B> {
 protected:
  // The LSTATs the last client sent.
  std::size_t lstats() const {
    const auto types = this->tap_->request_types();
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), fxp::LSTAT));
  }
};
TYPED_TEST_SUITE(Bounded, Backends, BackendName);

TYPED_TEST(Bounded, OneResultPerPathInOrderEachProblemInItsSlot) {
  std::vector<Bytes> paths;
  for (int i = 0; i < 65; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i != 40) this->put_file(name, std::string(i, 'x'));
    paths.push_back(this->at(name));
  }
  std::vector<Result<Attrs>> looked;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto all = co_await operations::join_bounded(c, paths);
    if (!all) co_return fail(all.error());
    looked = std::move(*all);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  ASSERT_EQ(looked.size(), 65u);
  for (int i = 0; i < 65; ++i) {
    if (i == 40) {
      EXPECT_EQ(looked[i].error(), Problem{Problem::Missing{paths[i]}});
    } else {
      ASSERT_TRUE(looked[i]) << i;
      EXPECT_EQ(looked[i]->size, static_cast<std::uint64_t>(i));
    }
  }
  EXPECT_EQ(this->lstats(), 65u);

  // No path: nothing is sent.
  done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    std::vector<Bytes> no_paths;
    auto none = co_await operations::join_bounded(c, std::move(no_paths));
    if (!none) co_return fail(none.error());
    EXPECT_TRUE(none->empty());
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  EXPECT_EQ(this->lstats(), 0u);
}

TYPED_TEST(Bounded, ALostConnectionAmongManyFailsTheWholeCall) {
  std::vector<Bytes> paths;
  for (int i = 0; i < 100; ++i) {
    this->put_file("f" + std::to_string(i), "");
    paths.push_back(this->at("f" + std::to_string(i)));
  }
  int lstats = 0;
  Tap cut{{}, [&lstats](const testing::SeenRequest& r) {
            if (r.type == fxp::LSTAT && ++lstats == 70) return testing::TapStream::Verdict::cut();
            return testing::TapStream::Verdict::forward();
          }};
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> {
        auto all = co_await operations::join_bounded(c, paths);
        if (!all) co_return fail(all.error());
        co_return Result<void>{};
      },
      cut);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().template is<Problem::Lost>()) << done.error().fmt();
}

TYPED_TEST(Bounded, EntriesSayWhatLinksLeadToAndABrokenOneLeadsNowhere) {
  this->put_folder("docs");
  this->put_file("page", "12345");
  this->put_link("to-docs", "docs");
  this->put_link("broken", "nowhere");
  const std::vector<Bytes> paths = {this->at("to-docs"), this->at("broken"), this->at("page"),
                                    this->at("gone")};
  std::vector<Result<Entry>> entries;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto all = co_await operations::entries_of(c, paths);
    if (!all) co_return fail(all.error());
    entries = std::move(*all);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  ASSERT_EQ(entries.size(), 4u);
  ASSERT_TRUE(entries[0] && entries[1] && entries[2]);
  EXPECT_EQ(entries[0]->name, "to-docs");
  EXPECT_EQ(entries[0]->type, ItemType::Link);
  EXPECT_EQ(entries[0]->target_type, ItemType::Folder);
  EXPECT_EQ(entries[0]->link_target, Bytes("docs"));
  EXPECT_EQ(entries[1]->type, ItemType::Link);
  EXPECT_EQ(entries[1]->target_type, std::nullopt);
  EXPECT_EQ(entries[2]->name, "page");
  EXPECT_EQ(entries[2]->size, 5u);
  EXPECT_EQ(entries[3].error(), Problem{Problem::Missing{this->at("gone")}});
}

}  // namespace
}  // namespace tessaly::sftp
