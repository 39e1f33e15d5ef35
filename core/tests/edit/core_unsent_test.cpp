// The core's listing of kept unsent edits, and its cleaning of them when it
// opens, over a core opened on a temporary folder.
#include <gtest/gtest.h>

#include <memory>

#include "api/core.h"
#include "edit_bed.h"
#include "support/memory_platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::KeptEditBed;
using testing::TempDir;

constexpr const char* CONNECTION = testing::KEPT_CONNECTION;
constexpr const char* ID_A = testing::KEPT_ID_A;
constexpr const char* ID_B = testing::KEPT_ID_B;

TEST(CoreUnsentEdits, TheCoresOpeningCleansAndItsListingNeedsNoSession) {
  TempDir dir;
  // Must be the place where the core looks: "editing" inside the data folder passed to Core::open
  // below.
  const fs::path editing = dir / "app" / "editing";
  // Here the copy equals what was last sent, so nothing is unsent and the opening removes it. The
  // next edit holds "mine" where "old" was sent, so it must stay.
  auto done = KeptEditBed::make(editing, ID_A, CONNECTION, "/done", "page.html", "same", "same");
  auto left = KeptEditBed::make(editing, ID_B, CONNECTION, "/left", "page.html", "mine", "old");

  api::Runtime rt;
  auto platform = std::make_shared<testing::MemoryPlatform>();
  auto opened = testing::run_call<std::shared_ptr<Core>>(
      rt, [&] { return Core::open(rt, dir / "app", dir / "Downloads", platform); });
  // The first check is that the call ended, the second that the core opened.
  ASSERT_TRUE(opened && *opened);
  auto core = **opened;

  EXPECT_FALSE(fs::exists(done.paths.folder));
  EXPECT_FALSE(fs::exists(done.paths.record));
  auto unsent = core->unsent_edits(CONNECTION);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].id, ID_B);
  EXPECT_EQ(unsent[0].path, "/left");
  // The listing is kept apart by connection.
  EXPECT_TRUE(core->unsent_edits("another connection").empty());
}

}  // namespace
}  // namespace tessaly::edit
