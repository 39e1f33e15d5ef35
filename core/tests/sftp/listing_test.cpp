// Folder listings against a real server: entries with their attributes
// and owners, links and what they lead to, many names, refusals and a cut.
#include <pwd.h>

#include "sftp_fixture.h"

namespace tessaly::sftp {
namespace {

template <class B>
class ListingTest : public SftpTest<B> {
 protected:
  // Runs one listing through a client and carries the entries out by reference, since with_client
  // passes on only success or failure. A failed connection and a failed listing both come back as
  // the error of the one Result. pages is incremented and not reset here, so a caller must set it
  // to 0 first.
  Result<std::vector<Entry>> list(Bytes folder, Tap tap = {}, std::size_t* pages = nullptr) {
    std::vector<Entry> entries;
    auto done = this->with_client(
        [&](SftpClient& c) -> asio::awaitable<Result<void>> {
          // Only the number of pages matters here, so each page's entries are dropped; the checks
          // use the whole list that list_folder returns at the end.
          EntryPage on_page = [pages](std::vector<Entry>) {
            if (pages) ++*pages;
          };
          auto listed = co_await c.list_folder(folder, std::move(on_page));
          if (!listed) co_return fail(listed.error());
          entries = std::move(*listed);
          co_return Result<void>{};
        },
        std::move(tap));
    if (!done) return fail(done.error());
    return entries;
  }
};
TYPED_TEST_SUITE(ListingTest, Backends, BackendName);

// Lets a test look entries up without relying on the order the server sends. A name listed twice
// collapses into one key, the later entry winning, so the size of the map counts distinct names.
std::map<Bytes, Entry> by_name(const std::vector<Entry>& entries) {
  std::map<Bytes, Entry> named;
  for (const auto& e : entries) named[e.name] = e;
  return named;
}

TYPED_TEST(ListingTest, GivesEveryNameWithItsAttributesAndOwner) {
  this->put_file("notes.txt", "abc", 0640);
  this->put_folder("sub", 0750);
  auto entries = this->list(this->dir_);
  ASSERT_TRUE(entries) << why(entries);
  auto named = by_name(*entries);
  ASSERT_EQ(named.size(), 2u);
  // operator[] inserts a default Entry for an absent name, so a missing item fails the comparisons
  // and does not crash. The reference stays good through the later lookup of "sub", because
  // inserting into a std::map moves no element.
  const Entry& file = named["notes.txt"];
  EXPECT_EQ(file.type, ItemType::File);
  EXPECT_EQ(file.size, 3u);
  EXPECT_EQ(file.mode, 0640u);
  // Both optionals are checked before uid is dereferenced below.
  ASSERT_TRUE(file.uid && file.modified);
  // The uid from the server is looked up in this machine's own user database, so the test needs
  // the server and the test process to share their accounts.
  const passwd* owner = ::getpwuid(*file.uid);
  ASSERT_TRUE(owner && file.owner_group);
  EXPECT_EQ(file.owner_group->first, owner->pw_name);
  EXPECT_EQ(named["sub"].type, ItemType::Folder);
  EXPECT_EQ(named["sub"].mode, 0750u);
  EXPECT_FALSE(file.target_type || file.link_target);

  // An empty folder is a success with no entries, not an error; a "." or ".." let through would
  // fail here.
  auto empty = this->list(this->at("sub"));
  ASSERT_TRUE(empty) << why(empty);
  EXPECT_TRUE(empty->empty());
}

TYPED_TEST(ListingTest, LinksSayWhatTheyLeadTo) {
  this->put_folder("sub");
  this->put_file("file", "x");
  this->put_link("to-folder", "sub");
  // One link of each form: a relative target, an absolute one, and one that leads to nothing.
  this->put_link("to-file", this->local("file").string());
  this->put_link("broken", "../gone");
  auto entries = this->list(this->dir_);
  ASSERT_TRUE(entries) << why(entries);
  auto named = by_name(*entries);
  struct Case {
    const char* name;
    // Empty when the target cannot be found; the entry itself is still listed.
    std::optional<ItemType> target_type;
    // The text stored in the link, byte for byte. It stays relative when the link is relative, and
    // is given even for the broken link.
    Bytes target;
  };
  const Case cases[] = {{"to-folder", ItemType::Folder, "sub"},
                        {"to-file", ItemType::File, this->local("file").string()},
                        {"broken", std::nullopt, "../gone"}};
  for (const auto& c : cases) {
    const Entry& e = named[c.name];
    EXPECT_EQ(e.type, ItemType::Link) << c.name;
    EXPECT_EQ(e.target_type, c.target_type) << c.name;
    EXPECT_EQ(e.link_target, c.target) << c.name;
  }
}

TYPED_TEST(ListingTest, ManyNamesArriveInPagesAndEveryLinkIsResolved) {
  // 3000 files and 130 links make the 3130 entries expected below. The files come first, so every
  // link has an existing target.
  for (int i = 0; i < 3000; ++i) this->put_file("f" + std::to_string(i), "");
  for (int i = 0; i < 130; ++i) this->put_link("l" + std::to_string(i), "f" + std::to_string(i));
  std::size_t pages = 0;
  auto entries = this->list(this->dir_, {}, &pages);
  ASSERT_TRUE(entries) << why(entries);
  EXPECT_EQ(entries->size(), 3130u);
  // Asks only for more than one page, as the number of names in a page is up to the server and the
  // client.
  EXPECT_GT(pages, 1u);
  // A link counts only if it has both its target's type and its target's text, so one left half
  // resolved brings the total below 130.
  std::size_t resolved = 0;
  for (const auto& e : *entries)
    if (e.type == ItemType::Link && e.target_type == ItemType::File && e.link_target) ++resolved;
  EXPECT_EQ(resolved, 130u);
}

TYPED_TEST(ListingTest, ATakingListingKeepsEveryNameTheEntriesLeftAndWhereTheFoldersAre) {
  for (int i = 0; i < 600; ++i) this->put_file("f" + std::to_string(i), "");
  for (int i = 0; i < 5; ++i) this->put_folder("d" + std::to_string(i));
  this->put_link("to-d0", "d0");
  TakenListing listing;
  // Every entry the taker was shown, in order and across pages. It is filled by reference from
  // inside the coroutine, and the expected places are worked out from it afterwards.
  std::vector<Entry> offered;
  auto done = this->with_client([&](SftpClient& c) -> asio::awaitable<Result<void>> {
    // Takes the files alone: folders and the link are left.
    EntryTaker take = [&offered](const std::vector<Entry>& page) {
      // One answer for each entry, in the page's order: a page of file, folder, file gives true,
      // false, true.
      std::vector<bool> taken;
      for (const auto& e : page) {
        offered.push_back(e);
        taken.push_back(e.type == ItemType::File);
      }
      return taken;
    };
    auto listed = co_await c.list_folder_taking(this->dir_, std::move(take));
    if (!listed) co_return fail(listed.error());
    listing = std::move(*listed);
    co_return Result<void>{};
  });
  ASSERT_TRUE(done) << why(done);
  // 600 files, 5 folders and 1 link. This must hold before the loop below indexes names by the
  // same places.
  ASSERT_EQ(offered.size(), 606u);
  ASSERT_EQ(listing.names.size(), offered.size());
  std::vector<std::size_t> folders;
  std::vector<std::size_t> left;
  // A place is an index into the whole listing, not into one page. The expected lists are rebuilt
  // from what was offered, so the server may send the names in any order.
  for (std::size_t place = 0; place < offered.size(); ++place) {
    EXPECT_EQ(listing.names[place], offered[place].name);
    if (offered[place].type == ItemType::Folder) folders.push_back(place);
    if (offered[place].type != ItemType::File) left.push_back(place);
  }
  // The link to d0 is not among the folders, as its own type is Link; it appears in left only.
  EXPECT_EQ(listing.folders, folders);
  EXPECT_EQ(folders.size(), 5u);
  ASSERT_EQ(listing.left.size(), left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(listing.left[i].first, left[i]);
    EXPECT_EQ(listing.left[i].second.name, offered[left[i]].name);
  }
  // Found by name because its place depends on the server's order. An entry that was left must
  // still have had its link resolved.
  auto link = std::find_if(listing.left.begin(), listing.left.end(),
                           [](const auto& l) { return l.second.name == "to-d0"; });
  ASSERT_NE(link, listing.left.end());
  EXPECT_EQ(link->second.target_type, ItemType::Folder);
}

TYPED_TEST(ListingTest, AFolderTheUserMayNotReadIsDenied) {
  // Mode 0 stops an ordinary user from reading the folder but not root, so this test needs to run
  // as another user.
  this->put_folder("locked", 0);
  std::size_t pages = 0;
  const Bytes locked = this->at("locked");
  auto entries = this->list(locked, {}, &pages);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), Problem::Denied{locked});
  // The refusal comes before any entry, so the page callback must not have run.
  EXPECT_EQ(pages, 0u);
}

TYPED_TEST(ListingTest, ACutMidListingFailsItAndTheNextListingIsWhole) {
  for (int i = 0; i < 500; ++i) this->put_file("f" + std::to_string(i), "");
  // Counts READDIR requests only: the type is tested first, so other requests do not move the
  // count.
  int readdirs = 0;
  // The seventeenth READDIR goes out once the first page has come.
  Tap cut{{}, [&readdirs](const testing::SeenRequest& r) {
            if (r.type == fxp::READDIR && ++readdirs == 17) return testing::TapStream::Verdict::cut();
            return testing::TapStream::Verdict::forward();
          }};
  std::size_t pages = 0;
  auto entries = this->list(this->dir_, cut, &pages);
  ASSERT_FALSE(entries);
  EXPECT_TRUE(entries.error().template is<Problem::Lost>()) << entries.error().fmt();
  // Pages may already have been handed out when a listing fails, so having received some does not
  // mean that the listing is complete.
  EXPECT_GE(pages, 1u);
  // Uses a new client with a default tap, so nothing is cut this time and all 500 names must come.
  auto again = this->list(this->dir_);
  ASSERT_TRUE(again) << why(again);
  EXPECT_EQ(again->size(), 500u);
}

}  // namespace
}  // namespace tessaly::sftp
