// Live edits over a hand-held session: opening, the watch and its looks,
// the checks that hold a save, the queue's states, every choice of the
// user, closing and taking up again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "api/constants.h"
#include "edit/kept_edits.h"
#include "edit/live.h"
#include "edit_bed.h"
#include "live_bed.h"
#include "names/names.h"
#include "support/openers.h"

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;
using edit::Edit;
using edit::EditResolution;
using S = EditState;
using Clock = std::chrono::steady_clock;

// The UTF-8 byte order mark, three bytes. PHP would send them to the browser as output ahead of
// the script.
constexpr const char* MARK = "\xEF\xBB\xBF";

// Each test gets a bed of its own and drives the real watch over local folders. Looks therefore
// happen in real time: a test waits with reaches or eventually for something to happen, and sleeps
// past a look to show that nothing did.
class LiveEdit : public ::testing::Test, protected LiveBed {
 protected:
  // A server file with that content, opened; the test fails without it.
  std::shared_ptr<Edit> opened(std::string_view name, std::string_view content) {
    TempDir::write(server_file(name), content);
    auto edit = open(server_file(name));
    // The ASSERT macros return without a value and cannot be used here, so a failure is recorded
    // and null handed back. Callers must check the pointer before using it.
    EXPECT_TRUE(edit) << (edit ? "" : edit.error().fmt());
    return edit ? *edit : nullptr;
  }
  // A save by the editor: new content with another size.
  static void save(const Edit& edit, std::string_view content) {
    TempDir::write(edit.working_copy(), content);
  }
  // Blocks the test until the choice has been carried out. The word "local" ends up in the name of
  // a file set aside, as in "page1 (local).html". The inner optional holds that file's path, or
  // nothing when no file was set aside.
  Result<std::optional<std::string>> choose(const std::shared_ptr<Edit>& edit,
                                            EditResolution choice) {
    return run<std::optional<std::string>>(
        [edit, choice]() { return edit::resolve(edit, choice, "local"); });
  }
  Result<void> finish(const std::shared_ptr<Edit>& edit) {
    return run<void>([edit]() { return edit::finish_edit(edit, true); });
  }
  std::string on_server(std::string_view name) const { return TempDir::read(server_file(name)); }
};

TEST_F(LiveEdit, OpeningDownloadsAPrivateCopyAndKeepsItAsVersionOne) {
  auto edit = opened("page.html", "<p>hello</p>");
  ASSERT_TRUE(edit);
  EXPECT_EQ(TempDir::read(edit->working_copy()), "<p>hello</p>");
  // Copies of server files may hold passwords or keys, so files are for the owner alone (0600),
  // and so are the folders around them (0700).
  EXPECT_EQ(mode_of(edit->working_copy()), 0600u);
  EXPECT_EQ(mode_of(edit->paths().folder), 0700u);
  EXPECT_EQ(mode_of(app() / "editing"), 0700u);
  EXPECT_EQ(mode_of(edit->paths().version(1)), 0600u);
  EXPECT_EQ(TempDir::read(edit->paths().version(1)), "<p>hello</p>");

  const EditStatus status = edit->status();
  EXPECT_EQ(status.state, S{S::Watching{}});
  EXPECT_EQ(status.opened_size, 12u);
  EXPECT_EQ(status.server_size, 12u);
  EXPECT_FALSE(status.sent_at);
  EXPECT_TRUE(status.versions.empty());  // version 1 is what the server has
  const edit::EditRecord record = edit->record_copy();
  EXPECT_EQ(record.connection, CONNECTION);
  EXPECT_EQ(record.digest, *edit::file_sha1(edit->working_copy()));
  // The record has one version while the status above lists none: the status leaves out the
  // version that equals the server's content, as there is nothing to go back to.
  ASSERT_EQ(record.versions.size(), 1u);
  EXPECT_EQ(told_->events(), std::vector<EditEvent>{EditEvent::Changed});
}

TEST_F(LiveEdit, TwoWindowsOpeningOneFileShareOneEdit) {
  auto first = opened("page.html", "one");
  // Goes through the same SessionEdits, so the path must lead to the live edit and not to a second
  // copy with a watch of its own.
  auto second = open(server_file("page.html"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.get(), second->get());
  EXPECT_EQ(edits_->edits().size(), 1u);
}

TEST_F(LiveEdit, TwoOpeningsAtOnceKeepOneEditAndNoLeftovers) {
  TempDir::write(server_file("page.html"), "shared");
  // Only a starting value, as a Result must hold something before the thread assigns it. Were it
  // left in place, the assertion below would fail.
  Result<std::shared_ptr<Edit>> first = fail(Problem::Cancelled{});
  // open blocks its caller, so a second thread is needed to have both openings under way together.
  // Either may win; the loser must hand back the winner's edit and remove what it had laid out.
  std::thread other([&] { first = open(server_file("page.html")); });
  auto second = open(server_file("page.html"));
  other.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(app() / "editing")) entries += entry.exists();
  EXPECT_EQ(entries, 4u);  // one edit's folder, record, lock and versions
}

TEST_F(LiveEdit, OpeningRefusesWhatIsNoSmallFile) {
  fs::create_directories(server_folder() / "folder");
  // The comma expression first creates the empty file and then yields its path, because
  // resize_file needs a file that exists. The limit is 10 MiB, 10 * 1024 * 1024 = 10'485'760
  // bytes, and belongs to the accepted sizes; one byte more is refused.
  fs::resize_file((TempDir::write(server_file("large"), ""), server_file("large")), 10'485'761);
  fs::resize_file((TempDir::write(server_file("limit"), ""), server_file("limit")), 10'485'760);
  struct Case {
    const char* name;
    Problem expected;
  } cases[] = {
      {"folder", Problem::Refused{server_file("folder"), "not a file"}},
      {"absent", Problem::Missing{server_file("absent")}},
      {"large", Problem::TooLarge{10'485'761}},
  };
  for (const auto& c : cases) {
    auto edit = open(server_file(c.name));
    ASSERT_FALSE(edit) << c.name;
    EXPECT_EQ(edit.error(), c.expected) << c.name;
  }
  EXPECT_TRUE(open(server_file("limit")));
  // The same file that was refused above opens once the caller agrees to a large one.
  EXPECT_TRUE(open(server_file("large"), true));
  // The refused openings left nothing: only the two opened are there, each
  // with its folder, record and lock, and a version for the one not above
  // the size that is kept.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(app() / "editing")) entries += entry.exists();
  EXPECT_EQ(entries, 4u + 3u);
}

TEST_F(LiveEdit, ASaveReachesTheServerWithinAboutASecond) {
  auto edit = opened("page.html", "first");
  ASSERT_TRUE(edit);
  // Taken before the write, so the 1.5 seconds cover noticing the save, looking at it and handing
  // it to the queue, which lets it arrive at once.
  const auto saved = Clock::now();
  save(*edit, "second, longer");
  ASSERT_TRUE(reaches<S::Sent>(*edit, 5s));
  EXPECT_LT(Clock::now() - saved, 1500ms);
  EXPECT_EQ(on_server("page.html"), "second, longer");

  const EditStatus status = edit->status();
  const edit::EditRecord record = edit->record_copy();
  // The time is kept in the record as well as in the state, and the two must agree.
  EXPECT_EQ(status.sent_at, record.sent_at);
  EXPECT_EQ(status.state, S{S::Sent{*record.sent_at}});
  EXPECT_EQ(status.size, 14u);
  EXPECT_EQ(record.digest, *edit::file_sha1(edit->working_copy()));
  ASSERT_EQ(status.versions.size(), 1u);  // the opening one; the sent one is the server's
  EXPECT_EQ(status.versions[0].origin, EditVersionOrigin::Opened);
  EXPECT_EQ(told_->events().back(), EditEvent::Sent);
  // The upload reads a snapshot in the sending folder and not the working copy, so the editor can
  // go on writing. The snapshot has to be gone once the save is sent.
  EXPECT_FALSE(fs::exists(edit->paths().sending / "page.html"));
}

TEST_F(LiveEdit, ASaveWrittenInTwoStepsIsLookedAtOnce) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  save(*edit, "first step");
  // Shorter than the time the watch lets a file settle, so the second write must fall into the
  // same look as the first.
  std::this_thread::sleep_for(100ms);
  save(*edit, "first step, then the second");
  ASSERT_TRUE(reaches<S::Sent>(*edit));
  // Leaves time for a second upload to show up, had the first step been taken for a save of its
  // own.
  std::this_thread::sleep_for(1000ms);
  ASSERT_EQ(queue_->items().size(), 1u);
  EXPECT_EQ(queue_->items()[0].content, "first step, then the second");
}

TEST_F(LiveEdit, ALargeCopyIsSentButNotKeptAsAVersion) {
  // One byte above the largest size kept as a version. The file is opened while small, so opening
  // does not refuse it; the limit for versions must not stop a save from being sent.
  const std::string large(10'485'761, 'x');
  auto edit = [&] {
    TempDir::write(server_file("large.txt"), "small");
    return *open(server_file("large.txt"));
  }();
  save(*edit, large);
  ASSERT_TRUE(reaches<S::Sent>(*edit));
  EXPECT_EQ(fs::file_size(server_file("large.txt")), large.size());
  ASSERT_EQ(edit->record_copy().versions.size(), 1u);  // the opening's only
  EXPECT_FALSE(fs::exists(edit->paths().version(2)));
}

TEST_F(LiveEdit, AnOpeningCancelledOrCutLeavesNothing) {
  struct Case {
    const char* name;
    bool offline;         // cancelled while the session reconnects
    bool hold;            // cancelled during the download
    bool cut;             // the download's connection is lost
    Problem expected;
  } cases[] = {
      {"reconnecting", true, false, false, Problem::Cancelled{}},
      {"downloading", false, true, false, Problem::Cancelled{}},
      {"cut", false, false, true, Problem::lost("cut")},
  };
  // The lost connection has to stay the last case: the server's list of lost problems is never
  // emptied, so a case after it would count that problem too.
  for (const auto& c : cases) {
    TempDir::write(server_file(c.name), "v1");
    // The three settings are given anew in each round, so that none carries over from the case
    // before.
    host_->set_online(!c.offline);
    server_->hold_downloads(c.hold);
    server_->fail_downloads(c.cut ? std::optional<Problem>(Problem::lost("cut")) : std::nullopt);
    auto cancel = signals::CancelNode::make();
    // Cancels while the opening waits for the connection or sits in the held download. In the last
    // case the download fails without waiting, so the cancel is expected to come too late to
    // change the outcome.
    std::thread canceller([cancel] {
      std::this_thread::sleep_for(200ms);
      cancel->cancel();
    });
    auto edits = edits_;
    const Bytes path = server_file(c.name);
    auto edit = run<std::shared_ptr<Edit>>(
        [edits, path, cancel]() -> asio::awaitable<Result<std::shared_ptr<Edit>>> {
          co_return co_await edit::open(edits, path, false, EditorChoice{}, cancel);
        });
    canceller.join();
    ASSERT_FALSE(edit) << c.name;
    EXPECT_EQ(edit.error(), c.expected) << c.name;
    // The editing folder may never have been made, which is as good as an empty one.
    EXPECT_TRUE(!fs::exists(app() / "editing") || fs::is_empty(app() / "editing")) << c.name;
    // Only a lost connection is the session's to hear of.
    EXPECT_EQ(server_->lost_problems().size(), c.cut ? 1u : 0u) << c.name;
  }
}

TEST_F(LiveEdit, SavingTheSameContentAgainSendsNothing) {
  auto edit = opened("page.html", "same");
  ASSERT_TRUE(edit);
  // Changes the time but neither size nor content, so the file looks saved until its digest is
  // compared.
  set_modified(edit->working_copy(), 1'600'000'000);
  edit->send_now();
  // Longer than a save takes to reach the server, so an upload would be in the queue by now.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(queue_->items().empty());
  EXPECT_EQ(server_->stats(), 1);  // the opening's only: the look stopped at the digest
  EXPECT_EQ(edit->status().state, S{S::Watching{}});
}

TEST_F(LiveEdit, ChecksHoldASaveThatMayBeAnAccident) {
  // A mark is held back when the save brings it into a file whose name ends in a PHP extension, in
  // any case, or is .htaccess. It passes in notes.txt, in marked.php, which had one on the server
  // already, and in ".php", where the leading dot begins a name and not an extension.
  struct Case {
    const char* name;
    std::string server;
    std::string saved;
    std::optional<EditDoubt> held;  // none: sent
  } cases[] = {
      {"page.txt", "text", "", EditDoubt::Emptied},
      {"index.php", "<?php", std::string(MARK) + "<?php echo;", EditDoubt::ByteOrderMark},
      {"INDEX.PHP", "<?php", std::string(MARK) + "<?php echo;", EditDoubt::ByteOrderMark},
      {".htaccess", "Deny", std::string(MARK) + "Deny all", EditDoubt::ByteOrderMark},
      {"a.PHTML", "x", std::string(MARK) + "xy", EditDoubt::ByteOrderMark},
      {".php", "x", std::string(MARK) + "xy", std::nullopt},
      {"notes.txt", "x", std::string(MARK) + "xy", std::nullopt},
      {"marked.php", std::string(MARK) + "x", std::string(MARK) + "xy", std::nullopt},
  };
  for (const auto& c : cases) {
    auto edit = opened(c.name, c.server);
    ASSERT_TRUE(edit) << c.name;
    save(*edit, c.saved);
    if (c.held) {
      ASSERT_TRUE(reaches<S::Doubt>(*edit)) << c.name;
      EXPECT_EQ(edit->status().state, S{S::Doubt{*c.held}}) << c.name;
      EXPECT_EQ(on_server(c.name), c.server) << c.name;
      EXPECT_EQ(told_->events().back(), EditEvent::Asked) << c.name;
      // A save that is held is not added to the versions on offer either.
      EXPECT_TRUE(edit->status().versions.empty());
    } else {
      ASSERT_TRUE(reaches<S::Sent>(*edit)) << c.name;
      EXPECT_EQ(on_server(c.name), c.saved) << c.name;
    }
  }
}

TEST_F(LiveEdit, AServerFileChangedOrGoneHoldsTheSave) {
  auto changed = opened("changed.txt", "v1");
  auto gone = opened("gone.txt", "v1");
  ASSERT_TRUE(changed && gone);
  // FolderServer reports times in whole seconds, so a change within the second of the opening
  // would not show in the time. The size, 14 bytes against the 2 of "v1", makes the change certain
  // to be seen.
  TempDir::write(server_file("changed.txt"), "someone else's");
  fs::remove(server_file("gone.txt"));
  save(*changed, "mine, longer");
  save(*gone, "mine, longer");
  ASSERT_TRUE(reaches<S::Conflict>(*changed));
  ASSERT_TRUE(reaches<S::ServerGone>(*gone));
  // The status is kept in a local because conflict points into it.
  const EditStatus held = changed->status();
  const auto* conflict = std::get_if<S::Conflict>(&held.state.value);
  EXPECT_EQ(conflict->server_size, 14u);
  EXPECT_TRUE(conflict->server_modified);
  EXPECT_TRUE(queue_->items().empty());
  EXPECT_EQ(on_server("changed.txt"), "someone else's");
  // may_send gives the state as a problem, with the same time and size the conflict carries.
  EXPECT_EQ(changed->may_send(), Problem(Problem::ChangedOnServer{server_file("changed.txt"),
                                                                  conflict->server_modified, 14}));
  // A later save waits for the choice too.
  save(*changed, "mine, longer still");
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(queue_->items().empty());
}

TEST_F(LiveEdit, ASaveWaitsForTheConnectionAndGoesWhenItComesBack) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  host_->set_online(false);
  save(*edit, "while away");
  ASSERT_TRUE(reaches<S::WaitingForConnection>(*edit));
  EXPECT_TRUE(edit_unsent(edit->status()));
  // No new save follows: the return of the connection alone must send what waits.
  host_->set_online(true);
  ASSERT_TRUE(reaches<S::Sent>(*edit));
  EXPECT_EQ(on_server("page.txt"), "while away");
}

TEST_F(LiveEdit, TheLookFollowsTheQueueItem) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  // From here items stay Running until the test ends them, which lets it stop at each state on the
  // way.
  queue_->hold(true);
  save(*edit, "second");
  ASSERT_TRUE(eventually([&] { return queue_->running().has_value(); }));
  EXPECT_EQ(edit->status().state, S{S::Sending{}});
  // Cancelled from the transfers panel: the watch sends the save anew.
  const std::uint64_t first = *queue_->running();
  queue_->cancel(first);
  // Waiting for just any running item could be met by the old one, so the id must differ from the
  // first.
  ASSERT_TRUE(eventually([&] { return queue_->running() && *queue_->running() != first; }));
  // A failure of the queue is the save's.
  queue_->end(*queue_->running(), TransferState::Failed{Problem::Denied{server_file("page.txt")}});
  ASSERT_TRUE(reaches<S::Failed>(*edit));
  EXPECT_EQ(told_->events().back(), EditEvent::Failed);
  // send_now sends the failed save again at once, without a new save.
  edit->send_now();
  ASSERT_TRUE(eventually([&] { return queue_->running().has_value(); }));
  // Done makes the queue write the item's own bytes, read when it was added, over the server path.
  queue_->end(*queue_->running(), TransferState::Done{});
  ASSERT_TRUE(reaches<S::Sent>(*edit));
  EXPECT_EQ(on_server("page.txt"), "second");
  // One item was cancelled, one failed and one arrived; each attempt is a new item.
  EXPECT_EQ(queue_->items().size(), 3u);
}

// SendMine overwrites the server, TakeServer overwrites the copy, and KeepBoth takes the server's
// content but first sets the user's aside. The last two answers belong to a doubt, so here they
// succeed without touching either side.
TEST_F(LiveEdit, EachChoiceOnAConflict) {
  struct Case {
    EditResolution choice;
    std::string server_after;
    std::string copy_after;
    bool aside;
  } cases[] = {
      {EditResolution::SendMine, "mine, longer", "mine, longer", false},
      {EditResolution::TakeServer, "theirs!", "theirs!", false},
      {EditResolution::KeepBoth, "theirs!", "theirs!", true},
      {EditResolution::SendAnyway, "theirs!", "mine, longer", false},  // fits no conflict
      {EditResolution::RemoveMark, "theirs!", "mine, longer", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a file of its own, as opening the same path again would give back the edit of
    // the case before.
    const std::string name = "page" + std::to_string(++n) + ".html";
    auto edit = opened(name, "v1");
    ASSERT_TRUE(edit);
    TempDir::write(server_file(name), "theirs!");
    save(*edit, "mine, longer");
    ASSERT_TRUE(reaches<S::Conflict>(*edit)) << name;
    auto answer = choose(edit, c.choice);
    ASSERT_TRUE(answer) << name << answer.error().fmt();
    EXPECT_EQ(on_server(name), c.server_after) << name;
    EXPECT_EQ(TempDir::read(edit->working_copy()), c.copy_after) << name;
    const fs::path aside = edit->paths().folder / ("page" + std::to_string(n) + " (local).html");
    EXPECT_EQ(answer->has_value(), c.aside) << name;
    if (c.aside) {
      EXPECT_EQ(**answer, aside.string());
      EXPECT_EQ(TempDir::read(aside), "mine, longer");
      EXPECT_EQ(edit->record_copy().aside, std::vector<std::string>{aside.filename().string()});
    }
    if (c.choice == EditResolution::TakeServer || c.choice == EditResolution::KeepBoth) {
      EXPECT_EQ(edit->status().state, S{S::Watching{}});
      // The content taken from the server becomes the newest version, marked with where it came
      // from.
      EXPECT_EQ(edit->record_copy().versions.back().origin, EditVersionOrigin::Server);
      EXPECT_EQ(mode_of(edit->working_copy()), 0600u);
      // The downloaded content is not taken for a save.
      std::this_thread::sleep_for(1200ms);
      EXPECT_EQ(edit->status().state, S{S::Watching{}});
    }
  }
  // Counts over the five cases together, since they share one queue.
  EXPECT_EQ(queue_->items().size(), 1u);  // only SendMine sent
}

TEST_F(LiveEdit, KeepBothNumbersTheSetAsideFile) {
  auto edit = opened("page.html", "v1");
  ASSERT_TRUE(edit);
  // The first file set aside is still there in the second round, so the new one takes the next
  // free number and does not replace it. Each round writes new content on both sides to bring
  // about a fresh conflict.
  for (const char* expected : {"page (local).html", "page (local) (2).html"}) {
    TempDir::write(server_file("page.html"), std::string("theirs ") + expected);
    save(*edit, std::string("mine ") + expected);
    ASSERT_TRUE(reaches<S::Conflict>(*edit));
    auto answer = choose(edit, EditResolution::KeepBoth);
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(fs::path(**answer).filename(), expected);
  }
  EXPECT_EQ(edit->record_copy().aside.size(), 2u);
}

TEST_F(LiveEdit, ChoicesWhenTheServerFileIsGone) {
  auto taken = opened("a.txt", "v1");
  auto mine = opened("b.txt", "v1");
  ASSERT_TRUE(taken && mine);
  for (const char* name : {"a.txt", "b.txt"}) fs::remove(server_file(name));
  save(*taken, "mine, longer");
  save(*mine, "mine, longer");
  ASSERT_TRUE(reaches<S::ServerGone>(*taken) && reaches<S::ServerGone>(*mine));
  // Both choices need the server's content, which no longer exists. They must fail and leave the
  // state as it was, so that the user can still choose something else.
  for (auto choice : {EditResolution::TakeServer, EditResolution::KeepBoth}) {
    auto answer = choose(taken, choice);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), Problem(Problem::Missing{server_file("a.txt")}));
  }
  EXPECT_EQ(taken->status().state, S{S::ServerGone{}});
  // Sending creates the file anew. The state is read right after the call, so resolve may not
  // return before the save counts as sent.
  ASSERT_TRUE(choose(mine, EditResolution::SendMine));
  EXPECT_EQ(on_server("b.txt"), "mine, longer");
  EXPECT_TRUE(std::holds_alternative<S::Sent>(mine->status().state.value));
}

TEST_F(LiveEdit, ChoicesOnADoubt) {
  auto unmarked = opened("index.php", "<?php");
  auto anyway = opened("page.txt", "text");
  ASSERT_TRUE(unmarked && anyway);
  save(*unmarked, std::string(MARK) + "<?php echo;");
  save(*anyway, "");
  ASSERT_TRUE(reaches<S::Doubt>(*unmarked) && reaches<S::Doubt>(*anyway));
  // SendMine fits no doubt; RemoveMark fits no emptied file.
  ASSERT_TRUE(choose(anyway, EditResolution::SendMine));
  ASSERT_TRUE(choose(anyway, EditResolution::RemoveMark));
  EXPECT_EQ(on_server("page.txt"), "text");

  // The mark is taken out of the working copy too and not just out of what is sent; otherwise the
  // next save would bring it back.
  ASSERT_TRUE(choose(unmarked, EditResolution::RemoveMark));
  EXPECT_EQ(TempDir::read(unmarked->working_copy()), "<?php echo;");
  EXPECT_EQ(on_server("index.php"), "<?php echo;");
  ASSERT_TRUE(choose(anyway, EditResolution::SendAnyway));
  EXPECT_EQ(on_server("page.txt"), "");
}

TEST_F(LiveEdit, AChoiceThatFitsNoStateChangesNothing) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  // Counted beforehand, so that the check below shows the windows were told nothing new, not even
  // of an unchanged state.
  const auto told = told_->told().size();
  for (auto choice : {EditResolution::SendMine, EditResolution::TakeServer, EditResolution::KeepBoth,
                      EditResolution::SendAnyway, EditResolution::RemoveMark}) {
    auto answer = choose(edit, choice);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
  }
  EXPECT_EQ(told_->told().size(), told);
  EXPECT_TRUE(queue_->items().empty());
}

TEST_F(LiveEdit, RestoringAVersionSendsItAndOneNotOfferedIsRefused) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  // Version 1 is what the server has: not offered.
  auto refused = run<void>([edit]() { return edit::restore(edit, 1); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as<Problem::Local>()->kind, LocalIssue::Missing);
  // Once another content is on the server, version 1 differs from it and can be restored.
  save(*edit, "second");
  ASSERT_TRUE(reaches<S::Sent>(*edit));
  // A number that was never given out is refused like one not offered, and the problem names the
  // path where that version would lie.
  auto never = run<void>([edit]() { return edit::restore(edit, 7); });
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().as<Problem::Local>()->path, edit->paths().version(7).string());

  ASSERT_TRUE(run<void>([edit]() { return edit::restore(edit, 1); }));
  // restore may return before the upload has arrived, so the server's content is waited for.
  ASSERT_TRUE(eventually([&] { return on_server("page.txt") == "v1"; }, 5s));
  EXPECT_EQ(TempDir::read(edit->working_copy()), "v1");
}

TEST_F(LiveEdit, SendingAFileSavedUnderAnotherName) {
  auto edit = opened("page.html", "v1");
  ASSERT_TRUE(edit);
  // Refused while no such file exists; the same call succeeds further down once the editor has
  // saved it.
  auto refused = run<void>([edit]() { return edit::send_instead(edit, "page copy.html"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as<Problem::Local>()->kind, LocalIssue::Missing);

  TempDir::write(edit->paths().folder / "page copy.html", "saved as, longer");
  // Gives the file a time long past: it must be noticed although it looks older than the opening.
  set_modified(edit->paths().folder / "page copy.html", 1'600'000'000);
  ASSERT_TRUE(eventually([&] { return !edit->status().saved_as.empty(); }));
  EXPECT_EQ(edit->status().saved_as, std::vector<std::string>{"page copy.html"});
  // The working copy still equals the server's file, so it is the file beside it that makes the
  // edit unsent.
  EXPECT_TRUE(edit_unsent(edit->status()));
  ASSERT_TRUE(run<void>([edit]() { return edit::send_instead(edit, "page copy.html"); }));
  ASSERT_TRUE(eventually([&] { return on_server("page.html") == "saved as, longer"; }, 5s));
  // The file has become the working copy's content and must not stay behind, or it would be
  // offered again.
  EXPECT_FALSE(fs::exists(edit->paths().folder / "page copy.html"));
  EXPECT_TRUE(edit->status().saved_as.empty());
}

TEST_F(LiveEdit, AFileSavedUnderANameThatIsNotUtf8IsSentByTheNameItIsListedUnder) {
  auto edit = opened("page.html", "v1");
  ASSERT_TRUE(edit);
  // The bytes 0xff and 0xfe occur in no valid UTF-8, so the name cannot be shown as it stands.
  const std::string raw = "page \xff\xfe copy.html";
  const std::string listed = names::utf8_lossy(raw);
  // If the conversion changed nothing, the rest of the test would prove nothing.
  ASSERT_NE(listed, raw);
  TempDir::write(edit->paths().folder / raw, "saved as latin-1, longer");
  set_modified(edit->paths().folder / raw, 1'600'000'000);
  ASSERT_TRUE(eventually([&] { return !edit->status().saved_as.empty(); }));
  EXPECT_EQ(edit->status().saved_as, std::vector<std::string>{listed});
  // The caller has just the listed name, which matches no file on disk. send_instead must find the
  // raw name that is listed this way.
  auto sent = run<void>([edit, listed]() { return edit::send_instead(edit, listed); });
  ASSERT_TRUE(sent) << sent.error().fmt();
  ASSERT_TRUE(eventually([&] { return on_server("page.html") == "saved as latin-1, longer"; }, 5s));
  EXPECT_EQ(TempDir::read(edit->working_copy()), "saved as latin-1, longer");
  EXPECT_FALSE(fs::exists(edit->paths().folder / raw));
  EXPECT_TRUE(edit->status().saved_as.empty());
}

TEST_F(LiveEdit, TheServersCopyReplacesItselfAndIsNotedOnce) {
  auto edit = opened("page.html", "v1");
  ASSERT_TRUE(edit);
  // Unlike the files of KeepBoth, this copy holds nothing of the user's, so the second round
  // overwrites it under the same name and the record notes that name once.
  for (const char* content : {"server one", "server two"}) {
    TempDir::write(server_file("page.html"), content);
    auto copy = run<std::string>([edit]() { return edit::server_copy(edit, "server"); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(fs::path(*copy).filename(), "page (server).html");
    EXPECT_EQ(TempDir::read(*copy), content);
    EXPECT_EQ(mode_of(*copy), 0600u);
  }
  EXPECT_EQ(edit->record_copy().aside, std::vector<std::string>{"page (server).html"});
  // Gives the watch time to look through the folder; without the note in the record the file would
  // turn up as saved by the editor.
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(edit->status().saved_as.empty());  // the core's own, not saved by the editor
}

TEST_F(LiveEdit, FinishingRemovesAnEditWithNothingLeft) {
  auto done = opened("done.txt", "v1");
  auto away = opened("away.txt", "v1");
  auto conflict = opened("conflict.txt", "v1");
  ASSERT_TRUE(done && away && conflict);
  TempDir::write(server_file("conflict.txt"), "theirs!");
  save(*conflict, "mine, longer");
  ASSERT_TRUE(reaches<S::Conflict>(*conflict));

  ASSERT_TRUE(finish(done));
  EXPECT_FALSE(fs::exists(done->paths().folder));
  EXPECT_FALSE(fs::exists(done->paths().record));
  EXPECT_EQ(done->status().state, S{S::Finished{}});
  EXPECT_EQ(told_->told().back().second, EditEvent::Changed);

  // Finishing cannot settle a conflict, so it reports the problem and leaves the copy where it is.
  auto pending = finish(conflict);
  ASSERT_FALSE(pending);
  EXPECT_TRUE(pending.error().is<Problem::ChangedOnServer>());
  EXPECT_TRUE(fs::exists(conflict->working_copy()));

  host_->set_online(false);
  save(*away, "unsent, longer");
  // Finishing has to see the fresh save by itself instead of relying on the watch to have reported
  // it.
  std::this_thread::sleep_for(100ms);
  auto lost = finish(away);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), Problem::reconnecting());
  EXPECT_TRUE(fs::exists(away->working_copy()));
  EXPECT_TRUE(fs::exists(away->paths().record));
  // The files stay but the lock is given up, so that a later session can take the edit up.
  EXPECT_FALSE(fs::exists(away->paths().lock));
  // An edit leaves the session's list even when finishing it failed, so the conflict and the
  // unsent one are gone from it as well.
  EXPECT_TRUE(edits_->edits().empty());
  // An ended edit: finishing again does nothing, choosing is Cancelled.
  EXPECT_TRUE(finish(away));
  EXPECT_EQ(choose(away, EditResolution::SendMine).error(), Problem(Problem::Cancelled{}));
}

TEST_F(LiveEdit, DiscardingRemovesEverythingAndSendsNothing) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  save(*edit, "not sent, longer");
  // run expects a Result and drop_edit yields none, so the coroutine wraps it with an empty
  // success.
  ASSERT_TRUE(run<void>([edit]() -> asio::awaitable<Result<void>> {
    co_await edit::drop_edit(edit);
    co_return Result<void>{};
  }));
  EXPECT_FALSE(fs::exists(edit->paths().folder));
  EXPECT_FALSE(fs::exists(edit->paths().record));
  EXPECT_EQ(on_server("page.txt"), "v1");
  EXPECT_EQ(choose(edit, EditResolution::SendMine).error(), Problem(Problem::Cancelled{}));
  EXPECT_TRUE(finish(edit));
}

// Closes the bed's session in the middle of work. Tests that need a next session then put a new
// SessionEdits over the same folders, so whatever carries over has to come from the files.
class ClosingEdits : public LiveEdit {
 protected:
  // An edit whose save could not go before its session closed.
  std::shared_ptr<Edit> left_unsent(std::string_view name, std::string_view saved) {
    auto edit = opened(name, "v1");
    if (!edit) return nullptr;
    // Goes offline before the save, so that no look can send it in between.
    host_->set_online(false);
    save(*edit, saved);
    EXPECT_TRUE(close_all());
    return edit;
  }
  Result<void> close_all() {
    auto edits = edits_;
    return run<void>([edits]() -> asio::awaitable<Result<void>> {
      co_await edit::close_edits(edits);
      co_return Result<void>{};
    });
  }
};

TEST_F(ClosingEdits, WhatIsLeftIsSentAndNothingIsReported) {
  auto edit = opened("page.txt", "v1");
  ASSERT_TRUE(edit);
  // The session is closed straight after the save, before the watch need have seen it, so closing
  // must look for changes itself.
  save(*edit, "left to send");
  ASSERT_TRUE(close_all());
  EXPECT_EQ(on_server("page.txt"), "left to send");
  EXPECT_EQ(edit->status().state, S{S::Finished{}});
  EXPECT_TRUE(edit::unsent_edits(app() / "editing", CONNECTION).empty());
  // Its files stay until the core's next opening.
  EXPECT_TRUE(fs::exists(edit->working_copy()));
  EXPECT_FALSE(fs::exists(edit->paths().lock));
}

TEST_F(ClosingEdits, AStalledSendIsGivenUpAfterTheCloseWaitAndReported) {
  auto stalled = opened("stalled.txt", "v1");
  auto conflict = opened("conflict.txt", "v1");
  ASSERT_TRUE(stalled && conflict);
  TempDir::write(server_file("conflict.txt"), "theirs!");
  save(*conflict, "mine, longer");
  ASSERT_TRUE(reaches<S::Conflict>(*conflict));
  // Held only now, with the conflict already settled in its state, so the stalled save is the
  // single item in the queue.
  queue_->hold(true);
  save(*stalled, "never arrives");
  ASSERT_TRUE(eventually([&] { return queue_->running().has_value(); }));

  const auto started = Clock::now();
  ASSERT_TRUE(close_all());
  const auto took = Clock::now() - started;
  // The lower bound shows that closing gives the upload a fair chance, the upper one that it does
  // not wait for ever.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_FALSE(queue_->running());  // the stalled upload was cancelled
  EXPECT_EQ(on_server("conflict.txt"), "theirs!");

  auto unsent = edit::unsent_edits(app() / "editing", CONNECTION);
  ASSERT_EQ(unsent.size(), 2u);
  // The list is sorted by path, so conflict.txt comes before stalled.txt although it was opened
  // second.
  EXPECT_EQ(unsent[0].id, conflict->id());
  EXPECT_EQ(unsent[1].id, stalled->id());
}

TEST_F(ClosingEdits, ClosingWithoutAConnectionDoesNotWait) {
  // Started before the opening, so the limit covers opening, saving and closing together. It lies
  // below the 4.5 seconds closing takes at least when it waits for a stalled upload.
  const auto started = Clock::now();
  ASSERT_TRUE(left_unsent("page.txt", "unsent, longer"));
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(edit::unsent_edits(app() / "editing", CONNECTION).size(), 1u);
}

TEST_F(ClosingEdits, TheNextSessionListsAndTakesUpTheUnsentEdit) {
  auto edit = left_unsent("page.txt", "sent next time");
  ASSERT_TRUE(edit);
  const std::string id = edit->id();
  // Lets go of the old edit, and make_edits below replaces the old session, so the new one starts
  // from what is on disk.
  edit.reset();

  host_->set_online(true);
  edits_ = make_edits();
  auto unsent = edit::unsent_edits(app() / "editing", CONNECTION);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].id, id);
  // Opening the same file again takes it up: same id, nothing downloaded.
  auto resumed = open(server_file("page.txt"));
  ASSERT_TRUE(resumed);
  EXPECT_EQ((*resumed)->id(), id);
  // The save was made in the earlier session; taking the edit up must send it without another
  // save.
  ASSERT_TRUE(reaches<S::Sent>(**resumed));
  EXPECT_EQ(on_server("page.txt"), "sent next time");
  EXPECT_TRUE(edit::unsent_edits(app() / "editing", CONNECTION).empty());
}

TEST_F(ClosingEdits, OpeningReadsTheUnsentCopiesOffTheCoresWorkers) {
  auto edit = left_unsent("page.txt", "unsent, read whole to be found");
  ASSERT_TRUE(edit);
  const fs::path copy = edit->working_copy();
  edit.reset();

  host_->set_online(true);
  edits_ = make_edits();
  // Set up after the first session has closed and before the next opening, so it sees just the
  // readings that opening causes.
  OpenWatch watch(copy);
  if (!watch.watching()) GTEST_SKIP() << "this system lets no test watch a file's openings";
  TempDir::write(server_file("other.txt"), "other");
  // A different file is opened on purpose: to learn whether an unsent edit exists for it, the kept
  // copies are read whole.
  ASSERT_TRUE(open(server_file("other.txt")));
  const auto openers = watch.openers();
  // With an empty list the loop below would pass without having checked anything.
  ASSERT_FALSE(openers.empty()) << "the unsent copy was never read";
  // Reading a file blocks its thread, and on a worker that would hold up the other coroutines of
  // the runtime.
  for (const auto& opener : openers) EXPECT_NE(opener, api::Runtime::WORKER_NAME);
}

TEST_F(ClosingEdits, TakingUpRefusesWhatIsNoEditOfThisConnection) {
  auto edit = left_unsent("page.txt", "kept, longer");
  ASSERT_TRUE(edit);
  const std::string id = edit->id();

  auto find = [&](std::shared_ptr<edit::SessionEdits> edits, std::string wanted) {
    return run<std::shared_ptr<Edit>>(
        [edits, wanted]() { return edit::find_unsent(edits, wanted); });
  };
  // Same folder, same runtime, another connection: nothing but the connection can be the reason
  // for the refusal.
  edit::SessionEdits::Parts other;
  other.runtime = &rt_;
  other.app_folder = app();
  other.connection = "conn-2";
  other.host = host_;
  other.queue = queue_;
  other.listener = told_;
  const Problem none = Problem::Local{id, LocalIssue::Other, "no edit of this connection by that id"};
  EXPECT_EQ(find(edit::editing_folder(other), id).error(), none);
  // An id that is a path gets the same answer as an unknown one, naming the id as it was given.
  EXPECT_EQ(find(make_edits(), "../x").error(),
            Problem(Problem::Local{"../x", LocalIssue::Other,
                                   "no edit of this connection by that id"}));
  // Held by another holder: DataInUse.
  auto lock = edit::paths_of(app() / "editing", id)->take_lock();
  ASSERT_TRUE(lock);
  EXPECT_EQ(find(make_edits(), id).error(), Problem(Problem::DataInUse{}));
}

}  // namespace
}  // namespace tessaly::testing
