// The mv that takes over a move the server refused, run by /bin/sh: it
// moves the item when nothing is in its way, and never into or over what
// appeared at the destination after the look, with an mv that has -T and
// with one that has not; what appears there while the item crosses sends
// it back, or keeps it whole in its crossing folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "operations/placing/placing.h"
#include "paths/shell.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An mv as BSD systems have it: -n, no -T.
constexpr std::string_view MV_WITHOUT_T =
    "#!/bin/sh\n"
    "case \"$1\" in --help) echo 'usage: mv [-f | -i | -n] [-hv] source target' >&2; exit 64 ;; "
    "esac\n"
    "for a in \"$@\"; do [ \"$a\" = -T ] && { echo 'mv: illegal option -- T' >&2; exit 64; }; "
    "done\n"
    "exec /bin/mv \"$@\"\n";

enum class InTheWay { Nothing, File, Folder };

TEST(MoveCommand, MovesOnlyWhileNothingIsAtItsDestination) {
  const struct {
    const char* name;
    bool folder_item;
    InTheWay in_the_way;
    bool with_t;
  } cases[] = {
      {"a file, nothing there", false, InTheWay::Nothing, true},
      {"a folder, nothing there", true, InTheWay::Nothing, true},
      {"a file meets a file", false, InTheWay::File, true},
      {"a file meets a folder", false, InTheWay::Folder, true},
      {"a folder meets an empty folder", true, InTheWay::Folder, true},
      {"without -T: a file, nothing there", false, InTheWay::Nothing, false},
      {"without -T: a file meets a folder", false, InTheWay::Folder, false},
      {"without -T: a folder meets a file", true, InTheWay::File, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path item = dir / "-it's";
    const fs::path to = dir / "new\nplace";
    if (c.folder_item) {
      fs::create_directories(item);
      TempDir::write(item / "inner", "inner");
    } else {
      TempDir::write(item, "moving");
    }
    if (c.in_the_way == InTheWay::File) TempDir::write(to, "standing");
    if (c.in_the_way == InTheWay::Folder) fs::create_directories(to);
    std::string line = placing::move_command(item.string(), to.string()).text();
    if (!c.with_t) {
      fs::create_directories(dir / "bin");
      TempDir::write(dir / "bin/mv", MV_WITHOUT_T);
      fs::permissions(dir / "bin/mv", fs::perms::owner_all);
      line = "PATH='" + (dir / "bin").string() + "':\"$PATH\"; " + line;
    }
    const auto run = test::run_shell("/bin/sh", line, dir.path().string());
    EXPECT_EQ(run.status, 0);
    if (c.in_the_way == InTheWay::Nothing) {
      EXPECT_FALSE(fs::exists(item));
      EXPECT_EQ(TempDir::read(c.folder_item ? to / "inner" : to),
                c.folder_item ? "inner" : "moving");
      continue;
    }
    // The item stays, and what stands there is as it was.
    EXPECT_TRUE(fs::exists(item));
    if (c.in_the_way == InTheWay::File) {
      EXPECT_EQ(TempDir::read(to), "standing");
    } else {
      EXPECT_TRUE(fs::is_empty(to));
    }
  }
}

// An mv that puts "standing" at the real names listed in the file $TAKE,
// just before it moves an item there, as if each had appeared since it was
// looked at; names inside a crossing folder it leaves alone.
constexpr std::string_view MV_MEETING_TAKEN =
    "#!/bin/sh\n"
    "case \"$1\" in --help) exec /bin/mv \"$@\" ;; esac\n"
    "for last in \"$@\"; do :; done\n"
    "case \"$last\" in */.tsy-move-*) ;; *) grep -qxF -- \"$last\" \"$TAKE\" && "
    "printf standing > \"$last\" ;; esac\n"
    "exec /bin/mv \"$@\"\n";

TEST(MoveCommand, WhatAppearsAtItsPlaceWhileItCrossesSendsItBackWhole) {
  const struct {
    const char* name;
    bool origin_taken;  // where it was is taken too, before it comes back
  } cases[] = {
      {"its place taken: it comes back", false},
      {"where it was taken too: it stays whole in its crossing folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path item = dir / "-it's";
    const fs::path to = dir / "to" / "the place";
    fs::create_directories(to.parent_path());
    TempDir::write(item, "moving");
    TempDir::write(dir / "take", to.string() + "\n" + (c.origin_taken ? item.string() + "\n" : ""));
    fs::create_directories(dir / "bin");
    TempDir::write(dir / "bin/mv", MV_MEETING_TAKEN);
    fs::permissions(dir / "bin/mv", fs::perms::owner_all);
    const std::string line = "exec 2>&1; PATH='" + (dir / "bin").string() + "':\"$PATH\"; TAKE='" +
                             (dir / "take").string() + "'; export TAKE; " +
                             placing::move_command(item.string(), to.string(), "tag").text();
    const auto run = test::run_shell("/bin/sh", line, dir.path().string());
    EXPECT_EQ(TempDir::read(to), "standing");
    EXPECT_FALSE(fs::exists(to.parent_path() / ".tsy-move-tagt"));
    const fs::path kept = dir / ".tsy-move-tagb" / "-it's";
    if (!c.origin_taken) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(TempDir::read(item), "moving");
      EXPECT_FALSE(fs::exists(kept.parent_path()));
      continue;
    }
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_EQ(TempDir::read(item), "standing");
    EXPECT_EQ(TempDir::read(kept), "moving");
    EXPECT_NE(run.out.find("kept whole in " + kept.string()), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tessaly
