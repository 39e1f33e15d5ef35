/*
 * Tests the record kept for each edit: its exact JSON text, how a file is read back and how a
 * change is stored. Reading gives a value, a problem to tell and a refusal to write. A damaged
 * file is moved aside and replaced by an empty record, while one of a later format stays in place
 * and may not be overwritten. The fixture changes a stored record and checks that file and memory
 * agree, whether the write succeeds or fails.
 */
#include "edit/edit_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_bed.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace tessaly::edit {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Fills every field but server_modified, which stays empty so that the text below also shows a
// null among set values.
EditRecord full_record() {
  EditRecord r;
  r.connection = "c0ffee";
  r.path = "/var/www/page.html";
  r.name = "page.html";
  r.editor.value = EditorChoice::App{"/usr/bin/gedit"};
  r.opened_at = 1'700'000'000;
  r.opened_size = 12;
  r.opened_modified = 1'699'999'000;
  r.server_size = 14;
  r.digest = "a9993e364706816aba3e25717850c26c9cd0d89d";
  r.sent_at = 1'700'000'100;
  r.marked = true;
  r.aside = {"page (server).html"};
  r.versions = {
      {1, 1'700'000'000, 12, "da39a3ee5e6b4b0d3255bfef95601890afd80709", EditVersionOrigin::Opened},
      {2, 1'700'000'100, 14, "a9993e364706816aba3e25717850c26c9cd0d89d", EditVersionOrigin::Sent},
  };
  return r;
}

// Compared byte for byte, so the order of keys, the two-space indent and the lack of a final
// newline all count.
constexpr const char* FULL_TEXT = R"({
  "format": 1,
  "connection": "c0ffee",
  "path": "/var/www/page.html",
  "name": "page.html",
  "editor": {
    "kind": "app",
    "path": "/usr/bin/gedit"
  },
  "opened_at": 1700000000,
  "opened_size": 12,
  "opened_modified": 1699999000,
  "server_size": 14,
  "server_modified": null,
  "digest": "a9993e364706816aba3e25717850c26c9cd0d89d",
  "sent_at": 1700000100,
  "marked": true,
  "aside": [
    "page (server).html"
  ],
  "versions": [
    {
      "number": 1,
      "at": 1700000000,
      "size": 12,
      "digest": "da39a3ee5e6b4b0d3255bfef95601890afd80709",
      "origin": "Opened"
    },
    {
      "number": 2,
      "at": 1700000100,
      "size": 14,
      "digest": "a9993e364706816aba3e25717850c26c9cd0d89d",
      "origin": "Sent"
    }
  ]
})";

// What a default record gives: empty times are written as null and not left out, and the system
// editor has no path.
constexpr const char* EMPTY_TEXT = R"({
  "format": 1,
  "connection": "",
  "path": "",
  "name": "",
  "editor": {
    "kind": "system"
  },
  "opened_at": 0,
  "opened_size": 0,
  "opened_modified": null,
  "server_size": 0,
  "server_modified": null,
  "digest": "",
  "sent_at": null,
  "marked": false,
  "aside": [],
  "versions": []
})";

// The record of a text, read as a file would be.
store::FileRead<EditRecord> read_text(const TempDir& dir, std::string_view text) {
  // The name matters: problems carry it, and a damaged file is set aside under a name built on it.
  TempDir::write(dir / "X.json", text);
  return edit_record::read(dir / "X.json");
}

TEST(EditRecordText, IsWrittenKeyByKeyInItsOrder) {
  EXPECT_EQ(edit_record::write(full_record(), 1), FULL_TEXT);
  EXPECT_EQ(edit_record::write(EditRecord{}, 1), EMPTY_TEXT);
}

TEST(EditRecordText, ReadsBackAsWritten) {
  TempDir dir;
  for (const EditRecord& record : {full_record(), EditRecord{}}) {
    auto read = read_text(dir, edit_record::write(record, 1));
    // The three parts are checked apart: a value alone could be right while a problem was raised
    // or writing was refused.
    EXPECT_EQ(read.value, record);
    EXPECT_EQ(read.problem, std::nullopt);
    EXPECT_EQ(read.refusal, std::nullopt);
  }
}

TEST(EditRecordText, APathThatIsNotUtf8GoesAsItsBytesAndComesBackTheSame) {
  TempDir dir;
  EditRecord record = full_record();
  // The byte e9 followed by a dot is not valid UTF-8, so this path cannot stand as a JSON string.
  record.path = "/srv/caf\xe9.txt";
  const std::string text = edit_record::write(record, 1);
  // The path becomes a list of byte values, and 47 is the "/" it starts with.
  EXPECT_NE(text.find("\"path\": [\n    47,"), std::string::npos) << text;
  EXPECT_EQ(read_text(dir, text).value.path, record.path);
}

TEST(EditRecordText, KeysMayBeMissingOrUnknownAndOriginsAMapOfOneKey) {
  TempDir dir;
  // Unknown keys are skipped at both levels ("later" and "note"), and keys that are not there
  // leave the defaults. The origin given as {"Server": null} reads the same as "Server".
  auto read = read_text(dir, R"({"format": 1, "connection": "c", "name": "a.txt", "later": [1],
    "versions": [{"origin": {"Server": null}, "number": 3, "at": 5, "size": 7, "digest": "d",
                  "note": "skipped"}]})");
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.value.connection, "c");
  EXPECT_EQ(read.value.sent_at, std::nullopt);
  EXPECT_TRUE(read.value.aside.empty());
  ASSERT_EQ(read.value.versions.size(), 1u);
  EXPECT_EQ(read.value.versions[0], (KeptVersion{3, 5, 7, "d", EditVersionOrigin::Server}));
}

TEST(EditRecordFile, AMissingFileIsTheEmptyRecordAndNoProblem) {
  TempDir dir;
  auto read = edit_record::read(dir / "X.json");
  // An edit without a record yet is an ordinary start, so nothing is reported.
  EXPECT_EQ(read.value, EditRecord{});
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.refusal, std::nullopt);
}

TEST(EditRecordFile, DamagedRecordsAreSetAsideAndStartEmpty) {
  // One fault spoils the whole record, be it in the JSON, in a key or in a name that would leave
  // the folder.
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"no format", R"({"connection": "c"})"},
      {"key twice", R"({"format": 1, "connection": "c", "connection": "d"})"},
      {"wrong type", R"({"format": 1, "opened_size": "12"})"},
      {"after the object", R"({"format": 1} x)"},
      {"not JSON", "{\"format\": 1,"},
      {"a version short of a key", R"({"format": 1, "versions": [{"number": 1}]})"},
      {"an unknown origin", R"({"format": 1, "versions": [{"number": 1, "at": 0, "size": 0,
        "digest": "", "origin": "Elsewhere"}]})"},
      // A record cannot lead the working copy out of its folder.
      {"a name that climbs", R"({"format": 1, "name": "../../.ssh/authorized_keys"})"},
      {"a name with a slash", R"({"format": 1, "name": "a/b"})"},
      {"a name of dots", R"({"format": 1, "name": ".."})"},
      {"a name cut by a null", R"({"format": 1, "name": "a\u0000b"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so the first aside name is free every time.
    TempDir dir;
    auto read = read_text(dir, c.text);
    // Nothing is rescued, not even the connection "c" that reads well in the first row.
    EXPECT_EQ(read.value, EditRecord{});
    // The problem names the file without its folder.
    EXPECT_EQ(read.problem, Problem(Problem::StoreDamaged{"X.json"}));
    EXPECT_EQ(read.refusal, std::nullopt);  // set aside: a new record may be written
    EXPECT_FALSE(fs::exists(dir / "X.json"));
    // The damaged text is kept unchanged under the new name.
    EXPECT_EQ(TempDir::read(dir / "X.json.damaged"), c.text);
  }
}

TEST(EditRecordFile, ASecondDamagedRecordTakesTheNextAsideName) {
  TempDir dir;
  TempDir::write(dir / "X.json.damaged", "first");
  // "{}" counts as damaged because it has no format.
  auto read = read_text(dir, "{}");
  EXPECT_EQ(read.problem, Problem(Problem::StoreDamaged{"X.json"}));
  EXPECT_EQ(TempDir::read(dir / "X.json.damaged"), "first");
  // The numbering starts at 2, as the first aside file has no number.
  EXPECT_EQ(TempDir::read(dir / "X.json.damaged-2"), "{}");
}

class EditRecordWrites : public ::testing::Test {
 protected:
  // Wraps a plain change into the form write_record takes, one that could also fail. Needs read()
  // first, since stored_ is empty until then.
  Result<void> change(const std::function<void(EditRecord&)>& apply) {
    auto changed = [apply](EditRecord& r) -> Result<void> {
      apply(r);
      return {};
    };
    auto outcome = testing::run_call<void>(rt_, [&] { return write_record(rt_, *stored_, changed); });
    // Thrown when the call itself did not come to an end, which keeps that apart from a write that
    // was refused; the latter comes back as the result.
    if (!outcome) throw std::runtime_error(outcome.error().message);
    return *outcome;
  }
  // Not part of the set-up, so that a test can lay out X.json before it is read.
  void read() { stored_ = read_record(dir_ / "X.json", problems_); }

  api::Runtime rt_;
  TempDir dir_;
  std::vector<Problem> problems_;
  std::unique_ptr<StoredRecord> stored_;
};

TEST_F(EditRecordWrites, AChangeReachesTheFileThenMemory) {
  read();
  EXPECT_TRUE(problems_.empty());
  ASSERT_TRUE(change([](EditRecord& r) { r = full_record(); }));
  EXPECT_EQ(TempDir::read(dir_ / "X.json"), FULL_TEXT);
  // The record is readable and writable by the user alone.
  EXPECT_EQ(testing::mode_of(dir_ / "X.json"), 0600u);
  EXPECT_EQ(stored_->value(), full_record());
}

TEST_F(EditRecordWrites, ALaterFormatIsReadAsFarAsItGoesAndNeverWrittenOver) {
  // Format 2 with a key this code does not know.
  const std::string newer = R"({"format": 2, "connection": "c", "name": "a.txt", "new": {}})";
  TempDir::write(dir_ / "X.json", newer);
  read();
  ASSERT_EQ(problems_, std::vector<Problem>{Problem::StoreNewer{"X.json"}});
  // The known keys are still usable, unlike with a damaged record, which starts empty.
  EXPECT_EQ(stored_->value().connection, "c");
  EXPECT_EQ(stored_->value().name, "a.txt");

  auto written = change([](EditRecord& r) { r.sent_at = 1; });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Problem(Problem::StoreNewer{"X.json"}));
  EXPECT_EQ(TempDir::read(dir_ / "X.json"), newer);
  // The refused change must not show in memory either, or it would seem stored.
  EXPECT_EQ(stored_->value().sent_at, std::nullopt);
}

TEST_F(EditRecordWrites, AFailedWriteLeavesFileAndMemoryAsTheyWere) {
  TempDir::write(dir_ / "X.json", edit_record::write(full_record(), 1));
  read();
  // A folder at the partial file's name keeps the write from starting.
  fs::create_directory(dir_ / "X.json.tsy-partial");
  // A file inside, so the folder cannot be removed as an empty one to make way.
  TempDir::write(dir_ / "X.json.tsy-partial" / "keep", "");
  auto written = change([](EditRecord& r) { r.connection = "other"; });
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<Problem::Local>());
  EXPECT_EQ(TempDir::read(dir_ / "X.json"), FULL_TEXT);
  // Memory follows the file only after a successful write, so the connection is not "other" here.
  EXPECT_EQ(stored_->value(), full_record());
}

}  // namespace
}  // namespace tessaly::edit
