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

#include <QLineEdit>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/desktop/quit_question.h"
#include "models/server/server_windows.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/wait.h"
#include "tests/common/window_helpers.h"
#include "windows/desktop/alert_dialog.h"
#include "windows/desktop/question_sheets.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app {
namespace {

constexpr const char* PASSWORD = "s3cret-Quit";

class QuitQuestion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (tessaly::testing::TestAccounts::unavailable()) return;
    accounts_ = new tessaly::testing::TestAccounts;
    server_ = new tessaly::testing::SshServer;
    proxy_ = new tessaly::testing::FaultProxy(server_->port());
    account_ = &accounts_->create({PASSWORD});
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete server_;
    delete accounts_;
    proxy_ = nullptr;
    server_ = nullptr;
    accounts_ = nullptr;
  }
  void SetUp() override {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    proxy_->resume();
    delegate = launchApp(folder, std::make_shared<MemoryPlatform>());
    ASSERT_FALSE(delegate->launchError());
  }
  void TearDown() override {
    if (proxy_) proxy_->resume();
    delegate.reset();
    testing::drain();
  }

  // A window of the suite's account through the proxy, signed in.
  ServerWindow* openSignedIn() {
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = "Big";
    record.host = "127.0.0.1";
    record.port = proxy_->port();
    record.user = account_->name;
    std::optional<ConnectionRecord> saved;
    delegate->services()->connections().save(record, [&](auto result) {
      if (result) saved = *result;
    });
    if (!testing::runUntil([&] { return saved.has_value(); })) return nullptr;
    delegate->services()->open(saved->id, OpenPlacement::front);
    auto* frame = shownWindow<ServerFrame>();
    if (!frame) return nullptr;
    ServerWindow* window = frame->current();
    for (const std::string& title : {texts::connectHostKeyNewTitle("127.0.0.1"), texts::connectPasswordTitle("Big")}) {
      auto* sheet = shownWindow<QuestionSheet>(
          [&](QuestionSheet* s) { return s->windowTitle().contains(QString::fromStdString(title)); });
      if (!sheet) return nullptr;
      QPointer<QuestionSheet> open(sheet);
      if (!sheet->fields().empty()) QTest::keyClicks(sheet->fields().at(0), PASSWORD);
      QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
      if (!testing::runUntil([&] { return !open; })) return nullptr;
    }
    if (!testing::runUntil([&] { return window->session() && window->session()->state().is<SessionState::Ready>(); })) {
      return nullptr;
    }
    return window;
  }

  static tessaly::testing::TestAccounts* accounts_;
  static tessaly::testing::SshServer* server_;
  static tessaly::testing::FaultProxy* proxy_;
  static const tessaly::testing::TestAccount* account_;
  QTemporaryDir folder;
  std::unique_ptr<AppDelegate> delegate;
};

tessaly::testing::TestAccounts* QuitQuestion::accounts_ = nullptr;
tessaly::testing::SshServer* QuitQuestion::server_ = nullptr;
tessaly::testing::FaultProxy* QuitQuestion::proxy_ = nullptr;
const tessaly::testing::TestAccount* QuitQuestion::account_ = nullptr;

TEST_F(QuitQuestion, QuitDuringALargeUploadAsksAndCancelKeepsItGoing) {
  ServerWindow* window = openSignedIn();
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
