// A bed for window tests over the real core: the suite's test account on
// the real sshd of the core's test support (behind the fault proxy when the
// suite asks for it), the application launched in a folder of the test's
// own, and server windows opened on saved connections with the server's
// key and the password answered.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/window_helpers.h"
#include "windows/desktop/alert_dialog.h"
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

  // --- Files of the suite's account on the server ---
  // Writes `content` at `relative` under the account's home, the folders
  // on the way made, all owned by the account; `modified` (seconds since
  // 1970) dates the file.
  static std::filesystem::path serverFile(const std::filesystem::path& relative, const std::string& content,
                                          std::optional<std::int64_t> modified = std::nullopt) {
    const std::filesystem::path path = account_->home / relative;
    std::filesystem::path made = account_->home;
    for (const auto& part : relative.parent_path()) {
      made /= part;
      std::filesystem::create_directories(made);
      EXPECT_EQ(::lchown(made.c_str(), account_->uid, account_->gid), 0) << made;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(::lchown(path.c_str(), account_->uid, account_->gid), 0) << path;
    if (modified) {
      const timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    return path;
  }
  static std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline tessaly::testing::TestAccounts* accounts_ = nullptr;
  static inline tessaly::testing::SshServer* server_ = nullptr;
  static inline tessaly::testing::FaultProxy* proxy_ = nullptr;
  static inline const tessaly::testing::TestAccount* account_ = nullptr;
  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
  std::unique_ptr<AppDelegate> delegate;

  // --- Items of the suite's account, and the alerts the windows show.
  // A folder, with those it makes up to the account's home, the account's.
  static void ownedFolder(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    for (std::filesystem::path at = path; at != account_->home && at.has_parent_path(); at = at.parent_path()) {
      ASSERT_EQ(::chown(at.c_str(), account_->uid, account_->gid), 0) << at;
    }
  }
  // A file of the account; its `size`, when given, is made sparse: as heavy
  // as it says, on no disk.
  static void ownedFile(const std::filesystem::path& path, const std::string& text = "x\n",
                        std::uintmax_t size = 0) {
    std::ofstream(path, std::ios::binary) << text;
    if (size) std::filesystem::resize_file(path, size);
    ASSERT_EQ(::chown(path.c_str(), account_->uid, account_->gid), 0) << path;
  }
  // The shown alert with a text that says `text`, once there is one.
  static AlertDialog* alertSaying(const std::string& text) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text().toStdString() == text) return true;
      }
      return false;
    });
  }
  static QPushButton* alertButton(QWidget* alert, const std::string& title) {
    for (QPushButton* button : alert->findChildren<QPushButton*>()) {
      if (button->text().toStdString() == title) return button;
    }
    return nullptr;
  }
};

}  // namespace tessaly::app::testing
