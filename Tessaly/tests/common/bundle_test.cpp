/*
 * Checks how the help language and the web addresses follow from the bundle's info. The fixture's
 * tests put made-up info in place through one shared setting, then ask the lookup functions, which
 * read it from there. The last test reads the real info directly.
 */
#include "models/common/bundle.h"

#include <gtest/gtest.h>

namespace tessaly::app {
namespace {

class Bundle : public ::testing::Test {
 protected:
  // Puts the real info back, since what setBundle stores outlasts the test.
  void TearDown() override { setBundle(readBundledInfo()); }
  void use(std::vector<std::string> help, std::vector<std::string> preferred) {
    BundleInfo info;
    info.texts = {{"CFBundleName", "Tessaly"},
                  {"TYSiteURL", "https://www.example.org/{lang}/"},
                  {"TYManualURL", "https://example.org/manual/{lang}"},
                  {"TYContactURL", ""}};
    info.helpLanguages = std::move(help);
    info.preferredLocalizations = std::move(preferred);
    setBundle(info);
  }
};

TEST_F(Bundle, TheHelpLanguageIsThePreferredOneWhenTheHelpHasIt) {
  use({"en", "fr"}, {"de"});
  // "de" is not among the help's languages, so "en" is used.
  EXPECT_EQ(helpLanguage(), "en");
  use({"en", "fr"}, {"fr"});
  EXPECT_EQ(helpLanguage(), "fr");
  EXPECT_EQ(fillAddress("TYSiteURL"), "https://www.example.org/fr/");
  EXPECT_EQ(siteDisplayHost(), "example.org");
}

TEST_F(Bundle, WithoutAHelpLanguageOrAnAddressTheFeatureIsLeftOut) {
  use({}, {"en"});
  EXPECT_FALSE(helpLanguage());
  // The address has a text, but no language to fill {lang} with.
  EXPECT_FALSE(fillAddress("TYSiteURL"));
  use({"en"}, {"en"});
  EXPECT_FALSE(fillAddress("TYContactURL"));  // empty: sends nothing
  EXPECT_FALSE(newConnectionManualURL());     // no page for it
}

TEST(BundledInfo, NoAddressIsBuiltIn) {
  BundleInfo info = readBundledInfo();
  EXPECT_EQ(info.text("CFBundleIdentifier"), "com.marlowen.tessaly");
  for (const char* key : {"TYManualURL", "TYContactURL", "TYSiteURL", "TYNewsIndexURL",
                          "TYNewsFeedURL", "TYRsyncSourcesURL"}) {
    EXPECT_FALSE(info.text(key)) << key;
  }
}

}  // namespace
}  // namespace tessaly::app
