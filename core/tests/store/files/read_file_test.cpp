/*
 * Follows a store file from its bytes on disk to the three things read_file gives: a value to use,
 * a problem to report, and a refusal that StoreFile takes later to block writes. A damaged file is
 * moved by set_aside to the first free name that damaged_name offers, and a refusal follows only
 * if no name is free. The file tests work in a fresh TempDir and check the folder afterwards as
 * well as the result. The last suites cover file_name_text and local_problem, which turn raw path
 * bytes and system errors into readable text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/store_file.h"
#include "store/files/files.h"

namespace tessaly::store {
namespace {

namespace fs = std::filesystem;
using testing::as_unprivileged;
using testing::contents;
using testing::describe;
using testing::Note;
using testing::put_file;
using testing::read_note;
using testing::TempDir;

// Differs from the "" that read_note gives for a missing key, so a test can tell the fallback from
// a value read out of the file.
const Note FALLBACK{"fallback"};

struct ReadCase {
  const char* name;
  std::string bytes;
  std::string problem;  // as describe() gives it; the refusal is the same or none
  bool refused;
  std::string text;  // of the value given
};

class ReadAtOpening : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAtOpening, GivesTheOutcomeTheBytesCallFor) {
  const auto& c = GetParam();
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, c.bytes);

  auto read = read_file<Note>(path, FALLBACK, read_note);

  EXPECT_EQ(describe(read.problem), c.problem);
  EXPECT_EQ(describe(read.refusal), c.refused ? c.problem : "none");
  EXPECT_EQ(read.value.text, c.text);
  // The expected problem also decides how the folder must look: a damaged file has moved with its
  // bytes intact, and in the other cases nothing has moved.
  if (c.problem.starts_with("StoreDamaged")) {
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(contents(dir / "notes.json.damaged"), c.bytes);
  } else {
    EXPECT_EQ(contents(path), c.bytes);  // read, or newer: left as it was
    EXPECT_FALSE(fs::exists(dir / "notes.json.damaged"));
  }
}

const std::string DAMAGED = "StoreDamaged notes.json";
const std::string NEWER = "StoreNewer notes.json";

// Formats 0 and 1 count as known, 2 and above as newer. A newer file is refused for writing, yet
// its body is tried: "later" is used when it reads, and the fallback steps in when text is an
// array. 4294967296 is 2^32, too large for read_document, so the fallback is given though the text
// is well formed; the file still counts as newer, not damaged, and stays in place.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadAtOpening,
    ::testing::Values(
        ReadCase{"Empty", "", DAMAGED, false, "fallback"},
        ReadCase{"WhiteSpaceOnly", " \n\t\r\n", DAMAGED, false, "fallback"},
        ReadCase{"EmptyArray", "[]", DAMAGED, false, "fallback"},
        ReadCase{"FormatAsString", R"({"format": "1"})", DAMAGED, false, "fallback"},
        ReadCase{"FormatWithFraction", R"({"format": 1.0})", DAMAGED, false, "fallback"},
        ReadCase{"FormatNegative", R"({"format": -1})", DAMAGED, false, "fallback"},
        ReadCase{"NoFormat", R"({"text": "a"})", DAMAGED, false, "fallback"},
        ReadCase{"FormatTwice", R"({"format": 1, "format": 1, "text": "a"})", DAMAGED, false,
                 "fallback"},
        ReadCase{"KnownKeyTwice", R"({"format": 1, "text": "a", "text": "b"})", DAMAGED, false,
                 "fallback"},
        ReadCase{"WrongType", R"({"format": 1, "text": 5})", DAMAGED, false, "fallback"},
        ReadCase{"TextAfterTheObject", R"({"format": 1, "text": "a"} x)", DAMAGED, false,
                 "fallback"},
        ReadCase{"FormatZeroAlone", R"({"format": 0})", "none", false, ""},
        ReadCase{"FormatOneAlone", R"({"format": 1})", "none", false, ""},
        ReadCase{"FormatOneWithBody", R"({"format": 1, "text": "kept"})", "none", false, "kept"},
        ReadCase{"UnknownKeysSkipped",
                 R"({"format": 1, "later": {"deep": [1, 2]}, "text": "kept", "more": null})",
                 "none", false, "kept"},
        ReadCase{"NewerAlone", R"({"format": 2})", NEWER, true, ""},
        ReadCase{"NewerReadable", R"({"format": 2, "text": "later"})", NEWER, true, "later"},
        ReadCase{"NewerUnreadable", R"({"format": 2, "text": ["x"]})", NEWER, true, "fallback"},
        ReadCase{"NewerBeyond32Bits", R"({"format": 4294967296, "text": "a"})", NEWER, true,
                 "fallback"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAtOpening, MissingFileGivesTheFallbackSilently) {
  TempDir dir;
  // A missing file is an ordinary start: no problem, and no refusal, so a later write is not
  // blocked. Reading must not create the file either.
  auto read = read_file<Note>(dir / "notes.json", FALLBACK, read_note);
  EXPECT_EQ(read.value, FALLBACK);
  EXPECT_EQ(describe(read.problem), "none");
  EXPECT_EQ(describe(read.refusal), "none");
  EXPECT_FALSE(fs::exists(dir / "notes.json"));
}

TEST(ReadAtOpening, FileThatMayNotBeReadIsReportedAndRefused) {
  TempDir dir;
  const auto path = dir / "notes.json";
  // The bytes are well formed, so only the missing permission can lead to the fallback.
  const std::string bytes = R"({"format": 1, "text": "secret"})";
  put_file(path, bytes);
  // Mode 0 shuts out even the owner, but root passes permission checks, which is why the read
  // below runs unprivileged.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);

  // The outcome leaves the lambda as one string, problem|refusal|value, and is compared outside
  // it.
  auto report = as_unprivileged(dir.path(), [&] {
    auto read = read_file<Note>(path, FALLBACK, read_note);
    return describe(read.problem) + "|" + describe(read.refusal) + "|" + read.value.text;
  });
  if (!report) GTEST_SKIP() << "running as root and cannot become uid " << testing::UNPRIVILEGED;

  const std::string denied = "Local Denied " + path.string();
  EXPECT_EQ(*report, denied + "|" + denied + "|fallback");
  // The owner needs the read permission back before contents can look at the file.
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(contents(path), bytes);  // not set aside, not touched
  EXPECT_FALSE(fs::exists(dir / "notes.json.damaged"));
}

TEST(ReadAtOpening, UnreadableFileReportsTheSystemsWords) {
  TempDir dir;
  const auto path = dir / "notes.json";
  fs::create_directory(path);  // reading a folder fails whoever reads it
  auto read = read_file<Note>(path, FALLBACK, read_note);
  ASSERT_TRUE(read.problem.has_value());
  auto local = read.problem->as<Problem::Local>();
  ASSERT_NE(local, nullptr);
  // Error 21 is EISDIR on Linux. It has no kind of its own and falls under Other.
  EXPECT_EQ(local->kind, LocalIssue::Other);
  EXPECT_EQ(local->path, path.string());
  EXPECT_EQ(local->message, "Is a directory (os error 21)");
  // What could not be read may not be written over, so the refusal is the same problem. The folder
  // stays where it is, since a failed read says nothing about damage.
  EXPECT_EQ(read.refusal, read.problem);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(SetAside, TakesTheFirstNameWhereNothingLies) {
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, "damaged");
  put_file(dir / "notes.json.damaged", "older");
  // A broken link and a folder take their names as much as a file does.
  fs::create_symlink(dir / "nowhere", dir / "notes.json.damaged-2");
  fs::create_directory(dir / "notes.json.damaged-3");

  // Number 1 means the plain .damaged name, and 2 to 100 add the number. A taken name gives
  // nothing, and so does 101, though nothing lies there, because the range ends at 100. With 1, 2
  // and 3 taken, set_aside below must settle on 4.
  EXPECT_EQ(damaged_name(path, 1), std::nullopt);
  EXPECT_EQ(damaged_name(path, 2), std::nullopt);
  EXPECT_EQ(damaged_name(path, 4), dir / "notes.json.damaged-4");
  EXPECT_EQ(damaged_name(path, 100), dir / "notes.json.damaged-100");
  EXPECT_EQ(damaged_name(path, 101), std::nullopt);

  EXPECT_TRUE(set_aside(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(contents(dir / "notes.json.damaged-4"), "damaged");
  EXPECT_EQ(contents(dir / "notes.json.damaged"), "older");
}

TEST(SetAside, DamagedFileMovesToTheNumberedNameWhenTheFirstIsTaken) {
  TempDir dir;
  const auto path = dir / "notes.json";
  // An empty array is valid JSON but not an object, so it counts as damaged.
  put_file(path, "[]");
  put_file(dir / "notes.json.damaged", "older");
  auto read = read_file<Note>(path, FALLBACK, read_note);
  EXPECT_EQ(describe(read.problem), "StoreDamaged notes.json");
  // Once the damaged bytes lie under another name, a write can no longer destroy them, so nothing
  // is refused.
  EXPECT_EQ(describe(read.refusal), "none");
  EXPECT_EQ(contents(dir / "notes.json.damaged-2"), "[]");
  EXPECT_EQ(contents(dir / "notes.json.damaged"), "older");
}

TEST(SetAside, WithEveryNameTakenTheFileStaysAndIsRefused) {
  TempDir dir;
  const auto path = dir / "notes.json";
  put_file(path, "[]");
  put_file(dir / "notes.json.damaged", "");
  // Together with the plain name this takes all 100 names that damaged_name can offer.
  for (int n = 2; n <= 100; ++n) put_file(dir / ("notes.json.damaged-" + std::to_string(n)), "");

  // A failed set_aside leaves the file untouched. read_file then turns the problem into a refusal,
  // because a later write would destroy the only copy of the damaged bytes.
  EXPECT_FALSE(set_aside(path));
  EXPECT_EQ(contents(path), "[]");

  auto read = read_file<Note>(path, FALLBACK, read_note);
  EXPECT_EQ(describe(read.problem), "StoreDamaged notes.json");
  EXPECT_EQ(describe(read.refusal), "StoreDamaged notes.json");  // the name, never the folder
  EXPECT_EQ(read.value, FALLBACK);
  EXPECT_EQ(contents(path), "[]");
  EXPECT_FALSE(fs::exists(dir / "notes.json.damaged-101"));
}

struct NameCase {
  const char* name;
  std::string path;
  std::string text;
};

class FileNameText : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameText, IsTheLastComponentAsText) {
  EXPECT_EQ(file_name_text(GetParam().path), GetParam().text);
}

// A trailing slash still gives "app", where std::filesystem's filename() would be empty. Bytes
// that are not UTF-8 become U+FFFD, written EF BF BD. F0 9F 98 is the valid start of a longer
// sequence and gives one replacement. ED may not be followed by A0, so ED A0 80 is replaced byte
// by byte and gives three; C0 cannot begin a sequence, so C0 AF gives two.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileNameText,
    ::testing::Values(
        NameCase{"InAFolder", "/home/u/app/connections.json", "connections.json"},
        NameCase{"Relative", "settings.json", "settings.json"},
        NameCase{"TrailingSlash", "/home/u/app/", "app"}, NameCase{"Root", "/", "/"},
        NameCase{"Utf8Kept", "/app/caf\xC3\xA9.json", "caf\xC3\xA9.json"},
        NameCase{"Latin1Replaced", "/app/caf\xE9.json", "caf\xEF\xBF\xBD.json"},
        NameCase{"CutSequenceIsOneReplacement", "/app/a\xF0\x9F\x98.json", "a\xEF\xBF\xBD.json"},
        NameCase{"SurrogateIsThreeReplacements", "/app/\xED\xA0\x80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        NameCase{"OverlongIsTwoReplacements", "/app/\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  int error;
  LocalIssue kind;
};

class LocalProblem : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LocalProblem, KindFollowsTheSystemError) {
  // The lone E9 byte is not UTF-8, so the path has to be converted too. Unlike the damaged and
  // newer problems, this one keeps the whole path.
  auto problem = local_problem("/app/caf\xE9.json", {GetParam().error, std::system_category()});
  auto local = problem.as<Problem::Local>();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->kind, GetParam().kind);
  EXPECT_EQ(local->path, "/app/caf\xEF\xBF\xBD.json");
  // The words come from strerror, so the expectation follows the platform's own text.
  EXPECT_EQ(local->message, std::string(std::strerror(GetParam().error)) + " (os error " +
                                std::to_string(GetParam().error) + ")");
}

// EPERM and EACCES both speak of permission but map to different kinds. EIO, EROFS and EISDIR
// share Other.
INSTANTIATE_TEST_SUITE_P(
    Errors, LocalProblem,
    ::testing::Values(ErrorCase{ENOSPC, LocalIssue::Full}, ErrorCase{EPERM, LocalIssue::NotAllowed},
                      ErrorCase{EACCES, LocalIssue::Denied}, ErrorCase{ENOENT, LocalIssue::Missing},
                      ErrorCase{EIO, LocalIssue::Other}, ErrorCase{EROFS, LocalIssue::Other},
                      ErrorCase{EISDIR, LocalIssue::Other}));

TEST(LocalProblemText, CarriesTheDescriptionAndTheNumber) {
  // make_error_code gives a code of the generic category, while the suite above uses the system
  // category; the kind has to come out right for both.
  auto problem =
      local_problem("/app/notes.json", std::make_error_code(std::errc::permission_denied));
  ASSERT_NE(problem.as<Problem::Local>(), nullptr);
  EXPECT_EQ(problem.as<Problem::Local>()->message, "Permission denied (os error 13)");
  EXPECT_EQ(problem.as<Problem::Local>()->kind, LocalIssue::Denied);
}

}  // namespace
}  // namespace tessaly::store
