// The remove, chmod and copy command lines run by /bin/sh on awkward names
// in a folder of their own: the right item changes and nothing else does.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "paths/paths.h"
#include "paths/shell.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Names that a careless command would read as options, expressions, globs,
// several words or text.
const Bytes kAwkwardNames[] = {"-rf", "a'b", "new\nline", "\xff\xfe", "(", "!", "*", "$x y"};

// The tests share one pattern: build a tree, take a snapshot, run a command through sh, and
// compare the new snapshot with the old one. What should change is cut out with without() or
// under(), so a stray change elsewhere shows as a difference.
class CommandsRun : public ::testing::Test {
 protected:
  // Pass relative names: joining an absolute path to root_ would give that path alone and leave
  // the test's folder.
  fs::path at(const Bytes& relative) const { return root_ / fs::path(relative); }

  // The folder that holds the file must exist first, since opening a stream creates no folders.
  void write(const Bytes& relative, const std::string& content) const {
    std::ofstream(at(relative), std::ios::binary) << content;
  }

  void make_folder(const Bytes& relative) const { fs::create_directories(at(relative)); }

  // A folder holding a file, a folder and a file in that folder.
  void make_tree(const Bytes& relative, const std::string& tag) const {
    // This creates the tree's own folder along with sub, so it has to come before the two writes.
    make_folder(relative + "/sub");
    write(relative + "/file", tag + " file");
    // The name looks like an option even below the top, where a command that walks the tree will
    // meet it.
    write(relative + "/sub/-x", tag + " deep");
  }

  // The shell starts in root_, so relative names in a command and in at() mean the same item.
  int sh(const Bytes& command) const {
    return test::run_shell("/bin/sh", command, root_.string()).status;
  }

  // Every item under the root: its kind and content (and mode when asked).
  std::map<Bytes, std::string> snapshot(bool with_modes = false) const {
    std::map<Bytes, std::string> items;
    // The iterator does not enter links to folders by default, so a linked tree is listed once,
    // under its real name.
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it) {
      const auto& entry = *it;
      std::string kind;
      // Links have to be tested first: is_directory() follows them, and a link to a folder would
      // then pass for a folder.
      if (entry.is_symlink()) {
        kind = "link " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        kind = "folder";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        kind = "file " + std::string(std::istreambuf_iterator<char>(in), {});
      }
      // Modes are recorded for files and folders but not for links. The number is written in
      // decimal, so 0604 appears as "mode 388".
      if (with_modes && !entry.is_symlink()) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        kind += " mode " + std::to_string(info.st_mode & 07777);
      }
      // Keys are relative to the root, for example "dst/sub/-x"; the root itself has no entry.
      items[entry.path().lexically_relative(root_).string()] = kind;
    }
    return items;
  }

  // The snapshot with every item at or under `relative` left out.
  std::map<Bytes, std::string> without(std::map<Bytes, std::string> items,
                                       const Bytes& relative) const {
    // The slash keeps names that merely start alike: leaving out "dst" drops dst/file but keeps
    // dst.tsy-copy-t1t1.
    std::erase_if(items, [&](const auto& item) {
      return item.first == relative || item.first.starts_with(relative + "/");
    });
    return items;
  }

  // The snapshot of what lies at or under `relative`, keyed from it.
  std::map<Bytes, std::string> under(const std::map<Bytes, std::string>& items,
                                     const Bytes& relative) const {
    std::map<Bytes, std::string> part;
    for (const auto& [path, kind] : items) {
      // The item itself becomes "." and dst/sub/-x becomes sub/-x, so two trees under different
      // names can be compared directly. An item that does not exist gives an empty map.
      if (path == relative) part["."] = kind;
      if (path.starts_with(relative + "/")) part[path.substr(relative.size() + 1)] = kind;
    }
    return part;
  }

  // dir_ must stay declared before root_, which is initialised from it; members are built in the
  // order of their declaration.
  tessaly::testing::TempDir dir_;
  fs::path root_ = dir_.path();
};

// The awkward names lie side by side, so a name expanded as a glob or split into words would take
// its neighbours too, and the comparison would show it.
TEST_F(CommandsRun, RemoveTakesExactlyTheNamedItem) {
  for (const Bytes& name : kAwkwardNames) {
    SCOPED_TRACE(::testing::PrintToString(name));
    for (const Bytes& other : kAwkwardNames) make_tree(other, other);
    write("plain", "bystander");
    const auto before = snapshot();

    // The trailing slash is part of the test: the command must still remove the item itself.
    ASSERT_EQ(sh(remove_command(name + "/")), 0);
    EXPECT_EQ(snapshot(), without(before, name));

    // The root is made anew for the next round, because the shell needs it as its working folder.
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
}

// Here the option-like name is only the last part of a path, and the folder beside it must
// survive.
TEST_F(CommandsRun, RemoveTakesAnAbsolutePath) {
  make_tree("-rf", "a");
  make_tree("keep", "b");
  const auto before = snapshot();
  ASSERT_EQ(sh(remove_command(at("-rf").string())), 0);
  EXPECT_EQ(snapshot(), without(before, "-rf"));
}

TEST_F(CommandsRun, ChmodChangesWhatTheFolderHoldsAndNothingElse) {
  // nullopt leaves that kind of item alone. The modes keep the owner's read right, and for folders
  // the right to enter, so the snapshot taken after the command can still read the tree.
  const struct {
    const char* name;
    std::optional<std::uint32_t> files;
    std::optional<std::uint32_t> folders;
  } modes[] = {
      {"both", 0604, 0711},
      {"files only", 0600, std::nullopt},
      {"folders only", std::nullopt, 0700},
  };
  for (const Bytes& folder : kAwkwardNames) {
    for (const auto& m : modes) {
      SCOPED_TRACE(::testing::PrintToString(folder) + " " + m.name);
      for (const Bytes& other : kAwkwardNames) make_tree(other, other);
      // Modes are included here, as a wrong chmod would leave names and contents equal.
      const auto before = snapshot(true);

      const auto command = chmod_command(folder, m.files, m.folders);
      // The command is optional, so this has to hold before it is dereferenced.
      ASSERT_TRUE(command.has_value());
      ASSERT_EQ(sh(*command), 0);

      const auto after = snapshot(true);
      EXPECT_EQ(without(after, folder), without(before, folder));
      EXPECT_EQ(after.at(folder), before.at(folder)) << "the folder itself is not touched";
      auto mode_of = [&](const Bytes& item) {
        struct stat info {};
        ::lstat(at(folder + "/" + item).c_str(), &info);
        return info.st_mode & 07777;
      };
      if (m.files) {
        // One file lies directly in the folder and one in sub, which shows that the change goes
        // all the way down.
        EXPECT_EQ(mode_of("file"), *m.files);
        EXPECT_EQ(mode_of("sub/-x"), *m.files);
      }
      if (m.folders) {
        EXPECT_EQ(mode_of("sub"), *m.folders);
      }
      // These entries hold the mode as well as the kind, so equality proves that the kind not
      // asked for kept its mode.
      if (!m.files) {
        EXPECT_EQ(after.at(folder + "/file"), before.at(folder + "/file"));
      }
      if (!m.folders) {
        EXPECT_EQ(after.at(folder + "/sub"), before.at(folder + "/sub"));
      }

      fs::remove_all(root_);
      fs::create_directory(root_);
    }
  }
}

TEST_F(CommandsRun, CopyBetweenAwkwardNames) {
  for (const Bytes& source : kAwkwardNames) {
    // The quote in the added ending gives the destination a second awkward name: a'b is copied to
    // a'b'copy.
    const Bytes destination = source + "'copy";
    SCOPED_TRACE(::testing::PrintToString(source));
    for (const Bytes& other : kAwkwardNames) make_tree(other, other);
    write(destination, "old");
    const auto before = snapshot();

    ASSERT_EQ(sh(copy_command(source, destination, "t1t1")), 0);

    const auto after = snapshot();
    // This covers the source, the other names and leftovers at once: an extra item beside the
    // destination would break the equality.
    EXPECT_EQ(without(after, destination), without(before, destination));
    EXPECT_EQ(under(after, destination), under(before, source));
  }
}

TEST_F(CommandsRun, CopyReplacesAnExistingFileOrFolder) {
  enum class Old { nothing, file, folder };
  const struct {
    const char* name;
    Old old;
  } cases[] = {{"file", Old::file}, {"folder", Old::folder}, {"nothing", Old::nothing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_tree("src", "new");
    // The old folder has a file that the source lacks. Were the copy merged into it, only-in-old
    // would survive and the trees would differ.
    if (c.old == Old::folder) {
      make_tree("dst", "old");
      write("dst/only-in-old", "old");
    } else if (c.old == Old::file) {
      write("dst", "old");
    }
    // The destination must become the copy itself. Placed inside an existing folder instead, it
    // would appear as dst/src and fail the comparison.
    ASSERT_EQ(sh(copy_command(at("src").string() + "/", at("dst").string(), "ab12")), 0);
    const auto after = snapshot();
    EXPECT_EQ(under(after, "dst"), under(after, "src"));
    EXPECT_EQ(without(without(after, "dst"), "src"), (std::map<Bytes, std::string>{}))
        << "no copy left beside the destination";

    fs::remove_all(root_);
    fs::create_directory(root_);
  }
}

TEST_F(CommandsRun, FailedCopyKeepsTheOldDestination) {
  make_tree("dst", "old");
  const auto before = snapshot();
  // Equal snapshots show that the old destination was neither removed nor emptied, and that the
  // attempt left nothing beside it.
  EXPECT_NE(sh(copy_command(at("missing").string(), at("dst").string(), "zz99")), 0);
  EXPECT_EQ(snapshot(), before);

  // A destination whose folder is missing: the copy itself fails.
  EXPECT_NE(sh(copy_command("dst", "absent-folder/dst", "zz99")), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CommandsRun, CopyLeavesNoDomainMarkerButKeepsLinks) {
  make_tree("src", "s");
  make_folder("src/.vellonDomain/inner");
  make_folder("src/sub/.vellonDomain");
  write("src/sub/.vellonDomain/x", "marker");
  // This name only begins like the marker, so it must be copied; a match on the start of the name
  // would lose it.
  write("src/.vellonDomain.txt", "not a marker");
  fs::create_symlink("file", at("src/link"));
  const auto source_before = under(snapshot(), "src");

  ASSERT_EQ(sh(copy_command("src", "dst", "m4rk")), 0);

  const auto after = snapshot();
  EXPECT_EQ(under(after, "src"), source_before) << "the source keeps its markers";
  auto expected = source_before;
  // Markers are dropped at both depths: sub/.vellonDomain by its ending, sub/.vellonDomain/x by
  // the part in its middle. .vellonDomain.txt matches neither test and stays expected.
  std::erase_if(expected, [](const auto& item) {
    return item.first.find(".vellonDomain/") != Bytes::npos ||
           item.first.ends_with(".vellonDomain");
  });
  EXPECT_EQ(under(after, "dst"), expected);
  // The link is copied as a link with its relative target; followed, it would appear as a file
  // holding "s file".
  EXPECT_EQ(under(after, "dst").at("link"), "link file");
}

TEST_F(CommandsRun, ACopyThatBearsTheMarkersNameIsRemovedWhole) {
  // What counts is the name at the destination: a plain folder does not land under the marker's
  // name, while a marker does land under another.
  const struct {
    const char* name;
    Bytes source;
    Bytes destination;
    bool lands;
  } cases[] = {
      {"a marker copied as a marker", "site/.vellonDomain", "other/.vellonDomain", false},
      {"a plain folder copied under the marker's name", "site/plain", "other/.vellonDomain", false},
      {"a marker copied under another name", "site/.vellonDomain", "other/kept", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_folder("site/.vellonDomain");
    write("site/.vellonDomain/config.xml", "<domain/>");
    make_tree("site/plain", "p");
    make_folder("other");
    const auto before = snapshot();

    // The status is 0 even when nothing lands, so the result has to be read from the tree.
    ASSERT_EQ(sh(copy_command(c.source, c.destination, "m4rk")), 0);

    const auto after = snapshot();
    EXPECT_EQ(without(after, "other"), without(before, "other")) << "the source is untouched";
    auto expected = std::map<Bytes, std::string>{{".", "folder"}};
    if (c.lands) {
      // The source's own entry "." turns into "kept" and config.xml into "kept/config.xml". When
      // nothing lands, just the empty folder "other" is expected.
      for (const auto& [path, kind] : under(before, c.source))
        expected[path == "." ? Bytes("kept") : "kept/" + path] = kind;
    }
    EXPECT_EQ(under(after, "other"), expected);

    fs::remove_all(root_);
    fs::create_directory(root_);
  }
}

TEST_F(CommandsRun, CopyLeavesWhatAnEarlierCopyLeftBesideTheDestination) {
  make_tree("src", "new");
  write("dst", "old");
  // What copies cut short may have left: a folder under the name the tag
  // alone gives, and one under mktemp's pattern itself.
  for (const Bytes& left : {Bytes("dst.tsy-copy-t1t1"), Bytes("dst.tsy-copy-t1t1XXXXXX")}) {
    make_folder(left);
    write(left + "/part", "left");
  }
  const auto before = snapshot();

  ASSERT_EQ(sh(copy_command("src", "dst", "t1t1")), 0);
  const auto after = snapshot();
  EXPECT_EQ(under(after, "dst"), under(after, "src"));
  // The leftovers keep their contents and no new one joins them, though the same tag was used.
  EXPECT_EQ(without(after, "dst"), without(before, "dst"));

  // A failed copy removes the folder it made, and only that.
  EXPECT_NE(sh(copy_command("missing", "dst", "t1t1")), 0);
  // The destination still holds the copy made above, so a failure does not undo an earlier
  // success.
  EXPECT_EQ(snapshot(), after);
}

TEST_F(CommandsRun, CopyOntoALinkReplacesTheLinkNotWhatItPointsTo) {
  make_tree("src", "new");
  make_tree("target", "kept");
  // The target is relative, so the link points to the folder beside it.
  fs::create_directory_symlink("target", at("dst"));
  const auto target_before = under(snapshot(), "target");

  // To the system, "dst/" means the folder behind the link. The slash has to go before the command
  // acts, or target would be changed in place of the link.
  ASSERT_EQ(sh(copy_command("src", "dst/", "l1nk")), 0);

  const auto after = snapshot();
  EXPECT_EQ(under(after, "target"), target_before);
  // Both maps have "folder" at ".", so this also shows that dst is no longer a link, which would
  // read "link target".
  EXPECT_EQ(under(after, "dst"), under(after, "src"));
}

}  // namespace
}  // namespace tessaly
