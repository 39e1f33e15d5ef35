// Sizes, dates, rights, kinds, row pictures and problem texts as every
// window shows them.
#include "models/folders/server_format.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

class ServerFormat : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }
  void TearDown() override { setCurrentTexts(Texts::forLanguage("en")); }
};

FolderRow row(std::string display, FolderRowKind kind = FolderRowKind::file, bool domain = false) {
  FolderRow r;
  r.display = std::move(display);
  r.name = Bytes(r.display.begin(), r.display.end());
  r.kind = kind;
  r.domain = domain;
  return r;
}

TEST_F(ServerFormat, ByteCountsInDecimalUnitsRoundedToNearestWithTiesToEven) {
  struct Case {
    std::uint64_t count;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {0, "0 bytes", "0 Byte"},
      {999, "999 bytes", "999 Byte"},
      {1'000, "1 KB", "1 kB"},
      {1'500, "1.5 KB", "1,5 kB"},
      {1'250, "1.2 KB", "1,2 kB"},    // a tie goes to the even tenth
      {1'350, "1.4 KB", "1,4 kB"},
      {9'999, "10 KB", "10 kB"},      // rounded up past ten keeps no fraction
      {12'345, "12 KB", "12 kB"},
      {12'500, "12 KB", "12 kB"},
      {13'500, "14 KB", "14 kB"},
      {999'999, "1,000 KB", "1.000 kB"},  // the unit is not revised after rounding
      {1'000'000, "1 MB", "1 MB"},
      {2'500'000'000, "2.5 GB", "2,5 GB"},
      {5'000'000'000'000, "5,000 GB", "5.000 GB"},  // nothing above GB
  };
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.count), c.english) << c.count;
  setCurrentTexts(Texts::forLanguage("de"));
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.count), c.german) << c.count;
}

TEST_F(ServerFormat, RightsAreTheLowTwelveBitsInOctalWithAtLeastThreeDigits) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0100644, "644"}, {02775, "2775"}, {07, "007"}, {0104755, "4755"}, {0, "000"}, {040000, "000"}};
  for (const auto& [mode, text] : cases) EXPECT_EQ(rightsText(mode), text) << mode;
}

TEST_F(ServerFormat, DatesInTheLocaleWithTodayNamedAndNoneForARowWithoutTime) {
  EXPECT_EQ(modifiedText(std::nullopt), "");
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(modifiedText(now.toSecsSinceEpoch()).rfind("Today, ", 0), 0u);
  EXPECT_EQ(modifiedText(now.addDays(-1).toSecsSinceEpoch()).rfind("Yesterday, ", 0), 0u);
  // Read in the local time zone: 14:03 stays 14:03 wherever the test runs.
  const QDateTime march(QDate(2021, 3, 12), QTime(14, 3));
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(march.toSecsSinceEpoch()));
  EXPECT_EQ(relativeDateTime(when), "12 Mar 2021, 2:03 PM");
  setCurrentTexts(Texts::forLanguage("de"));
  EXPECT_EQ(longDateTime(when), "Freitag, 12. März 2021, 14:03");
}

TEST_F(ServerFormat, ExtensionsAfterTheLastDotLowerCasedAndNoneForALeadingDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.TAR", "tar"}, {"x.tar.gz", "gz"}, {".bashrc", ""}, {"README", ""}, {"end.", ""}, {"Ä.ÖL", "öl"}};
  for (const auto& [name, extension] : cases) EXPECT_EQ(nameExtension(name), extension) << name;
}

TEST_F(ServerFormat, KindsOfFilesComeFromTheirTypeAndAreKeptByExtension) {
  EXPECT_EQ(kindName(row("a.TAR")), kindName(row("b.tar")));
  EXPECT_NE(kindName(row("notes.txt")), texts::serverKindDocument());
  EXPECT_EQ(kindName(row("blob.zzqx")), texts::serverKindDocument());
  EXPECT_EQ(kindName(row("README")), texts::serverKindDocument());
  EXPECT_EQ(kindName(row("x.jpg", FolderRowKind::folder)), texts::serverKindFolder());
  EXPECT_EQ(kindName(row("www", FolderRowKind::folder, true)), texts::serverKindDomain());
  EXPECT_EQ(kindName(row("up", FolderRowKind::linkToFolder)), texts::serverKindLink());
  EXPECT_EQ(kindName(row("to.txt", FolderRowKind::linkToFile)), texts::serverKindLink());
  EXPECT_EQ(kindName(row("gone", FolderRowKind::brokenLink)), texts::serverKindBrokenLink());
  EXPECT_EQ(kindName(row("fifo", FolderRowKind::other)), texts::serverKindOther());
  EXPECT_EQ(sensitiveKindName("authorized_keys", SensitiveSummary::Kind::keyAccess),
            "“authorized_keys” says who may sign in to this account.");
}

TEST_F(ServerFormat, KindsOfFilesReadAsSentencesLikeEveryOtherKind) {
  EXPECT_EQ(kindName(row("notes.txt")), "Plain text document");
  // Whatever the type database calls them, they begin as the folder's and
  // the link's texts do: with a capital, the rest as written.
  for (const char* name : {"index.html", "photo.png", "a.tar", "report.pdf", "x.json", "style.css"}) {
    const QString kind = QString::fromStdString(kindName(row(name)));
    ASSERT_FALSE(kind.isEmpty()) << name;
    EXPECT_TRUE(kind.front().isUpper()) << name << ": " << kind.toStdString();
  }
}

TEST_F(ServerFormat, RowPicturesAreKeptByKeyAndCarryTheirBadgesInOrder) {
  EXPECT_EQ(&itemIcon(row("a.TAR"), false), &itemIcon(row("b.tar"), false));
  EXPECT_NE(&itemIcon(row("a.tar"), false), &itemIcon(row("a.tar"), true));

  const ItemIcon& jpgFolder = itemIcon(row("x.jpg", FolderRowKind::folder), false);
  EXPECT_EQ(jpgFolder.base.front(), "folder");
  EXPECT_EQ(jpgFolder.base.back(), PICTURE_FOLDER);
  EXPECT_TRUE(jpgFolder.badges.empty());
  EXPECT_EQ(&jpgFolder, &itemIcon(row("y.png", FolderRowKind::folder), false))
      << "a folder's picture does not go by its name";

  struct Case {
    FolderRow row;
    bool syncPoint;
    std::vector<std::string> badges;
  };
  const Case cases[] = {
      {row("www", FolderRowKind::folder, true), true, {BADGE_DOMAIN, BADGE_SYNC}},
      {row("gone", FolderRowKind::brokenLink), false, {BADGE_BROKEN}},
      {row("up", FolderRowKind::linkToFolder), false, {BADGE_LINK}},
      {row("up", FolderRowKind::linkToFolder), true, {BADGE_SYNC, BADGE_LINK}},
      {row("a.txt"), false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(itemIcon(c.row, c.syncPoint).badges, c.badges) << c.row.display;
  EXPECT_EQ(itemIcon(row("up", FolderRowKind::linkToFolder), false).base.back(), PICTURE_FOLDER);
  EXPECT_EQ(itemIcon(row("gone", FolderRowKind::brokenLink), false).base.back(), PICTURE_DOCUMENT);
  EXPECT_EQ(itemIcon(row("fifo", FolderRowKind::other), false).base.back(), PICTURE_ITEM);
}

TEST_F(ServerFormat, ProblemTextsFillTheirTemplatesAndAFullTrashAddsItsSentence) {
  const std::map<std::string, std::string> table = {
      {"problem.lost", "{host} is gone"},
      {"problem.noSpace", "No space left on {host}. {trash}"},
  };
  const std::map<std::string, std::string> host = {{"host", "web.example"}};
  EXPECT_EQ(problemText(table, "problem.missingHere", host), "problem.missingHere");
  EXPECT_EQ(problemText(table, "problem.lost", host), "web.example is gone");
  EXPECT_EQ(problemText(table, "problem.lost", {{"host", "web.example"}, {"user", "me"}}),
            "web.example is gone") << "an argument that no placeholder names changes nothing";
  EXPECT_EQ(problemText(table, "problem.lost", {}), "{host} is gone");
  EXPECT_EQ(problemText(table, "problem.noSpace", {{"host", "h"}, {"trash", "2 KB"}}),
            "No space left on h. 2 KB The server trash holds 2 KB of it.");
  EXPECT_EQ(problemText({}, "problem.noSpace", {{"trash", "2 KB"}}),
            "problem.noSpace The server trash holds 2 KB of it.");
  // What the server named is never read for placeholders.
  EXPECT_EQ(problemText(table, "problem.lost", {{"host", "{user}"}, {"user", "me"}}), "{user} is gone");
}

TEST_F(ServerFormat, AStringsFileThatIsNoObjectOfTextsGivesAnEmptyTable) {
  EXPECT_TRUE(parseProblemTexts("not json at all").empty());
  EXPECT_TRUE(parseProblemTexts("[\"problem.lost\"]").empty());
  EXPECT_TRUE(parseProblemTexts("{\"problem.lost\": \"gone\", \"problem.denied\": 3}").empty());
  EXPECT_TRUE(parseProblemTexts("{\"problem.lost\": {\"x\": \"y\"}}").empty());
  EXPECT_TRUE(parseProblemTexts("").empty());
  EXPECT_EQ(parseProblemTexts("{\"problem.lost\": \"gone\"}"),
            (std::map<std::string, std::string>{{"problem.lost", "gone"}}));
  EXPECT_TRUE(readProblemTexts("xx").empty()) << "a language the bundle lacks";
  // A language the bundle lacks reads English, once.
  setProblemTextsLanguage("xx");
  EXPECT_EQ(&problemTexts(), &problemTexts());
  EXPECT_EQ(problemTexts(), readProblemTexts("en"));
  setProblemTextsLanguage("en");
}

}  // namespace
}  // namespace tessaly::app
