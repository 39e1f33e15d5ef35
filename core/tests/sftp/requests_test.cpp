// Requests against a real server: what it offers, attributes, paths and
// links, creating, renaming and removing, and the problems each names.
#include "sftp_fixture.h"

namespace tessaly::sftp {
namespace {

template <class B>
class RequestsTest : public SftpTest<B> {};
TYPED_TEST_SUITE(RequestsTest, Backends, BackendName);

// A number as it stands in a packet, for building the body a request is expected to have.
Bytes u32_bytes(std::uint32_t v) {
  Bytes b;
  wire::put_u32(b, v);
  return b;
}

// The requests the tap saw after the opening.
std::vector<std::uint8_t> types_after_opening(const testing::TapStream& tap) {
  // Drops only the first request, and only if it is an EXTENDED one. A later EXTENDED, such as a
  // posix-rename, stays in the list, so the tests can check for it.
  auto types = tap.request_types();
  if (!types.empty() && types.front() == fxp::EXTENDED) types.erase(types.begin());  // limits
  return types;
}

TYPED_TEST(RequestsTest, TheServerOffersWhatTheCoreUsesAndItsLimitsKeepTheDefaults) {
  // Opened directly and not through with_client, as everything asked below is already known once
  // the client is open.
  auto client = this->open_client();
  ASSERT_TRUE(client) << why(client);
  SftpClient& c = **client;
  for (auto name : {LIMITS_EXTENSION, POSIX_RENAME_EXTENSION, HARDLINK_EXTENSION,
                    USERS_GROUPS_EXTENSION})
    EXPECT_TRUE(c.has_extension(name)) << name;
  EXPECT_TRUE(c.offers_fsync());
  EXPECT_TRUE(c.login_noise().empty());
  EXPECT_EQ(c.max_read_length(), 32'768u);  // the server allows more
  EXPECT_EQ(c.max_write_length(), 32'768u);
  // Read after the questions above, so it also shows that they sent nothing: the opening's limits
  // request is the only one. The first string in an EXTENDED request's body is the extension's
  // name.
  const auto asked = this->tap_->requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(first_string(asked[0]), LIMITS_EXTENSION);
}

TYPED_TEST(RequestsTest, StatFollowsLinksAndLstatDoesNot) {
  this->put_file("file", "hello", 0640);
  this->put_link("link", "file");
  Bytes link = this->at("link");
  // Filled by reference, because the coroutine itself returns only success or failure.
  Attrs followed, own;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto a = co_await c.stat(link);
    if (!a) co_return fail(a.error());
    auto b = co_await c.lstat(link);
    if (!b) co_return fail(b.error());
    followed = *a;
    own = *b;
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  // The type bits of a regular file, 0100000, together with the mode 0640.
  EXPECT_EQ(followed.permissions, 0100640u);
  // The length of "hello"; the link's own size would be 4, the length of its target "file".
  EXPECT_EQ(followed.size, 5u);
  EXPECT_EQ(item_type(own.permissions), ItemType::Link);
  EXPECT_EQ(followed.uid, own.uid);
}

TYPED_TEST(RequestsTest, RealpathAndReadlinkGiveTheServersOwnPaths) {
  this->put_folder("sub");
  // The target does not exist, which readlink must not mind: it gives the stored text and resolves
  // nothing.
  this->put_link("rel", "../shared");
  Bytes dotted = this->at("sub/../sub/."), link = this->at("rel");
  Bytes real, target;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    auto r = co_await c.realpath(dotted);
    if (!r) co_return fail(r.error());
    auto t = co_await c.readlink(link);
    if (!t) co_return fail(t.error());
    real = *r;
    target = *t;
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  // Holds only if the test's folder is itself a path without links or dots, since realpath
  // resolves the whole path and not just its end.
  EXPECT_EQ(real, this->at("sub"));
  EXPECT_EQ(target, "../shared");
}

TYPED_TEST(RequestsTest, RefusalsNameThePathTheyAreAbout) {
  this->put_file("a", "A");
  this->put_file("b", "B");
  this->put_folder("full");
  this->put_file("full/x", "");
  this->put_folder("locked", 0);
  using Op = std::function<asio::awaitable<Result<void>>(SftpClient&)>;
  // Each case compares the whole Problem, path included, so an error of the right kind about the
  // wrong path fails too.
  struct Case {
    const char* what;
    Op op;
    Problem problem;
  };
  // Turns a Result with a value into one without, keeping the error, so that stat, lstat and open
  // fit the same Op type as the requests that return nothing.
  auto drop = [](auto result) -> Result<void> {
    if (!result) return fail(result.error());
    return {};
  };
  // The cases capture these by reference, so they must be declared before the cases and outlive
  // them. locked/x is not created: the folder's missing rights refuse the lookup before its
  // absence can show.
  const Bytes missing = this->at("missing"), inside = this->at("locked/x"), a = this->at("a"),
              b = this->at("b"), full = this->at("full");
  const Case cases[] = {
      {"stat of nothing",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return drop(co_await c.stat(missing)); },
       Problem::Missing{missing}},
      {"lstat behind a locked folder",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return drop(co_await c.lstat(inside)); },
       Problem::Denied{inside}},
      {"open of nothing",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> {
         Attrs none;
         co_return drop(co_await c.open(missing, fxf::READ, none));
       },
       Problem::Missing{missing}},
      {"remove of nothing",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.remove(missing); },
       Problem::Missing{missing}},
      {"set_mode of nothing",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> {
         co_return co_await c.set_mode(missing, 0600);
       },
       Problem::Missing{missing}},
      {"mkdir of a file",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.mkdir(a); },
       Problem::Exists{a}},
      {"rename onto a file",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.rename(a, b); },
       Problem::Exists{b}},
      {"rename of nothing",
       [&](SftpClient& c) -> asio::awaitable<Result<void>> {
         // The target b exists as well, yet the missing source is what must be reported.
         co_return co_await c.rename(missing, b);
       },
       Problem::Missing{missing}},
  };
  for (const auto& c : cases) {
    // Every case gets its own client, so a refusal cannot affect the next case.
    auto done = this->with_client(c.op);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.problem) << c.what << ": " << done.error().fmt();
  }
  // A folder that is not empty: the server's own words.
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.rmdir(full); });
  ASSERT_FALSE(done);
  // as gives a null pointer for another kind of problem, hence the check before it is used. Only
  // the path is compared, as the message is the server's.
  const auto* refused = done.error().template as<Problem::Refused>();
  ASSERT_TRUE(refused) << done.error().fmt();
  EXPECT_EQ(refused->path, full);
  // The refused rename of a onto b must have left both files as they were.
  EXPECT_EQ(this->content("a"), "A");
  EXPECT_EQ(this->content("b"), "B");
}

TYPED_TEST(RequestsTest, MkdirRenameAndRemoveChangeTheFolder) {
  this->put_file("a", "A");
  const Bytes sub = this->at("sub"), a = this->at("a"), moved = this->at("sub/a");
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // The order matters: the rename needs the folder that mkdir makes. Each step returns at once
    // on failure, so the error reported is that of the first step that failed.
    if (auto made = co_await c.mkdir(sub, 0750); !made) co_return fail(made.error());
    if (auto renamed = co_await c.rename(a, moved); !renamed) co_return fail(renamed.error());
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  // The usual umask of 022 takes nothing from 0750, so the mode can be compared exactly.
  EXPECT_EQ(this->mode_of("sub"), 0750u);
  EXPECT_EQ(this->content("sub/a"), "A");
  EXPECT_FALSE(this->exists("a"));
  done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // The file has to go first, as rmdir refuses a folder that still holds something.
    if (auto removed = co_await c.remove(moved); !removed) co_return fail(removed.error());
    co_return co_await c.rmdir(sub);
  });
  ASSERT_TRUE(done) << why(done);
  EXPECT_TRUE(this->names_here().empty());
}

TYPED_TEST(RequestsTest, BatchedRenamesAndRemovesAnswerEachItemOnItsOwn) {
  for (int i = 0; i < 70; ++i) this->put_file("f" + std::to_string(i), "x");
  this->put_file("taken", "T");
  this->put_folder("sub");
  std::vector<std::pair<Bytes, Bytes>> moves;
  for (int i = 0; i < 70; ++i)
    moves.emplace_back(this->at("f" + std::to_string(i)), this->at("sub/f" + std::to_string(i)));
  // Two moves that must fail, at places 70 and 71: a folder onto an existing file, and a source
  // that does not exist.
  moves.emplace_back(this->at("sub"), this->at("taken"));
  moves.emplace_back(this->at("gone"), this->at("anywhere"));
  std::vector<Result<void>> renamed, removed;
  // One removal that works between two kinds that fail. The failure in the middle must not keep
  // the last item from getting its own answer.
  const std::vector<Bytes> removals = {this->at("sub/f0"), this->at("gone"), this->at("sub")};
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // There are two levels of error: the outer Result fails when the batch as a whole could not be
    // carried out, while the inner ones hold each item's answer in the order given.
    auto r = co_await c.rename_all(moves);
    if (!r) co_return fail(r.error());
    renamed = std::move(*r);
    auto m = co_await c.remove_all(removals);
    if (!m) co_return fail(m.error());
    removed = std::move(*m);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  // 70 good moves and the 2 bad ones. Asserted first, because the checks below index by place.
  ASSERT_EQ(renamed.size(), 72u);
  for (int i = 0; i < 70; ++i) EXPECT_TRUE(renamed[i]) << i;
  EXPECT_EQ(renamed[70].error(), Problem::Exists{this->at("taken")});
  EXPECT_TRUE(renamed[71].error().template is<Problem::Missing>()) << why(renamed[71]);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_TRUE(removed[0]);
  EXPECT_EQ(removed[1].error(), Problem::Missing{this->at("gone")});
  EXPECT_FALSE(removed[2]);  // a folder is no file to remove
  EXPECT_EQ(this->content("taken"), "T");
  EXPECT_FALSE(this->exists("sub/f0"));
  // f0 was removed after its move, while f69 stays and shows that sub itself was not deleted.
  EXPECT_TRUE(this->exists("sub/f69"));
}

TYPED_TEST(RequestsTest, SetModeSendsTheRightsWithTheItemsTypeBits) {
  // Some servers skip a permissions value of 0: with the type bits that STAT
  // reports, no value is 0.
  this->put_file("f", "", 0600);
  const Bytes f = this->at("f");
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.set_mode(f, 0104755); });
  ASSERT_TRUE(done) << why(done);
  // The value was given with type bits, but only the rights, setuid bit included, can be read
  // back.
  EXPECT_EQ(this->mode_of("f"), 04755u);
  // The STAT comes first because its reply supplies the type bits sent in the SETSTAT.
  EXPECT_EQ(types_after_opening(*this->tap_), (std::vector<std::uint8_t>{fxp::STAT, fxp::SETSTAT}));
  const auto seen = this->tap_->requests().back();
  Bytes path_part;
  wire::put_string(path_part, f);
  // The body is the path as a string, then the flag word saying that only permissions follow, then
  // the mode with its type bits. Comparing it whole shows that no other attribute is sent.
  EXPECT_EQ(seen.body, path_part + u32_bytes(attr::PERMISSIONS) + u32_bytes(TYPE_FILE | 04755));
}

TYPED_TEST(RequestsTest, RightsOfNoneOnAFileAndAFolderReadBackAsNone) {
  this->put_file("f", "x", 0644);
  this->put_folder("d", 0755);
  const Bytes f = this->at("f"), d = this->at("d");
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // The rights are 0 but the value sent is not, thanks to the type bits, so the server has
    // something to apply to the file and to the folder.
    if (auto set = co_await c.set_mode(f, 0); !set) co_return fail(set.error());
    co_return co_await c.set_mode(d, 0);
  });
  ASSERT_TRUE(done) << why(done);
  EXPECT_EQ(this->mode_of("f"), 0u);
  EXPECT_EQ(this->mode_of("d"), 0u);
}

TYPED_TEST(RequestsTest, RenameOverReplacesInOneStepWhenTheServerCan) {
  this->put_file("new", "NEW");
  this->put_file("old", "OLD");
  const Bytes from = this->at("new"), to = this->at("old");
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    co_return co_await c.rename_over(from, to);
  });
  ASSERT_TRUE(done) << why(done);
  EXPECT_EQ(this->content("old"), "NEW");
  // The old name now holds the new file, and no helper name is left beside it.
  EXPECT_EQ(this->names_here(), std::vector<std::string>{"old"});
  // A single request does the whole replacement, so there is no moment at which the old name is
  // absent.
  EXPECT_EQ(types_after_opening(*this->tap_), std::vector<std::uint8_t>{fxp::EXTENDED});
  EXPECT_EQ(first_string(this->tap_->requests().back()), POSIX_RENAME_EXTENSION);
}

// Without posix-rename@openssh.com: the server is shown a VERSION without it.
const std::set<std::string> NO_POSIX_RENAME = {std::string(POSIX_RENAME_EXTENSION)};

TYPED_TEST(RequestsTest, RenameOverWithoutTheExtensionMovesTheOldItemAsideFirst) {
  this->put_file("new", "NEW");
  this->put_file("old", "OLD");
  this->put_file("lone", "LONE");
  const Bytes from = this->at("new"), to = this->at("old"), lone = this->at("lone"),
              free_name = this->at("free");
  // The first member hides the extension from the client; the empty second one lets all requests
  // through.
  Tap tap{NO_POSIX_RENAME, {}};
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.rename_over(from, to); },
      tap);
  ASSERT_TRUE(done) << why(done);
  EXPECT_EQ(this->content("old"), "NEW");
  EXPECT_EQ(this->names_here(), (std::vector<std::string>{"lone", "old"}));
  // The first RENAME is refused because old exists, and LSTAT looks at what is in the way. Then
  // old is renamed aside, new takes its name, and the item set aside is removed.
  EXPECT_EQ(types_after_opening(*this->tap_),
            (std::vector<std::uint8_t>{fxp::RENAME, fxp::LSTAT, fxp::RENAME, fxp::RENAME,
                                       fxp::REMOVE}));
  // Nothing in the way: one RENAME.
  done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> {
        co_return co_await c.rename_over(lone, free_name);
      },
      tap);
  ASSERT_TRUE(done) << why(done);
  // The tap now shows the second client's requests alone. The first RENAME succeeds, so no LSTAT
  // or move aside follows.
  EXPECT_EQ(types_after_opening(*this->tap_), std::vector<std::uint8_t>{fxp::RENAME});
  EXPECT_EQ(this->content("free"), "LONE");
}

TYPED_TEST(RequestsTest, RenameOverWithoutTheExtensionPutsTheOldItemBackWhenRefused) {
  this->put_file("new", "NEW");
  this->put_file("old", "OLD");
  const Bytes from = this->at("new"), to = this->at("old");
  // Counts only renames that start from new. The first is the plain try, which the server refuses
  // itself; the second comes once old is aside. Moving old aside has another source and is not
  // counted.
  int renames_of_new = 0;
  Tap tap{NO_POSIX_RENAME, [&](const testing::SeenRequest& r) {
            if (r.type == fxp::RENAME && first_string(r) == from && ++renames_of_new == 2)
              return testing::TapStream::Verdict::answer_with(
                  testing::replies::status(r.id, fx::PERMISSION_DENIED));
            return testing::TapStream::Verdict::forward();
          }};
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.rename_over(from, to); },
      tap);
  ASSERT_FALSE(done);
  // The error is that of the refused rename, not of the steps that put the old item back.
  EXPECT_EQ(done.error(), Problem::Denied{from});
  EXPECT_EQ(this->content("old"), "OLD");
  EXPECT_EQ(this->content("new"), "NEW");
  // The item set aside has its own name again, so no temporary name remains.
  EXPECT_EQ(this->names_here(), (std::vector<std::string>{"new", "old"}));
}

TYPED_TEST(RequestsTest, RenameOverWithoutTheExtensionNeverReplacesAFolder) {
  this->put_file("new", "NEW");
  this->put_folder("old");
  const Bytes from = this->at("new"), to = this->at("old");
  Tap tap{NO_POSIX_RENAME, {}};
  auto done = this->with_client(
      [&](SftpClient& c) -> asio::awaitable<Result<void>> { co_return co_await c.rename_over(from, to); },
      tap);
  ASSERT_FALSE(done);
  // A folder in the way ends the operation with an error that names the target, and both items
  // keep their names.
  EXPECT_EQ(done.error(), Problem::Exists{to});
  EXPECT_EQ(this->names_here(), (std::vector<std::string>{"new", "old"}));
}

TYPED_TEST(RequestsTest, RemoveFileRemovesALinkAndNotWhatItLeadsTo) {
  this->put_folder("target");
  this->put_file("target/kept", "k");
  this->put_link("link", "target");
  const Bytes link = this->at("link"), missing = this->at("missing");
  RemovalCounts counts;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // A node that is not cancelled, so both removals run to their end.
    auto never = signals::CancelNode::make();
    auto removed = co_await c.remove_file(link, never);
    if (!removed) co_return fail(removed.error());
    counts = *removed;
    auto nothing = co_await c.remove_file(missing, never);
    // An unexpected success is turned into a different problem, so that the comparison with
    // Missing below fails.
    if (nothing) co_return fail(Problem::lost("removed nothing"));
    // The coroutine ends in an error on purpose, so done is expected to hold one. A failure of the
    // first removal would come out here too, but about the link's path and not the missing one.
    co_return fail(nothing.error());
  });
  EXPECT_EQ(done.error(), Problem::Missing{missing});
  // The link counts as one file and no folder, although it leads to a folder.
  EXPECT_EQ(counts, (RemovalCounts{1, 0}));
  EXPECT_FALSE(this->exists("link"));
  EXPECT_EQ(this->content("target/kept"), "k");
}

}  // namespace
}  // namespace tessaly::sftp
