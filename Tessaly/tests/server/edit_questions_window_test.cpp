// The questions about edited files over the real core and the real sshd of
// the core's test support, behind the fault proxy: a file opened for
// editing, changed on the server, then saved here asks about the conflict,
// and sending mine puts the local text on the server; a save that cannot
// go (the server unreachable) is kept when the window closes and offered
// at the next launch, where sending it puts it on the server. The questions
// are saved as PNGs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "models/bridge/formats.h"
#include "models/folders/editors.h"
#include "tests/common/live_window_bed.h"
#include "windows/common/alert_dialog.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using Plain = EditSummary::State::Plain;

class EditQuestionsLive : public testing::LiveWindowBed {
 protected:
  static void SetUpTestSuite() { startSuite(true); }
  static void TearDownTestSuite() { endSuite(); }
  void TearDown() override {
    if (proxy_) {
      proxy_->refuse(false);
      proxy_->resume();
    }
    LiveWindowBed::TearDown();
  }

  // The working copy of `path`, opened as the window opens a file to edit:
  // the test is the editor.
  static std::optional<std::string> openForEditing(ServerWindow* window, const Bytes& path) {
    std::optional<std::string> copy;
    bool answered = false;
    window->operations()->edit(path, false, [&](Expected<QUrl> opened) {
      answered = true;
      if (opened) copy = opened->toLocalFile().toStdString();
    });
    testing::runUntil([&] { return answered; }, 30000);
    return copy;
  }
  static bool editIs(ServerWindow* window, Plain state) {
    return testing::runUntil(
        [&] {
          for (const EditSummary& edit : window->liveSession()->edits()) {
            if (edit.state == EditSummary::State{state}) return true;
          }
          return false;
        },
        30000);
  }
  static AlertDialog* alertTitled(const std::string& title) {
    return shownWindow<AlertDialog>([&](AlertDialog* alert) {
      auto* label = alert->findChild<QLabel*>("alertMessage");
      return label && label->text().toStdString() == title;
    });
  }
  static void press(AlertDialog* alert, int button) {
    QPointer<AlertDialog> open(alert);
    QTest::mouseClick(alert->findChild<QPushButton*>(QString("alertButton%1").arg(button)), Qt::LeftButton);
    testing::runUntil([&] { return !open; });
  }
  static void save(const std::string& copy, const std::string& text) { std::ofstream(copy, std::ios::trunc) << text; }
  // The server out of reach, then the editor saves: the save waits, unsent.
  static bool saveWhileAway(ServerWindow* window, const std::string& copy, const std::string& text) {
    proxy_->refuse(true);
    proxy_->cut();
    save(copy, text);
    return testing::runUntil(
        [&] {
          const auto edits = window->liveSession()->edits();
          return !edits.empty() && edits.front().unsent;
        },
        30000);
  }
};

TEST_F(EditQuestionsLive, AFileChangedOnTheServerAsksAndSendMinePutsTheLocalText) {
  const fs::path onServer = serverFile("notes.txt", "from the server\n", 1'700'000'000);
  ServerWindow* window = openSignedIn("Conflict");
  ASSERT_TRUE(window);
  const Bytes path = window->session()->home() + "/notes.txt";
  const std::optional<std::string> copy = openForEditing(window, path);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(editIs(window, Plain::watching));
  // Someone else changes it on the server; then the editor saves.
  serverFile("notes.txt", "changed on the server meanwhile\n", 1'700'000'500);
  save(*copy, "mine, written here\n");
  ASSERT_TRUE(editIs(window, Plain::conflict));
  AlertDialog* asked = alertTitled(texts::editChangedOnServerTitle("notes.txt"));
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->parentWidget(), window->frame());
  screenshot(asked, "edit-conflict-question");
  EXPECT_EQ(asked->findChild<QPushButton*>("alertButton1")->text().toStdString(),
            texts::editChangedOnServerSendMine());
  // The time is the outside change's, not the opening's.
  const std::string when =
      longDateTime(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'500)));
  EXPECT_EQ(asked->findChild<QLabel*>("alertInformative")->text().toStdString(),
            texts::editChangedOnServerText(when));
  press(asked, 1);
  // While the core sends, the edit still reads as in conflict for a
  // moment: the answer holds, and the question is not put again.
  const auto askedAgain = [] {
    return shownWindow<AlertDialog>(
               [](AlertDialog* alert) {
                 auto* label = alert->findChild<QLabel*>("alertMessage");
                 return label && label->text().toStdString() == texts::editChangedOnServerTitle("notes.txt");
               },
               0) != nullptr;
  };
  testing::drain();
  EXPECT_FALSE(askedAgain()) << "the same alert again at once";
  EXPECT_TRUE(testing::runUntil([&] { return fileText(onServer) == "mine, written here\n"; }, 30000))
      << fileText(onServer);
  EXPECT_TRUE(testing::runUntil(
      [&] {
        const auto edits = window->liveSession()->edits();
        return !edits.empty() && std::holds_alternative<EditSummary::State::Sent>(edits.front().state.value);
      },
      30000));
  testing::drain();
  EXPECT_FALSE(askedAgain());
  // What Send Mine replaced is in the server trash, as an upload's Replace
  // keeps it.
  bool kept = false;
  std::error_code error;
  const fs::path trash = account_->home / ".tessaly-trash";
  for (fs::recursive_directory_iterator it(trash, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && fileText(it->path()) == "changed on the server meanwhile\n") kept = true;
  }
  EXPECT_TRUE(kept) << "the server's version was overwritten with no copy kept";
}

TEST_F(EditQuestionsLive, ASaveLeftUnsentIsOfferedAtTheNextLaunchAndSent) {
  const fs::path onServer = serverFile("later.txt", "first\n", 1'700'000'000);
  ServerWindow* window = openSignedIn("Unsent");
  ASSERT_TRUE(window);
  const std::string id = window->connectionId();
  const Bytes path = window->session()->home() + "/later.txt";
  const std::optional<std::string> copy = openForEditing(window, path);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(editIs(window, Plain::watching));
  ASSERT_TRUE(saveWhileAway(window, *copy, "saved while away\n"));
  // Quitting: the window closes anyway, and the app with it.
  window->closeWindow();
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }));
  EXPECT_TRUE(endApp(delegate)) << "the core closed";
  EXPECT_EQ(fileText(onServer), "first\n");

  // The next launch, the server back.
  proxy_->refuse(false);
  delegate = launchApp(folder, platform);
  ASSERT_FALSE(delegate->launchError());
  delegate->services()->open(id, OpenPlacement::front);
  AlertDialog* offer = alertTitled(texts::editUnsentTitle("later.txt"));
  ASSERT_TRUE(offer);
  screenshot(offer, "edit-unsent-offer");
  press(offer, UNSENT_SEND);
  EXPECT_TRUE(testing::runUntil([&] { return fileText(onServer) == "saved while away\n"; }, 30000))
      << fileText(onServer);
}

TEST_F(EditQuestionsLive, ClosingWithASaveNotSentAsksAndWaitClosesOnceItIsSent) {
  const fs::path onServer = serverFile("wait.txt", "first\n", 1'700'000'000);
  ServerWindow* window = openSignedIn("Waiting");
  ASSERT_TRUE(window);
  QPointer<ServerFrame> frame = window->frame();
  const std::optional<std::string> copy = openForEditing(window, window->session()->home() + "/wait.txt");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(editIs(window, Plain::watching));
  ASSERT_TRUE(saveWhileAway(window, *copy, "sent at last\n"));
  window->perform(Command::closeWindow);
  AlertDialog* asked = alertTitled(texts::editClosePendingTitle());
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->findChild<QLabel*>("alertInformative")->text().toStdString(), texts::editClosePendingText(1));
  screenshot(asked, "edit-close-pending-question");
  press(asked, EDITS_CLOSE_WAIT);
  EXPECT_TRUE(frame && frame->isVisible()) << "waiting keeps the window";
  EXPECT_TRUE(window->closesWhenEditsSent());
  // The server back: the save goes, and the window closes by itself.
  proxy_->refuse(false);
  EXPECT_TRUE(testing::runUntil([&] { return ServerWindows::registry().empty(); }, 60000));
  EXPECT_EQ(fileText(onServer), "sent at last\n");
}

}  // namespace
}  // namespace tessaly::app
