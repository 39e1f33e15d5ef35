#include "models/bridge/texts.h"
#include "models/common/bundle.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <map>
#include <regex>
#include <set>

namespace tessaly::app {
namespace {

struct FillCase {
  const char* name;
  std::string format;
  std::vector<std::string> values;
  std::string expected;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.name; }

class FillFormat : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillFormat, InsertsEachValueVerbatimInItsPlace) {
  EXPECT_EQ(fillFormat(GetParam().format, GetParam().values), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillFormat,
    ::testing::Values(
        FillCase{"InOrder", "Copy %@ to %@", {"a", "b"}, "Copy a to b"},
        FillCase{"Positional", "%2$@ from %1$@", {"a", "b"}, "b from a"},
        FillCase{"ValueHoldingPlaceholders", "Host %@ (%@)", {"%@ %d %1$@", "x"}, "Host %@ %d %1$@ (x)"},
        FillCase{"ValuesBeyondThePlaceholders", "Done", {"a", "b"}, "Done"},
        FillCase{"PercentSign", "100%% of %@", {"it"}, "100% of it"},
        FillCase{"MissingValue", "%@ and %@", {"one"}, "one and "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Texts, AMissingKeyGivesTheKeyItselfWithoutItsValues) {
  auto english = Texts::forLanguage("en");
  EXPECT_EQ(english->localized("no.such.key", {TextValue::text("x"), TextValue::count(3)}),
            "no.such.key");
}

TEST(Texts, CountsFollowTheLanguagesDigitGrouping) {
  EXPECT_EQ(Texts::forLanguage("en")->localized("connections.version", {TextValue::count(1234567)}),
            "Version 1,234,567");
  EXPECT_EQ(Texts::forLanguage("de")->localized("connections.version", {TextValue::count(1234567)}),
            "Version 1.234.567");
  EXPECT_EQ(Texts::forLanguage("en")->localized("connections.version", {TextValue::count(0)}),
            "Version 0");
}

TEST(Texts, ALanguageFallsBackToEnglishForWhatItDoesNotTranslate) {
  auto german = Texts::forLanguage("de");
  EXPECT_EQ(german->format("connection.edit.newTitle"), "Neue Verbindung");
  auto unknown = Texts::forLanguage("xx");
  EXPECT_EQ(unknown->format("connection.edit.sshNote"), Texts::forLanguage("en")->format("connection.edit.sshNote"));
}

TEST(Texts, TheKeyFunctionsFormatTheCurrentLanguage) {
  setCurrentTexts(Texts::forLanguage("de"));
  EXPECT_EQ(texts::connectionEditTitle("Web %@"), "„Web %@“ bearbeiten");
  setCurrentTexts(Texts::forLanguage("en"));
  EXPECT_EQ(texts::connectionEditTitle("Web %@"), "Edit “Web %@”");
  EXPECT_EQ(texts::menuAppQuit("Tessaly"), "Quit Tessaly");
}

// A system on the C locale (LANG=C, as many a fresh desktop session has)
// reads English, numbers grouped as English groups them, and German groups
// as German does.
TEST(Texts, CountsAreGroupedAsTheLanguageOfTheSystemGroupsThem) {
  const struct {
    QLocale system;
    std::string language;
    std::string count;
    std::string chosen;
  } cases[] = {
      {QLocale::c(), "en", "100,000 items", "100,000 items, 2,500 selected"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "en", "100,000 items", "100,000 items, 2,500 selected"},
      {QLocale(QLocale::German, QLocale::Germany), "de", "100.000 Objekte", "100.000 Objekte, 2.500 ausgewählt"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.system.name().toStdString());
    EXPECT_EQ(languageOfLocale(each.system), each.language);
    setCurrentTexts(Texts::forLanguage(languageOfLocale(each.system)));
    EXPECT_EQ(texts::browseCount(100000), each.count);
    EXPECT_EQ(texts::browseCountChosen(100000, countText(2500)), each.chosen);
  }
  setCurrentTexts(Texts::forLanguage("en"));
}

TEST(Texts, EachKeyFunctionTakesItsValuesInItsOwnOrder) {
  setCurrentTexts(Texts::forLanguage("en"));
  EXPECT_EQ(texts::browseCountHiddenChosen(1234, "5", "2"), "1,234 items, 5 hidden, 2 selected");
  EXPECT_EQ(texts::connectLostNotifyText("Web", 3),
            "The connection to Web was lost while 3 transfers ran.");
  // English puts the count first where the key holds it last.
  EXPECT_EQ(texts::dropMoveTitleMany("www", 12), "Move 12 items into “www”?");
  EXPECT_EQ(texts::serverRowVoice("a.txt", "Text", "3 KB", "today"),
            "a.txt, Text, 3 KB, modified today");
}

// The texts of counts in the status line and the inspector, for none, one,
// two and many: the form for one is chosen by the key's one count, never
// by the texts beside it; what German does not translate reads in
// English, in English's form.
struct CountCase {
  const char* name;
  const char* language;
  std::function<std::string()> text;
  std::string expected;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class CountForms : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountForms, ReadRightForOneAndForMany) {
  setCurrentTexts(Texts::forLanguage(GetParam().language));
  EXPECT_EQ(GetParam().text(), GetParam().expected);
  setCurrentTexts(Texts::forLanguage("en"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountForms,
    ::testing::Values(
        CountCase{"NoItems", "en", [] { return texts::browseCount(0); }, "0 items"},
        CountCase{"OneItem", "en", [] { return texts::browseCount(1); }, "1 item"},
        CountCase{"TwoItems", "en", [] { return texts::browseCount(2); }, "2 items"},
        CountCase{"ManyItems", "en", [] { return texts::browseCount(1234); }, "1,234 items"},
        CountCase{"ReadingOne", "en", [] { return texts::browseReading(1); }, "Reading… 1 item"},
        CountCase{"ReadingMany", "en", [] { return texts::browseReading(40); }, "Reading… 40 items"},
        CountCase{"OneItemChosen", "en", [] { return texts::browseCountChosen(1, "1"); }, "1 item, 1 selected"},
        CountCase{"OneOfManyChosen", "en", [] { return texts::browseCountChosen(1234, "1"); },
                  "1,234 items, 1 selected"},
        CountCase{"OneItemBesideHidden", "en", [] { return texts::browseCountHidden(1, "3"); }, "1 item, 3 hidden"},
        CountCase{"OneItemHiddenChosen", "en", [] { return texts::browseCountHiddenChosen(1, "2", "1"); },
                  "1 item, 2 hidden, 1 selected"},
        CountCase{"TwoItemsHiddenChosen", "en", [] { return texts::browseCountHiddenChosen(2, "1", "1"); },
                  "2 items, 1 hidden, 1 selected"},
        CountCase{"OneInspected", "en", [] { return texts::inspectorMany(1); }, "1 item"},
        CountCase{"TwoInspected", "en", [] { return texts::inspectorMany(2); }, "2 items"},
        CountCase{"NoBytes", "en", [] { return texts::unitBytes(0); }, "0 bytes"},
        CountCase{"OneByte", "en", [] { return texts::unitBytes(1); }, "1 byte"},
        CountCase{"TwoBytes", "en", [] { return texts::unitBytes(2); }, "2 bytes"},
        CountCase{"NoFiles", "en", [] { return texts::infoFiles(0); }, "0 files"},
        CountCase{"OneFile", "en", [] { return texts::infoFiles(1); }, "1 file"},
        CountCase{"ManyFiles", "en", [] { return texts::infoFiles(1234); }, "1,234 files"},
        CountCase{"OneFolder", "en", [] { return texts::infoFolders(1); }, "1 folder"},
        CountCase{"TwoFolders", "en", [] { return texts::infoFolders(2); }, "2 folders"},
        CountCase{"OneTransferRunning", "en", [] { return texts::transferQuitText(1); }, "1 transfer running."},
        CountCase{"TwoTransfersRunning", "en", [] { return texts::transferQuitText(2); }, "2 transfers running."},
        CountCase{"OneRightsChanged", "en", [] { return texts::serverOperationRightsDone(1); },
                  "Rights changed on 1 item"},
        CountCase{"OneTrashed", "en", [] { return texts::serverOperationTrashed(1); },
                  "1 item moved to the server trash"},
        CountCase{"OneFailed", "en", [] { return texts::transferSomeFailed(1); }, "1 item failed"},
        CountCase{"OneFileToSend", "en", [] { return texts::syncPreviewToSend(1, "3 bytes"); },
                  "1 file to send (3 bytes)"},
        CountCase{"OneHiddenHere", "en", [] { return texts::browseOnlyHiddenText(1); },
                  "1 hidden item in this folder."},
        CountCase{"GermanNoBytes", "de", [] { return texts::unitBytes(0); }, "0 Byte"},
        CountCase{"GermanOneByte", "de", [] { return texts::unitBytes(1); }, "1 Byte"},
        CountCase{"GermanOneFile", "de", [] { return texts::infoFiles(1); }, "1 Datei"},
        CountCase{"GermanTwoFiles", "de", [] { return texts::infoFiles(2); }, "2 Dateien"},
        CountCase{"GermanManyFiles", "de", [] { return texts::infoFiles(1234); }, "1.234 Dateien"},
        CountCase{"GermanOneItem", "de", [] { return texts::browseCount(1); }, "1 Objekt"},
        CountCase{"GermanManyItems", "de", [] { return texts::browseCount(1234); }, "1.234 Objekte"},
        CountCase{"GermanOwnFormForOne", "de", [] { return texts::transferNotifyManyTitle(1); },
                  "1 Übertragung beendet"}),
    [](const auto& info) { return std::string(info.param.name); });

// The placeholders a format holds, counted as its values.
std::size_t placeholders(const std::string& format) {
  static const std::regex placeholder("%(\\d+\\$)?@");
  std::set<std::string> positional;
  std::size_t plain = 0;
  for (std::sregex_iterator it(format.begin(), format.end(), placeholder), end; it != end; ++it) {
    if ((*it)[1].matched) {
      positional.insert((*it)[1].str());
    } else {
      ++plain;
    }
  }
  return plain + positional.size();
}

TEST(Texts, EveryKeyHasAnEnglishTextWithAPlaceholderForEachValue) {
  ASSERT_FALSE(allTextKeys().empty());
  for (const TextKey& key : allTextKeys()) {
    EXPECT_FALSE(key.english.empty()) << key.key;
    EXPECT_EQ(placeholders(std::string(key.english)), key.values.size()) << key.key;
  }
}

TEST(Texts, EveryTranslationTranslatesKnownKeysWithTheirPlaceholders) {
  std::map<std::string_view, const TextKey*> keys;
  for (const TextKey& key : allTextKeys()) keys[key.key] = &key;
  auto german = Texts::forLanguage("de");
  ASSERT_FALSE(german->translated().empty());
  for (const auto& [key, format] : german->translated()) {
    auto found = keys.find(key);
    // A language may say one of a key with one count its own way, where
    // English needs no form of its own.
    if (found == keys.end() && key.ends_with("[one]")) found = keys.find(key.substr(0, key.size() - 5));
    ASSERT_NE(found, keys.end()) << key << " is not in the table of keys";
    EXPECT_EQ(placeholders(format), found->second->values.size()) << key;
  }
}

// A language offered in Settings is offered whole: choosing it never gives
// an interface half in English.
TEST(Texts, EveryLanguageShippedTranslatesEveryKey) {
  for (const std::string language : {"de"}) {
    auto texts = Texts::forLanguage(language);
    for (const TextKey& key : allTextKeys()) {
      EXPECT_TRUE(texts->translated().contains(key.key)) << language << " lacks " << key.key;
    }
  }
}

// Each title of a menu bar marks one letter as its mnemonic, which Alt with
// that letter opens, and no two titles of the bar share a letter: in every
// language shipped.
TEST(Texts, EachMenuTitleHasAMnemonicOfItsOwnInEveryLanguage) {
  const char* titles[] = {"menu.file", "menu.edit", "menu.view", "menu.go", "menu.server", "menu.window", "menu.help"};
  for (const std::string language : {"en", "de"}) {
    auto texts = Texts::forLanguage(language);
    std::map<QChar, std::string> letters;
    for (const char* key : titles) {
      const QString title = QString::fromStdString(texts->format(key));
      const qsizetype mark = title.indexOf('&');
      ASSERT_TRUE(mark >= 0 && mark + 1 < title.size()) << language << ": " << key << " has no mnemonic";
      EXPECT_TRUE(title[mark + 1].isLetter()) << language << ": " << key;
      EXPECT_EQ(title.indexOf('&', mark + 1), -1) << language << ": " << key << " marks two letters";
      const auto [taken, fresh] = letters.emplace(title[mark + 1].toLower(), key);
      EXPECT_TRUE(fresh) << language << ": " << key << " shares its mnemonic with " << taken->second;
    }
  }
}

}  // namespace
}  // namespace tessaly::app
