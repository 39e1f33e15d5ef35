// Archives opened over what stands beside them, through a live session
// against a real sshd: what the archive replaces, a file that a folder's
// merge replaces or a file of the entry's own name, goes into a lot of the
// server trash first, on the home's file system and on a second one (by the
// server's mv), and for good only where the trash is off; the question says
// which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "session/server_work.h"
#include "support/scripted_asker.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

class ArchivesOver : public testing::TrashBed {
 protected:
  void TearDown() override {
    close_window();
    TrashBed::TearDown();
  }

  // Opens the archive, each question answered Replace by a window of the
  // test's own, which keeps them.
  Result<Decompressed> decompress(const std::string& rest) {
    if (!window_) {
      asker_ = std::make_shared<testing::ScriptedAsker>([](const asker::Question&, std::size_t) {
        return asker::Answer{asker::Answer::Conflict{ConflictChoice::Replace, false}};
      });
      auto window = open_window(id_, observer_, asker_);
      if (!window) return fail(window.error());
      window_ = *window;
    }
    const Bytes archive = at(rest);
    return run<Decompressed>([&] {
      return session::decompress(shared(), window_->window(), archive, Conflicts::Ask, nullptr);
    });
  }
  void close_window() {
    if (window_) window_->close();
    window_ = nullptr;
  }
  // Whether each question asked said that what it replaces goes to the
  // server trash, in order.
  std::vector<bool> questions_said_trash() const {
    std::vector<bool> said;
    for (const auto& question : asker_->questions())
      if (const auto* conflict = std::get_if<asker::Question::Conflict>(&question.value))
        said.push_back(conflict->question.trash);
    return said;
  }
  // Runs a command of the test's own as root in the test's folder, and
  // hands what it made to the account.
  void shell(const std::string& command) const {
    ASSERT_EQ(std::system(("cd '" + top_.string() + "' && " + command).c_str()), 0) << command;
    own(top_);
  }

  std::shared_ptr<testing::ScriptedAsker> asker_;
  std::shared_ptr<Session> window_;
};

// The site's folder beside its archive holds a file edited since, a file of
// its own, and beside it a file that a lone gzip'd file of the same name
// replaces.
TEST_F(ArchivesOver, WhatAnArchiveReplacesGoesToTheServerTrashFirst) {
  const struct {
    const char* name;
    bool second_file_system;
    bool trash;
  } cases[] = {
      {"on the home's file system", false, true},
      {"on a file system of its own", true, true},
      {"with the server trash off", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(trash_dir());
    fs::remove_all(top_ / "archives");
    fs::remove_all(top_ / "staging");
    close_window();
    server_trash(c.trash);
    std::string why;
    std::unique_ptr<testing::Tmpfs> mounted;
    if (c.second_file_system) {
      mounted = tmpfs("archives", "8m", why);
      if (!mounted) GTEST_SKIP() << why;
    }
    put("staging/site/index.html", "from the archive");
    put("staging/site/new.txt", "new");
    put("staging/notes.txt", "new notes");
    shell(
        "mkdir -p archives && tar -C staging -czf archives/site.tar.gz site && "
        "gzip -c staging/notes.txt > archives/notes.txt.gz && rm -rf staging");
    put("archives/site/index.html", "edited by hand");
    put("archives/site/own.txt", "own");
    put("archives/notes.txt", "old notes");
    const std::string site_archive = TempDir::read(top_ / "archives/site.tar.gz");
    const std::string notes_archive = TempDir::read(top_ / "archives/notes.txt.gz");

    auto site = decompress("archives/site.tar.gz");
    ASSERT_TRUE(site) << site.error().fmt();
    EXPECT_EQ(site->path, std::optional<Bytes>(at("archives/site")));
    EXPECT_EQ(site->changes.relist, std::vector<Bytes>{at("archives/site")});
    auto notes = decompress("archives/notes.txt.gz");
    ASSERT_TRUE(notes) << notes.error().fmt();
    EXPECT_EQ(notes->path, std::optional<Bytes>(at("archives/notes.txt")));
    EXPECT_EQ(notes->changes.modified, std::vector<Bytes>{at("archives/notes.txt")});
    EXPECT_EQ(questions_said_trash(), (std::vector<bool>{c.trash, c.trash}));

    const auto in = [&](const std::string& rest) { return (top_ / rest).string(); };
    EXPECT_EQ(
        files_under(top_ / "archives"),
        (std::map<std::string, std::string>{{in("archives/site.tar.gz"), site_archive},
                                            {in("archives/notes.txt.gz"), notes_archive},
                                            {in("archives/site/index.html"), "from the archive"},
                                            {in("archives/site/new.txt"), "new"},
                                            {in("archives/site/own.txt"), "own"},
                                            {in("archives/notes.txt"), "new notes"}}));
    if (!c.trash) {
      EXPECT_FALSE(site->trashed || notes->trashed);
      EXPECT_TRUE(trashed_files().empty());
      continue;
    }
    EXPECT_EQ(trashed_files(), (std::multimap<std::string, std::string>{
                                   {in("archives/site/index.html"), "edited by hand"},
                                   {in("archives/notes.txt"), "old notes"}}));
    ASSERT_TRUE(site->trashed && notes->trashed);
    auto manifest = manifest_of(*site->trashed);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->gesture, TrashGesture::Decompress);
    EXPECT_EQ(manifest->subject, at("archives/site.tar.gz"));
    EXPECT_EQ(manifest->items, (std::vector<TrashedItem>{{in("archives/site/index.html"), false, 14,
                                                          TrashedHow::Replaced}}));
    EXPECT_EQ(
        manifest_of(*notes->trashed)->items,
        (std::vector<TrashedItem>{{in("archives/notes.txt"), false, 9, TrashedHow::Replaced}}));
    // The first lot made the trash folder: the home's view shows it.
    EXPECT_EQ(site->changes.created, std::vector<Bytes>{paths::trash_folder(shared()->home())});
  }
}

// An opening that fails after what it replaced went into its lot (a file
// of the archive meets a folder of its name): the windows' trash still
// shows that lot.
TEST_F(ArchivesOver, AnOpeningThatFailsAfterItsLotTookItemsLeavesThatLotShown) {
  ASSERT_TRUE(opening_purge_done());
  put("staging/site/index.html", "from the archive");
  put("staging/site/x", "a file");
  shell("mkdir -p archives && tar -C staging -czf archives/site.tar.gz site && rm -rf staging");
  put("archives/site/index.html", "edited by hand");
  put("archives/site/x/inner.txt", "inner");

  auto site = decompress("archives/site.tar.gz");
  ASSERT_FALSE(site);
  EXPECT_EQ(site.error(), Problem::Exists{at("archives/site/x")}) << site.error().fmt();
  const std::string edited = (top_ / "archives/site/index.html").string();
  EXPECT_EQ(trashed_files(), (std::multimap<std::string, std::string>{{edited, "edited by hand"}}));
  const auto lists_edited = [&](const TrashContents& trash) {
    for (const auto& lot : trash.lots)
      for (const auto& item : lot.items)
        if (item.path == edited && lot.gesture == TrashGesture::Decompress) return true;
    return false;
  };
  EXPECT_TRUE(observer_->wait_for_trash(lists_edited, std::chrono::seconds(10)))
      << "the windows' trash lacks the opening's lot";
}

}  // namespace
}  // namespace tessaly
