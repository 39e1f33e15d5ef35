/*
 * Checks that write_whole replaces a file in one step by way of a neighbouring partial file, and
 * what stands when that is disturbed. The first tests call it directly with leftovers, links and
 * umasks in the way. WriteFault goes through StoreFile and write_file, and attempt_write compares
 * the disk and the value in memory before and after a failure. The last test kills a writing child
 * process at random moments and looks at what it left.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "store/store_file.h"
#include "store/files/files.h"
#include "support/local_state.h"
#include "support/wait.h"

namespace tessaly::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::as_unprivileged;
using testing::contents;
using testing::describe;
using testing::Note;
using testing::put_file;
using testing::TempDir;
using testing::write_note;

// Lies in the same folder as the file, as a rename needs one file system. The suffix must match
// the store's own, or the checks for a leftover would look at the wrong name.
fs::path partial_of(const fs::path& path) { return path.string() + ".tsy-partial"; }

TEST(WriteWhole, ReplacesTheFileAndLeavesNoTemporary) {
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, "old");
  // Being longer than "new", the leftover would show its tail in the result if it were reused
  // without being emptied.
  put_file(partial_of(path), "left over by a write that was cut short, and longer than the new");
  ASSERT_EQ(describe(write_whole(path, "new")), "ok");
  EXPECT_EQ(contents(path), "new");
  EXPECT_FALSE(fs::exists(partial_of(path)));
}

TEST(WriteWhole, NeverWritesThroughALinkAtThePartialName) {
  const struct {
    const char* name;
    bool target_exists;
  } cases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "notes.json";
    const auto elsewhere = dir / "elsewhere";
    put_file(path, "old");
    if (c.target_exists) put_file(elsewhere, "not the store's");
    // Opening the partial name through this link would overwrite the file elsewhere, or create it
    // when the link dangles.
    fs::create_symlink(elsewhere, partial_of(path));

    ASSERT_EQ(describe(write_whole(path, "new")), "ok");
    // Renaming the link itself into place would make notes.json a link.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(contents(path), "new");
    // symlink_status looks at the link itself; a plain exists follows it and would call a dangling
    // link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial_of(path))));
    if (c.target_exists) {
      EXPECT_EQ(contents(elsewhere), "not the store's");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    }
  }
}

TEST(WriteWhole, MakesTheFileTheUsersAloneWhateverTheMask) {
  TempDir dir;
  const auto path = dir / "notes.json";
  // A file created with mode 0666 would come out as 0666, 0644 and 0600 under these masks. The
  // result must be 0600 each time.
  for (mode_t given : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(given);
    Result<void> written;
    {
      // The mask applies to the whole process, so it is confined to the write alone.
      tessaly::testing::ScopedUmask mask(given);
      written = write_whole(path, "");
    }
    ASSERT_EQ(describe(written), "ok");
    EXPECT_EQ(contents(path), "");
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}

// A write of a new, large value through the store, and what it left.
std::string attempt_write(const fs::path& path) {
  // One fault puts a folder where the file should be, and contents cannot read that, so a fixed
  // word stands for it.
  auto state = [&] { return fs::is_directory(path) ? std::string("folder") : contents(path); };
  const std::string before = state();
  StoreFile<Note> file(path, Note{"old"}, std::nullopt);
  std::string result;
  {
    // The block ends the runtime before the file, the value and the partial name are looked at.
    api::Runtime rt;
    auto change = [](Note& note) -> Result<void> {
      note.text.assign(256 * 1024, 'n');  // more than the small disk holds
      return {};
    };
    auto outcome = tessaly::testing::run_call<void>(rt, [&]() -> asio::awaitable<Result<void>> {
      co_return co_await write_file(rt, file, change, write_note);
    });
    result = outcome ? describe(*outcome) : "internal failure";
  }
  // Four findings go into one string, which as_unprivileged can hand back whole. A kept file
  // gives, after the problem, "|file kept|value kept|no partial".
  return result + "|" + (state() == before ? "file kept" : "file changed") + "|" +
         (file.value().text == "old" ? "value kept" : "value changed") + "|" +
         (fs::exists(partial_of(path)) ? "partial left" : "no partial");
}

enum class Needs { Nothing, Unprivileged, SmallDisk };

struct FaultCase {
  const char* name;
  Needs needs;
  LocalIssue kind;
  const char* folder;  // where the file lies, under the test's folder
  // Runs once the old file stands and before the write is tried. It is a plain function pointer,
  // so the lambdas in the table cannot capture anything.
  void (*make)(const fs::path& folder, const fs::path& file);
};

class WriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteFault, KeepsTheOldFileAndValueAndGivesLocalForThePath) {
  const auto& c = GetParam();
  TempDir dir;
  const auto folder = dir / c.folder;
  fs::create_directories(folder);
  bool mounted = false;
  if (c.needs == Needs::SmallDisk) {
    if (::geteuid() != 0) GTEST_SKIP() << "filling a disk needs root, to mount a small tmpfs";
    // 64 KiB hold the old note but not the new 256 KiB text, so the write runs out of space.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    mounted = true;
  }
  // Undoes the mount on every way out of the test. It is declared after dir and so destroyed
  // first, which takes the mount away before dir's own destructor runs.
  struct Unmount {
    const fs::path& folder;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
  } unmount{folder, mounted};

  const auto file = folder / "notes.json";
  // Comes after the mount, which would hide a file put there earlier, and before make, which may
  // close the folder to new files.
  put_file(file, write_note(Note{"old"}));
  c.make(folder, file);

  std::optional<std::string> report;
  if (c.needs == Needs::Unprivileged) {
    report = as_unprivileged(dir.path(), [&] { return attempt_write(file); });
    if (!report) GTEST_SKIP() << "running as root and cannot become uid " << testing::UNPRIVILEGED;
  } else {
    report = attempt_write(file);
  }
  EXPECT_EQ(*report, "Local " + std::string(case_name(c.kind)) + " " + file.string() +
                         "|file kept|value kept|no partial");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFault,
    ::testing::Values(FaultCase{"FolderMayNotBeWritten", Needs::Unprivileged, LocalIssue::Denied,
                                "store",
                                [](const fs::path& folder, const fs::path&) {
                                  // Without write permission on the folder no partial file can be
                                  // created in it, although the old file itself is still writable.
                                  fs::permissions(folder, fs::perms(0555));
                                }},
                      FaultCase{"RenameTargetIsAFolder", Needs::Nothing, LocalIssue::Other, "store",
                                [](const fs::path&, const fs::path& file) {
                                  // A file cannot be renamed over a folder, so the write cannot
                                  // finish even though new files may be created beside it.
                                  fs::remove(file);
                                  fs::create_directory(file);
                                  put_file(file / "inside", "x");
                                }},
                      FaultCase{"DiskIsFull", Needs::SmallDisk, LocalIssue::Full, "small",
                                [](const fs::path&, const fs::path&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A process killed at any moment of a write leaves the whole old file or
// the whole new one, never a mixture or a cut.
TEST(WriteWhole, FileIsAlwaysOneWholeVersionAfterAKill) {
  constexpr int kRounds = 30;
  constexpr auto kChildLimit = 20s;
  constexpr int kChildWrites = 100'000;
  TempDir dir;
  const auto path = dir / "notes.json";
  // Of different lengths, so that a cut shows as much as a mixture.
  const std::string a(256 * 1024, 'a');
  const std::string b(384 * 1024, 'b');
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_us(0, 20'000);
  int cut_mid_write = 0;

  for (int round = 0; round < kRounds; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, so it runs no destructors. Otherwise its copy of dir would act on
    // the folder that the parent still uses.
    if (child == 0) {
      // The time limit and the count end the child by itself should the kill not come.
      const auto end = std::chrono::steady_clock::now() + kChildLimit;
      for (int i = 0; i < kChildWrites && std::chrono::steady_clock::now() < end; ++i)
        (void)write_whole(path, i % 2 == 0 ? a : b);
      ::_exit(0);
    }
    // The first round waits for a first version to stand.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    // Up to 20 ms at random, so that the kills land at different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // waitpid has returned, so the child can no longer change the file while it is read.
    const std::string found = contents(path);
    ASSERT_TRUE(found == a || found == b)
        << "round " << round << ": " << found.size() << " bytes, first '"
        << (found.empty() ? ' ' : found.front()) << "'";
    // A partial file left behind shows that the kill struck during a write. Timing decides how
    // often that happens, so the number is recorded and not asserted.
    if (fs::exists(partial_of(path))) ++cut_mid_write;
  }
  RecordProperty("kills_during_a_write", cut_mid_write);
}

}  // namespace
}  // namespace tessaly::store
