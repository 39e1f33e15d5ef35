// The record of rsync runs left behind: its file, what a damaged or later
// one does, adds and removals, and the cleaning at a session's opening.
#include "queue/left_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scripted_queue.h"
#include "support/openers.h"
#include "support/temp_dir.h"

namespace tessaly::queue {
namespace {

using namespace scripted;
namespace fs = std::filesystem;
using Side = LeftBehind::Side;

// Read as binary, so that a comparison with what was written covers every byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LeftRunsTest : public ::testing::Test {
 protected:
  // Must name the same file that LeftRuns::open derives from the folder and "conn" below.
  // Otherwise write() would prepare a file that the record never reads.
  fs::path file() const { return dir_.path() / "rsync-left" / "conn.json"; }
  void write(const std::string& text) {
    // An output stream creates the file but not its folder, and the tests also write before any
    // record has been saved.
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  // Each call opens the record anew from disk, so a second open() in a test checks what was
  // written and not what the first object remembers.
  std::shared_ptr<LeftRuns> open() {
    return **testing::run_call<std::shared_ptr<LeftRuns>>(
        rt_, [this]() -> asio::awaitable<Result<std::shared_ptr<LeftRuns>>> {
          co_return co_await LeftRuns::open(rt_, dir_.path(), "conn");
        });
  }
  void save(LeftRuns& record, LeftBehind run) {
    // ASSERT_TRUE can stand only in a function that returns void, so this helper and the next give
    // nothing back. A failure here ends the helper, not the test that called it.
    ASSERT_TRUE(testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
      co_await record.save(run);
      co_return Result<void>{};
    }));
  }
  void forget(LeftRuns& record, LeftBehind run) {
    ASSERT_TRUE(testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
      co_await record.forget(run);
      co_return Result<void>{};
    }));
  }

  api::Runtime rt_;
  testing::TempDir dir_;
};

TEST_F(LeftRunsTest, AddsEachRunOnceAndForgetsIt) {
  auto record = open();
  EXPECT_TRUE(record->runs().empty());
  // The literal is split because "\xffa" would be read as one hex escape. The length is 5 for
  // "/srv/", 1 for the byte ff and 1 for "a", 7 in all.
  const LeftBehind remote{Side::Remote, Bytes("/srv/\xff" "a", 7), true};
  const LeftBehind local{Side::Local, "/home/ann/Downloads/x", false};
  save(*record, remote);
  save(*record, local);
  save(*record, remote);
  // The same local path spelt with a doubled and a trailing slash counts as the run already
  // listed, so the record still holds two.
  save(*record, {Side::Local, "/home/ann//Downloads/x/", false});
  EXPECT_EQ(record->runs(), (std::vector<LeftBehind>{remote, local}));
  // Read again from the file: the server path that is not UTF-8 as its bytes.
  EXPECT_NE(read_text(file()).find("[\n"), std::string::npos);
  EXPECT_EQ(open()->runs(), (std::vector<LeftBehind>{remote, local}));

  forget(*record, remote);
  // Forgetting a run that was never listed changes nothing.
  forget(*record, {Side::Remote, "/never/listed", true});
  EXPECT_EQ(open()->runs(), (std::vector<LeftBehind>{local}));
  // A local path that cannot be written: never recorded, nothing else lost.
  save(*record, {Side::Local, Bytes("/home/\xff", 7), true});
  EXPECT_EQ(open()->runs(), (std::vector<LeftBehind>{local}));
}

TEST_F(LeftRunsTest, ADamagedFileIsSetAsideAndALaterOneKept) {
  struct Case {
    std::string name, text;
    bool damaged;
  } cases[] = {
      {"a string format", R"({"format": "1", "runs": []})", true},
      {"a negative format", R"({"format": -1, "runs": []})", true},
      {"a fraction", R"({"format": 1.5, "runs": []})", true},
      {"an unknown case", R"({"format": 1, "runs": [{"Other": {"path": "/a", "folder": true}}]})",
       true},
      {"no runs", R"({"format": 1})", true},
      {"empty", R"({"format": 1, "runs": []})", false},
  };
  for (const auto& c : cases) {
    // Starts each case from nothing: a ".damaged" file left by the case before would otherwise
    // answer for this one.
    fs::remove_all(dir_.path() / "rsync-left");
    write(c.text);
    auto record = open();
    // Damage does not make opening fail: the record opens empty. What sets the damaged cases apart
    // from the valid empty one is the file set aside.
    EXPECT_TRUE(record->runs().empty()) << c.name;
    EXPECT_EQ(fs::exists(file().string() + ".damaged"), c.damaged) << c.name;
  }

  fs::remove_all(dir_.path() / "rsync-left");
  // A higher format is still read for the runs it holds, but neither save nor forget may write it.
  // Rewriting would lose keys such as "more", so the text must stay the same to the byte.
  const std::string later =
      R"({"format": 2, "runs": [{"Remote": {"path": "/srv/a", "folder": true}}], "more": 1})";
  write(later);
  auto record = open();
  EXPECT_EQ(record->runs(), (std::vector<LeftBehind>{{Side::Remote, "/srv/a", true}}));
  save(*record, {Side::Local, "/b", false});
  forget(*record, {Side::Remote, "/srv/a", true});
  EXPECT_EQ(read_text(file()), later);
}

TEST_F(LeftRunsTest, TheCleaningRemovesLocalPartialsOnceConnected) {
  const fs::path folder = dir_.path() / "down";
  fs::create_directories(folder / "sub" / ".tsy-partial");
  std::ofstream(folder / "sub" / ".tsy-partial" / "half") << "half";
  auto record = open();
  // Saved before the cleaning starts, because the record is what tells it which folder to look in.
  save(*record, {Side::Local, folder.string(), true});
  auto link = std::make_shared<HandLink>();
  link->disconnect();
  // The flag is shared with the task, which runs on the runtime's threads while the test reads it,
  // hence both atomic and shared.
  auto cleaned = std::make_shared<std::atomic<bool>>(false);
  auto task = [record, link, cleaned]() -> asio::awaitable<void> {
    co_await clean_left_runs(record, link);
    cleaned->store(true);
  };
  rt_.spawn(std::move(task), [](std::exception_ptr) {});
  std::this_thread::sleep_for(100ms);
  // Not connected yet: nothing done.
  EXPECT_FALSE(cleaned->load());
  EXPECT_TRUE(fs::exists(folder / "sub" / ".tsy-partial"));
  link->connect();
  ASSERT_TRUE(eventually([&] { return cleaned->load(); }));
  EXPECT_FALSE(fs::exists(folder / "sub" / ".tsy-partial"));
  // A run that has been cleaned is also forgotten in the file, so the next opening does not look
  // for it again.
  EXPECT_TRUE(open()->runs().empty());
  link->end();
}

TEST_F(LeftRunsTest, ReadingAndCleaningStayOffTheCoresWorkers) {
  const fs::path folder = dir_.path() / "down";
  fs::create_directories(folder / ".tsy-partial");
  // Done before the watches below are set, so that the openings made while saving are not counted
  // among those of reading and cleaning.
  save(*open(), {Side::Local, folder.string(), true});
  testing::OpenWatch record_read(file());
  testing::OpenWatch folder_looked(folder);
  if (!record_read.watching() || !folder_looked.watching())
    GTEST_SKIP() << "this system lets no test watch a file's openings";

  auto record = open();
  ASSERT_EQ(record->runs().size(), 1u);
  // This link is never disconnected, so the cleaning goes ahead without waiting and run_call can
  // wait for its end.
  auto link = std::make_shared<HandLink>();
  ASSERT_TRUE(testing::run_call<void>(rt_, [&]() -> asio::awaitable<Result<void>> {
    co_await clean_left_runs(record, link);
    co_return Result<void>{};
  }));
  EXPECT_FALSE(fs::exists(folder / ".tsy-partial"));
  for (auto* watch : {&record_read, &folder_looked}) {
    const auto openers = watch->openers();
    // Without an opener seen, the loop below would pass without having checked anything.
    EXPECT_FALSE(openers.empty());
    // An opener is the name of the thread that opened the path. None may be a worker, since
    // blocking file access there would hold up the other coroutines.
    for (const auto& opener : openers) EXPECT_NE(opener, api::Runtime::WORKER_NAME);
  }
  link->end();
}

}  // namespace
}  // namespace tessaly::queue
