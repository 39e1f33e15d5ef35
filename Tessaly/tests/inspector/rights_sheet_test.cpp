/*
 * Drives the model behind the rights sheet without any window. Each test builds a RightsSheetModel
 * from the modes of some items, makes the changes a user would make through digits, boxes and the
 * inside rows, and reads back the field, the letters, the choice, the risks and whether Apply is
 * enabled. Typed digits and warnings run as tables of cases, the rest as single tests. Each model
 * starts fresh, so the order of the calls within a test is what counts.
 */
#include "models/inspector/rights_sheet.h"

#include <gtest/gtest.h>

#include "api/constants.h"

#include <string>
#include <vector>

namespace tessaly::app {
namespace {

// The file type bits of a POSIX mode, above the twelve bits of rights: FILE | 0644 is 0100644, a
// whole mode as stat gives it.
constexpr std::uint32_t FOLDER = 0040000;
constexpr std::uint32_t FILE = 0100000;

RightsSheetInput items(std::vector<std::uint32_t> modes, bool folder = false) {
  RightsSheetInput input;
  input.title = "Rights";
  input.modes = std::move(modes);
  input.isFolder = folder;
  input.insideAllowed = true;
  // One flag for each item, none reached by visitors. The size is read from input.modes because
  // the parameter was moved from above.
  input.reached.assign(input.modes.size(), false);
  return input;
}

// What the digits field is given: each text in turn as the field holds it
// after a keystroke; "\n" stands for Return.
struct DigitsCase {
  const char* name;
  std::vector<std::uint32_t> modes;
  std::vector<std::string> typed;
  std::optional<std::uint32_t> chosen;  // the mode the choice now stands for; none: unchanged
  std::string field;
  std::optional<std::string> letters;
  bool namesSpecial = false;  // the digits typed say what the special bits are
};

class Digits : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(Digits, TypedDigitsBecomeTheChoiceFromTheirThirdCharacterOrOnReturn) {
  const DigitsCase& c = GetParam();
  RightsSheetModel sheet(items(c.modes));
  // Kept for the cases without a chosen mode: text that waits or does not read must leave the
  // whole choice as it was, not only the letters.
  const RightsChoice before = sheet.choice();
  for (const std::string& text : c.typed) {
    if (text == "\n") sheet.submitDigits();
    else sheet.editDigits(text);
  }
  EXPECT_EQ(sheet.choice(), c.chosen ? rights_choice(*c.chosen, c.namesSpecial) : before);
  EXPECT_EQ(sheet.field(), c.field);
  EXPECT_EQ(sheet.letters(), c.letters);
}

const std::uint32_t F644 = FILE | 0644;

// The field keeps what was typed while the letters show the last mode that was read: after "999"
// they still say rw-r--r--. On 02644, "755" says nothing of the special bits, so the set-group-ID
// bit stays and the letters read rwxr-sr-x; "0755" names them as none and gives rwxr-xr-x.
INSTANTIATE_TEST_SUITE_P(
    Cases, Digits,
    ::testing::Values(
        DigitsCase{"TheSheetsOwnDigitsWithReturn", {F644}, {"\n"}, std::nullopt, "644", "rw-r--r--"},
        DigitsCase{"TwoDigitsWaitForReturn", {F644}, {"7", "75"}, std::nullopt, "75", "rw-r--r--"},
        DigitsCase{"TwoDigitsThenReturn", {F644}, {"7", "75", "\n"}, 0075, "75", "---rwxr-x"},
        DigitsCase{"TheThirdDigitActs", {F644}, {"", "7", "75", "755"}, 0755, "755", "rwxr-xr-x"},
        DigitsCase{"SetUserIdKept", {F644}, {"4755"}, 04755, "4755", "rwsr-xr-x"},
        DigitsCase{"ThreeDigitsKeepEachItemsSpecialBits", {FILE | 02644}, {"755"}, 0755, "755",
                   "rwxr-sr-x"},
        DigitsCase{"ALeadingZeroTakesTheSpecialBitsAway", {FILE | 02644}, {"0755"}, 0755, "0755",
                   "rwxr-xr-x", true},
        DigitsCase{"FourDigitsAnotherSpecialBit", {FILE | 04644}, {"2755"}, 02755, "2755", "rwxr-sr-x",
                   true},
        DigitsCase{"Letters", {F644}, {"rwxr-x---"}, 0750, "rwxr-x---", "rwxr-x---"},
        DigitsCase{"NoModeStaysAsTyped", {F644}, {"999", "\n"}, std::nullopt, "999", "rw-r--r--"},
        DigitsCase{"DifferingModesThenDigits", {F644, FILE | 0600}, {"644"}, 0644, "644", "rw-r--r--"},
        DigitsCase{"BlanksAroundAreRead", {F644}, {" 600 "}, 0600, " 600 ", "rw-------"},
        DigitsCase{"EightLettersAreNoMode", {F644}, {"rwxr-x--", "\n"}, std::nullopt, "rwxr-x--",
                   "rw-r--r--"},
        DigitsCase{"ANonOctalDigitIsNoMode", {F644}, {"08", "\n"}, std::nullopt, "08", "rw-r--r--"},
        DigitsCase{"SixDigitsAreNoMode", {F644}, {"100644", "\n"}, std::nullopt, "100644", "rw-r--r--"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RightsSheet, ItemsThatDifferStartWithNoDigitsAndNoLetters) {
  RightsSheetModel sheet(items({F644, FILE | 0600}));
  EXPECT_EQ(sheet.field(), "");
  EXPECT_EQ(sheet.written(), "");
  EXPECT_EQ(sheet.letters(), std::nullopt);
  EXPECT_EQ(sheet.choice().boxes[6], std::nullopt) << "others' read differs";
  // Neither item has a special bit, yet the choice holds no value for them: nothing typed has
  // named them.
  EXPECT_EQ(sheet.choice().special, std::nullopt);
}

// A special bit adds a fourth digit in front; without one the mode is filled up to three digits,
// so 07 reads 007.
TEST(RightsSheet, TheDigitsOfACommonModeKeepItsSpecialBitsAndThreeDigits) {
  EXPECT_EQ(RightsSheetModel(items({FILE | 04755})).field(), "4755");
  EXPECT_EQ(RightsSheetModel(items({FILE | 07})).field(), "007");
}

TEST(RightsSheet, AClickWritesTheDigitsOfTheNewLookOrNoneWhileTheItemsDiffer) {
  RightsSheetModel sheet(items({F644, FILE | 0640}));
  // Without the owner's read the modes are 0244 and 0240, still different. Box 6 then makes both
  // 0244, and the digits appear.
  sheet.decide(0, false);
  EXPECT_EQ(sheet.field(), "") << "others' read still differs";
  sheet.decide(6, true);
  EXPECT_EQ(sheet.field(), "244");
  EXPECT_EQ(sheet.written(), "244");
  EXPECT_EQ(sheet.letters(), "-w-r--r--");
  // One digit is too short to be read, so the choice behind the field is still 244; the owner's
  // read on top gives 644.
  sheet.editDigits("2");
  sheet.decide(0, true);
  EXPECT_EQ(sheet.field(), "644") << "a click replaces what was typed";
  const RightsChoice before = sheet.choice();
  sheet.decide(9, false);
  EXPECT_EQ(sheet.choice(), before) << "no tenth box";
}

TEST(RightsSheet, ApplyIsEnabledOnlyWhenAnItemsRightsWouldChange) {
  RightsSheetModel sheet(items({F644, FILE | 0600}));
  EXPECT_FALSE(sheet.canApply());
  // 0644 and 0600 both hold 0400 and 0200: turning the read on changes neither, while taking the
  // write away changes both.
  sheet.decide(0, true);
  EXPECT_FALSE(sheet.canApply()) << "owner's read is on for both already";
  sheet.decide(1, false);
  EXPECT_TRUE(sheet.canApply());
  EXPECT_FALSE(RightsSheetModel(items({})).canApply()) << "no items, no inside";
}

TEST(RightsSheet, TheInsideAloneNeedsAPartOnWithModesThatRead) {
  RightsSheetInput input = items({}, true);
  input.openedForInside = true;
  RightsSheetModel sheet(input);
  EXPECT_FALSE(sheet.showsGrid());
  EXPECT_TRUE(sheet.showsInside());
  EXPECT_FALSE(sheet.showsInsideToggle()) << "the sheet is about the inside";
  EXPECT_TRUE(sheet.inside());
  EXPECT_TRUE(sheet.canApply());
  // The rows start with 0644 for files and 0755 for folders, and no own boxes are decided.
  EXPECT_EQ(sheet.decision(), (RightsDecision{{}, 0644, 0755}));
  EXPECT_EQ(sheet.risks(), RightsRisks{}) << "no folder's own rights change: nobody is locked out";
  // 600 lacks the owner's run bit, without which a folder cannot be entered.
  sheet.setFoldersMode("600");
  EXPECT_TRUE(sheet.risks().locks_out_inside);
  EXPECT_FALSE(sheet.risks().locks_out);
  sheet.setFoldersMode("755");

  sheet.setFiles(false);
  EXPECT_EQ(sheet.decision(), (RightsDecision{{}, std::nullopt, 0755})) << "files off: no mode for them";
  EXPECT_TRUE(sheet.canApply());
  sheet.setFolders(false);
  EXPECT_FALSE(sheet.canApply()) << "both parts off";
  sheet.setFolders(true);
  // The files are still off here, so the folders row is the only part left and its unread text
  // leaves nothing to apply.
  sheet.setFoldersMode("75x");
  EXPECT_FALSE(sheet.canApply()) << "a mode that does not read";
  EXPECT_EQ(sheet.decision().insideFolders, std::nullopt);
}

TEST(RightsSheet, WithTheInsideOnTheOwnBoxesDoNotEnableApply) {
  RightsSheetModel sheet(items({FOLDER | 0755}, true));
  EXPECT_FALSE(sheet.inside()) << "opened for the folder's own rights";
  // This makes 0755 into 0757, a change that would enable Apply. It is set aside while the inside
  // is on and counts again once the inside is off.
  sheet.decide(7, true);
  sheet.setInside(true);
  sheet.setFiles(false);
  sheet.setFolders(false);
  EXPECT_FALSE(sheet.canApply());
  sheet.setInside(false);
  EXPECT_TRUE(sheet.canApply());
  EXPECT_EQ(sheet.decision().insideFiles, std::nullopt) << "inside off: no inside modes, whatever the rows hold";
  EXPECT_EQ(sheet.decision().insideFolders, std::nullopt);
}

// insideAllowed outranks both the wish to open for the inside and a later setInside(true).
TEST(RightsSheet, TheInsideOfTheHomeIsNeitherShownNorTurnedOn) {
  RightsSheetInput input = items({}, true);
  input.insideAllowed = false;
  input.openedForInside = true;
  RightsSheetModel sheet(input);
  EXPECT_FALSE(sheet.inside());
  EXPECT_FALSE(sheet.showsInside());
  sheet.setInside(true);
  EXPECT_FALSE(sheet.inside());
  EXPECT_FALSE(sheet.canApply());
}

struct RiskCase {
  const char* name;
  std::uint32_t mode;
  bool reached;
  std::vector<std::pair<std::size_t, bool>> clicks;
  std::optional<std::string> foldersMode;  // set with the inside on
  // In order: others may write, the owner is locked out of the folder, the owner is locked out of
  // the folders inside, visitors lose their way.
  RightsRisks risks;
};

class Risks : public ::testing::TestWithParam<RiskCase> {};

TEST_P(Risks, TheWarningsFollowTheChoiceAndTheInsideModes) {
  const RiskCase& c = GetParam();
  RightsSheetInput input = items({c.mode}, (c.mode & FOLDER) != 0);
  input.reached = {c.reached};
  RightsSheetModel sheet(input);
  for (auto [index, flag] : c.clicks) sheet.decide(index, flag);
  if (c.foldersMode) {
    sheet.setInside(true);
    sheet.setFoldersMode(*c.foldersMode);
  }
  EXPECT_EQ(sheet.risks(), c.risks);
}

// Opposite cases keep the flags apart. Taking the others' read from 0644 warns only if visitors
// reach the file. Inside folders at 644 lack the run bit for everybody, but with reached false
// only the owner's warning shows; at 750 the owner keeps it and only visitors lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, Risks,
    ::testing::Values(
        RiskCase{"NoneAsTheyAre", FOLDER | 0755, true, {}, std::nullopt, {}},
        RiskCase{"OthersWrite", F644, false, {{7, true}}, std::nullopt, {true, false, false, false}},
        RiskCase{"TheOwnerCannotOpenTheFolder", FOLDER | 0755, false, {{2, false}}, std::nullopt,
                 {false, true, false, false}},
        RiskCase{"NorTheFoldersInside", FOLDER | 0755, false, {}, "644", {false, false, true, false}},
        RiskCase{"VisitorsLoseAFile", F644, true, {{6, false}}, std::nullopt, {false, false, false, true}},
        RiskCase{"VisitorsLoseTheFoldersInside", FOLDER | 0755, true, {}, "750",
                 {false, false, false, true}},
        RiskCase{"UnreachedItemsHideNothing", F644, false, {{6, false}}, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::app
