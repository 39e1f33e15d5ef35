// Path completion, free names and refused paths, over a cache fed by
// scripted listings: nothing here reaches a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/folder_key.h"
#include "browse_fixture.h"
#include "support/wait.h"

namespace tessaly::browse {
namespace {

sftp::Entry link_entry(std::string name, sftp::ItemType target) {
  sftp::Entry e = file_entry(std::move(name));
  e.type = sftp::ItemType::Link;
  e.target_type = target;
  return e;
}

class Completion : public CacheTest {
 protected:
  void SetUp() override {
    // A window shows the folder, then its listing arrives.
    view_ = browser().folder("/h");
    listed("/h", {folder_entry("beta10"), folder_entry("alpha"), folder_entry("Beta3"),
                  folder_entry("beta2"), folder_entry("cafe\xcc\x81"), folder_entry(".config"),
                  folder_entry(".vellonDomain"), file_entry("bfile"),
                  link_entry("blink", sftp::ItemType::Folder),
                  link_entry("flink", sftp::ItemType::File)});
  }

  Result<std::vector<std::string>> complete(std::string text) {
    auto outcome = testing::run_call<std::vector<std::string>>(
        rt_, [this, text]() { return browser().complete_path(text, "/h", "/h"); });
    if (!outcome) return fail(Problem::lost(outcome.error().message));
    return *outcome;
  }

  ViewRef view_;
};

TEST_F(Completion, OffersTheFoldersWhoseNamesBeginWithTheLastPart) {
  using List = std::vector<std::string>;
  struct Case {
    std::string text;
    List expected;
  };
  const Case cases[] = {
      // Folders and links to folders, blind to case, digits by their value;
      // no dotted name, no marker, no file or link to a file.
      {"", {"alpha/", "beta2/", "Beta3/", "beta10/", "blink/", "cafe\xcc\x81/"}},
      {"b", {"beta2/", "Beta3/", "beta10/", "blink/"}},
      {"BE", {"beta2/", "Beta3/", "beta10/"}},
      // A composed accent finds the name written with a combining one.
      {"caf\xc3\xa9", {"cafe\xcc\x81/"}},
      {"cafe", {"cafe\xcc\x81/"}},
      // A dot asks for dotted names; the marker is never one of them.
      {".", {".config/"}},
      // The part up to the last '/' stays as typed.
      {"~/al", {"~/alpha/"}},
      {"/h/al", {"/h/alpha/"}},
      {"./../h/al", {"./../h/alpha/"}},
      {"zz", {}},
  };
  for (const Case& c : cases) {
    auto offered = complete(c.text);
    ASSERT_TRUE(offered) << c.text << ": " << offered.error().fmt();
    EXPECT_EQ(*offered, c.expected) << c.text;
  }
}

TEST_F(Completion, AFolderTheCacheDoesNotHoldIsListedAndItsFailureIsTheResult) {
  // No connection: the listing the completion needs cannot run.
  auto offered = complete("/elsewhere/a");
  ASSERT_FALSE(offered);
  EXPECT_TRUE(offered.error().is<Problem::Lost>()) << offered.error().fmt();
}

TEST_F(CacheTest, SuggestedNamesAreFreeInTheCachedFolder) {
  auto shown = browser().folder("/f");
  listed("/f", {file_entry("page.html"), file_entry("page (2).html"), folder_entry("Photos"),
                folder_entry("caf\xc3\xa9"), file_entry(".htaccess"), file_entry("notes.")});
  struct Case {
    std::string folder;
    std::string base;
    bool is_folder;
    std::string expected;
  };
  const Case cases[] = {
      {"/f", "page.html", false, "page (3).html"},
      {"/f", "page.html", true, "page.html (2)"},
      {"/f", "photos", true, "photos"},  // case tells names apart
      {"/f", "Photos", true, "Photos (2)"},
      {"/f", "cafe\xcc\x81", false, "cafe\xcc\x81 (2)"},  // the same name decomposed
      {"/f", ".htaccess", false, ".htaccess (2)"},      // a leading dot starts no extension
      {"/f", "notes.", false, "notes. (2)"},            // nor a trailing one
      {"/f/", "index.html", false, "index.html"},
      {"/not-cached", "page.html", false, "page.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(suggest_name(cache_, c.folder, c.base, c.is_folder), c.expected)
        << c.folder << " " << c.base;
}

TEST_F(CacheTest, APathHoldingANulByteIsRefusedBeforeTheServerIsAsked) {
  const Bytes search_key = Bytes(SEARCH_KEY_PREFIX) + "1";
  const Bytes cut("/srv/a\0b", 8);
  struct Case {
    Bytes path;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"/srv/a", std::nullopt},
      {cut, "the path holds a NUL byte"},
      {search_key, "a search's results are not a folder"},
  };
  for (const Case& c : cases) {
    auto refused = refused_path(c.path);
    ASSERT_EQ(refused.has_value(), c.message.has_value()) << c.path;
    if (!refused) continue;
    auto* why = refused->as<Problem::Refused>();
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->message, *c.message);
    EXPECT_EQ(why->path, c.path);
  }
  // The browser's own calls refuse them too, before any listing starts.
  auto revealed = testing::run_call<std::vector<Bytes>>(
      rt_, [&]() { return browser().reveal("/", cut); });
  ASSERT_TRUE(revealed);
  ASSERT_FALSE(*revealed);
  EXPECT_TRUE(revealed->error().is<Problem::Refused>());
  auto listed_search = testing::run_call<void>(
      rt_, [&]() { return ensure_listed(cache_, search_key); });
  ASSERT_TRUE(listed_search);
  ASSERT_FALSE(*listed_search);
  EXPECT_TRUE(listed_search->error().is<Problem::Refused>());
  EXPECT_FALSE(cached(search_key));
}

}  // namespace
}  // namespace tessaly::browse
