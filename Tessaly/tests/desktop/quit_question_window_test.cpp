// The question before quitting, over the real core and sshd: Quit while a
// large upload runs asks, with the transfers' title; Cancel keeps the
// application and the upload going. The question is saved as a PNG.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "models/desktop/quit_question.h"
#include "tests/common/live_window_bed.h"

namespace tessaly::app {
namespace {

class QuitQuestion : public testing::LiveWindowBed {
 protected:
  // The upload's line is stalled by the proxy while the question is open.
  static void SetUpTestSuite() { startSuite(true); }
  static void TearDownTestSuite() { endSuite(); }
};

TEST_F(QuitQuestion, QuitDuringALargeUploadAsksAndCancelKeepsItGoing) {
  ServerWindow* window = openSignedIn("Big");
  ASSERT_TRUE(window);
  // Large enough to be under way when the line between them stalls.
  const std::string big = folder.path().toStdString() + "/big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 256; ++i) out << block;
  }
  const auto ids = window->liveSession()->transfers()->upload({QUrl::fromLocalFile(QString::fromStdString(big))},
                                                              Bytes(account_->real_home.string()), Conflicts::Replace);
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(testing::runUntil([&] {
    const auto snapshot = window->liveSession()->transfers()->snapshot();
    return !snapshot.items.empty() && snapshot.items[0].bytesDone > 0;
  }));
  proxy_->stall();
  ASSERT_GE(countForQuit().transfers, 1u);

  // The question is modal: it is looked at and answered from inside it.
  std::string title;
  std::string informative;
  bool cancelDefault = false;
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    AlertDialog* alert = delegate->quitAlert();
    if (!alert || !alert->isVisible()) return;
    look.stop();
    for (QLabel* label : alert->findChildren<QLabel*>()) {
      if (label->text().toStdString() == texts::transferQuitTitle()) title = label->text().toStdString();
      if (label->text().toStdString().find(texts::transferQuitText(1)) != std::string::npos) {
        informative = label->text().toStdString();
      }
    }
    screenshot(alert, "quit-question-transfers");
    QPushButton* cancel = nullptr;
    for (QPushButton* button : alert->findChildren<QPushButton*>()) {
      if (button->text().toStdString() == texts::commonCancel()) cancel = button;
    }
    ASSERT_TRUE(cancel);
    cancelDefault = cancel->isDefault();
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  look.start();
  delegate->perform(Command::quit);
  look.stop();
  EXPECT_EQ(title, texts::transferQuitTitle());
  EXPECT_EQ(informative, texts::transferQuitText(1));
  EXPECT_TRUE(cancelDefault);
  // Still running, the window and its upload with it.
  EXPECT_FALSE(delegate->quitAlert());
  ASSERT_EQ(ServerWindows::registry().size(), 1u);
  EXPECT_TRUE(window->isVisible() || window->frame()->isVisible());
  EXPECT_GE(countForQuit().transfers, 1u);
  screenshot(window->frame(), "quit-question-declined");
}

}  // namespace
}  // namespace tessaly::app
