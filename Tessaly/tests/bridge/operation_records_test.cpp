// The window's records of operations, the trash, deletions, items and
// edits, made from core records written by hand.
#include "models/bridge/operation_records.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "models/bridge/session_news.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

std::shared_ptr<TrashGauge> gauge() {
  static auto held = [] {
    auto made = std::make_shared<TrashGauge>();
    made->set(2'000'000);
    return made;
  }();
  return held;
}
ProblemContext operationContext() { return {"Web", "web.example", 2222, "me", false, gauge()}; }

TEST(OperationOutcomes, EachReportGivesItsCountsChangesFailuresAndTheItemsTheTrashRefused) {
  struct Case {
    const char* name;
    OperationReport report;
    std::uint32_t done;
    std::uint32_t skipped;
    std::vector<std::string> failed;
    std::vector<Bytes> notTrashed;
  };
  OperationReport partly;
  partly.done = {"/srv/a", "/srv/b"};
  partly.skipped = {"/srv/c"};
  partly.failed = {tessaly::ItemProblem::of("/srv/d", Problem::Exists{"/srv/d"}),
                   tessaly::ItemProblem::of("/srv/\xe9t\xe9", Problem::NotTrashed{"/srv/\xe9t\xe9", "full"}),
                   tessaly::ItemProblem::of("/srv/f", Problem::NotTrashed{"/srv/f", "full"})};
  partly.changes.created = {"/srv/new"};
  partly.changes.add_renaming("/srv/a", "/srv/x/a");
  partly.changes.removed = {"/srv/gone"};
  partly.trashed = "2024-05-01_10-00-00";
  OperationReport allTrash;
  allTrash.failed = {tessaly::ItemProblem::of("/srv/g", Problem::NotTrashed{"/srv/g", "full"})};
  // A move or copy whose item failed because what it was to replace could
  // not go: what the trash refused is the item there, not the one moved.
  OperationReport replacing;
  replacing.failed = {tessaly::ItemProblem::of("/srv/from/page.html",
                                               Problem::NotTrashed{"/mnt/site/page.html", "Refused"})};
  const Case cases[] = {
      {"nothing at all", {}, 0, 0, {}, {}},
      {"a replaced item the trash refused", replacing, 0, 0, {"/srv/from/page.html"}, {"/mnt/site/page.html"}},
      {"partly failed", partly, 2, 1, {"/srv/d", "/srv/\xc3\xa9t\xc3\xa9", "/srv/f"}, {"/srv/\xe9t\xe9", "/srv/f"}},
      {"every failure refused by the trash", allTrash, 0, 0, {"/srv/g"}, {"/srv/g"}},
  };
  for (const Case& c : cases) {
    const OperationOutcome outcome = OperationOutcome::fromCore(c.report, operationContext());
    EXPECT_EQ(outcome.done, c.done) << c.name;
    EXPECT_EQ(outcome.skipped, c.skipped) << c.name;
    std::vector<std::string> failed;
    for (const ItemProblem& item : outcome.failed) failed.push_back(item.path);
    EXPECT_EQ(failed, c.failed) << c.name << ": by the paths as they read";
    EXPECT_EQ(outcome.notTrashed, c.notTrashed) << c.name;
    EXPECT_EQ(outcome.created, c.report.changes.created) << c.name;
    EXPECT_EQ(outcome.trashed, c.report.trashed) << c.name;
  }
  const OperationOutcome outcome = OperationOutcome::fromCore(partly, operationContext());
  EXPECT_EQ(outcome.moved, (std::vector<MovedItem>{{"/srv/a", "/srv/x/a"}}));
  // Each failure worded with the window's placeholders.
  const ServerProblem& exists = outcome.failed[0].problem;
  EXPECT_EQ(exists, ServerProblem::fromCore(Problem::Exists{"/srv/d"}, operationContext()));
  EXPECT_EQ(exists.arguments.at("connection"), "Web");
  EXPECT_EQ(exists.arguments.at("port"), "2222");
}

TEST(DeletePlans, ThePlanIsCarriedButItsWeightAndTheSensitivePathsAreNot) {
  DeletePlan plan;
  plan.files = 12;
  plan.folders = 3;
  plan.content_unknown = true;
  plan.domains = {"https://example.org"};
  plan.edited = {"index.php"};
  plan.sensitive = {{"/home/me/.ssh", ".ssh", Sensitive::KeyAccess},
                    {"/home/me/Maildir", "Maildir", Sensitive::Mail},
                    {"/srv/www", "www", Sensitive::Site},
                    {"/srv/www/index.html", "index.html", Sensitive::HomePage},
                    {"/srv/www/.htaccess", ".htaccess", Sensitive::SiteSettings}};
  plan.trash = true;
  plan.asks = true;
  plan.bytes = 4096;
  using K = SensitiveSummary::Kind;
  const DeletePlanSummary expected{12,
                                   3,
                                   true,
                                   {"https://example.org"},
                                   {"index.php"},
                                   {{".ssh", K::keyAccess},
                                    {"Maildir", K::mail},
                                    {"www", K::site},
                                    {"index.html", K::homePage},
                                    {".htaccess", K::siteSettings}},
                                   true,
                                   true};
  EXPECT_EQ(DeletePlanSummary::fromCore(plan), expected);
  EXPECT_EQ(DeletePlanSummary::fromCore({}), DeletePlanSummary{});
}

TEST(TrashSummaries, LotsKeepTheirOrderGesturesAndWeightsAndReplacedItemsSaySo) {
  TrashContents contents;
  contents.bytes = 300;
  contents.days = 30;
  contents.cap = 1'000'000;
  const TrashGesture gestures[] = {TrashGesture::Delete,  TrashGesture::Empty, TrashGesture::Restore,
                                   TrashGesture::Upload,  TrashGesture::Sync,  TrashGesture::Unknown,
                                   TrashGesture::Move,    TrashGesture::Copy,  TrashGesture::Decompress};
  const TrashGestureKind kinds[] = {TrashGestureKind::delete_, TrashGestureKind::empty,
                                    TrashGestureKind::restore, TrashGestureKind::upload,
                                    TrashGestureKind::sync,    TrashGestureKind::unknown,
                                    TrashGestureKind::move,    TrashGestureKind::copy,
                                    TrashGestureKind::decompress};
  for (std::size_t i = 0; i < std::size(gestures); ++i) {
    TrashLot lot;
    lot.name = "lot-" + std::to_string(i);
    lot.date = 1'700'000'000 - static_cast<std::int64_t>(i);
    lot.gesture = gestures[i];
    contents.lots.push_back(lot);
  }
  contents.lots[0].items = {{"/srv/a.txt", false, 100, TrashedHow::Deleted},
                            {"/srv/folder", true, std::nullopt, TrashedHow::Replaced}};
  contents.lots[0].bytes = 300;
  contents.lots[1].subject = Bytes("/srv/emptied");

  const TrashSummary summary = TrashSummary::fromCore(contents);
  EXPECT_EQ(summary.bytes, 300u);
  EXPECT_EQ(summary.days, 30u);
  EXPECT_EQ(summary.cap, 1'000'000u);
  ASSERT_EQ(summary.lots.size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(summary.lots[i].name, "lot-" + std::to_string(i));
    EXPECT_EQ(summary.lots[i].gesture, kinds[i]) << i;
  }
  EXPECT_EQ(summary.lots[0], (TrashLotSummary{"lot-0",
                                              1'700'000'000,
                                              TrashGestureKind::delete_,
                                              std::nullopt,
                                              {{"/srv/a.txt", false, 100, false},
                                               {"/srv/folder", true, std::nullopt, true}},
                                              300}));
  EXPECT_EQ(summary.lots[1].subject, Bytes("/srv/emptied"));
  EXPECT_EQ(summary.lots[1].bytes, std::nullopt) << "a lot the server could not weigh";
}

TEST(TrashItemRefs, AReferenceGoesToTheCoreFieldForFieldAndHashesByBoth) {
  const TrashItemRef ref{"lot-1", "/srv/a"};
  EXPECT_EQ(ref.toCore(), (TrashRef{"lot-1", "/srv/a"}));
  std::unordered_set<TrashItemRef> set{ref, {"lot-1", "/srv/b"}, {"lot-2", "/srv/a"}, ref};
  EXPECT_EQ(set.size(), 3u);
  const std::pair<ConflictRule, Conflicts> rules[] = {{ConflictRule::ask, Conflicts::Ask},
                                                      {ConflictRule::replace, Conflicts::Replace},
                                                      {ConflictRule::skip, Conflicts::Skip},
                                                      {ConflictRule::keepBoth, Conflicts::KeepBoth}};
  for (const auto& [rule, conflicts] : rules) EXPECT_EQ(conflictsOf(rule), conflicts);
}

TEST(ItemDetailsOf, ANameThatIsNoUtf8IsGivenByItsBytesEveryOneOfThem) {
  struct Case {
    Bytes asked;
    std::optional<std::string> nameBytes;
  };
  const Case cases[] = {
      {"/srv/\xe9t\xe9", "e9 74 e9"},
      {"/srv/caf\xe9", "63 61 66 e9"},
      {"/srv/caf\xc3\xa9", std::nullopt},
      {"/srv/plain.txt", std::nullopt},
      {"/srv/\xe9t\xe9/inside.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    ItemInfo info;
    info.path = c.asked;
    EXPECT_EQ(ItemDetails::fromCore(info, c.asked).nameBytes, c.nameBytes) << c.asked;
  }
  EXPECT_EQ(hexBytes(""), std::vector<std::string>{});
  EXPECT_EQ(hexBytes("\x01\xff"), (std::vector<std::string>{"01", "ff"}));

  ItemInfo link;
  link.path = "/srv/current";
  link.display = "/srv/current";
  link.kind = browse::RowKind::LinkToFolder;
  link.size = 7;
  link.rights = 0777;
  link.owner = "me";
  link.group = "www";
  link.modified = 1'700'000'000;
  link.accessed = 1'700'000'500;
  link.link = "releases/3";
  link.edited = true;
  EXPECT_EQ(ItemDetails::fromCore(link, "/srv/current"),
            (ItemDetails{"/srv/current", FolderRowKind::linkToFolder, 7, 0777, "me", "www",
                         1'700'000'000, "releases/3", std::nullopt, true}));
  EXPECT_EQ(FolderSizeSummary::fromCore({4096, true, 3, 2}), (FolderSizeSummary{4096, true, 3, 2}));
}

TEST(Decompressing, SelectsWhatCameOutElseTheArchivesFolderTheRootForAnArchiveAtTheRoot) {
  struct Case {
    std::optional<Bytes> path;
    Bytes archive;
    Bytes selected;
  };
  const Case cases[] = {
      {Bytes("/srv/site"), "/srv/site.zip", "/srv/site"},
      {std::nullopt, "/srv/site.zip", "/srv"},
      {std::nullopt, "/a.zip", "/"},
      {std::nullopt, "/srv/deep/er/a.tar.gz", "/srv/deep/er"},
  };
  for (const Case& c : cases) {
    Decompressed opened;
    opened.path = c.path;
    EXPECT_EQ(decompressedSelection(opened, c.archive), c.selected) << c.archive;
  }
}

EditStatus status(const std::string& id, EditState state) {
  EditStatus edit;
  edit.id = id;
  edit.path = "/srv/www/index.html";
  edit.display = "/srv/www/index.html";
  edit.name = "index.html";
  edit.local_path = "/tmp/edits/index.html";
  edit.state = std::move(state);
  edit.server_modified = 1'700'000'100;
  edit.versions = {{2, 1'700'000'200, 40, EditVersionOrigin::Sent},
                   {1, 1'700'000'000, 30, EditVersionOrigin::Opened}};
  edit.saved_as = {"index (copy).html"};
  return edit;
}

TEST(EditSummaries, EachCoreStateGivesItsCaseAndAFinishedEditNone) {
  using S = EditSummary::State;
  using P = S::Plain;
  struct Case {
    const char* name;
    EditState state;
    std::optional<S> expected;
  };
  const Case cases[] = {
      {"watching", {EditState::Watching{}}, S{P::watching}},
      {"sending", {EditState::Sending{}}, S{P::sending}},
      {"sent", {EditState::Sent{1'700'000'300}}, S{S::Sent{1'700'000'300}}},
      {"conflict", {EditState::Conflict{1'700'000'400, 99}}, S{P::conflict}},
      {"server gone", {EditState::ServerGone{}}, S{P::serverGone}},
      {"waiting", {EditState::WaitingForConnection{}}, S{P::waitingForConnection}},
      {"failed",
       {EditState::Failed{Problem::NoSpace{"/srv/www/index.html"}}},
       S{S::Failed{ServerProblem::fromCore(Problem::NoSpace{"/srv/www/index.html"}, operationContext())}}},
      {"emptied", {EditState::Doubt{EditDoubt::Emptied}}, S{P::emptied}},
      {"byte order mark", {EditState::Doubt{EditDoubt::ByteOrderMark}}, S{P::byteOrderMark}},
      {"finished", {EditState::Finished{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<EditSummary> summary = EditSummary::fromCore(status("states-of-edits", c.state), operationContext());
    ASSERT_EQ(summary.has_value(), c.expected.has_value()) << c.name;
    if (summary) {
      EXPECT_EQ(summary->state, *c.expected) << c.name;
    }
  }
  // A full disk's failure says what the trash holds of it.
  const auto failed = EditSummary::fromCore(
      status("states-of-edits", {EditState::Failed{Problem::NoSpace{"/srv"}}}), operationContext());
  EXPECT_EQ(std::get<S::Failed>(failed->state.value).problem.arguments.at("trash"), formatBytes(2'000'000));
}

TEST(EditSummaries, TheSummaryCarriesItsNumberFileVersionsAndWhatWasNotSent) {
  EditStatus edit = status("carried-edit", {EditState::Watching{}});
  const std::optional<EditSummary> summary = EditSummary::fromCore(edit, operationContext());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->id, editNumber("carried-edit"));
  EXPECT_EQ(EditSummary::fromCore(edit, operationContext())->id, summary->id) << "read twice, one number";
  EXPECT_NE(EditSummary::fromCore(status("another-edit", {}), operationContext())->id, summary->id);
  EXPECT_EQ(summary->path, "/srv/www/index.html");
  EXPECT_EQ(summary->name, "index.html");
  EXPECT_EQ(summary->serverModified, 1'700'000'100);
  // In conflict, the date the alert shows is the server file's as found,
  // not the last exchange's.
  const auto conflict =
      EditSummary::fromCore(status("carried-edit", {EditState::Conflict{1'700'000'400, 99}}), operationContext());
  EXPECT_EQ(conflict->serverModified, 1'700'000'400);
  using V = EditSummary::Version;
  EXPECT_EQ(summary->versions, (std::vector<V>{{2, 1'700'000'200, 40, V::Origin::sent},
                                               {1, 1'700'000'000, 30, V::Origin::opened}}));
  EXPECT_EQ(summary->savedAs, std::vector<std::string>{"index (copy).html"});
  EXPECT_EQ(summary->unsent, edit_unsent(edit));
  EXPECT_TRUE(summary->unsent) << "a file saved under another name is not on the server";

  UnsentEdit left;
  left.id = "left-1";
  left.path = "/srv/caf\xe9.txt";
  left.modified = 1'700'000'500;
  left.saved_as = {"b.txt"};
  EXPECT_EQ(UnsentEditSummary::fromCore(left),
            (UnsentEditSummary{"left-1", "/srv/caf\xe9.txt", "caf\xc3\xa9.txt", 1'700'000'500, {"b.txt"}}));
}

TEST(EditSummaries, TwoStatesAreEqualOnlyInTheSameCaseWithTheSameValues) {
  using S = EditSummary::State;
  EXPECT_EQ(S{S::Sent{5}}, S{S::Sent{5}});
  EXPECT_NE(S{S::Sent{5}}, S{S::Sent{6}});
  EXPECT_NE(S{S::Plain::emptied}, S{S::Plain::byteOrderMark});
  EXPECT_NE(S{S::Plain::watching}, S{S::Sent{0}});
}

}  // namespace
}  // namespace tessaly::app
