// The path bar on its own: segments shown as given and clicked, icons
// fitted into their square, a long path giving way while the count stays
// whole, and the spinner shown only while it turns.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "models/bridge/texts.h"
#include "tests/common/window_helpers.h"
#include "windows/folders/server_path_bar.h"

namespace tessaly::app {
namespace {

// Drives a single ServerPathBar with invented titles, paths and plain red icons, so no session or
// server is involved. The fixture shows the bar and waits for it to be exposed before a test body
// runs. Tests about segments hand them over with setPath, call drain, and only then read buttons,
// positions or styles. The icon test needs just the static segmentImage, whose result is checked
// pixel by pixel.
QIcon filled(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

// The path grows with each title and is copied into the segment, so {"home", "u"} gives the paths
// "/home" and "/home/u".
std::vector<ServerPathBar::Segment> segmentsOf(const std::vector<std::string>& titles) {
  std::vector<ServerPathBar::Segment> segments;
  Bytes path;
  for (const std::string& title : titles) {
    path += "/" + title;
    segments.push_back({title, filled(16, 16), path});
  }
  return segments;
}

class PathBarAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    bar.resize(700, ServerPathBar::HEIGHT);
    bar.show();
    // A fatal failure in SetUp keeps the test body from running, so no test measures or clicks a
    // bar that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }
  ServerPathBar bar;
};

TEST_F(PathBarAlone, SegmentsShowAsGivenAndAClickGivesTheirPath) {
  std::vector<Bytes> chosen;
  bar.onChoose = [&](const Bytes& path) { chosen.push_back(path); };
  bar.setPath({});
  EXPECT_TRUE(bar.segmentButtons().empty());

  bar.setPath(segmentsOf({"home", "u", "report.pdf"}));
  testing::drain();
  ASSERT_EQ(bar.segmentButtons().size(), 3u);
  EXPECT_EQ(bar.segmentButtons()[2]->text(), "report.pdf");
  EXPECT_EQ(bar.height(), ServerPathBar::HEIGHT);
  // The last segment is clicked before the first, so the expected order shows that each click
  // reports its own button's path.
  QTest::mouseClick(bar.segmentButtons()[2], Qt::LeftButton);
  QTest::mouseClick(bar.segmentButtons()[0], Qt::LeftButton);
  EXPECT_EQ(chosen, (std::vector<Bytes>{"/home/u/report.pdf", "/home"}));
  // segmentAt takes a point in the bar's coordinates, so the button's centre is mapped there
  // first.
  const QPoint onFirst = bar.segmentButtons()[0]->mapTo(&bar, bar.segmentButtons()[0]->rect().center());
  EXPECT_EQ(bar.segmentAt(onFirst), std::optional<std::size_t>(0));
  EXPECT_EQ(bar.segmentAt(QPoint(bar.width() - 2, 2)), std::nullopt);
  EXPECT_EQ(bar.accessibleName().toStdString(), texts::serverPathBar());
  // A title that looks like markup or a shortcut shows as it is.
  bar.setPath(segmentsOf({"<b>R&D</b>"}));
  testing::drain();
  // Qt reads a single ampersand in a button's text as a shortcut mark; doubled, it is drawn as one
  // plain ampersand.
  EXPECT_EQ(bar.segmentButtons()[0]->text(), "<b>R&&D</b>");
}

TEST_F(PathBarAlone, AWideIconIsFittedIntoItsSquareAndASquareOneLeftAsItIs) {
  const QIcon wide = ServerPathBar::segmentImage(filled(32, 16));
  const QImage drawn = wide.pixmap(QSize(16, 16)).toImage();
  ASSERT_FALSE(drawn.isNull());
  // The image counts device pixels: at a ratio of 2 it is 32 pixels wide, which is still 16
  // logical ones.
  const double ratio = drawn.devicePixelRatio();
  EXPECT_EQ(drawn.width() / ratio, 16);
  EXPECT_EQ(drawn.height() / ratio, 16);
  // 16 wide and 8 high, centred: clear above and below, red in the middle.
  EXPECT_EQ(qAlpha(drawn.pixel(drawn.width() / 2, 1)), 0);
  EXPECT_EQ(qAlpha(drawn.pixel(drawn.width() / 2, drawn.height() - 2)), 0);
  EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(Qt::red));

  const QIcon square = filled(24, 24);
  // An equal cache key means the same icon came back, not a repainted copy.
  EXPECT_EQ(ServerPathBar::segmentImage(square).cacheKey(), square.cacheKey());
  EXPECT_TRUE(ServerPathBar::segmentImage(QIcon()).isNull());
}

TEST_F(PathBarAlone, ALongPathGivesWayAndTheCountIsNeverCut) {
  bar.setCount("12,345 items, 3 chosen");
  bar.setPath(segmentsOf({"home", "someone", "projects", "a-folder-with-a-rather-long-name", "deeper",
                          "the-last-folder-of-all"}));
  bar.resize(380, ServerPathBar::HEIGHT);
  testing::drain();
  // The label must be at least as wide as its whole text, otherwise the count would be cut.
  EXPECT_GE(bar.count()->width(), bar.count()->fontMetrics().horizontalAdvance(bar.count()->text()));
  EXPECT_LE(bar.count()->geometry().right(), bar.width());
  const auto& buttons = bar.segmentButtons();
  EXPECT_EQ(buttons.front()->toolButtonStyle(), Qt::ToolButtonIconOnly) << "the upper ones keep their icons";
  EXPECT_EQ(buttons.back()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  screenshot(&bar, "path-bar-narrow");

  bar.resize(1400, ServerPathBar::HEIGHT);
  testing::drain();
  // Widening alone brings every title back; setPath is not called again.
  for (QToolButton* button : buttons) EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  screenshot(&bar, "path-bar-wide");
}

TEST_F(PathBarAlone, TheSpinnerShowsOnlyWhileItTurns) {
  EXPECT_FALSE(bar.spinner()->isVisible());
  bar.spinner()->start();
  // isVisible also needs the parents to be shown, which SetUp has seen to.
  EXPECT_TRUE(bar.spinner()->isVisible());
  EXPECT_TRUE(bar.spinner()->isSpinning());
  bar.spinner()->stop();
  EXPECT_FALSE(bar.spinner()->isVisible());
}

}  // namespace
}  // namespace tessaly::app
