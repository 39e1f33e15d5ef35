// A window's Session on the server and its account, against a real sshd:
// the tools probed once, a public key installed, items made and renamed
// with the views following, what an item is, and plans by the path alone.
#include <grp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "api/session.h"
#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/folder_view.h"
#include "paths/paths.h"
#include "runtime/cancellation.h"
#include "session/shared.h"
#include "support/recording_observer.h"
#include "support/session_bed.h"
#include "support/shown_view.h"
#include "support/sftp_streams.h"
#include "support/sshd.h"
#include "support/temp_dir.h"
#include "support/test_accounts.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One sshd serves the whole suite, while each test gets its own core, window and folder, the
// folder being named after the test in the account's home. A test acts through session_ and then
// looks at the disk directly, since the server runs on this machine and the paths are the same on
// both sides. The test process runs as root, so whatever it creates belongs to root until give
// hands it to the account. The helpers that take a path or a name wait for the outcome, and a test
// reads it as a plain Result.
class SessionServer : public ::testing::Test, protected testing::SessionBed {
 protected:
  // Without test accounts the skip returns from here with server_ still null, which is what SetUp
  // and TearDown look at.
  static void SetUpTestSuite() {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    accounts_ = new testing::TestAccounts();
    account_ = &accounts_->create({.password = PASSWORD});
    sftp_only_ = &accounts_->create({.password = PASSWORD});
    testing::SshServerOptions options;
    // The Match block holds for the second account alone, so both accounts can share one server
    // and only this one is kept to SFTP.
    options.extra_config = {"Match User " + sftp_only_->name, "  ForceCommand internal-sftp"};
    server_ = new testing::SshServer(options);
    // A server whose SFTP refuses the names extension it announces.
    testing::SshServerOptions plain;
    // The server's usual SFTP setting is left out, so that the Subsystem line given next decides
    // which program runs and with which arguments. The option -P of sftp-server lists the requests
    // it is to refuse.
    plain.sftp = testing::SshServerOptions::Sftp::None;
    plain.extra_config = {std::string("Subsystem sftp ") + testing::SFTP_SERVER +
                          " -P users-groups-by-id"};
    plain_ = new testing::SshServer(plain);
  }
  // plain_ is this fixture's own and goes here; end_suite sees to what the bed holds. After a
  // skipped suite plain_ is null, and deleting null does nothing.
  static void TearDownTestSuite() {
    delete plain_;
    plain_ = nullptr;
    end_suite();
  }
  // The order matters: the core must be open before a connection can be saved in its store, and
  // the connection saved before a window can open on its id. The folder is cleared first, so that
  // what an interrupted run left behind cannot enter a test.
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no test accounts on this machine";
    ASSERT_TRUE(open_core());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    top_ = account_->home / info->name();
    fs::remove_all(top_);
    fs::create_directories(top_);
    give(top_);
    id_ = save(*account_);
    ASSERT_FALSE(id_.empty());
    session_ = open(id_);
    ASSERT_TRUE(session_);
  }
  // The window's session is let go before the core. GoogleTest calls this after a skipped SetUp
  // too, when top_ was never set, hence the look at server_.
  void TearDown() override {
    session_ = nullptr;
    core_ = nullptr;
    if (server_) fs::remove_all(top_);
  }

  // Saves a connection to the account, on the suite's server when none is given. The port is part
  // of the name, so the same account on server_ and on plain_ gives two names. A failure is
  // recorded and an empty id returned, because a function with a result cannot use the ASSERT
  // macros; SetUp stops on the empty id.
  std::string save(const testing::TestAccount& account, testing::SshServer* server = nullptr) {
    if (!server) server = server_;
    Connection c;
    c.name = std::string("Server ") + account.name + " " + std::to_string(server->port());
    c.host = "127.0.0.1";
    c.port = server->port();
    c.user = account.name;
    auto stored = save_trusted(c, *server, server->port());
    EXPECT_TRUE(stored) << stored.error().fmt();
    return stored ? stored->id : std::string();
  }
  // Each window opened here reports to the same observer_. A failure is recorded and gives null,
  // so callers assert the pointer before they use it.
  std::shared_ptr<Session> open(const std::string& id) {
    auto window = open_window(id, observer_);
    EXPECT_TRUE(window) << window.error().fmt();
    return window ? *window : nullptr;
  }
  // Edits the stored connection in place while the window stays open; the session's next call goes
  // by the new flag. The id is copied into the lambda, so the change does not lean on the fixture.
  // An id that is not in the list changes nothing and is still a success.
  void set_read_only(bool read_only) {
    auto change = [id = id_, read_only](std::vector<Connection>& list) -> Result<void> {
      for (auto& c : list)
        if (c.id == id) c.read_only = read_only;
      return {};
    };
    ASSERT_TRUE(run<void>([&] { return core_->store()->change_connections(change); }));
  }

  // Root made it: the account is to own it.
  void give(const fs::path& path) const {
    // lchown changes a link itself and not what it leads to, so it also works on a link whose
    // target does not exist.
    ASSERT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
  }
  Bytes at(const std::string& rest) const { return (top_ / rest).string(); }

  // The exec channels sshd started for the account so far.
  std::size_t commands_run() const {
    // The log covers the whole suite, so one count says little: tests take one before and one
    // after and compare them.
    const std::string log = server_->log();
    // The space at the end closes the account's name, so a longer name that begins the same way is
    // not counted. sshd words the start of an SFTP subsystem differently, so browsing adds nothing
    // here.
    const std::string line = "Starting session: command for " + account_->name + " ";
    std::size_t count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++count;
    return count;
  }

  browse::ViewRef shown(const Bytes& path) { return testing::shown(*session_, path); }
  static std::optional<browse::Row> row_named(browse::FolderView& view, BytesView name) {
    // The waiting changes are taken and dropped before the rows are read. The row is returned as a
    // copy, so a test can keep it while the view goes on changing.
    view.take_changes();
    for (auto& row : view.rows(0, view.count()))
      if (row.name == name) return row;
    return std::nullopt;
  }
  // When the folder's last listing ended, and whether one runs now.
  std::pair<std::optional<browse::MonoClock::time_point>, bool> listing_of(const Bytes& path) {
    // Tests compare this pair before and after a step. A listing that ended in between changes the
    // time, and one still running changes the flag, so equal pairs mean that the views were
    // updated without asking the server again. A folder the cache has no facts about gives no time
    // and false.
    auto facts = browse::folder_facts(session_->shared()->cache(), path);
    if (!facts) return {std::nullopt, false};
    return {facts->listed, facts->listing};
  }

  Result<Bytes> make_folder(const Bytes& folder, const std::string& name) {
    return run<Bytes>([&] { return session_->make_folder(folder, name); });
  }
  Result<Bytes> create_file(const Bytes& folder, const std::string& name) {
    return run<Bytes>([&] { return session_->create_text_file(folder, name); });
  }
  Result<Bytes> rename(const Bytes& path, const std::string& name) {
    return run<Bytes>([&] { return session_->rename(path, name); });
  }
  // Takes bytes where rename takes typed text: the name is to reach the server exactly as given.
  Result<Bytes> rename_exact(const Bytes& path, const Bytes& name) {
    return run<Bytes>([&] { return session_->rename_exact(path, name); });
  }

  std::shared_ptr<testing::RecordingObserver> observer_ =
      std::make_shared<testing::RecordingObserver>();
  std::shared_ptr<Session> session_;
  std::string id_;
  fs::path top_;
  // Both accounts belong to accounts_, so these pointers are good only as long as it lives.
  static inline const testing::TestAccount* account_ = nullptr;
  static inline const testing::TestAccount* sftp_only_ = nullptr;
  static inline testing::SshServer* plain_ = nullptr;
};

TEST_F(SessionServer, FiveCallsAtOnceProbeOnceAndLaterCallsAskNothing) {
  const std::size_t before = commands_run();
  std::vector<std::future<api::Outcome<ServerTools>>> calls;
  for (int i = 0; i < 5; ++i) {
    // The callback shares ownership of the promise, so an answer that arrives after a failed
    // assertion has ended the test still has somewhere to go.
    auto promise = std::make_shared<std::promise<api::Outcome<ServerTools>>>();
    calls.push_back(promise->get_future());
    // None of the five calls waits for the one before it, so the later ones can come while the
    // first probe is still running.
    session_->tools(
        [promise](api::Outcome<ServerTools> outcome) { promise->set_value(std::move(outcome)); });
  }
  std::vector<ServerTools> answers;
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(WAIT), std::future_status::ready);
    auto outcome = call.get();
    // An outcome is tested twice: first whether it holds a result at all, then whether that result
    // is a success.
    ASSERT_TRUE(outcome && *outcome) << (outcome ? (*outcome).error().fmt() : "");
    answers.push_back(**outcome);
  }
  EXPECT_TRUE(answers.front().commands);
  EXPECT_TRUE(answers.front().du_bytes);
  EXPECT_EQ(answers.front().system, "Linux");
  for (const auto& answer : answers) EXPECT_EQ(answer, answers.front());
  // Five answers for one exec channel: the calls shared a single probe.
  EXPECT_EQ(commands_run() - before, 1u) << server_->log();

  // A second window of the session shares the cell.
  auto second = open(id_);
  ASSERT_TRUE(second);
  auto again = run<ServerTools>([&] { return second->tools(); });
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(*again, answers.front());
  EXPECT_EQ(commands_run() - before, 1u);

  // The connection is taken first: reconnecting, a filled cell gives nothing.
  auto shared = session_->shared();
  // Taking the connection out puts the session in the state it has while reconnecting. The tools
  // are known by now, yet the call must fail with that problem and not answer from the cell.
  auto live = shared->take_connection();
  ASSERT_TRUE(live);
  auto reconnecting = run<ServerTools>([&] { return session_->tools(); });
  ASSERT_FALSE(reconnecting);
  EXPECT_EQ(reconnecting.error(), Problem::reconnecting());
  // Put back before the second window closes, so the session ends the test with the connection it
  // began with.
  shared->install_connection(std::move(live));
  second->close();
}

TEST_F(SessionServer, AnAccountHeldToSftpOffersNoTools) {
  const std::string id = save(*sftp_only_);
  auto window = open(id);
  ASSERT_TRUE(window);
  // The forced command runs in place of the probe, so the probe learns nothing. That counts as an
  // answer, a ServerTools with nothing set, and not as a problem.
  auto tools = run<ServerTools>([&] { return window->tools(); });
  ASSERT_TRUE(tools) << tools.error().fmt();
  EXPECT_EQ(*tools, ServerTools{});
  // The empty answer fills the cell as well; a cell that had not been filled would not compare
  // equal.
  EXPECT_EQ(window->shared()->tools().filled(), ServerTools{});
  window->close();
}

TEST_F(SessionServer, AKeyInstalledTwiceGivesOneLineEvenReadOnly) {
  const testing::KeyFiles key =
      testing::make_key(dir_.path() / "id_install", testing::KeyType::Ed25519);
  // The key file ends in a newline. It is cut because the session takes a bare line and ends it
  // itself, as the comparison with line + "\n" shows.
  std::string line = testing::TempDir::read(key.public_key());
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const fs::path keys = account_->home / ".ssh" / "authorized_keys";
  // With the folder gone, the first round has to create both .ssh and the file, and no earlier key
  // can be mistaken for the one installed. The second round then finds the line already there.
  fs::remove_all(account_->home / ".ssh");
  set_read_only(true);
  for (int i = 0; i < 2; ++i) {
    auto installed = run<void>([&] { return session_->install_public_key(line); });
    ASSERT_TRUE(installed) << installed.error().fmt();
  }
  EXPECT_EQ(testing::TempDir::read(keys), line + "\n");

  // Counted after both installs, so any command seen from here on would come from the refused
  // call. Text with a line break inside is turned down before anything runs on the server.
  const std::size_t before = commands_run();
  auto two_lines = run<void>([&] { return session_->install_public_key(line + "\n" + line); });
  ASSERT_FALSE(two_lines);
  EXPECT_TRUE(two_lines.error().is<Problem::KeyUnreadable>()) << two_lines.error().fmt();
  EXPECT_EQ(commands_run(), before);
  set_read_only(false);
}

TEST_F(SessionServer, NewItemsTakeTheNormalisedNameAndAppearWithoutAListing) {
  // The folder is shown first, so the cache already has its listing and the new rows have a view
  // to appear in.
  auto view = shown(top_.string());
  const auto listed = listing_of(top_.string());
  // Typed with spaces around it, and with a combining accent.
  auto folder = make_folder(top_.string(), "  cafe\xCC\x81  ");
  ASSERT_TRUE(folder) << folder.error().fmt();
  // The spaces at both ends are trimmed, and the e followed by the combining accent (65 CC 81)
  // becomes the single character C3 A9. The answer is the path under that final name, not the name
  // as typed.
  EXPECT_EQ(*folder, at("caf\xC3\xA9"));
  EXPECT_TRUE(fs::is_directory(top_ / "caf\xC3\xA9"));
  auto file = create_file(top_.string(), "notes.txt");
  ASSERT_TRUE(file) << file.error().fmt();
  EXPECT_EQ(*file, at("notes.txt"));
  EXPECT_EQ(fs::file_size(top_ / "notes.txt"), 0u);

  auto folder_row = row_named(*view, "caf\xC3\xA9");
  ASSERT_TRUE(folder_row);
  EXPECT_EQ(folder_row->kind, browse::RowKind::Folder);
  ASSERT_TRUE(row_named(*view, "notes.txt"));
  // The same end time and no listing running: both rows were put into the view by the calls
  // themselves.
  EXPECT_EQ(listing_of(top_.string()), listed);
}

TEST_F(SessionServer, ANameTakenIsExistsAndNothingIsWrittenOver) {
  testing::TempDir::write(top_ / "kept.txt", "mine");
  fs::create_directories(top_ / "sub");
  // The problem carries the full path of the item that is in the way, and its content is read back
  // to show that it was not emptied.
  EXPECT_EQ(create_file(top_.string(), "kept.txt").error(),
            Problem{Problem::Exists{at("kept.txt")}});
  EXPECT_EQ(testing::TempDir::read(top_ / "kept.txt"), "mine");
  // A name is taken whatever kind of item has it: a folder stops a new file here, and a file stops
  // a new folder below.
  EXPECT_EQ(create_file(top_.string(), "sub").error(), Problem{Problem::Exists{at("sub")}});
  EXPECT_EQ(make_folder(top_.string(), "kept.txt").error(),
            Problem{Problem::Exists{at("kept.txt")}});

  // A folder the account may not write in refuses, taken or not.
  fs::create_directories(top_ / "closed");
  testing::TempDir::write(top_ / "closed" / "there", "x");
  give(top_ / "closed");
  // The mode is 0555: the account owns the folder and can enter and list it, but cannot add to it.
  // The refusal names the item that was to be made, closed/new, and not the folder.
  fs::permissions(top_ / "closed", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(create_file(at("closed"), "new").error(), Problem{Problem::Denied{at("closed/new")}});
  EXPECT_EQ(make_folder(at("closed"), "new").error(), Problem{Problem::Denied{at("closed/new")}});
  EXPECT_FALSE(fs::exists(top_ / "closed" / "new"));
}

TEST_F(SessionServer, BadNamesAreRefusedBeforeAnythingIsSent) {
  // Both ways of making an item have to give the same problem for each name. Three spaces count as
  // empty because the trimming comes first, and the reserved name has a problem of its own, apart
  // from the invalid ones.
  struct Case {
    const char* name;
    Problem problem;
  } cases[] = {
      {"   ", Problem::InvalidName{NameIssue::Empty}},
      {"..", Problem::InvalidName{NameIssue::Dots}},
      {"a/b", Problem::InvalidName{NameIssue::Slash}},
      {".vellonDomain", Problem::ReservedName{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_folder(top_.string(), c.name).error(), c.problem) << c.name;
    EXPECT_EQ(create_file(top_.string(), c.name).error(), c.problem) << c.name;
  }
  // Linux file systems commonly allow 255 bytes in a name, so 256 letters is the first length too
  // many.
  EXPECT_EQ(make_folder(top_.string(), std::string(256, 'n')).error(),
            Problem{Problem::InvalidName{NameIssue::TooLong}});
  EXPECT_TRUE(fs::is_empty(top_));
}

TEST_F(SessionServer, ARenamedRowKeepsItsIdAndTheViewsFollowWithoutAListing) {
  fs::create_directories(top_ / "old" / "inner");
  testing::TempDir::write(top_ / "old" / "inner" / "file", "x");
  // The whole tree is handed over, as root made every level of it.
  for (const auto& entry : fs::recursive_directory_iterator(top_)) give(entry.path());
  auto view = shown(top_.string());
  // This view lies two levels down, inside the folder about to be renamed, so its own path has to
  // change from old/inner to new/inner although nothing was done to it directly.
  auto inner = shown(at("old/inner"));
  const auto listed = listing_of(top_.string());
  // Kept to compare after the rename: the row must be the same one under a new name, not one row
  // removed and another added.
  const auto id = row_named(*view, "old")->id;

  // A trailing '/' is cut: the item is renamed by its last component.
  auto renamed = rename(at("old") + "/", "new");
  ASSERT_TRUE(renamed) << renamed.error().fmt();
  EXPECT_EQ(*renamed, at("new"));
  EXPECT_TRUE(fs::exists(top_ / "new" / "inner" / "file"));
  EXPECT_FALSE(row_named(*view, "old"));
  auto row = row_named(*view, "new");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(inner->path(), at("new/inner"));
  // The row and the paths were changed in the cache; the parent folder was not listed again.
  EXPECT_EQ(listing_of(top_.string()), listed);

  // Case alone differs: names compare exactly, so it is sent.
  auto cased = rename(at("new"), "New");
  ASSERT_TRUE(cased) << cased.error().fmt();
  EXPECT_EQ(*cased, at("New"));
  EXPECT_TRUE(fs::exists(top_ / "New"));
}

TEST_F(SessionServer, ARenameThatChangesNothingSendsNothing) {
  fs::create_directories(top_ / "caf\xC3\xA9");
  give(top_ / "caf\xC3\xA9");
  const Bytes path = at("caf\xC3\xA9");
  // The same name; the same in another composition; with a space before it.
  for (const char* name : {"caf\xC3\xA9", "cafe\xCC\x81", " caf\xC3\xA9"}) {
    auto same = rename(path, name);
    ASSERT_TRUE(same) << name << ": " << same.error().fmt();
    EXPECT_EQ(*same, path) << name;
  }
  // Nothing was sent: even a folder the account may not rename in answers.
  fs::permissions(top_, fs::perms::owner_read | fs::perms::owner_exec);
  // A rename needs write permission on the folder that holds the item, and mode 0500 takes it
  // away, so a request that was sent would be refused. value_or turns a failure into a plain
  // mismatch.
  EXPECT_EQ(rename(path, "caf\xC3\xA9").value_or(""), path);
  // Given back so that the account can write in its folder again.
  fs::permissions(top_, fs::perms::owner_all);
}

// A name that is no UTF-8 is typed over as it shows; the server's name keeps
// the bytes of every character the user left alone.
TEST_F(SessionServer, ARenameKeepsTheBytesOfANameThatIsNoUtf8) {
  // The bytes FF and FE never occur in UTF-8, so this name cannot be read as UTF-8 text.
  const std::string bad = "bad\xFF\xFEname.txt";
  // The name shows FF and FE as the characters U+00FF and U+00FE, which are C3 BF and C3 BE when
  // typed as UTF-8. With "R-" typed in front, those two characters were left alone and return to
  // the single bytes FF and FE. A name retyped whole has nothing left to keep.
  const struct {
    const char* label;
    std::string typed;
    std::string on_disk;
  } cases[] = {
      {"typed before it", "R-bad\xC3\xBF\xC3\xBEname.txt", "R-bad\xFF\xFEname.txt"},
      {"retyped whole", "plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir::write(top_ / bad, "the same bytes");
    give(top_ / bad);
    auto renamed = rename(at(bad), c.typed);
    ASSERT_TRUE(renamed) << renamed.error().fmt();
    EXPECT_EQ(*renamed, at(c.on_disk));
    EXPECT_EQ(testing::TempDir::read(top_ / c.on_disk), "the same bytes");
    EXPECT_FALSE(fs::exists(top_ / bad));
    // Cleared away so that the next case begins with an empty folder.
    fs::remove(top_ / c.on_disk);
  }
}

// A name given back as the server's bytes stands under those bytes, where
// a typed name would be read as text, trimmed and composed; what no name
// may be is refused all the same.
TEST_F(SessionServer, ARenameToExactBytesGivesTheNameThoseBytes) {
  const std::string there = "plain";
  // One name in Latin-1 bytes, one with a combining accent, one with spaces around it and one that
  // is no UTF-8. Sent through rename, the second and third would both end as caf\xC3\xA9; here
  // each must stay as it is.
  for (const std::string name : {"caf\xE9", "cafe\xCC\x81", " caf\xC3\xA9 ", "bad\xFF\xFE.txt"}) {
    // PrintToString escapes bytes that are no readable text, so the trace of a failure can be
    // read.
    SCOPED_TRACE(::testing::PrintToString(name));
    testing::TempDir::write(top_ / there, "the same bytes");
    give(top_ / there);
    auto renamed = rename_exact(at(there), name);
    ASSERT_TRUE(renamed) << renamed.error().fmt();
    EXPECT_EQ(*renamed, at(name));
    // The folder itself is read, so the check covers the exact bytes of the name and also that the
    // old name is gone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(top_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
    EXPECT_EQ(testing::TempDir::read(top_ / name), "the same bytes");
    // Given back again, the same way.
    auto back = rename_exact(*renamed, there);
    ASSERT_TRUE(back) << back.error().fmt();
    EXPECT_EQ(*back, at(there));
    EXPECT_EQ(testing::TempDir::read(top_ / there), "the same bytes");
    fs::remove(top_ / there);
  }
  fs::create_directories(top_ / "site" / ".vellonDomain");
  testing::TempDir::write(top_ / "a", "a");
  testing::TempDir::write(top_ / "b", "b");
  for (const auto& entry : fs::recursive_directory_iterator(top_)) give(entry.path());
  // The name it already has is a success with the same path, as it is with a typed name.
  EXPECT_EQ(rename_exact(at("a"), "a").value_or(""), at("a"));
  EXPECT_EQ(rename_exact(at("a"), "").error(), Problem{Problem::InvalidName{NameIssue::Empty}});
  EXPECT_EQ(rename_exact(at("a"), "x/y").error(), Problem{Problem::InvalidName{NameIssue::Slash}});
  EXPECT_EQ(rename_exact(at("a"), "..").error(), Problem{Problem::InvalidName{NameIssue::Dots}});
  // ReservedName is about the new name asked for. DomainMark, below, is about the item to be
  // renamed, and it carries the folder that holds the mark, site, and not the mark's own path.
  EXPECT_EQ(rename_exact(at("a"), ".vellonDomain").error(), Problem{Problem::ReservedName{}});
  EXPECT_EQ(rename_exact(at("a"), "b").error(), Problem{Problem::Exists{at("b")}});
  EXPECT_EQ(rename_exact(at("site/.vellonDomain"), "x").error(),
            Problem{Problem::DomainMark{at("site")}});
  // The second pair of parentheses keeps the macro from splitting its argument at the comma inside
  // the braces.
  EXPECT_EQ(rename_exact("/", "top").error(),
            (Problem{Problem::Refused{"/", "the root has no name"}}));
  EXPECT_EQ(testing::TempDir::read(top_ / "a"), "a");
}

TEST_F(SessionServer, RenamesTheServerCannotMakeAreRefused) {
  fs::create_directories(top_ / "site" / ".vellonDomain");
  testing::TempDir::write(top_ / "a", "a");
  testing::TempDir::write(top_ / "b", "b");
  for (const auto& entry : fs::recursive_directory_iterator(top_)) give(entry.path());
  // A rename does not replace what already stands under the new name; both the problem and the
  // untouched content of a show it.
  EXPECT_EQ(rename(at("a"), "b").error(), Problem{Problem::Exists{at("b")}});
  EXPECT_EQ(testing::TempDir::read(top_ / "a"), "a");
  EXPECT_EQ(rename("/", "top").error(), (Problem{Problem::Refused{"/", "the root has no name"}}));
  EXPECT_EQ(rename(at("site/.vellonDomain"), "x").error(),
            Problem{Problem::DomainMark{at("site")}});
  // No config.xml was ever made, so the refusal comes from the path alone: whatever lies inside
  // the mark is covered like the mark itself.
  EXPECT_EQ(rename(at("site/.vellonDomain/config.xml"), "x").error(),
            Problem{Problem::DomainMark{at("site")}});
  EXPECT_EQ(rename(at("a"), "").error(), Problem{Problem::InvalidName{NameIssue::Empty}});
}

TEST_F(SessionServer, AReadOnlyConnectionRefusesMakingAndRenaming) {
  testing::TempDir::write(top_ / "a", "a");
  set_read_only(true);
  // Taken after the flag is set, so the comparison at the end covers the four refused calls and
  // nothing before them.
  const std::string journal = core_->diagnostics();
  EXPECT_EQ(make_folder(top_.string(), "new").error(), Problem{Problem::ReadOnly{}});
  EXPECT_EQ(create_file(top_.string(), "new").error(), Problem{Problem::ReadOnly{}});
  EXPECT_EQ(rename(at("a"), "b").error(), Problem{Problem::ReadOnly{}});
  EXPECT_EQ(rename_exact(at("a"), "b").error(), Problem{Problem::ReadOnly{}});
  EXPECT_TRUE(fs::exists(top_ / "a"));
  EXPECT_FALSE(fs::exists(top_ / "new"));
  // Refused before the journal hears of it.
  EXPECT_EQ(core_->diagnostics(), journal);
  set_read_only(false);
}

TEST_F(SessionServer, PlansAndWarningsByThePathAloneUseTheSessionsHome) {
  const Bytes home = session_->home();
  ASSERT_FALSE(home.empty());
  const Bytes keys = paths::join(home, ".ssh");
  // The answer keeps the order of the paths asked about and leaves out the ordinary one, x.
  EXPECT_EQ(session_->sensitive({at("x"), keys, paths::join(home, "public_html")}),
            (std::vector<SensitiveItem>{
                {keys, ".ssh", Sensitive::KeyAccess},
                {paths::join(home, "public_html"), "public_html", Sensitive::Site}}));
  // One answer for each path, in the same order: true for the home and for a folder above it,
  // false for one beside that line, /opt, and for one below the home.
  EXPECT_EQ(session_->visitors_reach({home, "/", "/opt", at("x")}),
            (std::vector<bool>{true, true, false, false}));
  // Emptying the home, or a folder that contains it, is refused, and the problem names the folder
  // asked about. A folder below the home gives no problem.
  EXPECT_EQ(session_->empty_refused(home), Problem{Problem::HoldsHome{home}});
  EXPECT_EQ(session_->empty_refused("/"), Problem{Problem::HoldsHome{"/"}});
  EXPECT_EQ(session_->empty_refused(at("x")), std::nullopt);

  testing::TempDir::write(top_ / "one", "12345");
  // A plan is made from what the cache knows, so the folder is listed first; without that the file
  // could not be counted.
  shown(top_.string());
  DeletePlan plan = session_->plan_delete({at("one"), keys});
  EXPECT_EQ(plan.files, 1u);
  EXPECT_TRUE(plan.content_unknown);  // the keys' folder was never listed
  EXPECT_EQ(plan.sensitive, (std::vector<SensitiveItem>{{keys, ".ssh", Sensitive::KeyAccess}}));
  EXPECT_TRUE(plan.trash);
  EXPECT_TRUE(plan.asks);
  // The trash folder cannot be moved into itself, so a plan for it does not offer the trash.
  EXPECT_FALSE(session_->plan_delete({session_->trash_folder()}).trash);
}

// The test and the server read the same group database, so the name expected can be looked up
// here. A group without a name gives its number, as the server's answers do.
std::string group_name(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found ? found->gr_name : std::to_string(gid);
}

// The items every information test reads: a file, a folder, a link to it,
// a broken link, and a file whose owner has no name.
void make_items(const fs::path& top, const testing::TestAccount& account) {
  testing::TempDir::write(top / "page.html", "12345");
  // Mode 0640, the rights the information test expects back.
  fs::permissions(top / "page.html",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(top / "docs");
  // The target is relative and four bytes long, which is the size the link itself reports.
  fs::create_directory_symlink("docs", top / "to-docs");
  fs::create_symlink("nowhere", top / "broken");
  testing::TempDir::write(top / "orphan", "x");
  for (const auto& entry : fs::directory_iterator(top))
    ASSERT_EQ(::lchown(entry.path().c_str(), account.uid, account.gid), 0);
  // Has to follow the loop, which gives every item, this one included, to the account. The number
  // is chosen to have no user name on the machine.
  ASSERT_EQ(::lchown((top / "orphan").c_str(), 54321, account.gid), 0);
}

TEST_F(SessionServer, InfoTellsWhatAnItemIsByNameWithItsDomain) {
  make_items(top_, *account_);
  // A failure is recorded and an empty ItemInfo returned, so the comparisons after it fail as well
  // and the test goes on to the other items.
  auto info = [&](const Bytes& path) {
    auto got = run<ItemInfo>([&] { return session_->info(path); });
    EXPECT_TRUE(got) << path << ": " << got.error().fmt();
    return got ? *got : ItemInfo{};
  };
  const std::string group = group_name(account_->gid);

  ItemInfo page = info(at("page.html"));
  EXPECT_EQ(page.kind, browse::RowKind::File);
  EXPECT_EQ(page.size, 5u);
  EXPECT_EQ(page.rights, 0640u);
  EXPECT_EQ(page.owner, account_->name);
  EXPECT_EQ(page.group, group);
  EXPECT_TRUE(page.modified && page.accessed);
  EXPECT_EQ(page.link, std::nullopt);
  EXPECT_EQ(page.display, at("page.html"));
  // Nothing has tied the folder to a site yet; the same page is asked about again after that is
  // done.
  EXPECT_FALSE(page.domain || page.web_address || page.edited);

  ItemInfo link = info(at("to-docs"));
  EXPECT_EQ(link.kind, browse::RowKind::LinkToFolder);
  EXPECT_EQ(link.link, "docs");
  EXPECT_EQ(link.size, 4u);  // the link's own
  ItemInfo broken = info(at("broken"));
  EXPECT_EQ(broken.kind, browse::RowKind::BrokenLink);
  EXPECT_EQ(broken.link, "nowhere");
  EXPECT_EQ(info(at("docs")).kind, browse::RowKind::Folder);

  // The server has no name for the owner: its number, the group's name.
  ItemInfo orphan = info(at("orphan"));
  EXPECT_EQ(orphan.owner, "54321");
  EXPECT_EQ(orphan.group, group);

  // The link's target was only a name: no item called nowhere exists, so asking for it directly is
  // Missing.
  EXPECT_EQ(run<ItemInfo>([&] { return session_->info(at("nowhere")); }).error(),
            Problem{Problem::Missing{at("nowhere")}});

  // Tied to a site, the folder gives each item its domain and address.
  auto tied =
      run<Domain>([&] { return session_->associate_domain(top_.string(), "site.example"); });
  ASSERT_TRUE(tied) << tied.error().fmt();
  // Asked again, because the first answer is a copy from before the site was tied.
  page = info(at("page.html"));
  ASSERT_TRUE(page.domain);
  EXPECT_EQ(page.domain->url, "https://site.example");
  ASSERT_TRUE(page.web_address);
  EXPECT_EQ(page.web_address->url, "https://site.example/page.html");
  link = info(at("to-docs"));
  ASSERT_TRUE(link.web_address);
  // A link to a folder gets the address of a folder, with a '/' at the end, where the page above
  // has none.
  EXPECT_EQ(link.web_address->url, "https://site.example/to-docs/");
}

TEST_F(SessionServer, WithoutTheNamesExtensionTheFoldersListingNamesThem) {
  make_items(top_, *account_);
  // The same account and the same items on the other server, so only the server's refusal can make
  // the answers differ.
  const std::string id = save(*account_, plain_);
  auto window = open(id);
  ASSERT_TRUE(window);
  auto info = [&](const Bytes& path) {
    auto got = run<ItemInfo>([&] { return window->info(path); });
    EXPECT_TRUE(got) << path << ": " << got.error().fmt();
    return got ? *got : ItemInfo{};
  };
  ItemInfo page = info(at("page.html"));
  EXPECT_EQ(page.owner, account_->name);
  EXPECT_EQ(page.group, group_name(account_->gid));
  // ls names an owner it does not know by its number.
  EXPECT_EQ(info(at("orphan")).owner, "54321");
  // The root has no folder to list: its numbers.
  ItemInfo root = info("/");
  EXPECT_EQ(root.kind, browse::RowKind::Folder);
  EXPECT_EQ(root.owner, "0");
  EXPECT_EQ(root.group, "0");
  window->close();
}

TEST_F(SessionServer, AFoldersSizeIsCountedOnTheServerEvenReadOnly) {
  fs::create_directories(top_ / "sub");
  testing::TempDir::write(top_ / "sub" / "a", std::string(100, 'a'));
  testing::TempDir::write(top_ / "b", "b");
  set_read_only(true);
  auto size = run<FolderSize>([&] { return session_->folder_size(top_.string(), nullptr); });
  // Reset before the assertions, because a failed one would leave the test at once.
  set_read_only(false);
  ASSERT_TRUE(size) << size.error().fmt();
  EXPECT_FALSE(size->on_disk);
  EXPECT_EQ(size->files, 2u);
  // Only sub is counted; the folder asked about is not one of its own contents.
  EXPECT_EQ(size->folders, 1u);
  // The files hold 100 and 1 bytes. The total may also include what the folders themselves take
  // up, so only the lower bound is certain.
  EXPECT_GE(size->bytes, 101u);

  auto cancel = Cancellation::make();
  // Cancelled before the call begins, so the call ends with that problem and adds nothing to the
  // journal.
  cancel->cancel();
  const std::string journal = core_->diagnostics();
  auto cancelled = run<FolderSize>([&] { return session_->folder_size(top_.string(), cancel); });
  EXPECT_EQ(cancelled.error(), Problem{Problem::Cancelled{}});
  EXPECT_EQ(core_->diagnostics(), journal);
}

// The copy is judged by the server file's size and time alone: other bytes
// under the same size and time show that nothing was fetched.
TEST_F(SessionServer, APreviewIsFetchedOnceWhileTheFileStaysAsItWas) {
  const fs::path file = top_ / "page.txt";
  auto set_mtime = [&](std::time_t when) {
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not copied as a number.
    const fs::file_time_type at = fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::from_time_t(when));
    fs::last_write_time(file, at);
  };
  testing::TempDir::write(file, "first");
  give(file);
  set_mtime(1'700'000'000);

  auto first = run<std::string>([&] { return session_->preview(at("page.txt"), nullptr); });
  ASSERT_TRUE(first) << first.error().fmt();
  EXPECT_EQ(testing::TempDir::read(*first), "first");
  // Copies are kept in a folder for each connection. The '/' added in the check keeps a folder
  // whose name merely begins with this id from passing.
  const fs::path previews = core_->store()->app_folder() / Store::PREVIEW_FOLDER / id_;
  EXPECT_TRUE(first->starts_with(previews.string() + "/")) << *first << " is not under " << previews;

  // "other" has five bytes, as "first" has, so the size cannot give the change away. Writing moves
  // the file's time, so the old time has to be set again afterwards.
  testing::TempDir::write(file, "other");
  set_mtime(1'700'000'000);
  // Uses the form that takes a completion, where the other calls here use the one that returns its
  // result.
  auto again = call<std::string>([&](api::Completion<std::string> done) {
    session_->preview(at("page.txt"), nullptr, std::move(done));
  });
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(testing::TempDir::read(*again), "first") << "the kept copy was fetched again";

  // The size is still five, so the newer time alone has to bring about the second fetch.
  set_mtime(1'700'000'100);
  auto touched = run<std::string>([&] { return session_->preview(at("page.txt"), nullptr); });
  ASSERT_TRUE(touched) << touched.error().fmt();
  EXPECT_EQ(testing::TempDir::read(*touched), "other");
}

}  // namespace
}  // namespace tessaly
