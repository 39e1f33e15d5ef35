// A bed for window tests over the real core: the suite's test account on
// the real sshd of the core's test support (behind the fault proxy when the
// suite asks for it), the application launched in a folder of the test's
// own, and server windows opened on saved connections with the server's
// key and the password answered.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/window_helpers.h"
#include "windows/desktop/question_sheets.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

#include <unistd.h>

namespace tessaly::app::testing {

class LiveWindowBed : public ::testing::Test {
 protected:
  static constexpr const char* PASSWORD = "s3cret-Pass";

  // From the suite's SetUpTestSuite and TearDownTestSuite.
  static void startSuite(bool behindProxy) {
    if (tessaly::testing::TestAccounts::unavailable()) return;
    accounts_ = new tessaly::testing::TestAccounts;
    server_ = new tessaly::testing::SshServer;
    if (behindProxy) proxy_ = new tessaly::testing::FaultProxy(server_->port());
    account_ = &accounts_->create({PASSWORD});
  }
  static void endSuite() {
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
    ASSERT_TRUE(folder.isValid());
    if (proxy_) proxy_->delay(std::chrono::milliseconds(0));
    delegate = launchApp(folder, platform);
    ASSERT_FALSE(delegate->launchError());
  }
  void TearDown() override {
    if (proxy_) proxy_->delay(std::chrono::milliseconds(0));
    if (::testing::Test::HasFailure() && server_) std::cerr << server_->log();
    for (const auto& open : std::vector(ServerWindows::registry())) {
      if (auto* window = dynamic_cast<ServerWindow*>(open.get())) window->closeWindow();
    }
    delegate.reset();
    drain();
  }

  // A connection to the suite's account, through the proxy when there is
  // one, changed by `adjust`; its id, empty when it was not saved.
  std::string saveConnection(const std::string& name,
                             const std::function<void(ConnectionRecord&)>& adjust = {}) {
    ConnectionRecord record = delegate->services()->connections().newConnection();
    record.name = name;
    record.host = "127.0.0.1";
    record.port = proxy_ ? proxy_->port() : server_->port();
    record.user = account_->name;
    if (adjust) adjust(record);
    std::optional<ConnectionRecord> saved;
    delegate->services()->connections().save(record, [&](auto result) {
      if (result) saved = *result;
    });
    if (!runUntil([&] { return saved.has_value(); })) return {};
    return saved->id;
  }
  QuestionSheet* sheetTitled(const std::string& title) {
    return shownWindow<QuestionSheet>(
        [&](QuestionSheet* shown) { return shown->windowTitle().contains(QString::fromStdString(title)); });
  }
  // Answers the sheet of that title, typing `typed` into its first field.
  bool confirm(const std::string& title, const std::string& typed = {}) {
    QuestionSheet* sheet = sheetTitled(title);
    if (!sheet) return false;
    QPointer<QuestionSheet> open(sheet);
    if (!typed.empty()) QTest::keyClicks(sheet->fields().at(0), QString::fromStdString(typed));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    return runUntil([&] { return !open; });
  }
  // A window of a new connection, signed in and showing its home.
  ServerWindow* openSignedIn(const std::string& name,
                             const std::function<void(ConnectionRecord&)>& adjust = {}) {
    const std::string id = saveConnection(name, adjust);
    if (id.empty()) return nullptr;
    delegate->services()->open(id, OpenPlacement::front);
    auto* frame = shownWindow<ServerFrame>();
    ServerWindow* window = frame ? frame->current() : nullptr;
    if (!window) return nullptr;
    if (!confirm(texts::connectHostKeyNewTitle("127.0.0.1"))) return nullptr;
    if (!confirm(texts::connectPasswordTitle(name), PASSWORD)) return nullptr;
    if (!runUntil([&] {
          return window->session() && window->session()->state().is<SessionState::Ready>() && window->folderShown();
        })) {
      return nullptr;
    }
    return window;
  }

  static inline tessaly::testing::TestAccounts* accounts_ = nullptr;
  static inline tessaly::testing::SshServer* server_ = nullptr;
  static inline tessaly::testing::FaultProxy* proxy_ = nullptr;
  static inline const tessaly::testing::TestAccount* account_ = nullptr;
  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
  std::unique_ptr<AppDelegate> delegate;

  // Items made on the server for a test, owned by the suite's account.
  static void makeServerFolder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
  }
  static void makeServerFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0);
  }
};

}  // namespace tessaly::app::testing
