// Gestures whose item crosses onto a disk that has no room for it, through a
// live session against a real sshd: the server's mv fails part way, and
// afterwards only whole files stand under real names on both sides, the
// item whole where it was, nothing in the trash without its manifest, and
// the user told the disk is full.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/placing.h"
#include "support/trash_bed.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// What carries the item onto the full disk.
enum class Gesture {
  Move,           // a plain move into a folder of the full disk
  ReplacingMove,  // the same over a file of its name, which goes to the trash first
  Merge,          // a folder merged into one of its name there, entry by entry
  PutBack,        // an item of the trash put back where it was
  Trash,          // an item of the home's disk trashed while the trash's disk is full
};

struct Crossing {
  const char* name;
  Gesture gesture;
};

const std::string BIG(512 * 1024, 'b');  // more than the full disk holds
const std::string MID(160 * 1024, 'm');  // fits the disk once, not twice
const std::string FILLER(160 * 1024, 'f');

// A file's bytes as a failure prints them: short ones whole, long ones by
// their size and a hash of every byte.
std::string shown(const std::string& bytes) {
  if (bytes.size() <= 32) return bytes;
  return std::to_string(bytes.size()) + " bytes #" +
         std::to_string(std::hash<std::string>{}(bytes));
}
template <class Files>
Files shown(Files files) {
  for (auto& [path, bytes] : files) bytes = shown(bytes);
  return files;
}

class CrossingAFullDisk : public testing::TrashBed, public ::testing::WithParamInterface<Crossing> {
 protected:
  Result<OperationReport> move(std::vector<Bytes> paths, Bytes folder) {
    return gesture([&] {
      return session::move_items(shared(), session_->window(), paths, folder, Conflicts::Replace,
                                 nullptr);
    });
  }
  std::string in(const std::string& rest) const { return (top_ / rest).string(); }

  // The lot folders of the trash that have no manifest beside them.
  std::vector<std::string> lots_without_manifest() const {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(trash_dir(), ec)) return found;
    for (const auto& e : fs::directory_iterator(trash_dir()))
      if (e.is_directory() && trash::lot_date(e.path().filename().string()) &&
          !fs::exists(manifest_path(e.path().filename())))
        found.push_back(e.path());
    return found;
  }
};

TEST_P(CrossingAFullDisk, LeavesOnlyWholeFilesUnderRealNames) {
  TESSALY_TMPFS_OR_SKIP(mounted, "full", "256k");
  // The trash stands on the home's disk, which has room.
  fs::create_directories(trash_dir());
  own(trash_dir());
  std::unique_ptr<testing::BindMount> trash_on_full;
  Result<OperationReport> report;
  std::optional<Problem> wanted;               // the item's problem; none: NotTrashed
  std::map<std::string, std::string> on_full;  // what the full disk holds after
  std::multimap<std::string, std::string> in_trash;
  std::string source;  // where the item stays, whole
  std::string source_content = BIG;
  std::optional<std::string> lot;  // the one the item is in

  switch (GetParam().gesture) {
    case Gesture::ReplacingMove:
      // Into the trash first, and back again when the item does not come.
      put("full/big.bin", "old");
      on_full = {{in("full/big.bin"), "old"}};
      [[fallthrough]];
    case Gesture::Move:
      put("src/big.bin", BIG);
      report = move({at("src/big.bin")}, at("full"));
      wanted = Problem::NoSpace{at("full/big.bin"), true};
      source = in("src/big.bin");
      break;
    case Gesture::Merge:
      put("src/d/a.txt", "a");
      put("src/d/big.bin", BIG);
      put("full/d/own.txt", "own");
      report = move({at("src/d")}, at("full"));
      wanted = Problem::NoSpace{at("full/d/big.bin"), true};
      on_full = {{in("full/d/own.txt"), "own"}, {in("full/d/a.txt"), "a"}};
      source = in("src/d/big.bin");
      break;
    case Gesture::PutBack: {
      put("full/big.bin", MID);
      auto deleted = delete_items({at("full/big.bin")});
      ASSERT_TRUE(deleted && deleted->trashed) << (deleted ? "no lot" : deleted.error().fmt());
      lot = *deleted->trashed;
      // The room it took is taken since.
      put("full/filler", FILLER);
      report = restore({{*lot, in("full/big.bin")}}, Conflicts::Replace);
      wanted = Problem::NoSpace{at("full/big.bin"), true};
      on_full = {{in("full/filler"), FILLER}};
      in_trash = {{in("full/big.bin"), MID}};
      source = in_lot(*lot, top_ / "full/big.bin");
      source_content = MID;
      break;
    }
    case Gesture::Trash:
      // The trash folder of the home, bound to a folder of the full disk.
      put("full/trash/.keep", "");
      trash_on_full = std::make_unique<testing::BindMount>(top_ / "full/trash", trash_dir());
      ASSERT_TRUE(trash_on_full->mounted()) << trash_on_full->why();
      put("src/big.bin", BIG);
      report = delete_items({at("src/big.bin")});
      on_full = {{in("full/trash/.keep"), ""}};
      source = in("src/big.bin");
      break;
  }
  ASSERT_TRUE(report) << report.error().fmt();
  EXPECT_TRUE(report->done.empty());
  // No lot of this gesture's own is left.
  EXPECT_EQ(report->trashed, std::nullopt);
  ASSERT_EQ(report->failed.size(), 1u);
  const Problem& failed = report->failed[0].problem;
  if (wanted) {
    EXPECT_EQ(failed, *wanted) << failed.fmt();
  } else {
    const auto* not_trashed = failed.as<Problem::NotTrashed>();
    ASSERT_TRUE(not_trashed) << failed.fmt();
    EXPECT_EQ(not_trashed->path, at("src/big.bin"));
    EXPECT_EQ(not_trashed->message.rfind("NoSpace ", 0), 0u) << not_trashed->message;
  }
  // The item put back is still listed by its lot.
  if (lot) {
    auto manifest = manifest_of(*lot);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->items.size(), 1u);
  }
  EXPECT_EQ(shown(files_under(top_ / "full")), shown(on_full));
  EXPECT_EQ(shown(trashed_files()), shown(in_trash));
  EXPECT_EQ(leftovers(top_), std::vector<std::string>{});
  EXPECT_EQ(leftovers(trash_dir()), std::vector<std::string>{});
  EXPECT_EQ(lots_without_manifest(), std::vector<std::string>{});
  EXPECT_EQ(shown(TempDir::read(source)), shown(source_content));
}

const Crossing CROSSINGS[] = {
    {"Move", Gesture::Move},   {"ReplacingMove", Gesture::ReplacingMove},
    {"Merge", Gesture::Merge}, {"PutBack", Gesture::PutBack},
    {"Trash", Gesture::Trash},
};

INSTANTIATE_TEST_SUITE_P(Gestures, CrossingAFullDisk, ::testing::ValuesIn(CROSSINGS),
                         [](const ::testing::TestParamInfo<Crossing>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessaly
