// A bed for window tests over the real core: the suite's test account on
// the real sshd of the core's test support (behind the fault proxy when the
// suite asks for it, and with a second sshd and account for suites whose
// windows reach two servers), the application launched in a folder of the
// test's own, and server windows opened on saved connections with the
// server's key and the password answered.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/bridge/texts.h"
#include "models/folders/server_format.h"
#include "models/server/server_windows.h"
#include "support/fault_proxy.h"
#include "support/sshd.h"
#include "support/test_accounts.h"
#include "tests/common/window_helpers.h"
#include "windows/common/alert_dialog.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_frame.h"
#include "windows/server/server_window.h"

namespace tessaly::app::testing {

class LiveWindowBed : public ::testing::Test {
 protected:
  static constexpr const char* PASSWORD = "s3cret-Pass";
  static constexpr int SIGN_IN_MS = 30000;

  // From the suite's SetUpTestSuite and TearDownTestSuite; `options` make
  // the suite's sshd.
  static void startSuite(bool behindProxy, const tessaly::testing::SshServerOptions& options = {}) {
    if (tessaly::testing::TestAccounts::unavailable()) return;
    accounts_ = new tessaly::testing::TestAccounts;
    server_ = new tessaly::testing::SshServer(options);
    if (behindProxy) proxy_ = new tessaly::testing::FaultProxy(server_->port());
    account_ = &accounts_->create({PASSWORD});
  }
  // After startSuite, for the suites whose windows reach two servers: a
  // second sshd, straight, with an account of its own, of the same password.
  static void startOtherServer() {
    if (!accounts_) return;
    there_ = new tessaly::testing::SshServer;
    thereAccount_ = &accounts_->create({PASSWORD});
  }
  static void endSuite() {
    delete proxy_;
    delete there_;
    delete server_;
    delete accounts_;
    proxy_ = nullptr;
    there_ = nullptr;
    server_ = nullptr;
    accounts_ = nullptr;
    account_ = nullptr;
    thereAccount_ = nullptr;
  }

  void SetUp() override {
    TESSALY_SKIP_WITHOUT_TEST_ACCOUNTS();
    setCurrentTexts(Texts::forLanguage("en"));
    setProblemTextsLanguage("en");
    ASSERT_TRUE(folder.isValid());
    for (const tessaly::testing::TestAccount* account : {account_, thereAccount_}) {
      if (account) homesFound_.emplace_back(account->home, homeNames(account->home));
    }
    restoreProxy();
    delegate = launchApp(folder, platform);
    ASSERT_FALSE(delegate->launchError());
  }
  void TearDown() override {
    restoreProxy();
    if (::testing::Test::HasFailure() && server_) std::cerr << server_->log();
    if (::testing::Test::HasFailure() && there_) std::cerr << there_->log();
    for (const auto& open : std::vector(ServerWindows::registry())) {
      if (auto* window = dynamic_cast<ServerWindow*>(open.get())) window->closeWindow();
    }
    EXPECT_TRUE(endApp(delegate)) << "the core closed";
    // What the test made in the accounts' homes goes, so that the suite's
    // next test, in whatever order, finds them as the suite made them.
    for (const auto& [home, found] : homesFound_) {
      for (const std::string& name : homeNames(home)) {
        std::error_code ignored;
        if (!found.contains(name)) std::filesystem::remove_all(home / name, ignored);
      }
    }
  }

  // The proxy as each test finds it and leaves it: forwarding at once to
  // the suite's sshd, whatever the test before had it do.
  static void restoreProxy() {
    if (!proxy_) return;
    proxy_->resume();
    proxy_->refuse(false);
    proxy_->delay(std::chrono::milliseconds(0));
    proxy_->set_target(server_->port());
  }

  // A connection to the suite's account, through the proxy when there is
  // one, changed by `adjust`: the record saved, none when it was not.
  std::optional<ConnectionRecord> savedConnection(const std::string& name,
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
    if (!runUntil([&] { return saved.has_value(); })) return std::nullopt;
    return saved;
  }
  // The same, its id: empty when it was not saved.
  std::string saveConnection(const std::string& name,
                             const std::function<void(ConnectionRecord&)>& adjust = {}) {
    const std::optional<ConnectionRecord> saved = savedConnection(name, adjust);
    return saved ? saved->id : std::string();
  }
  // Downloads go into `into` from now on, as Settings would send them.
  void downloadInto(const std::filesystem::path& into) {
    AppPreferences preferences = delegate->services()->settings().preferences();
    preferences.downloadFolder = into.string();
    std::optional<bool> saved;
    delegate->services()->settings().setPreferences(preferences, [&](auto result) { saved = result.has_value(); });
    ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
    ASSERT_TRUE(*saved);
  }
  // Adjusts a connection to reach the account of the second server.
  static void toOtherServer(ConnectionRecord& record) {
    record.port = there_->port();
    record.user = thereAccount_->name;
  }
  static QuestionSheet* sheetTitled(const std::string& title) {
    return shownWindow<QuestionSheet>(
        [&](QuestionSheet* shown) { return shown->windowTitle().contains(QString::fromStdString(title)); });
  }
  // Answers `sheet`, typing `typed` into its first field; whether it went.
  static bool confirm(QuestionSheet* sheet, const std::string& typed = {}) {
    if (!sheet) return false;
    QPointer<QuestionSheet> open(sheet);
    if (!typed.empty()) QTest::keyClicks(sheet->fields().at(0), QString::fromStdString(typed));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    return runUntil([&] { return !open; });
  }
  // The same for the sheet of that title, once it is shown.
  static bool confirm(const std::string& title, const std::string& typed = {}) {
    return confirm(sheetTitled(title), typed);
  }
  // The window of a saved connection, opened, its server's key and the
  // password answered, once signed in and showing its home.
  ServerWindow* openSaved(const ConnectionRecord& record) {
    delegate->services()->open(record.id, OpenPlacement::front);
    ServerWindow* window = shownServerWindow(record.id);
    if (!window) return nullptr;
    if (!confirm(texts::connectHostKeyNewTitle("127.0.0.1"))) return nullptr;
    if (!confirm(texts::connectPasswordTitle(record.name), PASSWORD)) return nullptr;
    // Signing in and the first listing take a few round trips each: a
    // loaded machine (the whole suite with the journeys beside it) needs
    // more than the usual wait.
    if (!runUntil([&] {
          return window->session() && window->session()->state().is<SessionState::Ready>() && window->folderShown();
        }, SIGN_IN_MS)) {
      return nullptr;
    }
    return window;
  }
  // A window of a new connection, signed in and showing its home.
  ServerWindow* openSignedIn(const std::string& name,
                             const std::function<void(ConnectionRecord&)>& adjust = {}) {
    const std::optional<ConnectionRecord> saved = savedConnection(name, adjust);
    return saved ? openSaved(*saved) : nullptr;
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
  // A file of this computer in the test's folder: `bytes` of noise, which
  // no compression on the way makes lighter.
  std::string localFile(const std::string& name, std::size_t bytes) {
    const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(7);
    std::string chunk(1 << 16, '\0');
    for (std::size_t written = 0; written < bytes; written += chunk.size()) {
      for (char& c : chunk) c = char(random());
      out.write(chunk.data(), std::streamsize(std::min(chunk.size(), bytes - written)));
    }
    return path;
  }
  static std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::set<std::string> homeNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static inline tessaly::testing::TestAccounts* accounts_ = nullptr;
  static inline tessaly::testing::SshServer* server_ = nullptr;
  static inline tessaly::testing::FaultProxy* proxy_ = nullptr;
  static inline const tessaly::testing::TestAccount* account_ = nullptr;
  static inline tessaly::testing::SshServer* there_ = nullptr;
  static inline const tessaly::testing::TestAccount* thereAccount_ = nullptr;
  // The names in each account's home as the test found them.
  std::vector<std::pair<std::filesystem::path, std::set<std::string>>> homesFound_;
  QTemporaryDir folder;
  std::shared_ptr<MemoryPlatform> platform = std::make_shared<MemoryPlatform>();
  std::unique_ptr<AppDelegate> delegate;

  // --- Items made as an account (the suite's unless another is named),
  // and the alerts the windows show.
  // A folder in the owner's home, with those it makes on the way there,
  // the owner's.
  static void ownedFolder(const std::filesystem::path& path,
                          const tessaly::testing::TestAccount& owner = *account_) {
    const std::filesystem::path below = path.lexically_relative(owner.home);
    // Only what lies in the home is the owner's to have; the home is its
    // already.
    ASSERT_FALSE(below.empty() || *below.begin() == "..") << path << " is not in " << owner.home;
    std::filesystem::create_directories(path);
    std::filesystem::path at = owner.home;
    for (const auto& part : below) {
      if (part == ".") continue;
      at /= part;
      ASSERT_EQ(::chown(at.c_str(), owner.uid, owner.gid), 0) << at;
    }
  }
  // A file of the suite's account; its `size`, when given, is made sparse:
  // as heavy as it says, on no disk.
  static void ownedFile(const std::filesystem::path& path, const std::string& text = "x\n",
                        std::uintmax_t size = 0) {
    ownedFile(path, text, *account_, size);
  }
  static void ownedFile(const std::filesystem::path& path, const std::string& text,
                        const tessaly::testing::TestAccount& owner, std::uintmax_t size = 0) {
    std::ofstream(path, std::ios::binary) << text;
    if (size) std::filesystem::resize_file(path, size);
    ASSERT_EQ(::chown(path.c_str(), owner.uid, owner.gid), 0) << path;
  }
  // The folder and all it holds, made already, the suite's account's.
  static void ownedTree(const std::filesystem::path& top) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      ASSERT_EQ(::chown(entry.path().c_str(), account_->uid, account_->gid), 0) << entry.path();
    }
    ASSERT_EQ(::chown(top.c_str(), account_->uid, account_->gid), 0) << top;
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
