// The one numbering rule of a name already there.
#include <gtest/gtest.h>

#include "names/names.h"

namespace tessaly {
namespace {

names::NameSet taken(std::initializer_list<const char*> names) {
  names::NameSet set;
  for (const char* name : names) set.insert(names::name_key(name));
  return set;
}

TEST(FreeName, NumbersATakenNameBeforeItsExtensionUntilOneIsFree) {
  struct Case {
    names::NameSet taken;
    const char* name;
    bool folder;
    const char* free;
  } cases[] = {
      {taken({}), "page.html", false, "page.html"},
      {taken({"other.html"}), "page.html", false, "page.html"},
      {taken({"page.html"}), "page.html", false, "page (2).html"},
      {taken({"page.html", "page (2).html"}), "page.html", false, "page (3).html"},
      {taken({"page.html"}), "page.html", true, "page.html (2)"},
      {taken({"photos.summer"}), "photos.summer", true, "photos.summer (2)"},
      {taken({"site.old", "site.old (2)"}), "site.old", true, "site.old (3)"},
      {taken({".htaccess"}), ".htaccess", false, ".htaccess (2)"},
      {taken({"notes."}), "notes.", false, "notes. (2)"},
      {taken({"archive.tar.gz"}), "archive.tar.gz", false, "archive.tar (2).gz"},
      {taken({"README"}), "README", false, "README (2)"},
      // Case tells names apart.
      {taken({"Photos"}), "photos", true, "photos"},
      // A decomposed name in the folder takes the precomposed one, and the
      // other way round.
      {taken({"cafe\xCC\x81"}), "caf\xC3\xA9", true, "caf\xC3\xA9 (2)"},
      {taken({"caf\xC3\xA9", "caf\xC3\xA9 (2)"}), "cafe\xCC\x81", true, "cafe\xCC\x81 (3)"},
      // A name that is no UTF-8 is numbered on its own bytes, and meets the
      // names that read as it does.
      {taken({"caf\xE9.txt"}), "caf\xE9.txt", false, "caf\xE9 (2).txt"},
      {taken({"caf\xC3\xA9", "caf\xE9 (2)"}), "caf\xE9", true, "caf\xE9 (3)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names::free_name(c.taken, c.name, c.folder), c.free) << c.name;
}

TEST(FreeName, HasNoUpperBound) {
  names::NameSet set = taken({"a.txt"});
  for (int n = 2; n <= 1000; ++n) set.insert("a (" + std::to_string(n) + ").txt");
  EXPECT_EQ(names::free_name(set, "a.txt", false), "a (1001).txt");
}

}  // namespace
}  // namespace tessaly
