// The mirror of a synchronisation point without a server: its exact rsync
// arguments for each way of running it, the reading of its lines into a
// tally or a preview, the grouping and measuring of removals, and the check
// of its local folder.
#include "rsync/mirror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace tessaly::mirror {
namespace {

using Args = std::vector<std::string>;

// The parts keep their order, and the tests compare whole vectors, so order counts. It does for
// rsync too, which goes by the first filter rule that matches a name.
Args joined(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// This format gives the change, the size and the name, as in ">f+++++++++ 10 docs/new.txt", the
// form that run_lines and preview_lines are given below.
const Args HEAD = {"--out-format=%i %l %n", "--no-links"};
// A P rule protects a name on the receiving side from deletion, so these appear only in cases with
// --delete-after. The *** covers the folder itself and all that is in it.
const Args PROTECTED = {"--filter=P .ovhconfig", "--filter=P .user.ini", "--filter=P php.ini",
                        "--filter=P .well-known/***", "--filter=P cgi-bin/***"};
// What a run leaves beside the files of this computer goes neither way.
const Args OWN_EXCLUSIONS = {"--exclude=.vellonDomain/", "--exclude=.tsy-partial/",
                             "--exclude=.tsy-replaced-*/", "--exclude=*.tsy-waiting"};
// The plan's own exclusion, cache/, comes after the fixed ones, and the links come last. The
// leading slash ties a link's pattern to the point's folder, so a file of the same name deeper
// down is still sent.
const Args SENT_EXCLUSIONS = {
    "--exclude=.vellonDomain/", "--exclude=.tsy-partial/", "--exclude=.tsy-replaced-*/",
    "--exclude=*.tsy-waiting", "--exclude=.DS_Store", "--exclude=Thumbs.db",
    "--exclude=desktop.ini", "--exclude=._*", "--exclude=.git/", "--exclude=.svn/",
    "--exclude=.hg/", "--exclude=*~", "--exclude=*.swp", "--exclude=*.swo", "--exclude=*.bak",
    "--exclude=*.orig", "--exclude=cache/",
    // The server's links, each by its literal path under the point.
    "--exclude=/img/a\\*b", "--exclude=/x\\y", "--exclude=/k\\[1]\\\\z"};
const Args LOT = {"--backup", "--backup-dir=/home/ann/.tessaly-trash/lot/var/www"};

// The common plan for the sending cases: it deletes, but has no trash folder, no bound and no list
// of removable items. Each case sets just what it is about.
PointPlan sending_plan() {
  PointPlan plan;
  plan.local = "/home/ann/site";
  plan.server = "/var/www";
  plan.excluded = {"cache/"};
  plan.links = {"img/a*b", "x\\y", "k[1]\\z"};
  plan.direction = SyncDirection::ToServer;
  plan.deletes = true;
  return plan;
}

TEST(MirrorOptions, AreExactForEachWayOfRunning) {
  struct Case {
    std::string name;
    PointPlan plan;
    bool dry_run;
    Args expected;
  };
  std::vector<Case> cases;
  {
    cases.push_back({"a preview of a sending with removals", sending_plan(), true,
                     joined({HEAD, {"--dry-run", "--delete-after"}, PROTECTED, SENT_EXCLUSIONS})});
  }
  {
    PointPlan plan = sending_plan();
    plan.trash_folder = "/home/ann/.tessaly-trash/lot/var/www";
    cases.push_back({"a preview never keeps backups", plan, true,
                     joined({HEAD, {"--dry-run", "--delete-after"}, PROTECTED, SENT_EXCLUSIONS})});
    // push_back copied the plan, so changing it here leaves the preview case above as it was,
    // while the trash folder carries over into the next two cases.
    plan.max_delete = 3;
    cases.push_back({"a run with a lot: its removals bounded, kept in the lot", plan, false,
                     joined({HEAD, {"--delete-after", "--max-delete=3"}, PROTECTED, LOT,
                             SENT_EXCLUSIONS})});
    // rsync would take --max-delete=0 as leave to remove nothing, so a bound of 0 must leave the
    // option out.
    plan.max_delete = 0;
    cases.push_back({"no bound of 0", plan, false,
                     joined({HEAD, {"--delete-after"}, PROTECTED, LOT, SENT_EXCLUSIONS})});
  }
  {
    PointPlan plan = sending_plan();
    plan.max_delete = 2;
    // An R rule lifts protection from a name. As the first match wins, the R rules must stand
    // before the last "P *", which protects the rest: old/ and the file a*.txt may go, and a file
    // that appeared after the preview stays. The star is escaped so that abc.txt does not match.
    plan.removable = std::vector<SyncItem>{{"old", 0, true}, {"a*.txt", 4, false}};
    cases.push_back({"a run without a lot removes only what was seen", plan, false,
                     joined({HEAD, {"--delete-after", "--max-delete=2"}, PROTECTED,
                             SENT_EXCLUSIONS,
                             {"--filter=R /old/", "--filter=R /a\\*.txt", "--filter=P *"}})});
    // With "P *" a preview could not show removals beyond those already listed, so the rules are
    // left out of it, while the bound stays.
    cases.push_back({"a preview has no such rules", plan, true,
                     joined({HEAD, {"--dry-run", "--delete-after", "--max-delete=2"}, PROTECTED,
                             SENT_EXCLUSIONS})});
  }
  {
    PointPlan plan = sending_plan();
    // With deletes off, the bound, the protections and the removable list all drop out. The backup
    // options stay, because a sending can still replace files.
    plan.deletes = false;
    plan.trash_folder = "/home/ann/.tessaly-trash/lot/var/www";
    plan.max_delete = 3;
    plan.removable = std::vector<SyncItem>{{"old", 0, true}};
    cases.push_back({"a point that keeps what is gone removes nothing", plan, false,
                     joined({HEAD, LOT, SENT_EXCLUSIONS})});
  }
  {
    PointPlan plan;
    plan.local = "/home/ann/site/";
    plan.server = "/var/www";
    plan.excluded = {"cache/"};
    plan.direction = SyncDirection::FromServer;
    // Bringing back gives no --delete-after even with deletes set. The backup folder is named in
    // the preview as well, unlike the trash folder of a sending, and names such as .DS_Store are
    // not excluded in this direction.
    plan.deletes = true;
    plan.replaced_folder = "/home/ann/www/.tsy-replaced-id";
    const Args back = joined({{"--backup", "--backup-dir=/home/ann/www/.tsy-replaced-id"},
                              OWN_EXCLUSIONS,
                              {"--exclude=cache/"}});
    cases.push_back({"a preview brought back", plan, true, joined({HEAD, {"--dry-run"}, back})});
    cases.push_back({"a run brought back", plan, false, joined({HEAD, back})});
  }
  for (const Case& c : cases) {
    const MirrorArgs args = options(c.plan, c.dry_run);
    EXPECT_EQ(args.options, c.expected) << c.name;
    const bool up = c.plan.direction == SyncDirection::ToServer;
    // The local folder comes once without and once with its final slash, and both must end in
    // exactly one. The slash makes rsync match the contents of the two folders.
    EXPECT_EQ(args.source, up ? "/home/ann/site/" : "server:/var/www/") << c.name;
    EXPECT_EQ(args.destination, up ? "server:/var/www/" : "/home/ann/site/") << c.name;
  }
}

TEST(MirrorPatterns, MatchTheirPathLiterally) {
  // rsync takes a backslash as an escape only in a pattern with a wildcard.
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name", "plain/name"}, {"a\\b", "a\\b"},         {"a*b", "a\\*b"},
      {"q?", "q\\?"},               {"k[1]\\x", "k\\[1]\\\\x"}, {"", ""},
  };
  // The backslash in a\b stays single since there is no wildcard, but in k[1]\x it is doubled,
  // because the bracket turns the name into a pattern. A closing bracket needs no escape once the
  // opening one has it.
  for (const auto& [path, pattern] : cases) EXPECT_EQ(literal_pattern(path), pattern) << path;
}

TEST(MirrorRunLines, CountWhatTheRunDid) {
  PointPlan plan = sending_plan();
  SyncTally tally;
  std::vector<std::string> on_its_way;
  RunRecords records;
  records.counter = signals::CancelNode::make();
  records.total = 1000;
  records.current_file = [&](std::string file) { on_its_way.push_back(std::move(file)); };
  for (std::string_view line :
       {"cd+++++++++ 0 docs/", ">f+++++++++ 10 docs/new.txt", ">f.st...... 20 index.php",
        "*deleting   0 old/", "*deleting   0 old/a.txt", "skipping non-regular file \"ln\"",
        "      5,000 100%  1.00MB/s    0:00:00 (xfr#2, to-chk=0/3)", "", ".d..t...... 0 ./",
        "Number of files: 3"})
    run_lines(plan, tally, records, line);
  // Only >f lines count as files: all plus signs mean new, other marks mean replaced. The created
  // folder docs/ and the time change of ./ add nothing to the tally.
  EXPECT_EQ(tally.sent, 1u);
  EXPECT_EQ(tally.replaced, 1u);
  EXPECT_EQ(tally.deleted, 2u);
  // Removals are kept by their full server path, with the final slash taken off and turned into
  // the folder flag.
  EXPECT_EQ(tally.removed, (std::vector<SyncTally::Removed>{{"/var/www/old", true},
                                                           {"/var/www/old/a.txt", false}}));
  EXPECT_EQ(tally.links, std::vector<std::string>{"ln"});
  EXPECT_EQ(on_its_way, (std::vector<std::string>{"docs/new.txt", "index.php"}));
  // A progress line beyond the item's total counts only the total.
  EXPECT_EQ(records.counter->done(), 1000u);
  // The count is set and not added to, so it falls from 1000 to 400 when rsync reports a lower
  // number.
  run_lines(plan, tally, records, "400 40%");
  EXPECT_EQ(records.counter->done(), 400u);
}

TEST(MirrorPreviewLines, ListWhatWouldBeDone) {
  SyncPreview preview;
  for (std::string_view line :
       {"sending incremental file list", "cd+++++++++ 0 docs/", ">f+++++++++ 10 docs/n\\#303\\#251",
        ">f.st...... 20 index.php", "*deleting   0 old.txt", "skipping non-regular file \"ln\"",
        "          5 100%    0.00kB/s    0:00:00 (xfr#1, to-chk=0/3)",
        "Number of files: 12 (reg: 10, dir: 2)", "Number of files: 99"})
    preview_lines(preview, line);
  // rsync prints bytes outside ASCII as octal escapes: \#303\#251 are the two UTF-8 bytes of é and
  // must be decoded before the name is kept.
  EXPECT_EQ(preview.to_send, (std::vector<SyncItem>{{"docs", 0, true}, {"docs/n\u00e9", 10, false}}));
  EXPECT_EQ(preview.to_replace, (std::vector<SyncItem>{{"index.php", 20, false}}));
  EXPECT_EQ(preview.to_delete, (std::vector<SyncItem>{{"old.txt", 0, false}}));
  EXPECT_EQ(preview.links_left, std::vector<std::string>{"ln"});
  // The sizes of new and replaced files add up, 10 + 20; the figure in the progress line is not
  // part of it.
  EXPECT_EQ(preview.bytes, 30u);
  // The first "Number of files" line holds, so the later 99 changes nothing, and the count is the
  // total before the brackets.
  EXPECT_EQ(preview.files_listed, 12u);
}

// Lines that name a path outside the point's folder, or its removal whole,
// as a hostile server's rsync may print them, are no item of the point:
// nothing of them is counted, listed, announced or removed.
TEST(MirrorLines, NamesOutsideThePointAreNoItems) {
  // A path is outside if it is absolute, is .. itself or climbs above its start on the way, as
  // a/../../b does. The last >f name holds an escaped NUL byte, which shows only once the name is
  // decoded.
  const std::vector<std::string> outside = {
      "*deleting   0 ../../etc/passwd", "*deleting   0 /etc/",      "*deleting   0 a/../../b",
      ">f+++++++++ 10 ..",               ">f.st...... 20 /tmp/x",      "cd+++++++++ 0 x/../../",
      "skipping non-regular file \"../ln\"", ">f+++++++++ 10 a\\#000b",
      // The folder itself is never one of its removals.
      "*deleting   0 ./",                "*deleting   0 ./.",
  };
  PointPlan plan = sending_plan();
  SyncTally tally;
  std::vector<std::string> on_its_way;
  RunRecords records;
  records.counter = signals::CancelNode::make();
  records.current_file = [&](std::string file) { on_its_way.push_back(std::move(file)); };
  SyncPreview preview;
  for (const std::string& line : outside) {
    run_lines(plan, tally, records, line);
    preview_lines(preview, line);
  }
  EXPECT_EQ(tally.sent + tally.replaced + tally.deleted, 0u);
  EXPECT_TRUE(tally.removed.empty());
  EXPECT_TRUE(tally.links.empty());
  EXPECT_TRUE(on_its_way.empty());
  EXPECT_EQ(preview, SyncPreview{});
  // Names that only look like climbing stay items.
  run_lines(plan, tally, records, "*deleting   0 a..b/..c");
  // Two dots climb only when they are a whole path component, so a check that searched for ".."
  // anywhere would wrongly drop this file.
  EXPECT_EQ(tally.removed, (std::vector<SyncTally::Removed>{{"/var/www/a..b/..c", false}}));
}

std::vector<SyncItem> removals(std::initializer_list<std::string> paths) {
  std::vector<SyncItem> items;
  for (const std::string& path : paths) {
    // A final slash marks a folder, as in rsync's own output, and is cut off because SyncItem
    // holds the name and the flag apart.
    const bool folder = path.ends_with("/");
    items.push_back({folder ? path.substr(0, path.size() - 1) : path, 0, folder});
  }
  return items;
}

// The number is how many removals a line stands for: a/ with x, y/ and y/z makes 4. Grouping
// starts at six files in a folder that stays, and the lines come out sorted, css before img. Files
// at the top have no folder to be named by, so they are never grouped.
TEST(MirrorDeletions, AreGroupedForReading) {
  struct Case {
    std::string name;
    std::vector<SyncItem> to_delete;
    std::vector<SyncDeletion> expected;
  } cases[] = {
      {"a removed folder is one line",
       removals({"a/", "a/x", "a/y/", "a/y/z", "b"}),
       {{"a", true, 4}, {"b", false, 1}}},
      {"more than five in a folder that stays",
       removals({"img/1", "img/2", "img/3", "img/4", "img/5", "img/6", "img/7", "css/site.css"}),
       {{"css/site.css", false, 1}, {"img", true, 7}}},
      {"five are listed one by one",
       removals({"img/1", "img/2", "img/3", "img/4", "img/5"}),
       {{"img/1", false, 1}, {"img/2", false, 1}, {"img/3", false, 1}, {"img/4", false, 1},
        {"img/5", false, 1}}},
      {"the top's files one by one however many",
       removals({"1", "2", "3", "4", "5", "6"}),
       {{"1", false, 1}, {"2", false, 1}, {"3", false, 1}, {"4", false, 1}, {"5", false, 1},
        {"6", false, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(group_deletions(c.to_delete), c.expected) << c.name;
}

// The server's items are the listed files less those to send and the folder itself, plus the
// removals: 11 - 0 - 1 + 10 = 20. With no number of files, only the removals are known. More than
// twenty removals ask whatever their share; below that the share decides, and 10 of 20 asks where
// 20 of 100 does not.
TEST(MirrorMeasure, WeighsTheRemovalsAgainstTheServer) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> files_listed;
    std::size_t removed, sent;
    bool root_new;
    std::uint64_t server_items;
    bool asks, unlike;
  } cases[] = {
      {"ten of twenty ask but are not unlike", 11, 10, 0, false, 20, true, false},
      {"twenty-one always ask", 1000, 21, 0, false, 1020, true, false},
      {"twenty of a hundred do not ask", 81, 20, 0, false, 100, false, false},
      {"without a number of files", std::nullopt, 3, 0, false, 3, true, false},
      {"nothing of the server on the computer", 1, 5, 0, false, 5, true, true},
      {"the point's folder new on the server", 3, 0, 3, true, 0, false, false},
  };
  for (const auto& c : cases) {
    SyncPreview preview;
    preview.files_listed = c.files_listed;
    for (std::size_t i = 0; i < c.removed; ++i)
      preview.to_delete.push_back({"r" + std::to_string(i), 0, false});
    // A new root is itself an item to send, named ".", so it must not be taken off twice: 3 listed
    // - 3 sent = 0. The loop below starts after it, so sent includes the root.
    if (c.root_new) preview.to_send.push_back({".", 0, true});
    for (std::size_t i = preview.to_send.size(); i < c.sent; ++i)
      preview.to_send.push_back({"s" + std::to_string(i), 1, false});
    measure(preview);
    EXPECT_EQ(preview.server_items, c.server_items) << c.name;
    EXPECT_EQ(preview.asks_deletions, c.asks) << c.name;
    EXPECT_EQ(preview.unlike, c.unlike) << c.name;
  }
}

// The kind of problem and the code must both fit. Code 23 is rsync's partial transfer, a failure
// of another sort, and a timeout carries no exit code at all.
TEST(MirrorRunEnd, TheLimitOfRemovalsIsRsyncsCode25) {
  EXPECT_TRUE(stopped_removing(Problem::CommandFailed{"rsync", 25, "Deletions stopped"}));
  EXPECT_FALSE(stopped_removing(Problem::CommandFailed{"rsync", 23, "failed"}));
  EXPECT_FALSE(stopped_removing(Problem::TimedOut{}));
}

TEST(MirrorLocalFolder, MustBeAFolder) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  PointPlan plan;
  plan.local = (dir.path() / "file").string();
  auto refused = check_local(plan);
  ASSERT_FALSE(refused);
  // A path that exists but is a file must not be reported as Missing, so it has an issue and text
  // of its own. Only the path that is not there gets LocalIssue::Missing.
  EXPECT_EQ(refused.error(), Problem(Problem::Local{plan.local, LocalIssue::Other, "not a directory"}));
  plan.local = (dir.path() / "missing").string();
  refused = check_local(plan);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<Problem::Local>());
  EXPECT_EQ(refused.error().as<Problem::Local>()->kind, LocalIssue::Missing);
  plan.local = dir.path().string();
  EXPECT_TRUE(check_local(plan));
}

}  // namespace
}  // namespace tessaly::mirror
