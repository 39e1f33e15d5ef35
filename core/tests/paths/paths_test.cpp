// Server paths: joining, parents, names, normalisation, containment, the
// forms shown to the user and the path the user types.
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browse/folder_key.h"

namespace tessaly {
namespace {

// name labels the case in a failure message through SCOPED_TRACE; it is not an input.
struct Unary {
  const char* name;
  Bytes path;
  Bytes expected;
};

// The order of the two inputs is that of the tested function's arguments, so their meaning changes
// from test to test.
struct Binary {
  const char* name;
  Bytes first;
  Bytes second;
  Bytes expected;
};

// The order matters here above all: is_within() asks whether first lies in second, inside()
// whether first holds second.
struct Relation {
  const char* name;
  Bytes first;
  Bytes second;
  bool expected;
};

// Slashes at the end are removed while more than one byte is left, so "//" becomes "/" and not the
// empty path, which would mean a relative folder. Runs inside the path stay.
TEST(Paths, TrimKeepsAtLeastOneByte) {
  const Unary cases[] = {
      {"root", "/", "/"}, {"doubled root", "//", "/"},           {"relative with run", "a//", "a"},
      {"empty", "", ""},  {"inner run kept", "/a//b/", "/a//b"}, {"no slash", "name", "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::trim(c.path), c.expected);
    // folder_key() must give the same answers, so that a folder written with and without its slash
    // has one key.
    EXPECT_EQ(browse::folder_key(c.path), c.expected);
  }
}

// A slash is added unless the folder is empty or ends in one. The name is taken as it is: "/srv"
// and "/x" give "/srv//x", and an empty name leaves "/srv/".
TEST(Paths, JoinPutsOneSeparatorAndNeverInspectsTheName) {
  const Binary cases[] = {
      {"empty folder", "", "name", "name"},
      {"root", "/", "etc", "/etc"},
      {"folder", "/srv", "a b", "/srv/a b"},
      {"folder with slash", "/srv/", "x", "/srv/x"},
      {"name with leading slash", "/srv", "/x", "/srv//x"},
      {"empty name", "/srv", "", "/srv/"},
      {"empty name, folder with slash", "/srv/", "", "/srv/"},
      {"relative", "a", "b", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::join(c.first, c.second), c.expected);
    EXPECT_EQ(join_path(c.first, c.second), c.expected);
  }
}

// Two answers must be kept apart: nullopt says that there is no parent, as for the root, while an
// empty path is the unnamed folder that holds a relative name. Treating both as empty would let a
// walk upwards go on past the root.
TEST(Paths, ParentFolder) {
  const struct {
    const char* name;
    Bytes path;
    std::optional<Bytes> expected;
  } cases[] = {
      {"root", "/", std::nullopt},
      {"doubled root", "//", std::nullopt},
      {"empty", "", std::nullopt},
      {"bare name", "name", Bytes()},
      {"bare name with slash", "name/", Bytes()},
      {"top level", "/a", Bytes("/")},
      {"trailing slash", "/a/b/", Bytes("/a")},
      {"run before name", "a//b", Bytes("a")},
      {"run at the root", "//a", Bytes("/")},
      {"deep run", "/a///b//", Bytes("/a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::parent_folder(c.path), c.expected);
    EXPECT_EQ(parent_path(c.path), c.expected);
  }
}

// Unlike parent_folder(), this removes a single slash before the name: "/a//b" gives "/a/" here
// and "/a" there. The root and the empty path give an empty result instead of nullopt.
TEST(Paths, TransferQueueParentKeepsTheRunBeforeTheName) {
  const Unary cases[] = {
      {"root", "/", ""},
      {"empty", "", ""},
      {"bare name", "a", ""},
      {"top level", "/a", "/"},
      {"run before name", "/a//b", "/a/"},
      {"trailing slashes", "/a/b//", "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::parent(c.path), c.expected);
  }
}

// Slashes at the end are skipped before the name is taken. The root and the empty path have no
// name and give an empty one. Bytes that are not UTF-8 come back unchanged.
TEST(Paths, LastName) {
  const Unary cases[] = {
      {"trailing slash", "/a/b/", "b"},
      {"root", "/", ""},
      {"bare name", "name", "name"},
      {"empty", "", ""},
      {"not UTF-8", "/x/\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::last_name(c.path), c.expected);
    EXPECT_EQ(name_of(c.path), c.expected);
  }
}

// An absolute path drops a .. at the root, so "/../a" starts at "/a". A relative one has to keep
// it: in "../x/.." the x and the last .. cancel out and ".." remains. A relative path that cancels
// out completely becomes empty, not ".".
TEST(Paths, NormalizeIsLexical) {
  const Unary cases[] = {
      {"dots and runs", "/../a/./b//", "/a/b"},
      {"relative up stays", "../x/..", ".."},
      {"relative above start", "a/../..", ".."},
      {"root", "/", "/"},
      {"root run", "///", "/"},
      {"empty", "", ""},
      {"dot", ".", ""},
      {"relative never gains slash", "./a/", "a"},
      {"ups before names", "../../a/b/..", "../../a"},
      {"all the way back", "/a/b/../..", "/"},
      {"dotted names kept", "/a/.../..b/.c", "/a/.../..b/.c"},
      {"bytes untouched", "/\xe9/\xff", "/\xe9/\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::normalize(c.path), c.expected);
    // A normal form must be its own normal form, or comparing two normalised paths would be
    // unreliable.
    EXPECT_EQ(paths::normalize(c.expected), c.expected) << "normalising twice";
  }
}

// first is the path and second the home. A relative path is joined to the home and then
// normalised: "../../.." from /home/u uses up both parts, and the third step stays at the root.
TEST(Paths, AbsoluteFromTheHome) {
  const Binary cases[] = {
      {"absolute", "/srv/./x", "/home/u", "/srv/x"},
      {"relative", "www/../mail", "/home/u", "/home/u/mail"},
      {"empty is the home", "", "/home/u/", "/home/u"},
      {"up past the root", "../../..", "/home/u", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::absolute(c.first, c.second), c.expected);
  }
}

// Whole parts are compared, so "/ab" is not in "/a" although the text starts alike. A path is
// within itself, with or without a slash at its end. The empty path is the start of relative
// paths: "a" lies in it, "/a" does not, and it does not lie in the root.
TEST(Paths, IsWithin) {
  const Relation cases[] = {
      {"absolute in root", "/home/u", "/", true},
      {"root in root", "/", "/", true},
      {"empty not in root", "", "/", false},
      {"relative not in root", "a", "/", false},
      {"relative in empty", "a", "", true},
      {"empty in empty", "", "", true},
      {"absolute not in empty", "/a", "", false},
      {"sibling with common start", "/ab", "/a", false},
      {"inside folder with slash", "/a/b", "/a/", true},
      {"folder itself", "/a/", "/a", true},
      {"parent not within child", "/a", "/a/b", false},
      {"run after folder", "/a//b", "/a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::is_within(c.first, c.second), c.expected);
  }
}

// The question is whether the home lies at or under the first path. Relative paths count from the
// home: "" is the home itself and ".." its parent, so both hold it, while "www" does not. The path
// is normalised first, or "/home/u/www/.." would seem to be a folder inside the home.
TEST(Paths, HoldsHome) {
  const Relation cases[] = {
      {"parent of home", "/home", "/home/u", true},
      {"inside home", "/home/u/www", "/home/u", false},
      {"empty is the home", "", "/home/u", true},
      {"dot dot from home", "..", "/home/u", true},
      {"root", "/", "/home/u", true},
      {"home with slash", "/home/u", "/home/u/", true},
      {"sibling", "/home/uv", "/home/u", false},
      {"relative inside home", "www", "/home/u", false},
      {"unnormalised absolute", "/home/u/www/..", "/home/u", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::inside(c.first, c.second), c.expected);
    EXPECT_EQ(holds_home(c.first, c.second), c.expected);
  }
}

// The sign replaces the home only where a part ends, so /home/uv stays whole. With the root or an
// empty path as home nothing is shortened, since the sign would then stand for the root or for no
// known folder.
TEST(Paths, DisplayFromHome) {
  const Binary cases[] = {
      {"under home", "/home/u/www/", "/home/u", "~/www"},
      {"home with slash", "/home/u", "/home/u/", "~"},
      {"sibling", "/home/uv", "/home/u", "/home/uv"},
      {"root home", "/etc", "/", "/etc"},
      {"root home, root", "/", "/", "/"},
      {"empty home", "/a", "", "/a"},
      {"outside", "/srv/x/", "/home/u", "/srv/x"},
      {"not UTF-8 read as Latin-1", "/home/u/\xe9t\xe9", "/home/u", "~/\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::display_from_home(c.first, c.second), c.expected);
    EXPECT_EQ(display_path_from_home(c.first, c.second), c.expected);
  }
}

// The text is for reading only: the last two paths differ in their bytes and yet look the same, so
// a path cannot be recovered from what is shown. Unlike display_from_home(), this keeps the slash
// at the end.
TEST(Paths, DisplayPathShowsEveryByteUntrimmed) {
  EXPECT_EQ(display_path("/srv/a/"), "/srv/a/");
  EXPECT_EQ(display_path("/caf\xe9"), "/caf\xc3\xa9");
  EXPECT_EQ(display_path("/caf\xc3\xa9"), "/caf\xc3\xa9");
}

// The home may come with or without its slash. An empty home gives a relative folder instead of
// one at the root. The manifest lies beside the entry's folder, abcd.json next to abcd, and not in
// it.
TEST(Paths, TrashPaths) {
  EXPECT_EQ(paths::trash_folder("/home/u/"), "/home/u/.tessaly-trash");
  EXPECT_EQ(paths::trash_folder("/"), "/.tessaly-trash");
  EXPECT_EQ(paths::trash_folder(""), ".tessaly-trash");
  EXPECT_EQ(paths::trash_path("/home/u", "abcd/x"), "/home/u/.tessaly-trash/abcd/x");
  EXPECT_EQ(paths::trash_manifest_path("/home/u/", "abcd"), "/home/u/.tessaly-trash/abcd.json");
}

// Slashes at the end are ignored, then the last part must be a real name. "." and ".." would mean
// the folder itself or its parent, so "/srv/./" is refused; "..." is a name like others.
TEST(Paths, NamesItemRefusesWhatNoDeletionMayTouch) {
  const struct {
    const char* name;
    Bytes path;
    bool expected;
  } cases[] = {
      {"dot", ".", false},
      {"up from a name", "x/..", false},
      {"root", "/", false},
      {"empty", "", false},
      {"dot with slash", "/srv/./", false},
      {"name", "/srv/a", true},
      {"name with slash", "a/", true},
      {"dotted name", "/srv/...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::names_item(c.path), c.expected);
  }
}

// Both the root and a bare name give an empty folder; the name tells them apart, being empty for
// the root.
TEST(Paths, FolderAndName) {
  const struct {
    Bytes path;
    Bytes folder;
    Bytes name;
  } cases[] = {
      {"/srv/a/", "/srv", "a"},
      {"name", "", "name"},
      {"/", "", ""},
      {"/a", "/", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::folder_and_name(c.path), std::make_pair(c.folder, c.name));
  }
}

// Each path gets the index of the outermost given path that holds it, or nullopt. For /a, /a/b and
// /a/b/c the last gets 0 and not 1. The holder may come later in the list: /a/b/c before /a gets
// 1. Of equal paths the first holds the others, so a group keeps exactly one path without a
// holder.
TEST(Paths, HoldersAreTheOutermostGivenFolders) {
  using Held = std::vector<std::optional<std::size_t>>;
  const struct {
    const char* name;
    std::vector<Bytes> paths;
    Held held;
  } cases[] = {
      {"apart", {"/a/x", "/b"}, {std::nullopt, std::nullopt}},
      {"inner before its folder", {"/a/b/c", "/a"}, {1, std::nullopt}},
      {"outermost of two", {"/a", "/a/b", "/a/b/c"}, {std::nullopt, 0, 0}},
      {"equal paths: the first holds", {"/a/", "/a", "/a/./x"}, {std::nullopt, 0, 0}},
      {"a prefix is no folder", {"/ab", "/a"}, {std::nullopt, std::nullopt}},
      {"the root holds all", {"/x/y", "/"}, {1, std::nullopt}},
      {"relative names", {"www", "www/a.txt", "/www/b"}, {std::nullopt, 0, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::holders(c.paths), c.held);
  }
}

// White space at the ends goes first, including the no-break and the wide space, and decomposed
// letters are composed. Then the start decides: a slash means absolute, "~" alone or before a
// slash means the home, and anything else counts from the folder shown. So "~backup" is a name in
// that folder. The result is normalised and has no slash at its end.
TEST(ParsePath, TypedTextDesignatesAServerPath) {
  const Bytes current = "/srv/site/";
  const Bytes home = "/home/u";
  const struct {
    const char* name;
    std::string typed;
    Bytes expected;
  } cases[] = {
      {"empty gives the folder shown", "", "/srv/site"},
      {"white space only", " \t\n", "/srv/site"},
      {"root", "/", "/"},
      {"home sign", "~", "/home/u"},
      {"home sign with white space", "  ~ ", "/home/u"},
      {"one other character", "a", "/srv/site/a"},
      {"absolute", "/etc/./ssh/", "/etc/ssh"},
      {"absolute with dot dots", "/a/../../b", "/b"},
      {"under home", "~/www/../mail", "/home/u/mail"},
      {"home sign and slash", "~/", "/home/u"},
      {"name beginning with the sign", "~backup", "/srv/site/~backup"},
      {"relative", "x/y", "/srv/site/x/y"},
      {"up from folder shown", "../..", "/"},
      {"trimmed ends", "\t /var/log \r\n", "/var/log"},
      {"no-break space trimmed", "\xc2\xa0/tmp\xe3\x80\x80", "/tmp"},
      {"decomposed becomes composed", "cafe\xcc\x81", "/srv/site/caf\xc3\xa9"},
      {"inner spaces kept", "a  b", "/srv/site/a  b"},
      {"not UTF-8 kept", "\xff", "/srv/site/\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_path(c.typed, current, home), c.expected);
  }
}

// An empty folder or home adds no slash, which would turn "x" into "/x". Going up from "a" gives
// the empty path, where relative paths begin.
TEST(ParsePath, RelativeFolderShownAndEmptyHomeStayRelative) {
  EXPECT_EQ(parse_path("x", "", "/home/u"), "x");
  EXPECT_EQ(parse_path("~/x", "/srv", ""), "x");
  EXPECT_EQ(parse_path("..", "a", "/home/u"), "");
}

}  // namespace
}  // namespace tessaly
