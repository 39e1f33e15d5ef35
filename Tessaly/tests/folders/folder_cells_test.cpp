// What the folder outline's cells show and say, with no display: the text
// of each column, the rights and name tool tips, the spoken description of
// a row, the part of a name an edit selects at first and the header's menu
// of columns.
#include <gtest/gtest.h>

#include <QString>

#include "api/rights.h"
#include "models/bridge/texts.h"
#include "models/folders/folder_cells.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

// Builds rows by hand and passes them straight to the cell functions, with no model, listing or
// server. Most expected strings come from the same text functions the cells use, so the tests
// check which text is chosen and how its parts are joined, not the wording.
class Cells : public ::testing::Test {
 protected:
  // Both languages are set before each test, so the result does not hang on what ran earlier.
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
  }
  // The path does not follow the row's name: a test whose result depends on the path must pass its
  // own.
  static RowItem itemOf(FolderRow row, Bytes path = "/srv/item", bool isRoot = false) {
    return RowItem(row.id, {}, std::move(row), std::move(path), isRoot);
  }
  // Name and display get the same bytes and the id is fixed at 9. Size, date, rights and flags
  // keep their defaults, so a test sets just the fields it is about.
  static FolderRow rowOf(const std::string& name, FolderRowKind kind = FolderRowKind::file) {
    FolderRow row;
    row.id = 9;
    row.name = name;
    row.display = name;
    row.kind = kind;
    return row;
  }
};

TEST_F(Cells, EveryColumnShowsItsText) {
  FolderRow file = rowOf("report.txt");
  file.size = 1500;
  // Octal mode with the regular file bit above the permissions. The column drops that bit and
  // shows 644; the tip spells the digits out, 6 as rw- and each 4 as r--.
  file.rights = 0100644;
  file.owner = "ann";
  file.group = "staff";
  file.location = Bytes("/srv/found");
  const RowItem item = itemOf(file);
  // The modified text is empty because the row has no date yet; the dated copy below covers the
  // other case.
  struct Case {
    FolderColumn column;
    std::string text;
  } cases[] = {
      {FolderColumn::name, "report.txt"},        {FolderColumn::size, formatBytes(1500)},
      {FolderColumn::modified, ""},              {FolderColumn::kind, kindName(file)},
      {FolderColumn::rights, "644"},             {FolderColumn::owner, "ann"},
      {FolderColumn::group, "staff"},            {FolderColumn::webAddress, "www.example.org/report.txt"},
      {FolderColumn::location, "/srv/found"},
  };
  for (const Case& c : cases) {
    // Every column gets the same web address and session flag, so this also shows that the other
    // columns ignore the address.
    EXPECT_EQ(cellText(item, c.column, std::string("www.example.org/report.txt"), true), c.text)
        << columnIdentifier(c.column);
  }
  EXPECT_EQ(rightsToolTip(item, true), "rw-r--r--");
  // Without a session: no rights tip, no location; without a web address none.
  EXPECT_EQ(rightsToolTip(item, false), std::nullopt);
  // The row still has its location, so the empty text comes from the missing session alone.
  EXPECT_EQ(cellText(item, FolderColumn::location, std::nullopt, false), "");
  EXPECT_EQ(cellText(item, FolderColumn::webAddress, std::nullopt, true), "");
  FolderRow dated = file;
  dated.modified = 1700000000;
  EXPECT_EQ(cellText(itemOf(dated), FolderColumn::modified, std::nullopt, true), modifiedText(dated.modified));
}

TEST_F(Cells, FoldersAndLinksToThemHaveNoSizeAndTheTopRowNoRights) {
  EXPECT_EQ(cellText(itemOf(rowOf("photos", FolderRowKind::folder)), FolderColumn::size, std::nullopt, true), "--");
  EXPECT_EQ(cellText(itemOf(rowOf("up", FolderRowKind::linkToFolder)), FolderColumn::size, std::nullopt, true), "--");
  FolderRow link = rowOf("notes", FolderRowKind::linkToFile);
  // A link to a file shows a size, unlike the link to a folder above.
  link.size = 20;
  EXPECT_EQ(cellText(itemOf(link), FolderColumn::size, std::nullopt, true), formatBytes(20));
  FolderRow top = rowOf("srv", FolderRowKind::folder);
  // Rights are set on purpose: the empty cell and missing tip below then come from the row being
  // the top one, not from a lack of rights.
  top.rights = 040755;
  const RowItem root = itemOf(top, "/srv", true);
  EXPECT_EQ(cellText(root, FolderColumn::rights, std::nullopt, true), "");
  EXPECT_EQ(rightsToolTip(root, true), std::nullopt);
  EXPECT_EQ(nameCellToolTip(root, true), "/srv");
  EXPECT_EQ(nameCellToolTip(root, false), std::nullopt);
}

TEST_F(Cells, TheNameTipTellsLinksPartialFilesAndOldNames) {
  FolderRow broken = rowOf("gone", FolderRowKind::brokenLink);
  broken.linkTarget = "/nowhere";
  FolderRow link = rowOf("up", FolderRowKind::linkToFolder);
  link.linkTarget = "/srv";
  FolderRow partial = rowOf("big.iso.tsy-part");
  partial.leftover = true;
  // These bytes are valid UTF-8, so the tip can come only from the flag set on the next line, not
  // from a check of the name.
  FolderRow old = rowOf("caf\xc3\xa9");
  old.notUTF8 = true;
  EXPECT_EQ(nameToolTip(broken), texts::browseBrokenLink("/nowhere"));
  EXPECT_EQ(nameToolTip(link), texts::browseLink("/srv"));
  EXPECT_EQ(nameToolTip(partial), texts::browsePartialFile());
  EXPECT_EQ(nameToolTip(old), texts::browseOldName());
  EXPECT_EQ(nameToolTip(rowOf("plain.txt")), std::nullopt);
}

TEST_F(Cells, TheSpokenDescriptionJoinsItsParts) {
  const std::string separator = texts::serverVoiceSeparator();
  FolderRow file = rowOf("movie.mp4");
  file.size = 2000;
  file.modified = 1700000000;
  // Progress is a fraction from 0 to 1 and is spoken as a whole percentage: 0.42 becomes 42%.
  file.transfer = RowTransfer{RowTransfer::Progress{0.42}};
  const std::string date = modifiedText(file.modified);
  EXPECT_EQ(voiceText(itemOf(file), std::nullopt, std::nullopt),
            texts::serverRowVoice("movie.mp4", kindName(file), formatBytes(2000), date) + separator +
                texts::serverRowTransfer("42%"));
  FolderRow folder = rowOf(".config", FolderRowKind::folder);
  // The flags are set in another order than they are spoken: the transfer comes first, then
  // edited, then hidden. The empty last argument below is the date this row lacks.
  folder.hidden = true;
  folder.edited = true;
  folder.transfer = RowTransfer{RowTransfer::Failed{}};
  EXPECT_EQ(voiceText(itemOf(folder), std::nullopt, std::nullopt),
            texts::serverRowVoiceFolder(".config", kindName(folder), "") + separator +
                texts::serverRowTransferFailed() + separator + texts::serverRowEdited() + separator +
                texts::serverRowHidden());
  FolderRow site = rowOf("www", FolderRowKind::folder);
  // The domain wording takes the address handed in with the call, here example.org.
  site.domain = true;
  EXPECT_EQ(voiceText(itemOf(site), std::nullopt, std::string("example.org")),
            texts::serverRowVoiceDomain("www", "example.org", kindName(site), ""));
}

TEST_F(Cells, TheTopRowIsDescribedAsThePlaceItIs) {
  // The top row's path is compared with this home folder: the home and the root get their sidebar
  // names, and another path is spoken after the folder's name.
  const CellSession session{"/home/ann", "ann"};
  FolderRow top = rowOf("ann", FolderRowKind::folder);
  EXPECT_EQ(voiceText(itemOf(top, "/home/ann", true), session, std::nullopt), texts::serverSidebarHome("ann"));
  EXPECT_EQ(voiceText(itemOf(rowOf("/", FolderRowKind::folder), "/", true), session, std::nullopt),
            texts::serverSidebarRoot());
  EXPECT_EQ(voiceText(itemOf(rowOf("www", FolderRowKind::folder), "/var/www", true), session, std::nullopt),
            "www" + texts::serverVoiceSeparator() + "/var/www");
  // Without a session it is described like any row.
  EXPECT_EQ(voiceText(itemOf(top, "/home/ann", true), std::nullopt, std::nullopt),
            texts::serverRowVoiceFolder("ann", kindName(top), ""));
}

TEST_F(Cells, AnEditSelectsTheNameWithoutItsExtension) {
  // Only a file's last dot counts, and not when it starts or ends the name. So report.final.txt
  // selects report.final, 6 + 1 + 5 = 12 units, while .profile, notes. and folder names are
  // selected whole.
  struct Case {
    const char* name;
    FolderRowKind kind;
    int length;  // UTF-16 units from the start
  } cases[] = {
      {"report.final.txt", FolderRowKind::file, 12},
      {".profile", FolderRowKind::file, 8},
      {"photos.2024", FolderRowKind::folder, 11},
      {"up.d", FolderRowKind::linkToFolder, 4},
      {"Makefile", FolderRowKind::file, 8},
      {"notes.", FolderRowKind::file, 6},
      // e and a combining acute accent: five units before the dot.
      {"cafe\xcc\x81.txt", FolderRowKind::file, 5},
      // An emoji takes two units.
      {"\xf0\x9f\x8e\x89 party.png", FolderRowKind::file, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renameSelection(rowOf(c.name, c.kind)), (std::pair<int, int>{0, c.length})) << c.name;
  }
  // What is selected is the base of the name.
  const FolderRow row = rowOf("cafe\xcc\x81.txt");
  // QString counts in UTF-16 units as well, so the pair fits mid() directly. A count of UTF-8
  // bytes would give 6 here and take in the dot.
  const auto [start, length] = renameSelection(row);
  EXPECT_EQ(QString::fromStdString(row.display).mid(start, length).toStdString(), "cafe\xcc\x81");
}

TEST_F(Cells, TheHeaderMenuListsTheSevenHideableColumnsThenFoldersFirst) {
  // Two columns are shown and five are not, so the loop below meets both checked and unchecked
  // entries.
  const auto shown = [](FolderColumn column) { return column == FolderColumn::size || column == FolderColumn::rights; };
  const std::vector<HeaderMenuEntry> entries = headerMenuEntries(shown, true);
  // Seven columns, a separator and the folders first entry. The test stops here on another count,
  // since the indexes below rely on it.
  ASSERT_EQ(entries.size(), 9u);
  const FolderColumn order[] = {FolderColumn::size,  FolderColumn::modified, FolderColumn::kind,      FolderColumn::rights,
                                FolderColumn::owner, FolderColumn::group,    FolderColumn::webAddress};
  for (std::size_t at = 0; at < 7; ++at) {
    EXPECT_EQ(entries[at].kind, HeaderMenuEntry::Kind::column);
    EXPECT_EQ(entries[at].column, order[at]);
    EXPECT_EQ(entries[at].title, columnTitle(order[at]));
    EXPECT_EQ(entries[at].checked, shown(order[at]));
  }
  EXPECT_EQ(entries[7].kind, HeaderMenuEntry::Kind::separator);
  EXPECT_EQ(entries[8].kind, HeaderMenuEntry::Kind::foldersFirst);
  EXPECT_EQ(entries[8].title, texts::serverMenuFoldersFirst());
  EXPECT_TRUE(entries[8].checked);
  // The last entry's check mark follows the second argument, whatever columns are shown.
  EXPECT_FALSE(headerMenuEntries(shown, false)[8].checked);
}

}  // namespace
}  // namespace tessaly::app
