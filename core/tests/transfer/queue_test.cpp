// The session's transfer queue carried by the SFTP engines against a real
// sshd and an unprivileged account: folders sent and fetched with what
// stays on this computer, names kept apart, names already there settled by
// the gesture's rule, cuts resumed through a fault proxy, and copies from a
// second session on another port.
#include "queue/queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "api/session.h"
#include "api/transfer_queue.h"
#include "names/names.h"
#include "session/shared.h"
#include "support/fault_proxy.h"
#include "support/recording_observer.h"
#include "support/scripted_asker.h"
#include "support/session_bed.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"
#include "support/wait.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives whole gestures through a session whose line runs over a fault proxy, so a test can slow,
// stall or cut it. Each test owns the folder top_ in the account's home, named after the test, and
// here_ on this computer. The usual path is to lay out files on both sides, start an upload,
// download or copy, wait in ended() for the ids it returned, and then compare state, report and
// disk. A second session, other_, goes straight to the server's port and so is untouched by what
// the proxy does.
class SftpTransfers : public testing::SessionSuite {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    if (IsSkipped()) return;
    ssh::Timings timings;
    // Short times, so the tests that cut or stall the line can see it noticed and taken up again
    // within WAIT.
    timings.keepalive = 1s;
    timings.keepalive_max = 2;
    timings.delays = {200ms};
    ASSERT_TRUE(open_core(timings));
    // Needs the running server's port, and must be there before open_at(), which compares ports
    // with it.
    proxy_ = std::make_unique<testing::FaultProxy>(server_->port());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    top_ = account_->home / info->name();
    // Leftovers of an earlier run would otherwise count as names already there.
    fs::remove_all(top_);
    fs::create_directories(top_);
    // The test process made the folder, so the account could not write into it until it owns it.
    give(top_);
    session_ = open_at(std::string("Through the proxy ") + info->name(), proxy_->port());
    ASSERT_NE(session_, nullptr);
  }
  // The sessions are let go before the core they were opened from, and the server's folder goes
  // last, when this fixture holds no session that could still write to it.
  void TearDown() override {
    other_ = nullptr;
    session_ = nullptr;
    core_ = nullptr;
    if (server_) fs::remove_all(top_);
  }

  // Saves a connection for this port and opens it. A failure of either step is recorded and gives
  // null, which callers check with an ASSERT.
  std::shared_ptr<Session> open_at(const std::string& name, std::uint16_t port) {
    auto stored = save_trusted(connection_for(*account_, name, port), *server_, port);
    if (!stored) {
      ADD_FAILURE() << stored.error().fmt();
      return nullptr;
    }
    // Only the connection through the proxy is remembered: opening other_ on the direct port must
    // not change which one a test opens again by id_.
    if (port == proxy_->port()) id_ = stored->id;
    return reopen(stored->id);
  }
  // Opens a connection already stored, with a fresh observer. It serves the first opening as well
  // as a later session on the same connection.
  std::shared_ptr<Session> reopen(const std::string& id) {
    auto window = open_window(id, std::make_shared<testing::RecordingObserver>());
    if (!window) {
      ADD_FAILURE() << window.error().fmt();
      return nullptr;
    }
    return *window;
  }

  // Hands what the test made on the server's disk to the account.
  void give(const fs::path& path) const {
    ::lchown(path.c_str(), account_->uid, account_->gid);
    // symlink_status looks at the link itself, so a link to a folder is not walked; lchown
    // likewise changes the link and not what it points to.
    if (fs::is_directory(fs::symlink_status(path)))
      for (const auto& entry : fs::recursive_directory_iterator(path))
        ::lchown(entry.path().c_str(), account_->uid, account_->gid);
  }
  void server_file(const std::string& rest, const std::string& bytes) {
    fs::create_directories((top_ / rest).parent_path());
    testing::TempDir::write(top_ / rest, bytes);
    // The whole tree is handed over, since the folders created above belong to the test process
    // too.
    give(top_);
  }
  // The full path on the server. at("") gives top_ with a slash at its end, the folder itself as a
  // destination.
  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }

  // The items once each has ended, at most WAIT.
  std::vector<TransferItem> ended(Session& session, const std::vector<std::uint64_t>& ids) {
    // When time runs out, the items that did end are returned without a failure, so callers
    // compare the count with what they expect before reading on. The order is the snapshot's, not
    // that of ids.
    std::vector<TransferItem> items;
    testing::eventually(
        [&] {
          // The condition runs again and again; without this, items found in one round would be
          // added a second time in the next.
          items.clear();
          for (const auto& item : session.transfers()->snapshot().items)
            if (std::find(ids.begin(), ids.end(), item.id) != ids.end() && item.state.ended())
              items.push_back(item);
          return items.size() == ids.size();
        },
        WAIT);
    return items;
  }

  // Text for failure messages: the problem when there is one, otherwise the state's position in
  // its variant.
  static std::string state_text(const TransferState& state) {
    if (const auto* failed = state.as<TransferState::Failed>()) return failed->problem.fmt();
    return std::to_string(state.value().index());
  }

  // The folder has to exist, because the iterator throws on a missing one.
  static std::vector<std::string> partials_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename().string().ends_with(".tsy-partial"))
        found.push_back(entry.path().string());
    return found;
  }

  std::unique_ptr<testing::FaultProxy> proxy_;
  std::string id_;  // the connection through the proxy
  std::shared_ptr<Session> other_;
  fs::path top_;
  testing::TempDir here_;
};

// A file of this computer, its folders made.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  testing::TempDir::write(path, bytes);
}

// The bytes run through a cycle of 23 that starts at seed: with 'a' they are 'a', 'n', 'd' and so
// on. Files of different seeds differ from their first byte, so swapped contents show.
std::string pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 13) % 23);
  return bytes;
}

// The accented letter as the single code point U+00E9, two bytes in UTF-8.
const std::string COMPOSED = "caf\xC3\xA9.txt";
// The same letter as a plain e followed by the combining accent U+0301. It looks alike but is
// another byte string, one that sorts first because 0x65 is below 0xC3.
const std::string DECOMPOSED = "cafe\xCC\x81.txt";

TEST_F(SftpTransfers, AFolderGoesUpWithoutWhatStaysHereAndComesBackWhole) {
  const fs::path site = here_.path() / "site";
  put(site / "index.html", "<h1>home</h1>");
  ::chmod((site / "index.html").c_str(), 0640);
  put(site / "css" / "deep" / "a.css", pattern(150'000, 'a'));
  put(site / ".DS_Store", "system");
  put(site / ".git" / "config", "history");
  put(site / "notes.bak", "an editor's copy");
  // Sent like any other file, but named in the report's secrets.
  put(site / ".env", "PASSWORD=x");
  // What a download's run left here: never sent, without a trace.
  put(site / ".tsy-replaced-0a1b2c" / "index.html", "an old copy");
  put(site / "css" / "a.css.tsy-waiting", "a new file, waiting");
  fs::create_symlink("index.html", site / "home.html");
  // One name in its two normal forms: the server would take them for one.
  put(site / DECOMPOSED, "decomposed");
  put(site / COMPOSED, "composed");

  auto transfers = session_->transfers();
  // One folder makes one item, whatever it holds.
  auto up = ended(*session_, transfers->upload({site.string()}, at(""), Conflicts::Ask));
  ASSERT_EQ(up.size(), 1u);
  // The files arrived, but some were left out, and that alone makes the end one with remarks.
  ASSERT_TRUE(up[0].state.is<TransferState::DoneWithRemarks>()) << state_text(up[0].state);
  const fs::path sent = top_ / "site";
  EXPECT_EQ(testing::TempDir::read(sent / "index.html"), "<h1>home</h1>");
  struct stat info {};
  ASSERT_EQ(::stat((sent / "index.html").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(testing::TempDir::read(sent / "css" / "deep" / "a.css"), pattern(150'000, 'a'));
  EXPECT_TRUE(fs::exists(sent / ".env"));
  for (const char* stays : {".DS_Store", ".git", "notes.bak", "home.html", ".tsy-replaced-0a1b2c",
                            "css/a.css.tsy-waiting"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(sent / stays))) << stays;
  // The first in byte order ("e" before "é") arrives, under the composed name.
  EXPECT_EQ(testing::TempDir::read(sent / COMPOSED), "decomposed");
  // The bytes of the decomposed file arrived, its own spelling of the name did not.
  EXPECT_FALSE(fs::exists(sent / DECOMPOSED));
  const TransferReport& report = *up[0].report;
  // index.html, a.css, .env and one of the two accented names.
  EXPECT_EQ(report.files, 4u);
  EXPECT_EQ(report.secrets, (std::vector<std::string>{(site / ".env").string()}));
  // Sorted before comparing, so the check does not depend on the order in which the folder was
  // walked. The system file and what a download left behind are missing from the list on purpose:
  // they are passed over without an entry.
  std::vector<Skipped> skipped = report.skipped;
  std::sort(skipped.begin(), skipped.end(),
            [](const Skipped& a, const Skipped& b) { return a.path < b.path; });
  EXPECT_EQ(skipped, (std::vector<Skipped>{
                         {(site / ".git").string(), {SkipReason::KeptPrivate{}}},
                         {(site / COMPOSED).string(), {SkipReason::SameNameOnServer{}}},
                         {(site / "home.html").string(), {SkipReason::Link{"index.html"}}},
                         {(site / "notes.bak").string(), {SkipReason::KeptPrivate{}}},
                     }));
  EXPECT_TRUE(partials_under(top_).empty());

  const fs::path back = here_.path() / "back";
  fs::create_directories(back);
  auto down = ended(*session_, transfers->download({at("site")}, back.string(), Conflicts::Ask));
  ASSERT_EQ(down.size(), 1u);
  // Plainly done this time: what would have caused a remark never reached the server.
  ASSERT_TRUE(down[0].state.is<TransferState::Done>()) << state_text(down[0].state);
  EXPECT_EQ(testing::TempDir::read(back / "site" / "css" / "deep" / "a.css"),
            pattern(150'000, 'a'));
  EXPECT_EQ(testing::TempDir::read(back / "site" / COMPOSED), "decomposed");
  EXPECT_EQ(down[0].report->files, 4u);
  EXPECT_TRUE(partials_under(back).empty());
}

// A folder downloaded again and merged: each file it replaces here that
// differs from the server's goes to the desktop's trash first, whole, under
// its own name; one like the server's is replaced in place, one the server
// lacks stays. Where the trash takes nothing, nothing is replaced.
TEST_F(SftpTransfers, AMergedDownloadPutsTheFilesItReplacesInTheDesktopsTrash) {
  server_file("site/index.html", "<h1>the server's</h1>");
  server_file("site/css/a.css", pattern(70'000, 's'));
  server_file("site/same.txt", "alike");
  // Stands in for the desktop's trash, so the test can look at what was put there.
  const fs::path bin = here_.path() / "bin";
  fs::create_directories(bin);
  platform_->set_trash_folder(bin.string());
  auto transfers = session_->transfers();
  struct Case {
    const char* label;
    testing::MemoryPlatform::Mode trash;
  };
  for (const Case& c : {Case{"taken", testing::MemoryPlatform::Mode::Works},
                        Case{"refused", testing::MemoryPlatform::Mode::Refuses}}) {
    SCOPED_TRACE(c.label);
    platform_->set_trash(c.trash);
    const fs::path into = here_.path() / c.label;
    const fs::path site = into / "site";
    put(site / "index.html", "<h1>edited here, newer</h1>");
    put(site / "css/a.css", pattern(90'000, 'l'));
    // Same bytes on both sides, so replacing it loses nothing. It is therefore expected neither in
    // the trash nor, when the trash refuses, among the failures.
    put(site / "same.txt", "alike");
    put(site / "only-here.txt", "mine");
    // The list of trashed files keeps growing over the cases, so the refused case compares with
    // the count from before its own download.
    const std::size_t trashed_before = platform_->trashed().size();

    auto down =
        ended(*session_, transfers->download({at("site")}, into.string(), Conflicts::Replace));
    ASSERT_EQ(down.size(), 1u);
    const bool taken = c.trash == testing::MemoryPlatform::Mode::Works;
    if (taken) {
      ASSERT_TRUE(down[0].state.is<TransferState::Done>()) << state_text(down[0].state);
      EXPECT_EQ(testing::TempDir::files_in(site),
                (std::map<std::string, std::string>{{"index.html", "<h1>the server's</h1>"},
                                                    {"css/a.css", pattern(70'000, 's')},
                                                    {"same.txt", "alike"},
                                                    {"only-here.txt", "mine"}}));
      // The trash is flat: css/a.css lies in it as a.css.
      EXPECT_EQ(testing::TempDir::files_in(bin),
                (std::map<std::string, std::string>{{"index.html", "<h1>edited here, newer</h1>"},
                                                    {"a.css", pattern(90'000, 'l')}}));
      auto trashed = platform_->trashed();
      std::sort(trashed.begin(), trashed.end());
      EXPECT_EQ(trashed, (std::vector<std::string>{(site / "css/a.css").string(),
                                                   (site / "index.html").string()}));
    } else {
      // The item still ends rather than failing as a whole; the two files that could not be
      // trashed are listed one by one.
      ASSERT_TRUE(down[0].state.is<TransferState::DoneWithRemarks>()) << state_text(down[0].state);
      ASSERT_TRUE(down[0].report);
      std::vector<std::string> failed;
      for (const auto& item : down[0].report->failed) {
        failed.push_back(fs::path(item.path).filename().string());
        EXPECT_TRUE(item.problem.is<Problem::Local>()) << item.problem.fmt();
      }
      std::sort(failed.begin(), failed.end());
      EXPECT_EQ(failed, (std::vector<std::string>{"a.css", "index.html"}));
      // Nothing here has changed, and the server's versions were not put beside the old files
      // either.
      EXPECT_EQ(testing::TempDir::files_in(site),
                (std::map<std::string, std::string>{{"index.html", "<h1>edited here, newer</h1>"},
                                                    {"css/a.css", pattern(90'000, 'l')},
                                                    {"same.txt", "alike"},
                                                    {"only-here.txt", "mine"}}));
      EXPECT_EQ(platform_->trashed().size(), trashed_before);
    }
    EXPECT_TRUE(partials_under(into).empty());
  }
}

struct UntrashedCase {
  const char* label;
  ConflictChoice choice;
  std::string page;                   // what page.html holds after
  std::optional<std::string> beside;  // what "page (2).html" holds
  // Whether the server's two files were written here, under either name: the report then counts 2,
  // otherwise 0.
  bool arrived;
};

// Where the trash takes nothing, the download asks what becomes of the file
// it would replace, and does what the answer says: replaced without a copy,
// both kept, or the one here kept; a second file that meets the same
// refusal follows an answer given for all.
TEST_F(SftpTransfers, AFileTheTrashRefusesIsAskedAboutAndTheAnswerSettlesIt) {
  server_file("site/page.html", "<h1>the server's</h1>");
  server_file("site/other.html", "server's other");
  // Holds for all three cases; only the answer to the question changes.
  platform_->set_trash(testing::MemoryPlatform::Mode::Refuses);
  const UntrashedCase cases[] = {
      {"replace", ConflictChoice::Replace, "<h1>the server's</h1>", std::nullopt, true},
      {"keep_both", ConflictChoice::KeepBoth, "edited here", "<h1>the server's</h1>", true},
      {"skip", ConflictChoice::Skip, "edited here", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path site = here_.path() / c.label / "site";
    put(site / "page.html", "edited here");
    put(site / "other.html", "mine too");
    // The true makes the answer count for the rest of the gesture, so the asker may be called only
    // once.
    auto asker = std::make_shared<testing::ScriptedAsker>([&](const asker::Question&, std::size_t) {
      return asker::Answer{asker::Answer::Conflict{c.choice, true}};
    });
    // A window of its own for each case, because the asker is given when the window is opened. It
    // uses the stored connection through the proxy.
    auto window = open_window(id_, std::make_shared<testing::RecordingObserver>(), asker);
    ASSERT_TRUE(window) << window.error().fmt();
    auto items =
        ended(**window, (*window)->transfers()->download({at("site")}, site.parent_path().string(),
                                                         Conflicts::Replace));
    ASSERT_EQ(items.size(), 1u);
    const auto questions = asker->questions();
    ASSERT_EQ(questions.size(), 1u) << "the answer for all settles the second file";
    const auto& asked = std::get<asker::Question::Conflict>(questions[0].value).question;
    // Set because the trash refused. The rule given was Replace, so a name already there would not
    // have raised a question by itself.
    EXPECT_TRUE(asked.untrashed.has_value());
    EXPECT_EQ(asked.action, ConflictAction::Download);
    EXPECT_EQ(asked.existing.folder, site.string());
    // Either file may be met first, so the expected size follows the name the question was about.
    const std::string arriving =
        asked.existing.name == "page.html" ? "<h1>the server's</h1>" : "server's other";
    EXPECT_EQ(asked.incoming.size, arriving.size());

    // page.html comes from the case; other.html follows the same answer without having been asked
    // about. Keeping both leaves four files: the two from here and the server's two with a number.
    std::map<std::string, std::string> expected = {{"page.html", c.page}};
    expected["other.html"] = c.choice == ConflictChoice::Replace ? "server's other" : "mine too";
    if (c.beside) {
      expected["page (2).html"] = *c.beside;
      expected["other (2).html"] = "server's other";
    }
    EXPECT_EQ(testing::TempDir::files_in(site), expected);
    EXPECT_TRUE(platform_->trashed().empty());
    EXPECT_EQ(testing::TempDir::read(top_ / "site" / "page.html"), "<h1>the server's</h1>");
    ASSERT_TRUE(items[0].report);
    const TransferReport& report = *items[0].report;
    // What the user chose is nothing to remark on.
    EXPECT_TRUE(items[0].state.is<TransferState::Done>()) << state_text(items[0].state);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(report.files, c.arrived ? 2u : 0u);
    // The two files left alone are listed as already there, yet the state above stays plainly
    // done.
    if (c.choice == ConflictChoice::Skip) {
      std::vector<std::string> kept;
      for (const Skipped& skipped : report.skipped) {
        EXPECT_TRUE(std::holds_alternative<SkipReason::AlreadyThere>(skipped.reason.value));
        kept.push_back(skipped.path);
      }
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(kept, (std::vector<std::string>{(site / "other.html").string(),
                                                (site / "page.html").string()}));
    }
    if (c.beside) {
      // In a download the field local holds the server's path, as the source, and the numbered
      // name is the one given here.
      std::vector<Renamed> renamed = report.renamed;
      std::sort(renamed.begin(), renamed.end(),
                [](const Renamed& a, const Renamed& b) { return a.local < b.local; });
      EXPECT_EQ(renamed,
                (std::vector<Renamed>{{names::text(at("site/other.html")), "other (2).html"},
                                      {names::text(at("site/page.html")), "page (2).html"}}));
    }
    EXPECT_TRUE(partials_under(site).empty());
  }
}

TEST_F(SftpTransfers, TwoDownloadsOfOneGestureLandingOnOneNameBothArrive) {
  server_file("a/x.txt", "from a");
  server_file("b/x.txt", "from b");
  server_file("c/y.txt", "alone");
  const fs::path into = here_.path() / "into";
  fs::create_directories(into);
  auto transfers = session_->transfers();
  // The rule is Ask, yet the clash lies within the gesture itself and is settled by a number. The
  // first path given keeps the plain name, and the third meets nothing.
  auto items = ended(*session_, transfers->download({at("a/x.txt"), at("b/x.txt"), at("c/y.txt")},
                                                    into.string(), Conflicts::Ask));
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items)
    EXPECT_TRUE(item.state.is<TransferState::Done>()) << state_text(item.state);
  EXPECT_EQ(testing::TempDir::read(into / "x.txt"), "from a");
  EXPECT_EQ(testing::TempDir::read(into / "x (2).txt"), "from b");
  EXPECT_EQ(testing::TempDir::read(into / "y.txt"), "alone");
  // The report of the second item tells of the new name under the path it came from.
  EXPECT_EQ(items[1].report->renamed,
            (std::vector<Renamed>{{names::text(at("b/x.txt")), "x (2).txt"}}));
}

struct RuleCase {
  const char* label;
  Conflicts rule;
  std::string kept;      // what page.html holds after
  std::string numbered;  // what "page (2).html" holds, empty: nothing
  bool trashed;
};

// Each rule is applied without a question. Only Replace moves the old file away, so it is also the
// only case in which a copy must be found in the trash.
TEST_F(SftpTransfers, ANameAlreadyThereIsSettledByTheRuleAndWhatIsReplacedGoesToTheTrash) {
  const RuleCase cases[] = {
      {"replace", Conflicts::Replace, "new", "", true},
      {"keep_both", Conflicts::KeepBoth, "old", "new", false},
      {"skip", Conflicts::Skip, "old", "", false},
  };
  auto transfers = session_->transfers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder for each case, so a numbered or replaced file of one case is not met by the next.
    // The trash search below relies on the name too.
    const std::string folder = c.label;
    server_file(folder + "/page.html", "old");
    const fs::path page = here_.path() / c.label / "page.html";
    put(page, "new");
    auto items = ended(*session_, transfers->upload({page.string()}, at(folder), c.rule));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].state.is<TransferState::Done>()) << state_text(items[0].state);
    EXPECT_EQ(testing::TempDir::read(top_ / folder / "page.html"), c.kept);
    EXPECT_EQ(fs::exists(top_ / folder / "page (2).html"), !c.numbered.empty());
    // The lot's name is not known here, so the trash is searched for a page.html below this case's
    // folder. The trash lies in the account's home, outside top_, and may hold files of other
    // cases.
    bool in_trash = false;
    const fs::path trash = account_->home / ".tessaly-trash";
    if (fs::exists(trash))
      for (const auto& entry : fs::recursive_directory_iterator(trash))
        if (entry.path().filename() == "page.html" &&
            entry.path().string().find("/" + folder + "/") != std::string::npos)
          in_trash = testing::TempDir::read(entry.path()) == "old";
    EXPECT_EQ(in_trash, c.trashed);
  }
}

struct AskCase {
  const char* label;
  // What the scripted asker gives to whatever question comes.
  asker::Answer answer;
  bool arrive;  // false: the gesture is cancelled from the asked item on
};

// A download given now whose items are made later on another thread (a
// gesture of thousands of chosen files): what the user does meanwhile covers
// its items as if they were already in the list.
enum class Meanwhile { nothing, stop_all, stop_all_then_clear, session_ends };

struct ComingCase {
  const char* label;
  Meanwhile meanwhile;
};

// The gesture is announced with a count, something happens, and only then are the items handed
// over with the announced id. Stopping leaves them as cancelled lines that can be retried;
// clearing or ending the session leaves no lines at all.
TEST_F(SftpTransfers, WhatIsDoneBeforeAnAnnouncedDownloadsItemsComeCoversThem) {
  const ComingCase cases[] = {
      {"nothing", Meanwhile::nothing},
      {"stop_all", Meanwhile::stop_all},
      {"stop_all_then_clear", Meanwhile::stop_all_then_clear},
      {"session_ends", Meanwhile::session_ends},
  };
  constexpr std::size_t FILES = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Bytes> files;
    for (std::size_t i = 0; i < FILES; ++i) {
      const std::string rest = std::string(c.label) + "/f" + std::to_string(i) + ".bin";
      // Size and letters differ from file to file, so a file that arrived under another's name is
      // noticed.
      server_file(rest, pattern(1000 + i, static_cast<char>('a' + i)));
      files.push_back(at(rest));
    }
    const fs::path into = here_.path() / c.label;
    fs::create_directories(into);
    // The session's end comes last: the queue goes with it.
    const std::shared_ptr<Session>& session = session_;
    auto transfers = session->transfers();
    // Held by a pointer of its own, because the last case closes the session's queue and the
    // checks still have to read it.
    const std::shared_ptr<queue::Queue> queue = session->shared()->queue();

    const std::uint64_t announced = transfers->announce_download(FILES);
    ASSERT_NE(announced, 0u);
    EXPECT_EQ(transfers->snapshot().coming, FILES) << "the items to come count at once";
    switch (c.meanwhile) {
      case Meanwhile::nothing: break;
      case Meanwhile::stop_all: transfers->cancel_all(); break;
      case Meanwhile::stop_all_then_clear:
        transfers->cancel_all();
        transfers->clear_finished();
        break;
      case Meanwhile::session_ends: session->shared()->close_queue(); break;
    }
    // Stopping settles the coming items at once; the count does not wait for them to be made.
    if (c.meanwhile != Meanwhile::nothing) {
      EXPECT_EQ(queue->snapshot().coming, 0u);
    }
    // Taken after the clearing, since earlier cases may have left lines in the same queue.
    // Comparing with it shows what the late items add.
    const std::size_t lines_then = queue->snapshot().items.size();
    // The announced id ties these items to the announcement, and so to what was done in between.
    const auto ids = queue->download(files, into.string(), Conflicts::Ask, nullptr, announced);

    switch (c.meanwhile) {
      case Meanwhile::nothing: {
        ASSERT_EQ(ended(*session, ids).size(), FILES);
        for (std::size_t i = 0; i < FILES; ++i)
          EXPECT_EQ(testing::TempDir::read(into / ("f" + std::to_string(i) + ".bin")),
                    pattern(1000 + i, static_cast<char>('a' + i)));
        break;
      }
      case Meanwhile::stop_all: {
        // The ids are still handed out, as a cancelled line has to be there for a retry.
        ASSERT_EQ(ids.size(), FILES);
        // Each comes stopped: none may start.
        for (const auto& item : queue->snapshot().items) {
          if (std::find(ids.begin(), ids.end(), item.id) != ids.end()) {
            EXPECT_TRUE(item.state.is<TransferState::Cancelled>()) << state_text(item.state);
          }
        }
        EXPECT_EQ(queue->snapshot().active, 0u);
        // One retried is checked and carried as any other.
        transfers->retry(ids[3]);
        auto retried = ended(*session, {ids[3]});
        ASSERT_EQ(retried.size(), 1u);
        EXPECT_TRUE(retried[0].state.is<TransferState::Done>()) << state_text(retried[0].state);
        // Index 3 gives size 1000 + 3 and the seed 'a' + 3, which is 'd'.
        EXPECT_EQ(testing::TempDir::read(into / "f3.bin"), pattern(1003, 'd'));
        std::size_t arrived = 0;
        for (const auto& entry : fs::directory_iterator(into)) {
          ++arrived;
          EXPECT_EQ(entry.path().filename(), "f3.bin");
        }
        EXPECT_EQ(arrived, 1u) << "only the retried file arrived";
        break;
      }
      case Meanwhile::stop_all_then_clear:
      case Meanwhile::session_ends:
        // No ids at all, unlike after a mere stop: there is no line left to retry.
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(queue->snapshot().items.size(), lines_then) << "no line is left of it";
        EXPECT_TRUE(fs::is_empty(into));
        break;
    }
    if (c.meanwhile == Meanwhile::stop_all_then_clear) {
      // The queue goes on with the next gesture as ever.
      auto after = ended(*session, transfers->download({files[0]}, into.string(), Conflicts::Ask));
      ASSERT_EQ(after.size(), 1u);
      EXPECT_TRUE(after[0].state.is<TransferState::Done>()) << state_text(after[0].state);
      EXPECT_EQ(testing::TempDir::read(into / "f0.bin"), pattern(1000, 'a'));
    }
  }
}

TEST_F(SftpTransfers, AnAnswerForAllDecidesTheRestAndACancelEndsTheGesture) {
  const AskCase cases[] = {
      {"keep_both_for_all", {asker::Answer::Conflict{ConflictChoice::KeepBoth, true}}, true},
      {"cancel", testing::cancel(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = c.label;
    // Two of the three names are there already; c.txt is not, so it would need no question.
    server_file(folder + "/a.txt", "old");
    server_file(folder + "/b.txt", "old");
    std::vector<std::string> sources;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      put(here_.path() / c.label / name, "new");
      sources.push_back((here_.path() / c.label / name).string());
    }
    // Both cases are asked once: the first answer settles b.txt, and the cancel leaves nothing to
    // ask about.
    auto asker = std::make_shared<testing::ScriptedAsker>(
        [&](const asker::Question&, std::size_t) { return c.answer; });
    auto window = open_window(id_, std::make_shared<testing::RecordingObserver>(), asker);
    ASSERT_TRUE(window) << window.error().fmt();
    auto items = ended(**window, (*window)->transfers()->upload(sources, at(folder),
                                                               Conflicts::Ask));
    ASSERT_EQ(items.size(), 3u);
    const auto questions = asker->questions();
    ASSERT_EQ(questions.size(), 1u) << "one question for the gesture";
    const auto& asked = std::get<asker::Question::Conflict>(questions[0].value).question;
    EXPECT_EQ(asked.existing.name, "a.txt");
    EXPECT_EQ(asked.remaining, 1u) << "b.txt: c.txt meets nothing";
    // Compares two truths: with the answer for all each item must be done, after the cancel none
    // may be.
    for (const auto& item : items)
      EXPECT_EQ(item.state.is<TransferState::Done>(), c.arrive) << state_text(item.state);
    // Untouched in both cases: keeping both puts the new file beside it, and the cancel sends
    // nothing.
    EXPECT_EQ(testing::TempDir::read(top_ / folder / "a.txt"), "old");
    EXPECT_EQ(fs::exists(top_ / folder / "a (2).txt"), c.arrive);
    EXPECT_EQ(fs::exists(top_ / folder / "b (2).txt"), c.arrive);
    EXPECT_EQ(fs::exists(top_ / folder / "c.txt"), c.arrive)
        << "reached only after the question, it is cancelled with the rest";
  }
}

struct PreviewCase {
  const char* label;
  std::string path;  // under the test's folder on the source
  bool folder_here;  // a folder of that name already here
  // In order: name, kind, files, folders, bytes, what is skipped, and the kind of what is met at
  // the destination, empty when nothing is.
  transfer::CopyPreview expected;
};

TEST_F(SftpTransfers, APreviewOfACopyTellsWhatItWouldBringAndMeet) {
  server_file("from/site/a.txt", std::string(10, 'a'));
  server_file("from/site/sub/b.txt", std::string(20, 'b'));
  // The link is skipped and reported with the text it holds; "a.txt" has no file beside it in sub,
  // and it need not have one.
  fs::create_symlink("a.txt", top_ / "from" / "site" / "sub" / "link");
  fs::create_directories(top_ / "to" / "site");
  // The link and the folders were made directly, not through server_file(), so they have to be
  // handed over here.
  give(top_);
  other_ = open_at("Straight to the server", server_->port());
  ASSERT_NE(other_, nullptr);
  const Skipped link{(top_ / "from/site/sub/link").string(), {SkipReason::Link{"a.txt"}}};
  // For the folder, a.txt and b.txt make 2 files and 10 + 20 = 30 bytes, and site counts as a
  // folder along with sub. A slash at the end of the path changes neither the name nor the counts.
  const PreviewCase cases[] = {
      {"folder_met", "from/site", true, {"site", EntryKind::Folder, 2, 2, 30, {link}, EntryKind::Folder}},
      {"trailing_slash", "from/site/", true,
       {"site", EntryKind::Folder, 2, 2, 30, {link}, EntryKind::Folder}},
      {"file_meeting_nothing", "from/site/a.txt", false,
       {"a.txt", EntryKind::File, 1, 0, 10, {}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto previewed = call<transfer::CopyPreview>([&](auto done) {
      // Called on the session that would receive the copy; the other session is the source.
      session_->preview_copy_from(*other_, at(c.path), at("to"), nullptr, std::move(done));
    });
    ASSERT_TRUE(previewed) << previewed.error().fmt();
    EXPECT_EQ(*previewed, c.expected);
  }
  // Cancelled before the preview starts, so the result must be the cancellation and not a preview.
  auto cancel = Cancellation::make();
  cancel->cancel();
  auto cancelled = call<transfer::CopyPreview>([&](auto done) {
    session_->preview_copy_from(*other_, at("from/site"), at("to"), cancel, std::move(done));
  });
  EXPECT_EQ(cancelled, fail(Problem::Cancelled{}));
}

struct CutCase {
  const char* label;
  int cuts;
  bool arrives;
};

// One cut leaves the item to be resumed, the third ends it as failed. Either way resumed is set,
// because the item was taken up again at least once.
TEST_F(SftpTransfers, ACutItemResumesWithWhatIsPendingAndTheThirdCutFailsIt) {
  const CutCase cases[] = {
      {"one_cut", 1, true},
      {"three_cuts", 3, false},
  };
  auto transfers = session_->transfers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = here_.path() / c.label;
    // Six files of 4 MB, so whole files can already be across when a cut comes and others are
    // still pending.
    for (int i = 0; i < 6; ++i)
      put(folder / ("part" + std::to_string(i)), pattern(4'000'000, 'a' + i));
    // Slow enough that each cut meets a file on its way.
    proxy_->delay(2ms);
    const auto ids = transfers->upload({folder.string()}, at(""), Conflicts::Ask);
    for (int cut = 0; cut < c.cuts; ++cut) {
      // Waits until bytes have moved and a file is under way; a cut before that would not leave a
      // partial file to deal with.
      ASSERT_TRUE(testing::eventually(
          [&] {
            for (const auto& item : transfers->snapshot().items)
              if (item.id == ids[0] && item.state.is<TransferState::Running>() &&
                  item.bytes_done > 0 && item.current)
                return true;
            return false;
          },
          WAIT))
          << "cut " << cut;
      proxy_->cut();
      // The cut has to be noticed before the next round. Otherwise the wait above could be met by
      // the state from before this cut, and two cuts would count as one.
      ASSERT_TRUE(testing::eventually(
          [&] {
            for (const auto& item : transfers->snapshot().items)
              if (item.id == ids[0] && !item.state.is<TransferState::Running>()) return true;
            return false;
          },
          WAIT));
    }
    // The delay has done its work; without it the remaining bytes arrive well before WAIT is over.
    proxy_->delay(0ms);
    auto items = ended(*session_, ids);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].resumed);
    EXPECT_EQ(items[0].state.is<TransferState::Done>(), c.arrives) << state_text(items[0].state);
    if (c.arrives) {
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(testing::TempDir::read(top_ / c.label / ("part" + std::to_string(i))),
                  pattern(4'000'000, 'a' + i));
      EXPECT_TRUE(partials_under(top_ / c.label).empty());
    } else {
      EXPECT_TRUE(items[0].state.as<TransferState::Failed>()->problem.connection_gone());
      ASSERT_FALSE(partials_under(top_ / c.label).empty()) << "what the last cut left";
      // The connection's next session removes what the cuts left.
      auto shared = session_->shared();
      session_->close();
      session_ = nullptr;
      ASSERT_TRUE(testing::eventually(
          [&] { return shared->state().is<SessionState::Closed>(); }, WAIT));
      shared = nullptr;
      session_ = reopen(id_);
      ASSERT_NE(session_, nullptr);
      EXPECT_TRUE(testing::eventually([&] { return partials_under(top_ / c.label).empty(); },
                                      WAIT));
      // The old transfers belonged to the closed session, so a further case would need those of
      // the new one.
      transfers = session_->transfers();
    }
  }
}

TEST_F(SftpTransfers, StopOnAHungConnectionEndsTheLineAtOnceAndARetryWaitsForTheOldTask) {
  // Large enough, with the delay, to be still on its way when the line stalls.
  const std::string bytes = pattern(20'000'000, 'k');
  server_file("hung.bin", bytes);
  const fs::path into = here_.path() / "hung";
  fs::create_directories(into);
  auto transfers = session_->transfers();
  proxy_->delay(2ms);
  const auto ids = transfers->download({at("hung.bin")}, into.string(), Conflicts::Ask);
  ASSERT_EQ(ids.size(), 1u);
  // Looks at the list once, without waiting: the checks after the cancel and the retry must hold
  // immediately.
  auto line = [&]() -> std::optional<TransferItem> {
    for (const auto& item : transfers->snapshot().items)
      if (item.id == ids[0]) return item;
    return std::nullopt;
  };
  ASSERT_TRUE(testing::eventually(
      [&] {
        auto item = line();
        return item && item->state.is<TransferState::Running>() && item->bytes_done > 0;
      },
      WAIT));
  // Nothing passes any more: the task hangs until the silence watch.
  proxy_->stall();
  // No reply can come over the stalled line, so the state has to change without one.
  transfers->cancel(ids[0]);
  auto stopped = line();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->state.is<TransferState::Cancelled>()) << state_text(stopped->state);
  // Asked again while the old task hangs: the line waits, no second run.
  transfers->retry(ids[0]);
  auto waiting = line();
  ASSERT_TRUE(waiting);
  // Waiting and not running: the cancelled task may still be using the partial file, and two runs
  // would write to the same one.
  EXPECT_TRUE(waiting->state.is<TransferState::Waiting>()) << state_text(waiting->state);
  proxy_->delay(0ms);
  // Once the line moves again the old task can end, and the waiting line gets its turn.
  proxy_->resume();
  auto items = ended(*session_, ids);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].state.is<TransferState::Done>()) << state_text(items[0].state);
  EXPECT_EQ(testing::TempDir::read(into / "hung.bin"), bytes);
  // The source on the server is as it was after the stop and the second run.
  EXPECT_EQ(testing::TempDir::read(top_ / "hung.bin"), bytes);
  EXPECT_TRUE(partials_under(into).empty());
}

// The receiving session runs the copy in its own queue and reads from the other. The second copy
// meets the folder left by the first, which is what gives it a number.
TEST_F(SftpTransfers, AFolderIsCopiedFromAnotherServerThroughMemory) {
  server_file("from/site/a.txt", "a");
  server_file("from/site/sub/b.txt", pattern(300'000, 'b'));
  // An empty file has no bytes to carry but must still be created and counted.
  server_file("from/site/sub/c.txt", "");
  fs::create_directories(top_ / "to");
  give(top_);
  // The other server: the same sshd on its own port, as a session of its own.
  other_ = open_at("Straight to the server", server_->port());
  ASSERT_NE(other_, nullptr);
  auto ids = session_->transfers()->copy_from(*other_, {at("from/site")}, at("to"),
                                             Conflicts::Ask);
  auto items = ended(*session_, ids);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].state.is<TransferState::Done>()) << state_text(items[0].state);
  EXPECT_EQ(items[0].direction, Direction::FromOtherServer);
  EXPECT_EQ(testing::TempDir::read(top_ / "to" / "site" / "a.txt"), "a");
  EXPECT_EQ(testing::TempDir::read(top_ / "to" / "site" / "sub" / "b.txt"), pattern(300'000, 'b'));
  EXPECT_TRUE(fs::exists(top_ / "to" / "site" / "sub" / "c.txt"));
  // a.txt, b.txt and the empty c.txt; folders are not counted here.
  EXPECT_EQ(items[0].report->files, 3u);
  // Again, keeping both: the folder arrives numbered.
  ids = session_->transfers()->copy_from(*other_, {at("from/site")}, at("to"),
                                        Conflicts::KeepBoth);
  items = ended(*session_, ids);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].state.is<TransferState::Done>()) << state_text(items[0].state);
  // The number goes to the top folder only; the files inside keep their names.
  EXPECT_EQ(testing::TempDir::read(top_ / "to" / "site (2)" / "a.txt"), "a");
}

}  // namespace
}  // namespace tessaly
