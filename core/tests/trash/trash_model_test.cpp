// A model check of the server trash against a real sshd: after each step of
// a random (seeded, bounded) run of deleting, putting back and forgetting,
// every file of the original tree is once either in its place or in a lot
// that lists it, or was deleted for good by the step that named it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/trash_bed.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class TrashModel : public testing::TrashBed {
 protected:
  // Up to three of the choices, each at most once, in a random order.
  template <class T>
  static std::vector<T> pick(std::vector<T> from, std::mt19937& random) {
    std::shuffle(from.begin(), from.end(), random);
    const std::size_t count =
        from.empty() ? 0 : 1 + random() % std::min<std::size_t>(3, from.size());
    from.resize(count);
    return from;
  }

  // What lies in the tree now, folders and files, but the tree's top.
  std::vector<Bytes> live_items() const {
    std::vector<Bytes> items;
    for (const auto& e : fs::recursive_directory_iterator(top_ / "m"))
      items.push_back(e.path().string());
    std::sort(items.begin(), items.end());
    return items;
  }

  // Each lot's files lie within an item the lot lists.
  void expect_lots_list_their_files(const TrashContents& contents) const {
    for (const auto& lot : contents.lots) {
      const fs::path folder = trash_dir() / lot.name;
      for (const auto& [path, content] : files_under(folder)) {
        const std::string was = path.substr(folder.string().size());
        const bool listed = std::any_of(lot.items.begin(), lot.items.end(), [&](const auto& item) {
          return paths::is_within(was, item.path);
        });
        EXPECT_TRUE(listed) << was << " in " << lot.name;
      }
    }
  }
};

TEST_F(TrashModel, EveryFileStaysOnceInItsPlaceOrInTheTrashUnlessDeletedForGood) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(trash_dir());
    fs::remove_all(top_ / "m");
    for (const char* folder : {"a", "b", "c"})
      for (const char* name : {"1", "2", "3"})
        put(std::string("m/") + folder + "/" + name + ".txt", std::string(folder) + name);
    put("m/r.txt", "r");
    put("m/a/deep/z.txt", "z");
    const auto original = files_under(top_ / "m");
    std::set<std::string> forgotten;
    std::mt19937 random(seed);

    for (int step = 0; step < 12; ++step) {
      auto contents = load_trash();
      ASSERT_TRUE(contents) << contents.error().fmt();
      std::vector<TrashRef> refs;
      for (const auto& lot : contents->lots)
        for (const auto& ref : testing::refs_of(lot)) refs.push_back(ref);
      const auto live = live_items();
      const unsigned op = random() % 5;
      SCOPED_TRACE("step " + std::to_string(step) + ", gesture " + std::to_string(op));
      Result<OperationReport> report = OperationReport{};
      std::vector<Bytes> named;  // what may go for good in this step
      if (op <= 1 && !live.empty()) {
        report = delete_items(pick(live, random));
      } else if (op == 2 && !refs.empty()) {
        report = restore(pick(refs, random), Conflicts::Replace);
      } else if (op == 3 && !refs.empty()) {
        const auto chosen = pick(refs, random);
        for (const auto& ref : chosen) named.push_back(ref.path);
        report = forget(chosen);
      } else if (op == 4 && !live.empty()) {
        named = pick(live, random);
        report = delete_now(named);
      }
      ASSERT_TRUE(report) << report.error().fmt();
      EXPECT_TRUE(report->failed.empty()) << report->failed.front().problem.fmt();

      const auto now_live = files_under(top_ / "m");
      const auto trashed = trashed_files();
      std::set<std::string> missing;
      for (const auto& [path, content] : original) {
        const auto in_place = now_live.find(path);
        const std::size_t in_trash = trashed.count(path);
        const std::size_t copies = (in_place != now_live.end()) + in_trash;
        EXPECT_LE(copies, 1u) << path;
        if (in_place != now_live.end()) {
          EXPECT_EQ(in_place->second, content) << path;
        }
        if (in_trash) {
          EXPECT_EQ(trashed.find(path)->second, content) << path;
        }
        if (copies == 0) missing.insert(path);
      }
      EXPECT_EQ(now_live.size() + trashed.size() + missing.size(), original.size());
      // Only what the step deleted for good may have gone since.
      for (const auto& path : missing) {
        if (forgotten.count(path)) continue;
        const bool named_now = std::any_of(named.begin(), named.end(), [&](const Bytes& given) {
          return paths::is_within(path, given);
        });
        EXPECT_TRUE(named_now) << path << " went without being deleted for good";
      }
      for (const auto& path : forgotten) EXPECT_TRUE(missing.count(path)) << path << " came back";
      forgotten = missing;
      auto after = load_trash();
      ASSERT_TRUE(after) << after.error().fmt();
      expect_lots_list_their_files(*after);
    }
  }
}

}  // namespace
}  // namespace tessaly
