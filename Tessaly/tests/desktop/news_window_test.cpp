// The news button and its popover over the real core, which reads the blog
// from a loopback HTTP server of the test: the dot while a post is unseen,
// the popover reading and then listing the posts, the dot gone once it
// opened, a post opening its address; the pulse still without motion.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "tests/common/wait.h"
#include "models/commands/server_validation.h"
#include "models/common/bundle.h"
#include "models/bridge/demo_core.h"
#include "models/desktop/news_model.h"
#include "models/bridge/texts.h"
#include "shell/linux_platform.h"
#include "tests/common/window_helpers.h"
#include "windows/server/news_button.h"

namespace tessaly::app {
namespace {

// The blog: an index and a feed over HTTP on 127.0.0.1; the feed's answers
// can be held back until the test lets them go.
class Blog {
 public:
  // listen() gets no port, so the system picks a free one and address() must ask for it
  // afterwards. EXPECT is used because ASSERT returns from the function, which a constructor does
  // not allow.
  Blog() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One newConnection signal may stand for several clients, so the queue is emptied until it
      // gives null. The socket is the context of its own connection, which therefore ends with it.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
      }
    });
  }
  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  std::string index = R"({"languages": ["en"]})";
  std::string feed;
  bool holdFeed = false;
  int feedsAsked = 0;
  // Answers the feed requests kept so far with the feed as it is now. The flag is cleared first,
  // so requests that come later are answered directly; a socket destroyed meanwhile reads as null
  // and is passed over.
  void release() {
    holdFeed = false;
    for (auto& socket : held_) {
      if (socket) send(socket, feed, "application/rss+xml");
    }
    held_.clear();
  }

 private:
  // Gathers a request per socket, since readyRead may bring it in pieces, and answers once the
  // blank line after the headers is there. "GET /en/feed.xml HTTP/1.1" splits into three words,
  // the second being the path; a first line without a space gives an empty path and so a 404.
  void answer(QTcpSocket* socket) {
    QByteArray& request = requests_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const std::string path = words.size() > 1 ? words[1].toStdString() : "";
    // Ends the life of `request`, which refers into this map; the path was copied out before.
    requests_.erase(socket);
    if (path == "/index.json") return send(socket, index, "application/json");
    if (path == "/en/feed.xml") {
      // Counted before the answer is held back, so a test can wait for this number and know that
      // the request has arrived while its reader is still waiting.
      ++feedsAsked;
      if (holdFeed) {
        held_.emplace_back(socket);
        return;
      }
      return send(socket, feed, "application/rss+xml");
    }
    send(socket, "", "text/plain", 404);
  }
  // One response per connection: the length is counted in bytes, and disconnectFromHost() closes
  // only after the written bytes have gone out, so the body is not cut off.
  static void send(QTcpSocket* socket, const std::string& body, const char* type, int status = 200) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                          "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                          QByteArray::number(qsizetype(body.size())) + "\r\nConnection: close\r\n\r\n" +
                          QByteArray::fromStdString(body);
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> requests_;
  std::vector<QPointer<QTcpSocket>> held_;
};

// The keyring in memory, the HTTP of the application.
class WebPlatform : public MemoryPlatform {
 public:
  void http_get(const platform::HttpRequest& request, std::shared_ptr<platform::HttpReply> reply) override {
    http_.http_get(request, std::move(reply));
  }

 private:
  LinuxPlatform http_{"com.marlowen.tessaly.tests"};
};

// Puts its arguments into the XML as they are, so the caller escapes markup itself. An empty
// description still gives an empty element.
std::string rssItem(const std::string& title, const std::string& link, const std::string& day,
                    const std::string& description) {
  return "<item><title>" + title + "</title><link>" + link + "</link><pubDate>" + day +
         "</pubDate><description>" + description + "</description></item>";
}

class News : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(folder.isValid());
    // Built here because the links need the port of the listening blog. The first title's escaped
    // tags become the literal text <b>now</b> once the XML is parsed, and the second post has no
    // description: the popover test relies on both.
    blog.feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><link>" + blog.address("/") + "</link>" +
                rssItem("Tessaly 2 is out &lt;b&gt;now&lt;/b&gt;", blog.address("/p/2"), "Tue, 01 Dec 2026 10:00:00 +0000",
                        "The second version brings transfers that resume after a cut, a trash on every server, "
                        "and the import of the first version's servers, among many smaller things.") +
                rssItem("A short note", blog.address("/p/1"), "Mon, 02 Nov 2026 10:00:00 +0000", "") +
                "</channel></rss>";
    // Starts from the bundled values and replaces just the news addresses and the language, before
    // a test launches the application. With "en" filled in for {lang}, the feed's path is the
    // /en/feed.xml that the blog answers.
    BundleInfo info = readBundledInfo();
    info.texts["TYNewsIndexURL"] = blog.address("/index.json");
    info.texts["TYNewsFeedURL"] = blog.address("/{lang}/feed.xml");
    info.preferredLocalizations = {"en"};
    setBundle(info);
    // Both hooks outlast a single test, so they are set anew before each one: the motion test
    // leaves its own behind, and the opener writes into this fixture's list instead of starting a
    // browser.
    NewsButton::motionAllowed() = [] { return true; };
    NewsPopover::opener() = [this](const std::string& url) { opened.push_back(url); };
  }
  void TearDown() override { setBundle(readBundledInfo()); }

  // A window of its own for the button: its place in the server window's
  // toolbar belongs to that window.
  NewsButton* buttonOver(const std::shared_ptr<NewsModel>& model) {
    host = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(host.get());
    auto* button = new NewsButton(host.get());
    layout->addWidget(button);
    QPointer<NewsButton> held(button);
    // The model keeps this callback, so a shared pointer to the model inside it would keep the
    // model alive for good. The button belongs to the host window and may go first, hence the
    // guarded pointer.
    model->onChange = [held, model = std::weak_ptr(model)] {
      if (auto m = model.lock(); m && held) held->follow(*m);
    };
    // The callback reports later changes only; this call shows the state the model already has.
    button->follow(*model);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return button;
  }

  QTemporaryDir folder;
  Blog blog;
  std::shared_ptr<WebPlatform> platform = std::make_shared<WebPlatform>();
  std::unique_ptr<QWidget> host;
  std::vector<std::string> opened;
};

TEST_F(News, ThePopoverListsThePostsAndTheDotGoesWhenItOpens) {
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  auto model = std::make_shared<NewsModel>(delegate->services()->news());
  NewsButton* button = buttonOver(model);
  EXPECT_EQ(button->size(), QSize(34, 28));
  model->read();
  // The blog answers on this same thread, so the wait has to keep the event loop turning for the
  // read to end at all.
  ASSERT_TRUE(testing::runUntil([&] { return !model->reading(); }, 20000));
  ASSERT_EQ(model->digest().items.size(), 2u);
  EXPECT_TRUE(button->unseen());
  screenshot(button, "news-button-dot");

  QTest::mouseClick(button, Qt::LeftButton);
  NewsPopover* popover = showNewsPopover(model, button);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  // The dot goes at once, before the core hears of it.
  EXPECT_FALSE(button->unseen());
  EXPECT_TRUE(model->showing);
  // The result is not looked at here; after a timeout the count asserted below fails and tells how
  // many rows there were.
  testing::runUntil([&] { return popover->findChildren<QWidget*>("newsRow").size() == 2; });
  auto rows = popover->findChildren<QWidget*>("newsRow");
  ASSERT_EQ(rows.size(), 2);
  auto* title = rows[0]->findChild<QLabel*>("newsTitle");
  // Plain text shows the tags of a title as they were written; a rich-text label would turn them
  // into bold type.
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_TRUE(title->text().contains("<b>now</b>"));
  EXPECT_TRUE(rows[0]->findChild<QLabel*>("newsSummary"));
  EXPECT_FALSE(rows[1]->findChild<QLabel*>("newsSummary"));
  EXPECT_TRUE(popover->findChild<QPushButton*>("newsAll"));
  EXPECT_EQ(popover->width(), 340);
  screenshot(popover, "news-popover-posts");

  // Becomes null when the popover is destroyed, so the wait below asks for more than hiding. The
  // row pointers are not to be used after that either.
  QPointer<NewsPopover> open(popover);
  QTest::mouseClick(rows[0], Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  ASSERT_TRUE(testing::runUntil([&] { return !open; }));
  ASSERT_EQ(opened.size(), 1u);
  // rfind from position 0 tests for a prefix, so the address may carry something after the post's
  // own link.
  EXPECT_EQ(opened[0].rfind(blog.address("/p/2"), 0), 0u) << opened[0];
  EXPECT_FALSE(model->showing);
  // The core remembers the post as seen: a later read brings no dot back.
  model->read();
  testing::drain();
  EXPECT_TRUE(testing::runUntil([&] { return !model->digest().unseen && !button->unseen(); }));
}

// At the right end of a wide window the popover hangs from the button's
// middle as far as the window lets it, inside the window, with an edge
// drawn round it.
TEST_F(News, ThePopoverHasAnEdgeAndStaysInsideTheWindowOfItsButton) {
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  auto model = std::make_shared<NewsModel>(delegate->services()->news());
  host = std::make_unique<QWidget>();
  host->setGeometry(200, 200, 900, 500);
  auto* layout = new QHBoxLayout(host.get());
  layout->addStretch(1);
  auto* right = new NewsButton(host.get());
  layout->addWidget(right);
  auto* middle = new NewsButton(host.get());
  // Both inserts go to position 0, so the order ends as 300 pixels of space, the middle button,
  // the stretch, the right button. A popover 340 wide centred on the middle button starts near 147
  // and fits; centred on the right one, near 883, it would reach about 1053 in a window 900 wide
  // and has to move left.
  layout->insertWidget(0, middle);
  layout->insertSpacing(0, 300);
  host->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  model->read();
  ASSERT_TRUE(testing::runUntil([&] { return !model->reading(); }, 20000));
  for (NewsButton* button : {right, middle}) {
    NewsPopover* popover = showNewsPopover(model, button);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    testing::drain();
    // Compared in screen coordinates throughout, which is why the button's points are mapped to
    // global ones.
    const QRect shown = popover->frameGeometry();
    const QRect window = host->geometry();
    const int buttonMiddle = button->mapToGlobal(button->rect().center()).x();
    EXPECT_GE(shown.left(), window.left());
    EXPECT_LE(shown.right(), window.right());
    EXPECT_EQ(shown.top(), button->mapToGlobal(QPoint(0, button->height())).y());
    // Only this button has room on both sides for a centred popover; two pixels are left for
    // rounding.
    if (button == middle) {
      EXPECT_LE(std::abs(shown.center().x() - buttonMiddle), 2);
    }
    // The edge differs from the ground inside it.
    const QImage picture = popover->grab().toImage();
    const int y = picture.height() / 2;
    EXPECT_NE(picture.pixelColor(0, y), picture.pixelColor(6, y));
    screenshotOfScreen(window.united(shown), host->screen(),
                       button == right ? "news-popover-right-end" : "news-popover-middle");
    // Both popovers use one model, so the first is closed and its pending events are run before
    // the next opens.
    popover->close();
    testing::drain();
  }
}

TEST_F(News, ThePopoverShowsItsLoadingLineUntilTheFirstReadEnds) {
  // Set before the launch, so that no feed request can be answered before the loading line has
  // been looked at.
  blog.holdFeed = true;
  auto delegate = launchApp(folder, platform);
  auto model = std::make_shared<NewsModel>(delegate->services()->news());
  NewsButton* button = buttonOver(model);
  NewsPopover* popover = showNewsPopover(model, button);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  ASSERT_TRUE(testing::runUntil([&] { return blog.feedsAsked == 1; }, 20000));
  EXPECT_TRUE(popover->findChild<QWidget*>("newsLoading"));
  screenshot(popover, "news-popover-loading");
  blog.release();
  ASSERT_TRUE(testing::runUntil([&] { return popover->findChildren<QWidget*>("newsRow").size() == 2; }, 20000));
  // Read while it shows: seen at once, no dot.
  EXPECT_FALSE(model->digest().unseen);
  EXPECT_FALSE(button->unseen());
  popover->close();
}

TEST_F(News, WithoutMotionTheButtonNeverPulsesButStillShowsItsDot) {
  // The run with motion is the control: it shows that pulse() does start something, without which
  // the still case would prove nothing.
  for (bool motion : {true, false}) {
    NewsButton::motionAllowed() = [motion] { return motion; };
    NewsButton button;
    button.setUnseen(true);
    button.pulse();
    EXPECT_EQ(button.pulseRunning(), motion);
    button.pulse(3);
    EXPECT_EQ(button.pulseRunning(), motion);
    // Stopping the pulse must leave the unseen mark alone; the two are separate states.
    button.stopPulse();
    EXPECT_FALSE(button.pulseRunning());
    EXPECT_TRUE(button.unseen());
  }
}

TEST_F(News, NewsThatCannotBeReadSayTheyAreUnavailableWithoutALink) {
  // Declared before the model, so it is destroyed after it. The test calls no read() itself: the
  // unavailable line has to come from showing the popover.
  DemoCore none;
  auto model = std::make_shared<NewsModel>(none);
  NewsButton* button = buttonOver(model);
  NewsPopover* popover = showNewsPopover(model, button);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  ASSERT_TRUE(testing::runUntil([&] { return popover->findChild<QLabel*>("newsUnavailable") != nullptr; }));
  EXPECT_EQ(popover->findChild<QLabel*>("newsUnavailable")->text().toStdString(), texts::newsUnavailable());
  EXPECT_FALSE(popover->findChild<QPushButton*>("newsAll"));
  EXPECT_FALSE(button->unseen());
  popover->close();
}

// A build that names no news address has no news: Help › News is greyed in
// the Connections window and in every server window, as is the toolbar's
// button, which follows the same rule.
TEST_F(News, TheNewsItemIsOfferedOnlyWhenTheBuildNamesItsAddresses) {
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  WindowFacts facts;
  // The facts stay the same for both checks, so the bundle alone decides the change from offered
  // to greyed.
  facts.hasContent = true;
  EXPECT_TRUE(delegate->validate(Command::showNews)->enabled);
  EXPECT_TRUE(validateAction(facts, Command::showNews));
  BundleInfo shipped = readBundledInfo();
  shipped.texts.erase("TYNewsIndexURL");
  shipped.texts.erase("TYNewsFeedURL");
  // Replaced while the application runs: the answer must follow the current bundle, not the one
  // found at launch.
  setBundle(shipped);
  EXPECT_FALSE(delegate->validate(Command::showNews)->enabled);
  EXPECT_FALSE(validateAction(facts, Command::showNews));
}

// With no server window, Help › News opens the blog's page in the browser
// once the news was read; while it is still being read, nothing.
TEST_F(News, HelpNewsWithNoServerWindowOpensTheBlogOnceTheNewsWasRead) {
  blog.holdFeed = true;
  auto delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  QMainWindow* list = delegate->connectionsWindow();
  ASSERT_TRUE(list && QTest::qWaitForWindowExposed(list));
  ASSERT_TRUE(testing::runUntil([&] { return blog.feedsAsked > 0; }, 20000));
  ASSERT_TRUE(delegate->newsModel()->reading());
  QAction* news = delegate->menu().action(Command::showNews, list);
  // The command counts as performed although the news is still being read; what shows that nothing
  // happened is the empty list of opened addresses.
  ASSERT_TRUE(performIn(delegate->menu().chainOf(list), Command::showNews));
  testing::drain();
  EXPECT_TRUE(opened.empty());
  blog.release();
  ASSERT_TRUE(testing::runUntil([&] { return !delegate->newsModel()->reading(); }, 20000));
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list));
  for (QMenu* menu : list->findChildren<QMenu*>()) {
    // No menu is opened here, so the signal that comes before one shows is sent by hand to let the
    // item's enabled state be brought up to date.
    if (menu->actions().contains(news)) Q_EMIT menu->aboutToShow();
  }
  // Checked first because trigger() does nothing on a disabled action.
  ASSERT_TRUE(news->isEnabled());
  news->trigger();
  testing::drain();
  // Exactly one address: the earlier request, made during the read, was dropped and not kept for
  // later.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind(blog.address("/"), 0), 0u) << opened[0];
}

TEST(NewsText, LongTitlesAndSummariesKeepToTwoLines) {
  QFont font;
  // 1000 characters, far more than two lines of 300 pixels hold, so the text must be cut and end
  // in an ellipsis; a text that fits comes back unchanged.
  const QString longText = QString("word ").repeated(200);
  const QString cut = clampedText(longText, font, 300, 2);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
  EXPECT_LT(cut.size(), longText.size());
  EXPECT_EQ(clampedText("short", font, 300, 2), "short");
}

}  // namespace
}  // namespace tessaly::app
