/*
 * Checks the rules that turn an edit's stored record and its state into what is told about it: the
 * versions on offer, the first status, whether a save is still unsent and which event a change of
 * state raises. The tests share constant states and two builders that make a kept version and its
 * offered counterpart from the same number, so whole lists can be compared by value. The last
 * tests go the other way, from a status back to the path of something it offers. None of them
 * writes a file; the paths are only computed and compared.
 */
#include "edit/status_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/constants.h"

namespace tessaly::edit {
namespace {

using S = EditState;

const EditState WATCHING{S::Watching{}};
const EditState SENDING{S::Sending{}};
const EditState SENT{S::Sent{100}};
// A date and a size, as the EventBetween cases below show: they vary 50 and 7 one at a time, and
// the date may also be absent.
const EditState CONFLICT{S::Conflict{50, 7}};
const EditState GONE{S::ServerGone{}};
const EditState WAITING{S::WaitingForConnection{}};
const EditState FAILED{S::Failed{Problem::TimedOut{}}};
const EditState DOUBT{S::Doubt{EditDoubt::Emptied}};
const EditState FINISHED{S::Finished{}};

// Two more fields are derived from the number, so version 2 carries 1002 and 20. Versions with
// different numbers then differ in these fields too, and a mix-up in the rules shows.
KeptVersion kept(std::uint32_t number, std::string digest, EditVersionOrigin origin) {
  return KeptVersion{number, 1000 + number, 10 * number, std::move(digest), origin};
}

// Must use the same arithmetic as kept(), since the tests expect the rules to carry these values
// over unchanged. Only the digest is left out.
EditVersion offered(std::uint32_t number, EditVersionOrigin origin) {
  return EditVersion{number, 1000 + number, 10 * number, origin};
}

TEST(VersionsOffered, RightAfterOpeningNoneIsOffered) {
  EditRecord record;
  record.digest = "opened";
  // The only version has the record's own digest, so going back to it would change nothing.
  record.versions = {kept(1, "opened", EditVersionOrigin::Opened)};
  EXPECT_TRUE(versions_offered(record, WATCHING).empty());
}

TEST(VersionsOffered, AfterASendTheOthersComeNewestFirstButNotWhatTheServerHas) {
  EditRecord record;
  record.digest = "second";
  // The record's digest "second" matches version 3, which drops out. Versions 1, 2 and 4 remain
  // and are expected in the order 4, 2, 1. The server's own version 4 stays on offer because its
  // digest differs.
  record.versions = {kept(1, "opened", EditVersionOrigin::Opened),
                     kept(2, "first", EditVersionOrigin::Sent),
                     kept(3, "second", EditVersionOrigin::Sent),
                     kept(4, "server", EditVersionOrigin::Server)};
  const std::vector<EditVersion> expected = {offered(4, EditVersionOrigin::Server),
                                             offered(2, EditVersionOrigin::Sent),
                                             offered(1, EditVersionOrigin::Opened)};
  for (const EditState& state : {WATCHING, SENT, FINISHED}) {
    EXPECT_EQ(versions_offered(record, state), expected);
  }
  // A save the server has not would be lost by going back.
  for (const EditState& state : {SENDING, CONFLICT, GONE, WAITING, FAILED, DOUBT}) {
    EXPECT_TRUE(versions_offered(record, state).empty());
  }
}

TEST(FirstStatus, TellsTheRecordWatchingWithTheCopysSize) {
  EditRecord record;
  // The lone byte 0xE9 is not valid UTF-8. The status must keep the path byte for byte, because
  // that names the file on the server, while the display text shows the byte as a readable
  // character.
  record.path = "/srv/caf\xe9/page.html";
  record.name = "page.html";
  record.editor.value = EditorChoice::Internal{};
  record.opened_size = 5;
  record.opened_modified = 40;
  record.server_size = 6;
  record.server_modified = 41;
  record.sent_at = 42;
  record.digest = "now";
  record.versions = {kept(1, "opened", EditVersionOrigin::Opened), kept(2, "now", EditVersionOrigin::Sent)};
  const auto paths = *paths_of("/app/editing", "ab-12");

  // The copy's size 9 differs from the opened size 5 and the server's size 6, so the checks below
  // can tell which of the three ended up in which field.
  const EditStatus status = first_status(paths, record, CopyStamp{9, std::nullopt});
  EXPECT_EQ(status.id, "ab-12");
  EXPECT_EQ(status.path, record.path);
  EXPECT_EQ(status.display, "/srv/caf\u00e9/page.html");
  EXPECT_EQ(status.name, "page.html");
  EXPECT_EQ(status.local_path, "/app/editing/ab-12/page.html");
  EXPECT_EQ(status.editor, record.editor);
  EXPECT_EQ(status.state, WATCHING);
  EXPECT_EQ(status.size, 9u);
  EXPECT_EQ(status.opened_size, 5u);
  EXPECT_EQ(status.opened_modified, 40);
  EXPECT_EQ(status.server_size, 6u);
  EXPECT_EQ(status.server_modified, 41);
  EXPECT_EQ(status.sent_at, 42);
  // Version 2 has the digest "now", which is also the record's, so the first status offers version
  // 1 alone.
  EXPECT_EQ(status.versions, std::vector<EditVersion>{offered(1, EditVersionOrigin::Opened)});
  EXPECT_TRUE(status.saved_as.empty());
  // A copy that is no regular file shows the size the server was given.
  EXPECT_EQ(first_status(paths, record, std::nullopt).size, 6u);
}

TEST(EditUnsent, HoldsInTheWaitingStatesAndOtherwiseOnlyWithFilesSavedAside) {
  EditStatus status;
  // No file has been saved aside yet, so in this loop the state alone must make the edit unsent.
  for (const EditState& state : {SENDING, CONFLICT, GONE, WAITING, FAILED, DOUBT}) {
    status.state = state;
    EXPECT_TRUE(edit_unsent(status)) << state.value.index();
  }
  for (const EditState& state : {WATCHING, SENT, FINISHED}) {
    status.state = state;
    // The status is reused, and the previous turn left a file name in it. Without clearing, the
    // second state would already count as unsent here.
    status.saved_as.clear();
    EXPECT_FALSE(edit_unsent(status)) << state.value.index();
    status.saved_as = {"page copy.html"};
    EXPECT_TRUE(edit_unsent(status)) << state.value.index();
  }
}

// The kind of the new state picks the event when the kind changes. Within one kind an equal value
// gives Changed, while a new value raises the kind's own event again: Sent 100 to Sent 101 is
// Sent, but Sent 100 to Sent 100 is Changed.
TEST(EventBetween, GoesByTheNewStateAndWithinOneStateByWhatChanged) {
  const struct {
    const char* name;
    EditState before, after;
    EditEvent event;
  } cases[] = {
      {"opened", FINISHED, WATCHING, EditEvent::Changed},
      {"sending", WATCHING, SENDING, EditEvent::Changed},
      {"waiting", SENDING, WAITING, EditEvent::Changed},
      {"finished", SENT, FINISHED, EditEvent::Changed},
      {"sent", SENDING, SENT, EditEvent::Sent},
      {"sent again", SENT, EditState{S::Sent{101}}, EditEvent::Sent},
      {"sent the same", SENT, SENT, EditEvent::Changed},
      {"conflict", SENDING, CONFLICT, EditEvent::Asked},
      {"gone", WATCHING, GONE, EditEvent::Asked},
      {"doubt", WATCHING, DOUBT, EditEvent::Asked},
      {"failed", SENDING, FAILED, EditEvent::Failed},
      {"conflict same", CONFLICT, EditState{S::Conflict{50, 7}}, EditEvent::Changed},
      {"conflict new date", CONFLICT, EditState{S::Conflict{51, 7}}, EditEvent::Asked},
      {"conflict date gone", CONFLICT, EditState{S::Conflict{std::nullopt, 7}}, EditEvent::Asked},
      {"conflict new size", CONFLICT, EditState{S::Conflict{50, 8}}, EditEvent::Asked},
      {"failed same", FAILED, EditState{S::Failed{Problem::TimedOut{}}}, EditEvent::Changed},
      {"failed otherwise", FAILED, EditState{S::Failed{Problem::lost("cut")}}, EditEvent::Failed},
      {"doubt same", DOUBT, DOUBT, EditEvent::Changed},
      {"doubt other", DOUBT, EditState{S::Doubt{EditDoubt::ByteOrderMark}}, EditEvent::Asked},
      {"watching still", WATCHING, WATCHING, EditEvent::Changed},
      {"gone still", GONE, GONE, EditEvent::Changed},
  };
  for (const auto& c : cases) EXPECT_EQ(event_between(c.before, c.after), c.event) << c.name;
}

class Offered : public ::testing::Test {
 protected:
  void SetUp() override {
    // Versions 2 and 1 are on offer and 3 is not, which the refusal test relies on.
    status_.versions = {offered(2, EditVersionOrigin::Sent), offered(1, EditVersionOrigin::Opened)};
    status_.saved_as = {"page copy.html"};
  }
  EditPaths paths_ = *paths_of("/app/editing", "ab-12");
  EditStatus status_;
};

TEST_F(Offered, AnOfferedVersionOrFileGivesItsPath) {
  EXPECT_EQ(offered_version(paths_, status_, 2), paths_.version(2));
  EXPECT_EQ(offered_saved_as(paths_, status_, "page copy.html"), paths_.folder / "page copy.html");
}

TEST_F(Offered, WhatIsNotOfferedIsRefusedInWords) {
  auto version = offered_version(paths_, status_, 3);
  ASSERT_FALSE(version);
  // The whole error is compared, so it must carry the path version 3 would have had as well as the
  // wording.
  EXPECT_EQ(version.error(), Problem(Problem::Local{paths_.version(3).string(), LocalIssue::Missing,
                                                    "version 3 is not offered"}));
  // A name must equal an entry of the list. The second name would lead out of the edit's folder,
  // and the empty one would join to the folder itself.
  for (const char* name : {"other.html", "../ab-12.json", ""}) {
    auto file = offered_saved_as(paths_, status_, name);
    ASSERT_FALSE(file) << name;
    ASSERT_TRUE(file.error().is<Problem::Local>());
    EXPECT_EQ(file.error().as<Problem::Local>()->message, "not a file saved under another name");
  }
  // While a save waits nothing is offered, not even a version kept.
  status_.versions.clear();
  // Version 1 was on offer until the list was cleared, so the answer follows the status and not
  // what may lie on disk.
  EXPECT_FALSE(offered_version(paths_, status_, 1));
}

}  // namespace
}  // namespace tessaly::edit
