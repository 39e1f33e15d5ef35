// The credits of the about panel as the bundle makes them: the site's host
// as its link, rsync's sources and licence each only when its address is
// there, with a middle dot only between two links; and the licence of rsync
// that the program ships where it finds it.
#include "models/desktop/about_credits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "models/bridge/texts.h"
#include "models/common/bundle.h"

namespace tessaly::app {
namespace {

using Runs = std::vector<CreditRun>;

CreditRun plainRun(std::string words) { return {std::move(words), std::nullopt}; }
CreditRun linkRun(std::string words, std::string address) { return {std::move(words), std::move(address)}; }

struct CreditsCase {
  const char* name;
  std::vector<std::string> helpLanguages;
  std::string site;
  std::string sources;
  bool licenceShipped;
  // The runs after "about.offered"'s line; "LICENCE" stands for the
  // shipped file's address.
  Runs after;
};

void PrintTo(const CreditsCase& c, std::ostream* out) { *out << c.name; }

class Credits : public ::testing::TestWithParam<CreditsCase> {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
  }
  void TearDown() override { setBundle(readBundledInfo()); }
  QTemporaryDir folder;
};

TEST_P(Credits, ListWhatTheBundleHasInTheirOrder) {
  const CreditsCase& c = GetParam();
  BundleInfo info;
  info.texts = {{"CFBundleName", "Tessaly"}, {"TYSiteURL", c.site}, {"TYRsyncSourcesURL", c.sources}};
  info.helpLanguages = c.helpLanguages;
  info.preferredLocalizations = {"de"};
  info.resourceFolders = {folder.path().toStdString() + "/none", folder.path().toStdString()};
  const QString licence = folder.filePath("rsync-COPYING.txt");
  if (c.licenceShipped) {
    QFile file(licence);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GNU GENERAL PUBLIC LICENSE\n");
  }
  setBundle(info);
  Runs expected{plainRun(texts::aboutOffered("Tessaly") + "\n")};
  for (CreditRun run : c.after) {
    if (run.link == "LICENCE") run.link = QUrl::fromLocalFile(licence).toString().toStdString();
    expected.push_back(run);
  }
  EXPECT_EQ(aboutCredits(), expected);
}

const std::string RSYNC_LINE = "Tessaly uses rsync for bulk transfers.";

INSTANTIATE_TEST_SUITE_P(
    Bundles, Credits,
    ::testing::Values(
        CreditsCase{"Everything",
                    {"en"},
                    "https://www.example.org/{lang}/",
                    "https://rsync.example.net/src/",
                    true,
                    {linkRun("example.org", "https://www.example.org/en/"), plainRun("\n\n"), plainRun(RSYNC_LINE), plainRun("\n"),
                     linkRun("rsync sources", "https://rsync.example.net/src/"), plainRun(" \u00B7 "),
                     linkRun("rsync licence", "LICENCE")}},
        // The sources' address needs no help language; the site does.
        CreditsCase{"NoHelpLanguage",
                    {},
                    "https://www.example.org/",
                    "https://rsync.example.net/src/",
                    false,
                    {plainRun(RSYNC_LINE), plainRun("\n"), linkRun("rsync sources", "https://rsync.example.net/src/")}},
        CreditsCase{"OnlyTheLicence",
                    {"en"},
                    "",
                    "",
                    true,
                    {plainRun(RSYNC_LINE), plainRun("\n"), linkRun("rsync licence", "LICENCE")}},
        CreditsCase{"AnInvalidSourcesAddress",
                    {"en"},
                    "",
                    "not an address",
                    false,
                    {plainRun(RSYNC_LINE)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The build ships rsync's licence where the program (and these tests, from
// their own folder) look for it: the GPL, version 3, of Debian's rsync.
TEST(ShippedLicence, TheProgramFindsRsyncsLicenceBesideItself) {
  setBundle(readBundledInfo());
  const auto address = rsyncLicenceURL();
  ASSERT_TRUE(address);
  QFile file(QUrl(QString::fromStdString(*address)).toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << *address;
  const QByteArray licence = file.readAll();
  EXPECT_TRUE(licence.contains("GNU GENERAL PUBLIC LICENSE"));
  EXPECT_TRUE(licence.contains("Version 3, 29 June 2007"));
}

}  // namespace
}  // namespace tessaly::app
