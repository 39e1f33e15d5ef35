// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "store/store_file.h"
#include "store/files/files.h"
#include "support/wait.h"

namespace tessaly::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessaly::testing::run_call;
using testing::contents;
using testing::describe;
using testing::Note;
using testing::put_file;
using testing::read_note;
using testing::TempDir;
using testing::write_note;

// A plain number makes a lost update visible: the sum ends up too low.
struct Counter {
  std::int64_t count = 0;
};

Counter read_counter(const json::Value& document, json::Errors& errors) {
  json::Fields fields(document, {"count"}, errors);
  return Counter{fields.i64("count", 0)};
}

std::string write_counter(const Counter& counter) {
  return write_document(FORMAT, {{"count", json::Value::integer(counter.count)}});
}

// One write through the store, waited for.
template <class T, class Change, class Writer>
std::string write_once(api::Runtime& rt, StoreFile<T>& file, Change change, Writer writer) {
  // Two layers come back: the outer outcome tells whether the call ran to its end, the inner
  // result whether the write succeeded. Capturing by reference holds because run_call waits before
  // this frame is left.
  auto outcome = run_call<void>(rt, [&]() -> asio::awaitable<Result<void>> {
    co_return co_await write_file(rt, file, change, writer);
  });
  return outcome ? describe(*outcome) : "internal failure";
}

// Eight tasks add one twenty times each to a shared StoreFile, so the count must end at 160. If
// two writes started from the same old value, one increment would vanish.
TEST(WriteFile, ConcurrentWritesAllLand) {
  constexpr int kTasks = 8;
  constexpr int kChanges = 20;
  TempDir dir;
  const auto path = dir / "counter.json";
  StoreFile<Counter> file(path, Counter{}, std::nullopt);
  api::Runtime rt;
  std::atomic<int> finished{0};
  std::atomic<int> failed{0};
  std::promise<void> all;

  for (int t = 0; t < kTasks; ++t) {
    api::call<void>(
        rt,
        [&]() -> asio::awaitable<Result<void>> {
          auto increment = [](Counter& counter) -> Result<void> {
            ++counter.count;
            return {};
          };
          for (int i = 0; i < kChanges; ++i) {
            // A task waits for its own write before it starts the next, so up to eight writes
            // compete at a time.
            auto written = co_await write_file(rt, file, increment, write_counter);
            // The first failure ends the task and reaches the callback below as its result.
            if (!written) co_return written;
          }
          co_return Result<void>{};
        },
        [&](api::Outcome<void> outcome) {
          // The failure is counted before the task is marked finished, so the count is complete
          // once the promise is set. Only one callback sees the total reach kTasks, which matters
          // because setting a promise twice throws.
          if (!outcome || !*outcome) ++failed;
          if (++finished == kTasks) all.set_value();
        });
  }
  ASSERT_EQ(all.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(file.value().count, kTasks * kChanges);
  // The value in memory and the one on disk are checked apart. The fallback of -1 cannot be taken
  // for a count written here.
  auto on_disk = read_file<Counter>(path, Counter{-1}, read_counter);
  EXPECT_EQ(describe(on_disk.problem), "none");
  EXPECT_EQ(on_disk.value.count, kTasks * kChanges);
}

TEST(WriteFile, WritesFormatOneFirstAndDropsUnknownKeys) {
  TempDir dir;
  const auto path = dir / "notes.json";
  // Note has no place for "later", so the key is gone once write_note builds the document again
  // from the value.
  put_file(path, R"({"format": 1, "later": true, "text": "a"})");
  auto read = read_file<Note>(path, Note{}, read_note);
  ASSERT_EQ(read.value.text, "a");
  StoreFile<Note> file(path, read.value, read.refusal);
  api::Runtime rt;

  auto change = [](Note& note) -> Result<void> {
    note.text = "b";
    return {};
  };
  ASSERT_EQ(write_once(rt, file, change, write_note), "ok");

  EXPECT_EQ(contents(path), "{\n  \"format\": 1,\n  \"text\": \"b\"\n}");
  EXPECT_EQ(file.value().text, "b");
  EXPECT_FALSE(fs::exists(dir / "notes.json.tsy-partial"));
}

TEST(WriteFile, FailingChangeWritesNothing) {
  TempDir dir;
  const auto path = dir / "notes.json";
  const std::string before = write_note(Note{"old"});
  put_file(path, before);
  StoreFile<Note> file(path, Note{"old"}, std::nullopt);
  api::Runtime rt;

  auto change = [](Note& note) -> Result<void> {
    // The change alters its note before it fails. The held value must still be "old" afterwards,
    // so a half-made change may not show in it.
    note.text = "half made";
    return fail(Problem::ConnectionUnknown{"c1"});
  };
  EXPECT_EQ(write_once(rt, file, change, write_note), "ConnectionUnknown");
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(file.value().text, "old");
  EXPECT_FALSE(fs::exists(dir / "notes.json.tsy-partial"));
}

TEST(WriteFile, NewerFileIsUsedButNeverWrittenOver) {
  TempDir dir;
  const auto path = dir / "notes.json";
  // Writing a Note over this text would lose new_key, which is what the refusal prevents.
  const std::string later = R"({"format": 2, "text": "later", "new_key": 1})";
  put_file(path, later);
  auto read = read_file<Note>(path, Note{}, read_note);
  // The refusal from the read has to be handed on here; it is what makes write_file stop.
  StoreFile<Note> file(path, read.value, read.refusal);
  EXPECT_EQ(file.value().text, "later");
  api::Runtime rt;

  // Shows that a refused write does not even call the change.
  bool changed = false;
  auto change = [&](Note& note) -> Result<void> {
    changed = true;
    note.text = "mine";
    return {};
  };
  EXPECT_EQ(write_once(rt, file, change, write_note), "StoreNewer notes.json");
  EXPECT_FALSE(changed);
  EXPECT_EQ(contents(path), later);
  EXPECT_EQ(file.value().text, "later");
}

TEST(WriteFile, DamagedFileThatCouldNotBeSetAsideIsNeverWritten) {
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, R"({"format": 1, "text": 3})");
  put_file(dir / "notes.json.damaged", "");
  // With all 100 names taken the damaged file cannot move, so the read gives a refusal and the
  // write must return it.
  for (int n = 2; n <= 100; ++n) put_file(dir / ("notes.json.damaged-" + std::to_string(n)), "");
  auto read = read_file<Note>(path, Note{}, read_note);
  StoreFile<Note> file(path, read.value, read.refusal);
  api::Runtime rt;

  auto change = [](Note& note) -> Result<void> {
    note.text = "mine";
    return {};
  };
  EXPECT_EQ(write_once(rt, file, change, write_note), "StoreDamaged notes.json");
  EXPECT_EQ(contents(path), R"({"format": 1, "text": 3})");
}

TEST(WriteFile, DamagedFileSetAsideIsWrittenAfresh) {
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, "{");
  // The text is cut off after the brace, so the fallback becomes the value that the change builds
  // on: "default" turns into "default and more".
  auto read = read_file<Note>(path, Note{"default"}, read_note);
  ASSERT_EQ(describe(read.problem), "StoreDamaged notes.json");
  StoreFile<Note> file(path, read.value, read.refusal);
  api::Runtime rt;

  auto change = [](Note& note) -> Result<void> {
    note.text += " and more";
    return {};
  };
  // The damaged file has moved away, so there is no refusal and the write makes a new file under
  // the old name.
  EXPECT_EQ(write_once(rt, file, change, write_note), "ok");
  EXPECT_EQ(contents(path), write_note(Note{"default and more"}));
  EXPECT_EQ(contents(dir / "notes.json.damaged"), "{");
}

TEST(WriteFile, SerialiserFailureGivesLocalOtherOnTheFileName) {
  TempDir dir;
  const auto path = dir / "notes.json";
  StoreFile<Note> file(path, Note{"old"}, std::nullopt);
  api::Runtime rt;

  // The change succeeds, so the failure can come only from the writer.
  auto change = [](Note&) -> Result<void> { return {}; };
  auto writer = [](const Note&) -> std::string { throw std::runtime_error("cannot say it"); };
  // write_once would reduce the problem to a short text without its message, so the outcome is
  // taken directly.
  auto outcome = run_call<void>(rt, [&]() -> asio::awaitable<Result<void>> {
    co_return co_await write_file(rt, file, change, writer);
  });
  // An outcome must exist: the writer's exception has to become a Problem instead of ending the
  // call as an internal failure.
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  // Here the path is the bare file name, while the faults of the file system carry the full path.
  EXPECT_EQ(outcome->error(),
            Problem(Problem::Local{"notes.json", LocalIssue::Other, "cannot say it"}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(file.value().text, "old");
}

}  // namespace
}  // namespace tessaly::store
