// The plan of a deletion from memory alone: the cache's counts, what goes
// with the paths, the trash and the question; and the refusals of emptying
// by the path alone.
#include <gtest/gtest.h>

#include "browse/browse_fixture.h"
#include "operations/counting.h"
#include "operations/deletion.h"
#include "trash/in_trash.h"
#include "trash/limits.h"

namespace tessaly {
namespace {

using browse::file_entry;
using browse::folder_entry;

// Built as a file entry so that it keeps a size of its own, then turned into a link whose target
// is a folder. The counting tests rely on both: the link must weigh its own bytes and not be
// walked as a folder.
sftp::Entry link_entry(std::string name, std::uint64_t size) {
  sftp::Entry e = file_entry(std::move(name), size);
  e.type = sftp::ItemType::Link;
  e.target_type = sftp::ItemType::Folder;
  return e;
}

// GoogleTest builds a new fixture for each test, so a test may change ground_ without restoring
// it.
class Plan : public browse::CacheTest {
 protected:
  // What is left unlisted matters as much as what is listed: docs/unopened has an entry in its
  // parent but no listing of its own, which is what makes the weight of docs unknown.
  Plan() {
    // /home/ana holds a site with its marker, a folder with one never opened,
    // a link to a folder and the keys; /home/ana/big one large file.
    shown("/home/ana", {folder_entry("site"), folder_entry("docs"), file_entry("notes.txt", 10),
                        link_entry("shortcut", 7), folder_entry(".ssh"), folder_entry("big")});
    shown("/home/ana/site",
          {folder_entry(".vellonDomain"), file_entry("index.html", 100), folder_entry("img")});
    shown("/home/ana/site/.vellonDomain", {file_entry("config.xml", 300)});
    shown("/home/ana/site/img", {file_entry("a.png", 1000), file_entry("b.png", 2000)});
    shown("/home/ana/docs", {file_entry("one", 1), folder_entry("unopened")});
    shown("/home/ana/.ssh", {file_entry("authorized_keys", 400)});
    // Weighs exactly the cap, so adding any other item that has bytes takes a plan over it.
    shown("/home/ana/big", {file_entry("huge", TRASH_CAP)});
    ground_.cache = cache_;
    ground_.home = "/home/ana";
    ground_.domains = {Domain{"/home/ana/site", "https://ana.example", "/home/ana/site"}};
    EditStatus edit;
    edit.path = "/home/ana/site/index.html";
    edit.display = "~/site/index.html";
    ground_.edits = {edit};
  }

  // Reads ground_ at the time of the call, so a test can change one setting between two calls and
  // compare the plans.
  DeletePlan plan(const std::vector<Bytes>& paths) {
    return operations::plan_delete(ground_, paths);
  }

  // A folder the cache holds: shown in a view, then listed.
  void shown(BytesView folder, std::vector<sftp::Entry> entries) {
    // The view is kept in views_ for the whole test, and is asked for before the listing arrives.
    views_.push_back(browser().folder(Bytes(folder)));
    listed(folder, std::move(entries));
  }

  operations::PlanGround ground_;
  std::vector<browse::ViewRef> views_;
};

// An empty selection weighs a known 0, which differs from an unknown weight. The flags then follow
// the settings alone.
TEST_F(Plan, NoPathIsAKnownNothing) {
  DeletePlan nothing = plan({});
  EXPECT_EQ(nothing.files + nothing.folders, 0u);
  EXPECT_EQ(nothing.bytes, 0u);
  EXPECT_FALSE(nothing.content_unknown);
  EXPECT_TRUE(nothing.trash);
  EXPECT_TRUE(nothing.asks);
  ground_.confirm_trash = false;
  EXPECT_FALSE(plan({}).asks);
  // confirm_trash is still false here, so the question that comes back is due to the deletion
  // being for good.
  ground_.server_trash = false;
  EXPECT_FALSE(plan({}).trash);
  EXPECT_TRUE(plan({}).asks);
}

// For the site, index.html, a.png and b.png give 100 + 1000 + 2000 = 3100 bytes in 3 files, and
// site and img are the 2 folders. Naming img as well adds nothing, since the walk of site already
// covered it. A file named twice is counted twice, though: 2 files, 20 bytes.
TEST_F(Plan, CountsFromTheCacheWalkingEachFolderOnce) {
  struct Case {
    const char* what;
    std::vector<Bytes> paths;
    std::uint32_t files;
    std::uint32_t folders;
    // Empty when any part of the selection is unknown, even if other parts are: docs still counts
    // its 1 file and 2 folders, but gives no partial sum.
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"a file", {"/home/ana/notes.txt"}, 1, 0, 10},
      {"a link to a folder is one file", {"/home/ana/shortcut"}, 1, 0, 7},
      // The marker folder and what it holds are not counted.
      {"a site", {"/home/ana/site"}, 3, 2, 3100},
      {"a folder and one inside it", {"/home/ana/site", "/home/ana/site/img"}, 3, 2, 3100},
      {"a file given twice", {"/home/ana/notes.txt", "/home/ana/notes.txt/"}, 2, 0, 20},
      {"a sub-folder never opened", {"/home/ana/docs"}, 1, 2, std::nullopt},
      {"a folder never listed", {"/home/ana/nowhere/x", "/home/ana/notes.txt"}, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    DeletePlan counted = plan(c.paths);
    EXPECT_EQ(counted.files, c.files) << c.what;
    EXPECT_EQ(counted.folders, c.folders) << c.what;
    EXPECT_EQ(counted.bytes, c.bytes) << c.what;
    EXPECT_EQ(counted.content_unknown, !c.bytes) << c.what;
  }
}

// Domains and edits are found beneath a deleted folder, while sensitive items are judged on the
// given paths: index.html is a home page when named itself, but is not reported when site is
// deleted around it.
TEST_F(Plan, TellsTheDomainsEditsAndSensitiveItemsThatWouldGo) {
  DeletePlan site = plan({"/home/ana/site", "/home/ana/.ssh"});
  EXPECT_EQ(site.domains, std::vector<std::string>{"https://ana.example"});
  EXPECT_EQ(site.edited, std::vector<std::string>{"~/site/index.html"});
  // The site is told by its address, not as a sensitive item.
  EXPECT_EQ(site.sensitive,
            (std::vector<SensitiveItem>{{"/home/ana/.ssh", ".ssh", Sensitive::KeyAccess}}));
  EXPECT_TRUE(site.asks);

  DeletePlan page = plan({"/home/ana/site/index.html"});
  // Deleting a page inside the site leaves the domain's folder in place, so no domain is told.
  EXPECT_TRUE(page.domains.empty());
  EXPECT_EQ(page.edited, std::vector<std::string>{"~/site/index.html"});
  EXPECT_EQ(page.sensitive, (std::vector<SensitiveItem>{
                                {"/home/ana/site/index.html", "index.html", Sensitive::HomePage}}));

  // Without the domain, the folder is no site by its name.
  ground_.domains.clear();
  EXPECT_TRUE(plan({"/home/ana/site"}).sensitive.empty());
}

TEST_F(Plan, AsksUnlessAKnownWeightOverTheCapHasNothingToSay) {
  // Exactly the cap: asked.
  EXPECT_TRUE(plan({"/home/ana/big/huge"}).asks);
  // One byte over with nothing to say: the refusal of the trash asks instead.
  DeletePlan over = plan({"/home/ana/big/huge", "/home/ana/shortcut"});
  // The 7 bytes are the link's own size.
  EXPECT_EQ(over.bytes, TRASH_CAP + 7);
  EXPECT_TRUE(over.trash);
  EXPECT_FALSE(over.asks);
  // Something to say is asked whatever the weight.
  EXPECT_TRUE(plan({"/home/ana/big/huge", "/home/ana/.ssh"}).asks);
  // With confirmation off, a plain file goes unasked, but the site still asks because a domain and
  // an edit would go with it.
  ground_.confirm_trash = false;
  EXPECT_FALSE(plan({"/home/ana/notes.txt"}).asks);
  EXPECT_TRUE(plan({"/home/ana/site"}).asks);
}

// One path in the trash decides for the whole plan: notes.txt lies outside it, yet the plan no
// longer uses the trash. The last path is relative.
TEST_F(Plan, WhatLiesInTheTrashGoesForGood) {
  for (const Bytes& path : {Bytes("/home/ana/.tessaly-trash"),
                            Bytes("/home/ana/.tessaly-trash/lot/x"), Bytes(".tessaly-trash/lot")}) {
    DeletePlan gone = plan({"/home/ana/notes.txt", path});
    EXPECT_FALSE(gone.trash) << path;
    EXPECT_TRUE(gone.asks) << path;
  }
  ground_.server_trash = false;
  DeletePlan off = plan({"/home/ana/notes.txt"});
  EXPECT_FALSE(off.trash);
  EXPECT_TRUE(off.asks);
}

// Paths are compared by whole names after slashes and ".." are resolved, so .tessaly-trashcan does
// not match. A relative path is taken from the home. With an empty home the answer is false, even
// for a path bearing the trash folder's name.
TEST(InTrash, TheTrashFolderOrWhatLiesInIt) {
  struct Case {
    const char* path;
    const char* home;
    bool in;
  } cases[] = {
      {"/home/ana/.tessaly-trash", "/home/ana", true},
      {"/home/ana/.tessaly-trash/", "/home/ana/", true},
      {"/home/ana/.tessaly-trash/lot/a", "/home/ana", true},
      {".tessaly-trash/lot", "/home/ana", true},
      {"/home/ana/www/../.tessaly-trash", "/home/ana", true},
      {"/home/ana/.tessaly-trashcan", "/home/ana", false},
      {"/home/ana", "/home/ana", false},
      {"/.tessaly-trash/x", "/", true},
      {"/home/ana/.tessaly-trash", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(trash::in_trash(c.path, c.home), c.in) << c.path;
}

// The order shows where several reasons apply: /home holds both the home and the point www/shop,
// and is refused for the home. The marker is checked even before an unknown home. A folder inside
// a point, such as www/shop/img, is not refused; one that is the point or holds it is.
TEST(EmptyRefusal, TheMarkerThenTheHomeThenAPoint) {
  const std::vector<SyncPoint> points = {SyncPoint{"p1", "", "/home/ana/www/shop"},
                                         SyncPoint{"p2", "", "/srv/data/"}};
  const Bytes home = "/home/ana";
  struct Case {
    const char* folder;
    Bytes home;
    // The path carried differs by kind: the marker's parent folder, the folder as it was given, or
    // the point's folder as stored, so /srv/data is answered with "/srv/data/".
    std::optional<Problem> refusal;
  } cases[] = {
      {"/home/ana/site/.vellonDomain", home, Problem::DomainMark{"/home/ana/site"}},
      {"/.vellonDomain", home, Problem::DomainMark{"/"}},
      {"/", home, Problem::HoldsHome{"/"}},
      {"/home", home, Problem::HoldsHome{"/home"}},
      {"/home/ana/", home, Problem::HoldsHome{"/home/ana/"}},
      {"", home, Problem::HoldsHome{""}},
      {".", home, Problem::HoldsHome{"."}},
      {"/home/ana/www", home, Problem::SyncedFolder{"/home/ana/www/shop"}},
      {"/srv/data", home, Problem::SyncedFolder{"/srv/data/"}},
      {"/srv", home, Problem::SyncedFolder{"/srv/data/"}},
      {"/srv/other", home, std::nullopt},
      {"/home/ana/www/shop/img", home, std::nullopt},
      // While the home is not known, nothing shows that a folder does not
      // hold it.
      {"/srv/other", "", Problem::HoldsHome{"/srv/other"}},
      {"/home/ana/site/.vellonDomain", "", Problem::DomainMark{"/home/ana/site"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deletion::empty_refusal(c.folder, c.home, points), c.refusal) << c.folder;
  // Both folders reach a point, but a single one is returned, here that of p1. Without points even
  // the root gives nothing.
  EXPECT_EQ(deletion::synced_folder(points, {"/home", "/srv/data"}), Bytes("/home/ana/www/shop"));
  EXPECT_EQ(deletion::synced_folder({}, {"/"}), std::nullopt);
}

}  // namespace
}  // namespace tessaly
