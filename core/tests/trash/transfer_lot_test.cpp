// The lots of transfers: what find's listing of a lot gives, the items a
// finished lot holds, and, against the real sshd, rsync's backups of what
// it replaces and deletes, an upload's file moved into its lot over SFTP,
// and the lots that are not opened, not written or not removed.
#include "trash/transfer_lot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "session/transfers.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;
using trash::RemovedPath;
using trash::TransferLot;

const Bytes LOT = "/home/ann/.tessaly-trash/2026-12-18_09-05-41_k3x9";

TEST(TransferLotListing, OnlyWholePathsInsideTheLotAreFiles) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    Bytes output;
    std::vector<Bytes> files;
    bool whole;
  } cases[] = {
      {"nothing", "", {}, true},
      {"two files",
       LOT + "/home/ann/a\0"s + LOT + "/home/ann/b c\0"s,
       {"/home/ann/a", "/home/ann/b c"},
       true},
      {"a name with a line feed", LOT + "/new\nline\0"s, {"/new\nline"}, true},
      {"cut inside the last path",
       LOT + "/home/ann/a\0"s + LOT + "/home/ann/cu"s,
       {"/home/ann/a"},
       false},
      {"what is not in the lot",
       "/elsewhere/x\0"s + LOT + "\0"s + LOT + "x/y\0"s + LOT + "/ok\0"s,
       {"/ok"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = trash::found_files(c.output, LOT);
    EXPECT_EQ(found.files, c.files);
    EXPECT_EQ(found.whole, c.whole);
  }
  // Links and other non-folders count: rsync keeps a replaced link as one.
  EXPECT_EQ(trash::found_files_command(LOT).text(),
            "LC_ALL=C; export LC_ALL; command -v find >/dev/null 2>&1 || { printf '%s\\n' find "
            ">&2; exit 127; }; find '" +
                LOT + "' ! -type d -print0");
}

TEST(TransferLotListing, ARemovedFolderIsOneItemAndEveryOtherFileItsOwn) {
  const std::vector<Bytes> files = {"/w/old/a", "/w/a.css",  "/w/old/sub/b",
                                    "/w/b.txt", "/w/gone/x", "/w/gone.txt"};
  const std::vector<RemovedPath> removed = {
      {"/w/old", true}, {"/w/old/sub", true}, {"/w/b.txt", false}, {"/w/gone/", true}};
  EXPECT_EQ(trash::transfer_items(files, removed),
            (std::vector<TrashedItem>{{"/w/old", true, std::nullopt, TrashedHow::Deleted},
                                      {"/w/a.css", false, std::nullopt, TrashedHow::Replaced},
                                      {"/w/b.txt", false, std::nullopt, TrashedHow::Deleted},
                                      {"/w/gone", true, std::nullopt, TrashedHow::Deleted},
                                      {"/w/gone.txt", false, std::nullopt, TrashedHow::Replaced}}));
  EXPECT_EQ(trash::outer_folders({"/a", "/a/b", "/c/", "/c", "/ab"}),
            (std::vector<Bytes>{"/a", "/c", "/ab"}));
}

TEST(TransferLotListing, RsyncKeepsWhatItReplacesAtItsPlaceInTheLot) {
  TransferLot lot;
  lot.home = "/home/ann/";
  lot.name = "2026-12-18_09-05-41_k3x9";
  for (const Bytes written : {"/home/ann/www/site", "www/site", "www/site/"})
    EXPECT_EQ(trash::backup_folder(lot, written), LOT + "/home/ann/www/site") << written;
  EXPECT_EQ(trash::backup_options(lot, "/srv/www"),
            (std::vector<std::string>{"--backup", "--backup-dir=" + LOT + "/srv/www"}));
}

class TransferLots : public testing::TrashBed {
 protected:
  // Through the link the session gives its transfer queue.
  std::optional<TransferLot> open_lot(TrashGesture gesture, Bytes subject) {
    auto link = session::make_queue_link(shared());
    auto opened = run<std::optional<TransferLot>>(
        [&]() -> asio::awaitable<Result<std::optional<TransferLot>>> {
          co_return co_await link->open_lot(gesture, subject);
        });
    EXPECT_TRUE(opened) << opened.error().fmt();
    return opened ? *opened : std::nullopt;
  }
  void finish_lot(TransferLot lot, std::vector<RemovedPath> removed) {
    auto link = session::make_queue_link(shared());
    auto finished = run<bool>([&]() -> asio::awaitable<Result<bool>> {
      co_await link->finish_lot(lot, removed);
      co_return true;
    });
    ASSERT_TRUE(finished) << finished.error().fmt();
  }
  fs::path lot_dir(const TransferLot& lot) const { return trash_dir() / lot.name; }
  // The manifest's items, in a fixed order: find lists in the disk's.
  static std::vector<TrashedItem> sorted_items(std::vector<TrashedItem> items) {
    std::sort(items.begin(), items.end(),
              [](const TrashedItem& a, const TrashedItem& b) { return a.path < b.path; });
    return items;
  }
};

TEST_F(TransferLots, RsyncBackupsOfASynchronisationBecomeItsLot) {
  put("www/a.css", "old css");
  put("www/b.txt", "b");
  put("www/old/x", "x");
  put("www/old/y", "yy");
  put("www/same.txt", "same");
  fs::create_symlink("same.txt", top_ / "www/ln");
  own(top_ / "www/ln");
  TempDir local;
  TempDir::write(local / "a.css", "new css");
  TempDir::write(local / "same.txt", "same");
  TempDir::write(local / "ln", "now a file");
  // Of the same size: a later time tells rsync the file changed.
  fs::last_write_time(local / "a.css", fs::last_write_time(top_ / "www/a.css") + 100s);
  fs::last_write_time(local / "same.txt", fs::last_write_time(top_ / "www/same.txt"));

  auto lot = open_lot(TrashGesture::Sync, at("www"));
  ASSERT_TRUE(lot);
  const testing::KeyFiles& key = new_key("rsync");
  server_->authorize(account_->name, key);
  testing::OpenSshClient client =
      testing::OpenSshClient::for_server(*server_, account_->name, dir_ / "known_hosts");
  client.identity = key.private_key;
  std::vector<std::string> ssh = client.ssh({});
  ssh.pop_back();  // the user and host go with the destination
  std::string shell;
  for (const auto& word : ssh) shell += (shell.empty() ? "" : " ") + word;
  std::vector<std::string> rsync = {"rsync", "-rlti", "--delete"};
  for (auto& option : trash::backup_options(*lot, at("www"))) rsync.push_back(option);
  rsync.insert(rsync.end(), {"-e", shell, local.path().string() + "/",
                             account_->name + "@127.0.0.1:" + at("www") + "/"});
  auto ran = testing::run_tool(rsync);
  ASSERT_TRUE(ran.ok()) << ran.describe();
  SCOPED_TRACE(ran.out);

  finish_lot(*lot, {{at("www/old"), true}, {at("www/b.txt"), false}});
  auto manifest = manifest_of(lot->name);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->gesture, TrashGesture::Sync);
  EXPECT_EQ(manifest->subject, at("www"));
  EXPECT_EQ(sorted_items(manifest->items),
            (std::vector<TrashedItem>{{at("www/a.css"), false, 7, TrashedHow::Replaced},
                                      {at("www/b.txt"), false, 1, TrashedHow::Deleted},
                                      {at("www/ln"), false, 8, TrashedHow::Replaced},
                                      {at("www/old"), true, std::nullopt, TrashedHow::Deleted}}));
  // A folder among them: the lot weighs what its folder holds.
  EXPECT_TRUE(manifest->bytes);
  EXPECT_EQ(TempDir::read(in_lot(lot->name, top_ / "www/a.css")), "old css");
  EXPECT_EQ(TempDir::read(in_lot(lot->name, top_ / "www/old/y")), "yy");
  EXPECT_TRUE(fs::is_symlink(in_lot(lot->name, top_ / "www/ln")));
  EXPECT_EQ(TempDir::read(top_ / "www/a.css"), "new css");
  // Every window hears of the trash with the lot in it.
  EXPECT_TRUE(observer_->wait_for_trash(
      [&](const TrashContents& contents) { return testing::lot_named(contents, lot->name); },
      std::chrono::seconds(20)));
}

// The SFTP engine's way: a file it is about to replace goes into the lot
// first, then the new one is written.
TEST_F(TransferLots, AnUploadsReplacedFilesKeptInItsLotBySftp) {
  put("www/site/index.html", "old index");
  put("www/site/style.css", "s");
  fs::create_symlink("style.css", top_ / "www/site/look.css");
  own(top_ / "www/site/look.css");
  auto lot = open_lot(TrashGesture::Upload, at("www/site"));
  ASSERT_TRUE(lot);
  // The trash folder is there before anything goes into it.
  EXPECT_TRUE(fs::exists(trash_dir() / ".htaccess"));
  EXPECT_FALSE(fs::exists(lot_dir(*lot)));

  auto sent = run<void>([&]() -> asio::awaitable<Result<void>> {
    auto& sftp = *shared()->live()->work;
    for (const char* name : {"index.html", "look.css"}) {
      const Bytes path = at(std::string("www/site/") + name);
      auto aside = co_await trash::keep_in_transfer_lot(sftp, *lot, path);
      if (!aside) co_return fail(aside.error());
      Bytes text = std::string("new ") + name;
      auto written = co_await sftp::write_whole_file(sftp, path, std::move(text), 0644);
      if (!written) co_return written;
    }
    co_return Result<void>{};
  });
  ASSERT_TRUE(sent) << sent.error().fmt();

  finish_lot(*lot, {});
  auto manifest = manifest_of(lot->name);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->gesture, TrashGesture::Upload);
  EXPECT_EQ(manifest->subject, at("www/site"));
  EXPECT_EQ(sorted_items(manifest->items),
            (std::vector<TrashedItem>{{at("www/site/index.html"), false, 9, TrashedHow::Replaced},
                                      {at("www/site/look.css"), false, 9, TrashedHow::Replaced}}));
  EXPECT_EQ(manifest->bytes, 18u);
  EXPECT_EQ(TempDir::read(in_lot(lot->name, top_ / "www/site/index.html")), "old index");
  EXPECT_EQ(TempDir::read(top_ / "www/site/index.html"), "new index.html");
}

TEST_F(TransferLots, NoLotIsOpenedOrWrittenWhereNothingGoesToTheTrash) {
  // Nothing replaced: no lot folder, nothing written.
  auto lot = open_lot(TrashGesture::Upload, at("www"));
  ASSERT_TRUE(lot);
  finish_lot(*lot, {});
  EXPECT_FALSE(fs::exists(lot_dir(*lot)));
  EXPECT_FALSE(fs::exists(manifest_path(lot->name)));

  EXPECT_FALSE(open_lot(TrashGesture::Upload, (trash_dir() / "x").string()));
  server_trash(false);
  EXPECT_FALSE(open_lot(TrashGesture::Sync, at("www")));
}

// A lot goes for good only when find listed it whole and found nothing in
// it: a find that failed or was cut says nothing of what the lot holds, and
// the lot then stays, to be read from its folder.
TEST_F(TransferLots, ALotIsRemovedOnlyOnceFindListedItWholeAndEmpty) {
  const struct {
    const char* name;
    const char* find;  // what stands in for find; none: the server's own
    bool kept;
  } cases[] = {
      {"find met a folder it could not read", "echo 'find: Permission denied' >&2; exit 1", true},
      {"find's output cut inside a path", "printf '%s/cut/pa' \"$1\"", true},
      {"find listed nothing and ended well", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "bin");
    if (c.find) tool("find", std::string("#!/bin/sh\n") + c.find + "\n");
    auto lot = open_lot(TrashGesture::Sync, at("www"));
    ASSERT_TRUE(lot);
    const fs::path kept = in_lot(lot->name, top_ / "www/kept.txt");
    if (c.kept) {
      write(kept, "kept");
    } else {
      fs::create_directories(kept.parent_path());
      own(kept.parent_path());
    }
    finish_lot(*lot, {});
    EXPECT_EQ(fs::exists(lot_dir(*lot)), c.kept);
    if (c.kept) {
      EXPECT_EQ(TempDir::read(kept), "kept");
    }
    EXPECT_FALSE(fs::exists(manifest_path(lot->name)));
  }
}

}  // namespace
}  // namespace tessaly
