// The about panel over the real core: the name, the version with the
// core's, and the credits with the site's host, rsync's sources and the
// licence of rsync shipped with the program as links. Saved as a PNG.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "api/constants.h"
#include "models/bridge/texts.h"
#include "models/common/bundle.h"
#include "tests/common/window_helpers.h"
#include "windows/common/plain_text.h"
#include "windows/desktop/about_panel.h"

namespace tessaly::app {
namespace {

class About : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
    BundleInfo info = readBundledInfo();
    info.texts["TYSiteURL"] = "https://www.example.org/{lang}/";
    info.texts["TYRsyncSourcesURL"] = "https://rsync.example.net/src/";
    info.helpLanguages = {"en"};
    setBundle(info);
    AboutPanel::opener() = [this](const QUrl& url) { opened.push_back(url); };
  }
  void TearDown() override {
    setBundle(readBundledInfo());
    AboutPanel::opener() = [](const QUrl&) {};
  }
  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
  std::vector<QUrl> opened;
};

TEST_F(About, ThePanelShowsTheNameVersionsAndTheCreditsLinks) {
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  QMainWindow* list = delegate->connectionsWindow();
  ASSERT_TRUE(list && QTest::qWaitForWindowExposed(list));
  ASSERT_TRUE(performIn(delegate->menu().chainOf(list), Command::showAbout));
  auto* panel = shownWindow<AboutPanel>();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  EXPECT_EQ(panel->findChild<QLabel*>("aboutName")->text().toStdString(), appDisplayName());
  const std::string version = panel->findChild<QLabel*>("aboutVersion")->text().toStdString();
  EXPECT_EQ(version, appVersion() + " (" + texts::aboutCore(core_version()) + ")");
  auto* credits = panel->findChild<QLabel*>("aboutCredits");
  ASSERT_TRUE(credits);
  const QString html = credits->text();
  EXPECT_TRUE(html.contains("<a href=\"https://www.example.org/en/\">example.org</a>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<a href=\"https://rsync.example.net/src/\">rsync sources</a>")) << html.toStdString();
  const auto licence = rsyncLicenceURL();
  ASSERT_TRUE(licence);
  EXPECT_TRUE(html.contains(qs("<a href=\"" + *licence + "\">rsync licence</a>"))) << html.toStdString();
  screenshot(panel, "about-panel");

  // Each link opens its address: the licence is the file shipped.
  Q_EMIT credits->linkActivated(qs(*licence));
  ASSERT_EQ(opened.size(), 1u);
  QFile file(opened.front().toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("GNU GENERAL PUBLIC LICENSE"));

  // Asked again: the same panel, in front.
  performIn(delegate->menu().chainOf(list), Command::showAbout);
  testing::drain();
  int panels = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) panels += dynamic_cast<AboutPanel*>(top) && top->isVisible();
  EXPECT_EQ(panels, 1);
  panel->close();
}

}  // namespace
}  // namespace tessaly::app
