// One file sent to and fetched from a real sftp-server (over pipes, as an
// unprivileged account), with a tap on the way that hides extensions,
// answers chosen requests itself or cuts the line.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "runtime/constants.h"
#include "sftp/sftp_fixture.h"
#include "transfer/transfer.h"
#include "trash/transfer_lot.h"

namespace tessaly::transfer {
namespace {

namespace fs = std::filesystem;
using sftp::PipeBackend;
using sftp::SftpClient;
using sftp::SftpTest;
using testing::SeenRequest;
using testing::TapStream;

// Transfers single files through a client whose requests pass a tap, then compares what the call
// returned with the bytes, rights and names found on disk. send() and fetch() open a client of
// their own for each call and run the transfer on it as a coroutine; a test hands them a lambda
// that forwards, answers or cuts a request. Local files live in sources_, while bare names such as
// "page.html" belong to the folder the server works in. What a send says about its partial file
// gathers in notes_, read only under notes_mutex_.
class OneFile : public SftpTest<PipeBackend> {
 protected:
  void SetUp() override {
    SftpTest<PipeBackend>::SetUp();
    // A skip raised in the base SetUp only leaves that function, so this one has to look for it
    // and stop too.
    if (IsSkipped()) return;
    sources_ = std::make_unique<testing::TempDir>();
  }

  // A file of this computer with these bytes and rights.
  std::string source(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    const auto path = sources_->path() / name;
    // The rights are set by a chmod after the write because the umask filters the mode a file is
    // created with but not a chmod; the tests compare exact rights such as 0640.
    testing::TempDir::write(path, bytes);
    ::chmod(path.c_str(), mode);
    return path.string();
  }

  // Two results are in play: done tells whether the coroutine could be run, sent what send_file
  // made of the transfer. An error of either kind comes back to the caller as a failed Sent.
  Result<Sent> send(const std::string& from, const std::string& to, queue::SendOptions options,
                    testing::TapStream::OnRequest on_request = nullptr,
                    std::set<std::string> hidden = {}) {
    auto client = open_client(sftp::Tap{std::move(hidden), std::move(on_request)});
    if (!client) return fail(client.error());
    // Starts as a failure, so a coroutine that never reached send_file cannot pass for a finished
    // send.
    Result<Sent> sent = fail(Problem::lost("not run"));
    // The path arrives as a view and is copied, since the tests read notes_ after the send has
    // ended. The flag is true when the partial file stays on the server, false when it is gone.
    auto note = [this](BytesView partial, bool left) {
      std::lock_guard lock(notes_mutex_);
      notes_.emplace_back(Bytes(partial), left);
    };
    // The coroutine borrows sent, note and the arguments by reference, so on() must have finished
    // with it before this function returns. It ends in success even when send_file failed; that
    // error travels in sent.
    auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
      sent = co_await send_file(c, at(to), from, options, signals::CancelNode::make(), note);
      co_return Result<void>{};
    });
    if (!done) return fail(done.error());
    return sent;
  }

  // The STAT goes through the tap as well, so a test can have the fetch start from a size that is
  // not the file's.
  Result<std::uint64_t> fetch(const std::string& name, const std::string& to,
                              testing::TapStream::OnRequest on_request = nullptr) {
    auto client = open_client(sftp::Tap{{}, std::move(on_request)});
    if (!client) return fail(client.error());
    Result<std::uint64_t> fetched = fail(Problem::lost("not run"));
    auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
      auto attrs = co_await c.stat(at(name));
      if (!attrs) co_return fail(attrs.error());
      fetched = co_await fetch_file(c, at(name), *attrs, to, true, signals::CancelNode::make());
      co_return Result<void>{};
    });
    if (!done) return fail(done.error());
    return fetched;
  }

  // The rights an OPEN or FSETSTAT asked for, and where in the requests.
  static std::optional<std::uint32_t> asked_rights(const SeenRequest& request) {
    // Both bodies open with a string, the path for OPEN and the handle for FSETSTAT, which has to
    // be read past to reach the attributes.
    sftp::wire::Cursor cursor(request.body);
    if (!cursor.string()) return std::nullopt;
    // OPEN alone carries a flags word between its path and its attributes. The check is for a
    // missing word, not for one that is zero.
    if (request.type == sftp::fxp::OPEN && !cursor.u32()) return std::nullopt;
    auto attrs = sftp::wire::read_attrs(cursor);
    if (!attrs) return std::nullopt;
    // Empty also when the attributes were readable but carried no permissions.
    return attrs->permissions;
  }

  std::unique_ptr<testing::TempDir> sources_;
  std::mutex notes_mutex_;
  std::vector<std::pair<Bytes, bool>> notes_;
};

// Byte 0 is 'a', byte 1 'h', byte 2 'o'. The i / 251 term moves the cycle on by one letter every
// 251 bytes, so the text repeats after 13 * 251 = 3,263 bytes instead of 26, and a piece that
// lands a power of two away from its place shows up in the comparison.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

struct SendCase {
  const char* label;
  // Extensions the tap keeps from the client. The test also fails if the client asks for one of
  // them anyway.
  std::set<std::string> hidden;
  std::size_t size;
};

// Checks the end state on disk first, then the recorded requests, because the order of the steps
// can't be seen from the finished file: the partial is opened with PARTIAL_MODE, FSETSTAT gives
// 0640, and only then does the rename give the final name.
TEST_F(OneFile, AFileIsWrittenPrivateThenTakesItsRightsBeforeItsName) {
  const SendCase cases[] = {
      {"every_extension", {}, 300'000},
      {"no_fsync_nor_posix_rename",
       {std::string(sftp::FSYNC_EXTENSION), std::string(sftp::POSIX_RENAME_EXTENSION)},
       70'000},
      {"empty", {}, 0},
      // Long enough for the window to outgrow the room unanswered WRITEs
      // may take.
      {"past_the_writes_room", {}, 3 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".bin";
    const std::string bytes = pattern(c.size);
    // 0640 differs from the 0644 that source() gives by default, so the check below tells rights
    // taken from this file from default ones.
    auto sent = send(source(name, bytes, 0640), name, {}, nullptr, c.hidden);
    ASSERT_TRUE(sent) << sftp::why(sent);
    EXPECT_EQ(sent->bytes, c.size);
    EXPECT_FALSE(sent->replaced);
    EXPECT_EQ(content(name), bytes);
    EXPECT_EQ(mode_of(name), 0640u) << "the local file's rights";
    EXPECT_FALSE(exists(name + ".tsy-partial"));

    const auto seen = tap_->requests();
    // Positions in the recorded order. Each keeps the last match, so a later FSETSTAT or rename
    // replaces an earlier one in the comparison.
    std::optional<std::size_t> opened, given, renamed;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // For an EXTENDED request the first string is the extension's name, not a path; the checks
      // below use it both ways.
      const Bytes path = testing::first_string(seen[i]);
      if (seen[i].type == sftp::fxp::OPEN && path == at(name) + ".tsy-partial") {
        opened = i;
        EXPECT_EQ(asked_rights(seen[i]), std::optional<std::uint32_t>(PARTIAL_MODE));
      }
      if (seen[i].type == sftp::fxp::FSETSTAT) {
        given = i;
        // The mask drops the file type bits and keeps the rights. Missing rights count as 0 and
        // fail the comparison.
        EXPECT_EQ(asked_rights(seen[i]).value_or(0) & 07777, 0640u);
      }
      // Either form counts as the final rename: a case that hides the posix rename extension has
      // to get there with a plain RENAME.
      if (seen[i].type == sftp::fxp::RENAME ||
          (seen[i].type == sftp::fxp::EXTENDED && path == sftp::POSIX_RENAME_EXTENSION))
        renamed = i;
      if (seen[i].type == sftp::fxp::EXTENDED && c.hidden.contains(path))
        ADD_FAILURE() << "an extension the server did not offer: " << path;
    }
    // All three must have been seen before they are dereferenced below.
    ASSERT_TRUE(opened && given && renamed);
    EXPECT_LT(*opened, *given);
    EXPECT_LT(*given, *renamed) << "the final rights come before the final name";
  }
}

struct ReplaceCase {
  const char* label;
  bool rights_given;  // the server's LSTAT of the target carries permissions
  bool trash_there;   // a folder, not a file, is where the trash goes
  bool in_lot;
  // The old file's 0600 when the server tells it, otherwise the 0640 of the local file.
  mode_t rights_after;
};

// The old file has 0600 and the new one 0640, so the rights found afterwards show which of the two
// they came from. When no lot can be made the replace still goes through, and untrashed has to say
// so.
TEST_F(OneFile, AReplacedFileGoesToTheLotOrIsSaidNotTrashedNeverSilentlyLost) {
  const ReplaceCase cases[] = {
      {"rights_given", true, true, true, 0600},
      {"no_rights_given", false, true, true, 0640},
      {"lot_impossible", true, false, false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".html";
    put_file(name, "old", 0600);
    // The previous case may have left a folder or a plain file under this name; either would
    // decide this case's outcome.
    fs::remove_all(local(".tessaly-trash"));
    // A file where the trash folder should be: no lot can be made in it.
    if (c.trash_there)
      put_folder(".tessaly-trash", 0700);
    else
      put_file(".tessaly-trash", "not a folder");
    queue::SendOptions options;
    options.lot = trash::new_transfer_lot(dir_, TrashGesture::Upload, at(name));
    auto strip = [&](const SeenRequest& request) {
      if (!c.rights_given && request.type == sftp::fxp::LSTAT &&
          testing::first_string(request) == at(name)) {
        sftp::Attrs bare;
        // The true size of "old", so the only thing wrong with the answer is what it leaves out:
        // the permissions.
        bare.size = 3;
        return TapStream::Verdict::answer_with(testing::replies::attrs(request.id, bare));
      }
      return TapStream::Verdict::forward();
    };
    auto sent = send(source(name, "new", 0640), name, options, strip);
    ASSERT_TRUE(sent) << sftp::why(sent);
    EXPECT_TRUE(sent->replaced);
    EXPECT_EQ(sent->untrashed, !c.in_lot);
    EXPECT_EQ(content(name), "new");
    EXPECT_EQ(mode_of(name), c.rights_after);
    // The lot repeats the whole path of the file below its own name. relative_path() takes the
    // leading slash off dir_; with the slash kept, the / operator would drop everything to its
    // left and give the original path.
    const fs::path kept = local(".tessaly-trash") / options.lot->name /
                          fs::path(dir_).relative_path() / name;
    EXPECT_EQ(fs::exists(kept), c.in_lot);
    if (c.in_lot) {
      EXPECT_EQ(testing::TempDir::read(kept), "old");
    }
  }
}

// With hard links the old file is in the lot and at its path at once, so a refused rename needs
// only the link taken away. Without them it has been moved off its path and must come back. The
// end state is the same for both.
TEST_F(OneFile, AReplaceTheServerRefusesLeavesTheOldFileInItsPlaceAndOutOfTheLot) {
  const std::string hardlink(sftp::HARDLINK_EXTENSION);
  const std::string posix_rename(sftp::POSIX_RENAME_EXTENSION);
  const struct {
    const char* label;
    std::set<std::string> hidden;
    bool linked;  // the old file stays at its path while the lot links it
  } cases[] = {
      {"linked", {}, true},
      {"moved", {hardlink}, false},
      {"moved_without_posix_rename", {hardlink, posix_rename}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".html";
    put_file(name, "old", 0640);
    fs::remove_all(local(".tessaly-trash"));
    put_folder(".tessaly-trash", 0700);
    queue::SendOptions options;
    options.lot = trash::new_transfer_lot(dir_, TrashGesture::Upload, at(name));
    const Bytes partial = at(name) + partial_suffix();
    // Atomic because the tap's lambda need not run on the thread that reads it below.
    std::atomic<bool> linked{false};
    // The partial file may not take the target's name, whichever way it asks.
    auto refuse = [&](const SeenRequest& request) {
      const Bytes first = testing::first_string(request);
      if (request.type == sftp::fxp::EXTENDED && first == hardlink) linked = true;
      // A plain RENAME is refused only when it starts from the partial file, so moving the old
      // file to the lot and back by RENAME still gets through.
      const bool final_rename = (request.type == sftp::fxp::EXTENDED && first == posix_rename) ||
                                (request.type == sftp::fxp::RENAME && first == partial);
      if (final_rename)
        return TapStream::Verdict::answer_with(
            testing::replies::status(request.id, sftp::fx::PERMISSION_DENIED, "refused"));
      return TapStream::Verdict::forward();
    };
    auto sent = send(source(name, "new", 0644), name, options, refuse, c.hidden);
    ASSERT_FALSE(sent);
    // The problem names the target, not the partial file whose rename was refused.
    EXPECT_EQ(sent.error(), Problem(Problem::Denied{at(name)})) << sent.error().fmt();
    EXPECT_EQ(linked.load(), c.linked);
    ASSERT_TRUE(exists(name)) << "nothing is left at the target's path";
    EXPECT_EQ(content(name), "old");
    EXPECT_EQ(mode_of(name), 0640u);
    EXPECT_FALSE(exists(name + ".tsy-partial"));
    const fs::path kept = local(".tessaly-trash") / options.lot->name /
                          fs::path(dir_).relative_path() / name;
    EXPECT_FALSE(fs::exists(kept)) << "the lot keeps a file that was not replaced";
  }
}

TEST_F(OneFile, ACutLeavesThePrivatePartialAndSaysSo) {
  std::atomic<int> writes{0};
  auto cut_third_write = [&](const SeenRequest& request) {
    // Only WRITEs are counted, since the right side of && is not evaluated for other requests. The
    // file has to be long enough to need three of them.
    if (request.type == sftp::fxp::WRITE && ++writes == 3) return TapStream::Verdict::cut();
    return TapStream::Verdict::forward();
  };
  auto sent = send(source("big.bin", pattern(1'000'000)), "big.bin", {}, cut_third_write);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().connection_gone()) << sent.error().fmt();
  EXPECT_FALSE(exists("big.bin"));
  ASSERT_TRUE(exists("big.bin.tsy-partial")) << "the next send starts it again";
  // The cut came before the FSETSTAT, so the rights are still those the partial file was opened
  // with.
  EXPECT_EQ(mode_of("big.bin.tsy-partial"), PARTIAL_MODE);
  std::lock_guard lock(notes_mutex_);
  // Exactly one note, with true: the file could not be removed over a line that was gone.
  EXPECT_EQ(notes_, (std::vector<std::pair<Bytes, bool>>{{at("big.bin.tsy-partial"), true}}));
}

TEST_F(OneFile, AFinishedSendTellsItsPartialGone) {
  auto sent = send(source("page.html", "whole"), "page.html", {});
  ASSERT_TRUE(sent) << sftp::why(sent);
  std::lock_guard lock(notes_mutex_);
  // The same single note, now with false, since the rename took the partial name away.
  EXPECT_EQ(notes_, (std::vector<std::pair<Bytes, bool>>{{at("page.html.tsy-partial"), false}}));
}

struct FetchCase {
  const char* label;
  std::size_t size;
  // How the tap answers a READ of [offset, offset + length): none forwards.
  std::function<std::optional<Bytes>(const std::string& bytes, std::uint64_t offset,
                                     std::uint32_t length)>
      answer;
  bool arrives;
  // The size the STAT before the fetch tells, when not the file's.
  std::optional<std::uint64_t> told_size = std::nullopt;
  // Fits the case that sends too much; a case failing for another reason sets its own text.
  std::string_view why = "more data than asked for";  // when it does not arrive
};

TEST_F(OneFile, AFetchedFileArrivesWholeThroughShortReadsAndNeverWithTooMuch) {
  // The bounds check comes first because substr throws when the offset lies past the end. A range
  // running over the end is shortened, and an empty result stands for the end of the file.
  auto read_at = [](const std::string& bytes, std::uint64_t offset, std::uint32_t length) {
    return offset >= bytes.size() ? Bytes() : Bytes(bytes.substr(offset, length));
  };
  const FetchCase cases[] = {
      {"plain", 500'000, nullptr, true},
      {"empty", 0, nullptr, true},
      {"short_reads", 200'000,
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) -> std::optional<Bytes> {
         // At least one byte, since an empty answer would be taken for the end: a READ of 2 bytes
         // would otherwise get 2 / 3 = 0.
         Bytes got = read_at(b, o, std::max<std::uint32_t>(1, l / 3));
         return got;
       },
       true},
      {"long_data", 100'000,
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) -> std::optional<Bytes> {
         Bytes got = read_at(b, o, l);
         // An answer that filled its range is now one byte longer than asked. Empty answers stay
         // empty, so the end is still told correctly.
         if (!got.empty()) got.push_back('!');
         return got;
       },
       false},
      // The rest of a short first read is the end of the file, yet the
      // next range has data: the copy would have a hole.
      {"end_inside_sent_data", 100'000,
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) -> std::optional<Bytes> {
         if (o == 0) return read_at(b, 0, 10);
         if (o == 10) return Bytes();
         return read_at(b, o, l);
       },
       false, std::nullopt, FILE_WITH_A_GAP},
      // The first read stops at the size the STAT told, but the file grew:
      // the rest of that read is asked as well as what follows.
      {"grew_past_its_size", 100'000,
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) -> std::optional<Bytes> {
         return read_at(b, o, o == 0 ? 10 : l);
       },
       true, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".bin";
    const std::string bytes = pattern(c.size);
    put_file(name, bytes);
    const std::string to = (sources_->path() / name).string();
    // An earlier copy under the final name, to show that a failed fetch leaves it as it was.
    testing::TempDir::write(to, "what was here before");
    auto tap = [&](const SeenRequest& request) {
      if (request.type == sftp::fxp::STAT && c.told_size) {
        sftp::Attrs told;
        told.size = c.told_size;
        told.permissions = sftp::TYPE_FILE | 0644;
        return TapStream::Verdict::answer_with(testing::replies::attrs(request.id, told));
      }
      if (request.type != sftp::fxp::READ || !c.answer) return TapStream::Verdict::forward();
      // A READ holds the handle, then a 64-bit offset, then a 32-bit length; the handle is read
      // only to get past it.
      sftp::wire::Cursor cursor(request.body);
      (void)cursor.string();
      const std::uint64_t offset = cursor.u64().value_or(0);
      const std::uint32_t length = cursor.u32().value_or(0);
      auto data = c.answer(bytes, offset, length);
      // SFTP tells the end by a status, not by empty data. The pointer is good here because each
      // answer function in the table returns a value.
      if (data->empty())
        return TapStream::Verdict::answer_with(
            testing::replies::status(request.id, sftp::fx::END_OF_FILE));
      return TapStream::Verdict::answer_with(testing::replies::data(request.id, *data));
    };
    auto fetched = fetch(name, to, tap);
    EXPECT_FALSE(fs::exists(to + ".tsy-partial"));
    if (c.arrives) {
      ASSERT_TRUE(fetched) << sftp::why(fetched);
      // The bytes that really came, not the size told: 100,000 in the case whose STAT said 10.
      EXPECT_EQ(*fetched, c.size);
      EXPECT_EQ(testing::TempDir::read(to), bytes);
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error(), Problem::lost(std::string(c.why)));
      EXPECT_EQ(testing::TempDir::read(to), "what was here before") << "replaced only whole";
    }
  }
}

// The source and the target are separate clients, and only the source's READs are answered by the
// tap. The size goes straight into ServerSource, so no STAT has to be answered to make it wrong.
TEST_F(OneFile, ACopyFromAServerThatCallsTheEndInsideItsDataFailsAndOneThatGrewArrivesWhole) {
  auto read_at = [](const std::string& bytes, std::uint64_t offset, std::uint32_t length) {
    return offset >= bytes.size() ? Bytes() : Bytes(bytes.substr(offset, length));
  };
  struct CopyCase {
    const char* label;
    std::function<Bytes(const std::string&, std::uint64_t, std::uint32_t)> answer;
    std::uint64_t told_size;
    bool arrives;
  };
  const std::string bytes = pattern(100'000);
  const CopyCase cases[] = {
      {"end_inside_sent_data",
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) {
         // The first READ brings bytes 0 to 9 and the one for the rest gets the end, while later
         // ranges still have data.
         if (o == 10) return Bytes();
         return read_at(b, o, o == 0 ? 10 : l);
       },
       bytes.size(), false},
      {"grew_past_its_size",
       [&](const std::string& b, std::uint64_t o, std::uint32_t l) {
         return read_at(b, o, o == 0 ? 10 : l);
       },
       10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".src";
    const std::string copy = std::string(c.label) + ".copy";
    put_file(name, bytes);
    auto tap = [&](const SeenRequest& request) {
      if (request.type != sftp::fxp::READ) return TapStream::Verdict::forward();
      sftp::wire::Cursor cursor(request.body);
      (void)cursor.string();
      const std::uint64_t offset = cursor.u64().value_or(0);
      const std::uint32_t length = cursor.u32().value_or(0);
      const Bytes data = c.answer(bytes, offset, length);
      if (data.empty())
        return TapStream::Verdict::answer_with(
            testing::replies::status(request.id, sftp::fx::END_OF_FILE));
      return TapStream::Verdict::answer_with(testing::replies::data(request.id, data));
    };
    auto source = open_client(sftp::Tap{{}, tap});
    ASSERT_TRUE(source) << sftp::why(source);
    auto target = open_client();
    ASSERT_TRUE(target) << sftp::why(target);
    Result<Sent> sent = fail(Problem::lost("not run"));
    auto done = on(**target, [&](SftpClient& here) -> asio::awaitable<Result<void>> {
      ServerSource from{*source, at(name), c.told_size, std::nullopt};
      sent = co_await send_from_server(here, at(copy), from, queue::SendOptions{},
                                       signals::CancelNode::make());
      co_return Result<void>{};
    });
    ASSERT_TRUE(done) << sftp::why(done);
    if (c.arrives) {
      ASSERT_TRUE(sent) << sftp::why(sent);
      EXPECT_EQ(content(copy), bytes);
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), Problem::lost(std::string(FILE_WITH_A_GAP)));
      EXPECT_FALSE(exists(copy)) << "a copy with a hole never takes the name";
    }
  }
}

TEST_F(OneFile, AFullDiskFailsTheFetchAndLeavesNothingBehind) {
  const fs::path disk = sources_->path() / "small-disk";
  fs::create_directories(disk);
  // Mounting needs rights the test run may not have, so a refusal skips the test.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  // Unmounts on each way out, a failed ASSERT included, since that returns from the test. The
  // guard refers to disk, which is declared earlier and so outlives it.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{disk};
  struct FullCase {
    const char* label;
    std::size_t size;
  };
  // A file four times what the disk takes, and one whose reads the failed
  // write must stop long before its end.
  const FullCase cases[] = {{"larger", 1'000'000}, {"reads_stop", 32u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string(c.label) + ".bin";
    put_file(name, pattern(c.size));
    std::atomic<std::uint64_t> asked_to{0};
    auto tap = [&](const SeenRequest& request) {
      if (request.type == sftp::fxp::READ) {
        sftp::wire::Cursor cursor(request.body);
        (void)cursor.string();
        const std::uint64_t end = cursor.u64().value_or(0) + cursor.u32().value_or(0);
        // Keeps the highest end asked for. When another thread got in between, the failed exchange
        // loads its value into was, and the loop goes on only while end is still higher.
        for (std::uint64_t was = asked_to; end > was && !asked_to.compare_exchange_weak(was, end);) {
        }
      }
      return TapStream::Verdict::forward();
    };
    const std::string to = (disk / name).string();
    auto fetched = fetch(name, to, tap);
    const bool partial_left = fs::exists(to + ".tsy-partial");
    const bool arrived = fs::exists(to);
    ASSERT_FALSE(fetched);
    const auto* local = fetched.error().as<Problem::Local>();
    ASSERT_NE(local, nullptr) << fetched.error().fmt();
    EXPECT_EQ(local->kind, LocalIssue::Full);
    // The disk is named by the folder written into: the partial file is gone.
    EXPECT_EQ(local->path, disk.string());
    EXPECT_FALSE(partial_left);
    EXPECT_FALSE(arrived);
    // True for the 32 MiB file alone: its READs must stop below 16 MiB. The smaller file may be
    // asked for in full before a write fails.
    if (c.size > (16u << 20)) {
      EXPECT_LT(asked_to.load(), c.size / 2) << "the reads stop";
    }
  }
}

TEST_F(OneFile, NamesAServerMakesUpNeverBecomePathsOfAWalk) {
  put_folder("shared");
  // The walk of a download and of a copy between servers alike: whatever
  // the listing holds becomes a path here or on the other server.
  std::atomic<int> readdirs{0};
  auto hostile = [&](const SeenRequest& request) {
    if (request.type != sftp::fxp::READDIR) return TapStream::Verdict::forward();
    // The first READDIR gets the made-up names, later ones the end; without an end the client
    // would have no reason to stop listing.
    if (readdirs++ > 0)
      return TapStream::Verdict::answer_with(
          testing::replies::status(request.id, sftp::fx::END_OF_FILE));
    sftp::Attrs file;
    // The type bits say regular file, so a name is turned down for what it is and not for its
    // kind.
    file.permissions = 0100644;
    file.size = 5;
    std::vector<sftp::NameEntry> names;
    for (const char* name : {".", "..", "", "a/b", "../../etc/passwd", "/abs"})
      names.push_back(sftp::NameEntry{name, name, file});
    // The length is given because a plain literal would stop at the NUL: 3 + 1 + 6 = 10 bytes.
    names.push_back(sftp::NameEntry{Bytes("nul\0inside", 10), "x", file});
    names.push_back(sftp::NameEntry{"ok.txt", "ok.txt", file});
    return TapStream::Verdict::answer_with(testing::replies::name(request.id, names));
  };
  auto client = open_client(sftp::Tap{{}, hostile});
  ASSERT_TRUE(client) << sftp::why(client);
  Result<queue::WalkTables> walked = fail(Problem::lost("not run"));
  auto done = on(**client, [&](SftpClient& c) -> asio::awaitable<Result<void>> {
    walked = co_await walk_download_item(c, at("shared"), false, nullptr, signals::CancelNode::make());
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << sftp::why(done);
  ASSERT_TRUE(walked) << sftp::why(walked);
  ASSERT_EQ(walked->files.size(), 1u);
  EXPECT_EQ(walked->files[0].names, (queue::Names{"ok.txt"}));
  EXPECT_TRUE(walked->folders.empty());
  // The refused names are dropped without a line in the report.
  EXPECT_TRUE(walked->skipped.empty());
}

}  // namespace
}  // namespace tessaly::transfer
