// Whole small files against a real server: written through the partial
// file and renamed over the target, read up to a limit; refusals, a server
// without one-step renames, and a cut in the middle.
#include "sftp_fixture.h"

namespace tessaly::sftp {
namespace {

// The base class depends on B, so every use of an inherited member has to go through this->; a
// plain name would not be looked up in the base.
template <class B>
class WholeFileTest : public SftpTest<B> {
 protected:
  // The lambda captures path, bytes and mode by reference. That holds because with_client gives
  // back the finished result, so the parameters outlive the coroutine. The default tap changes
  // nothing on the way.
  Result<void> write(Bytes path, Bytes bytes, std::uint32_t mode, Tap tap = {}) {
    return this->with_client(
        [&](SftpClient& c) -> asio::awaitable<Result<void>> {
          co_return co_await write_whole_file(c, path, bytes, mode);
        },
        std::move(tap));
  }
  // with_client only carries a Result<void> out of the coroutine, so the bytes travel through the
  // captured content. It is filled on success alone; a failed read leaves it empty and comes back
  // as the error of done.
  Result<Bytes> read(Bytes path, std::uint64_t limit) {
    Bytes content;
    auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
      auto read = co_await read_whole_file(c, path, limit);
      if (!read) co_return fail(read.error());
      content = std::move(*read);
      co_return Result<void>{};
    });
    if (!done) return fail(done.error());
    return content;
  }
};
TYPED_TEST_SUITE(WholeFileTest, Backends, BackendName);

using Verdict = testing::TapStream::Verdict;

TYPED_TEST(WholeFileTest, WritesTheWholeFileWithItsModeAndReadsItBack) {
  // An empty file, a single byte, and a file longer than the 65,536 bytes the other tests use as a
  // limit.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100'000}}) {
    Bytes content(size, '\0');
    // The pattern runs through all 256 byte values, zero included, before it repeats, because 7 is
    // odd. Bytes that were dropped, or cut at the first zero, show up as a difference.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7);
    const Bytes path = this->at("f" + std::to_string(size));
    auto written = this->write(path, content, 0640);
    ASSERT_TRUE(written) << size << ": " << why(written);
    EXPECT_EQ(this->content("f" + std::to_string(size)), content) << size;
    EXPECT_EQ(this->mode_of("f" + std::to_string(size)), 0640u) << size;
    // The limit lies far above the largest size, so here the end of the file ends the read.
    auto read = this->read(path, 1'000'000);
    ASSERT_TRUE(read) << why(read);
    EXPECT_EQ(*read, content) << size;
  }
  // Exactly the three targets remain: each partial file has to be gone once its write is done.
  EXPECT_EQ(this->names_here(), (std::vector<std::string>{"f0", "f1", "f100000"}));
}

TYPED_TEST(WholeFileTest, ReadingStopsAtTheLimitWithoutAnError) {
  this->put_file("config.xml", Bytes(70'000, 'c'));
  // The file is 4,464 bytes longer than the limit. The caller gets the first 65,536 bytes as a
  // success, so it can't tell from the result that more was there.
  auto read = this->read(this->at("config.xml"), 65'536);
  ASSERT_TRUE(read) << why(read);
  EXPECT_EQ(*read, Bytes(65'536, 'c'));
  std::size_t reads = 0;
  // Each comparison adds 0 or 1. Two READs have to cover the whole limit, so a further request
  // past it, or one just to look for the end of the file, would break the count.
  for (auto type : this->tap_->request_types()) reads += type == fxp::READ;
  EXPECT_EQ(reads, 2u);
}

TYPED_TEST(WholeFileTest, ManyFilesAreReadTogetherEachToItsEndOrTheLimit) {
  Bytes long_one(100'000, '\0');
  // 251 doesn't divide any power of two, so blocks of such sizes start with different bytes:
  // offset 32,768 holds 138 where offset 0 holds 0. Pieces joined in the wrong order can't pass.
  for (std::size_t i = 0; i < long_one.size(); ++i) long_one[i] = static_cast<char>(i % 251);
  this->put_file("long", long_one);
  this->put_file("short", "a manifest");
  this->put_file("empty", "");
  // Results are matched to paths by position. The missing file stands second on purpose, so that a
  // failure which shifted or ended the later results would be seen.
  std::vector<Bytes> paths = {this->at("long"), this->at("missing"), this->at("short"),
                              this->at("empty")};
  // With these there are 74 paths in one call; file n5 holds "5" and belongs at index 9.
  for (int i = 0; i < 70; ++i) {
    this->put_file("n" + std::to_string(i), std::to_string(i));
    paths.push_back(this->at("n" + std::to_string(i)));
  }
  std::vector<Result<Bytes>> read;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto r = co_await read_whole_files(c, paths, 65'536);
    // An error here means the whole call failed. Trouble with a single file is kept in that file's
    // own Result.
    if (!r) co_return fail(r.error());
    read = std::move(*r);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  ASSERT_EQ(read.size(), paths.size());
  EXPECT_EQ(read[0], long_one.substr(0, 65'536));
  EXPECT_EQ(read[1].error(), Problem::Missing{this->at("missing")});
  EXPECT_EQ(read[2], Bytes("a manifest"));
  // An empty file is a success with no bytes, unlike the missing one.
  EXPECT_EQ(read[3], Bytes());
  for (int i = 0; i < 70; ++i) EXPECT_EQ(read[4 + i], std::to_string(i)) << i;
}

TYPED_TEST(WholeFileTest, AReplacingWriteTakesThePlaceOfTheOldFile) {
  // The old file differs in content, length and mode, so nothing of it can pass for the new one:
  // 0644 has to come from the write.
  this->put_file("f", "old content", 0600);
  auto written = this->write(this->at("f"), "new", 0644);
  ASSERT_TRUE(written) << why(written);
  EXPECT_EQ(this->content("f"), "new");
  EXPECT_EQ(this->mode_of("f"), 0644u);
  EXPECT_EQ(this->names_here(), std::vector<std::string>{"f"});
}

TYPED_TEST(WholeFileTest, AWriteWhereNothingMayBeCreatedNamesTheTarget) {
  // Mode 0555 lets nobody but a superuser create an entry in the folder, so the write fails before
  // there is anything to rename.
  this->put_folder("ro", 0555);
  const Bytes path = this->at("ro/f");
  auto written = this->write(path, "x", 0644);
  ASSERT_FALSE(written);
  // The caller never asked for the partial file, so the problem has to carry the path it gave.
  EXPECT_EQ(written.error(), Problem::Denied{path});
  EXPECT_EQ(this->names_here(), std::vector<std::string>{"ro"});
}

TYPED_TEST(WholeFileTest, AServerThatCannotSetRightsOnAHandleGetsThemByPath) {
  const Bytes partial = this->at("f.tsy-partial");
  // The tap answers FSETSTAT itself, under the request's own id so that the client can match the
  // reply. Everything else goes on to the real server.
  Tap refuse{{}, [](const testing::SeenRequest& r) {
               if (r.type == fxp::FSETSTAT)
                 return Verdict::answer_with(testing::replies::status(r.id, fx::OP_UNSUPPORTED));
               return Verdict::forward();
             }};
  // 0666 is more than the server's umask lets a new file have: only the
  // SETSTAT can give it.
  auto written = this->write(this->at("f"), "x", 0666, refuse);
  ASSERT_TRUE(written) << why(written);
  EXPECT_EQ(this->mode_of("f"), 0666u);
  bool set_by_path = false;
  // Each SETSTAT overwrites the flag, so the last one decides. It has to name the partial file:
  // the mode is set before the file appears under its final name.
  for (const auto& r : this->tap_->requests())
    if (r.type == fxp::SETSTAT) set_by_path = first_string(r) == partial;
  EXPECT_TRUE(set_by_path);
}

// Without one-step renames, the old file is moved aside while the new one
// takes its place; when that place is refused, the old one goes back, and
// when that is refused too, neither content is removed.
TYPED_TEST(WholeFileTest, AReplacingWriteWithoutOneStepRenamesLosesNoContent) {
  struct Case {
    const char* what;
    bool put_back_refused;
  };
  for (const Case& c : {Case{"put back", false}, Case{"put back refused", true}}) {
    // Both cases work in the same folder, so each has a name of its own, which also serves as the
    // prefix for picking out its files below.
    const std::string name = c.put_back_refused ? "b" : "a";
    this->put_file(name, "OLD");
    const Bytes target = this->at(name), partial = target + ".tsy-partial";
    // Counts across requests within one case. The tap holds it by reference, so the copy of the
    // tap handed to write still counts here.
    int into_place_tries = 0;
    Tap tap{{std::string(POSIX_RENAME_EXTENSION)}, [&](const testing::SeenRequest& r) {
              if (r.type != fxp::RENAME) return Verdict::forward();
              sftp::wire::Cursor body(r.body);
              // Declarators are initialised from left to right, so the first string read from the
              // body is the old path and the second the new one.
              const Bytes from = *body.string(), to = *body.string();
              // The expected course is partial to target (fails, the target exists), target to
              // aside, partial to target again (refused by the tap), then aside to target, which
              // is the only one that counts as back.
              const bool into_place = from == partial && to == target;
              const bool back = to == target && from != partial;
              // The first RENAME into place fails by itself: the target is there.
              if (into_place && ++into_place_tries == 2)
                return Verdict::answer_with(testing::replies::status(r.id, fx::PERMISSION_DENIED));
              if (back && c.put_back_refused)
                return Verdict::answer_with(testing::replies::status(r.id, fx::PERMISSION_DENIED));
              return Verdict::forward();
            }};
    auto written = this->write(target, "NEW", 0644, tap);
    ASSERT_FALSE(written) << c.what;
    // Both cases report the same problem with the target's path; neither the partial name nor the
    // aside name reaches the caller.
    EXPECT_EQ(written.error(), Problem::Denied{target}) << c.what;
    std::vector<std::string> names;
    // rfind with position 0 tests for a prefix. It keeps the first case's file "a" out of the
    // second case's list.
    for (const auto& n : this->names_here())
      if (n.rfind(name, 0) == 0) names.push_back(n);
    if (!c.put_back_refused) {
      EXPECT_EQ(names, std::vector<std::string>{name}) << c.what;
      EXPECT_EQ(this->content(name), "OLD") << c.what;
      continue;
    }
    ASSERT_EQ(names.size(), 2u) << c.what;
    EXPECT_EQ(names[1], name + ".tsy-partial") << c.what;
    // The end of the aside name isn't fixed, so only its beginning is compared. It comes first
    // because "-aside-" sorts before "-partial".
    EXPECT_EQ(names[0].rfind(name + ".tsy-aside-", 0), 0u) << names[0];
    EXPECT_EQ(this->content(names[0]), "OLD") << c.what;
    EXPECT_EQ(this->content(names[1]), "NEW") << c.what;
  }
}

TYPED_TEST(WholeFileTest, ACutMidWriteLeavesThePartialAndTheTargetAndTheNextWriteReplacesIt) {
  this->put_file("f", "OLD");
  // The connection ends at the request that sets the mode: the partial file exists by then, and
  // the rename has not been asked for.
  Tap cut{{}, [](const testing::SeenRequest& r) {
            return r.type == fxp::FSETSTAT ? Verdict::cut() : Verdict::forward();
          }};
  auto written = this->write(this->at("f"), Bytes(50'000, 'n'), 0644, cut);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().template is<Problem::Lost>()) << written.error().fmt();
  EXPECT_EQ(this->content("f"), "OLD");
  EXPECT_EQ(this->names_here(), (std::vector<std::string>{"f", "f.tsy-partial"}));

  // No tap this time. The partial file left by the cut must neither stop this write nor add to it:
  // the result is "NEW" alone, without any of the 50,000 old bytes.
  written = this->write(this->at("f"), "NEW", 0644);
  ASSERT_TRUE(written) << why(written);
  EXPECT_EQ(this->content("f"), "NEW");
  EXPECT_EQ(this->names_here(), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace tessaly::sftp
