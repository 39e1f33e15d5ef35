// The mv that takes over a move the server refused, run by /bin/sh: it
// moves the item when nothing is in its way, and never into or over what
// appeared at the destination after the look, with an mv that has -T and
// with one that has not.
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

}  // namespace
}  // namespace tessaly
