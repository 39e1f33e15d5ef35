/*
 * Drives ConnectionsModel with an in-memory core and a recording window, then checks
 * lastOpenedText against a fixed moment. The fixture saves three connections straight into the
 * core that the model's services share, and keeps their ids by name. Saves report through
 * callbacks and alert replies are posted to the main loop, so a test has to run that loop with
 * runUntil or drain before it looks at the outcome. What the model asks of its window is read back
 * from the fake's fields.
 */
#include "models/connections/connections_model.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "tests/common/wait.h"
#include "tests/common/fake_core.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

class FakeWindow : public ConnectionsWindowHost {
 public:
  std::vector<AlertSpec> alerts;
  // Index of the button the next alert is answered with: 1 is the destructive one, 0 is Cancel.
  int answer = 1;
  std::string copied;
  int editors = 0;
  void runAlert(AlertSpec alert, std::function<void(int)> reply) override {
    alerts.push_back(alert);
    // The reply arrives on a later turn of the loop, never inside runAlert. The answer is copied
    // now, so changing it afterwards doesn't affect a reply already posted.
    postToMain([reply, a = answer] { reply(a); });
  }
  void presentEditor(ConnectionRecord, std::function<void(const ConnectionRecord&)>) override {
    // The record and its callback are dropped, so an edit started through this window is never
    // saved.
    ++editors;
  }
  void copyText(const std::string& text) override { copied = text; }
  std::vector<std::shared_ptr<ImportModel>> imports;
  void presentImport(std::shared_ptr<ImportModel> model) override { imports.push_back(model); }
};

class Connections : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) add(name);
    model->window = window;
  }
  std::string add(const std::string& name, std::uint16_t port = 22) {
    ConnectionRecord record = core->newConnection();
    record.name = name;
    // Spaces are taken out to form the host: "Alpha 2" becomes "Alpha2.example".
    record.host = QString::fromStdString(name).remove(' ').toStdString() + ".example";
    record.user = "me";
    record.port = port;
    std::string id;
    core->save(record, [&](auto saved) { id = saved.value().id; });
    // The callback writes to the local id, so the wait also keeps that variable alive until the
    // save has reported.
    EXPECT_TRUE(testing::runUntil([&] { return !id.empty(); }));
    ids[name] = id;
    return id;
  }
  // Works only while the window's answer is 1, since a cancelled deletion gives no new revision to
  // wait for. A failed ASSERT here leaves this helper but not the test that called it.
  void deleteAndWait(const std::string& name) {
    // Read before the deletion is asked for, otherwise its bump could already be counted and the
    // wait would never end in success.
    auto before = services->revision().get();
    model->confirmDelete(ids[name]);
    ASSERT_TRUE(testing::runUntil([&] { return services->revision().get() > before; }));
  }

  // Declaration order matters: services is built from core, and model from services.
  std::shared_ptr<testing::FakeCore> core = std::make_shared<testing::FakeCore>();
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>(core);
  std::shared_ptr<ConnectionsModel> model = std::make_shared<ConnectionsModel>(services);
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::map<std::string, std::string> ids;
};

TEST_F(Connections, DeletingTheSelectedOneSelectsTheOneTakingItsPlace) {
  model->setSelection(ids["Bravo"]);
  deleteAndWait("Bravo");
  EXPECT_EQ(model->selection(), ids["Charlie"]);
  ASSERT_EQ(window->alerts.size(), 1u);
  EXPECT_EQ(window->alerts[0].message, "Delete the connection “Bravo”?");
  EXPECT_EQ(window->alerts[0].buttons[0], texts::commonCancel());  // the default button
  EXPECT_EQ(window->alerts[0].destructive, 1);
  // Charlie was last in the list, so with nothing to take its place the selection falls back to
  // Alpha.
  deleteAndWait("Charlie");
  EXPECT_EQ(model->selection(), ids["Alpha"]);
  deleteAndWait("Alpha");
  EXPECT_FALSE(model->selection());
  EXPECT_TRUE(model->hasNoConnections());
}

// The question before deleting goes with every way of signing in: it names
// no secret that a connection signing in another way never had.
TEST_F(Connections, TheDeleteQuestionNamesNoSecretTheConnectionLacks) {
  // Cancelling keeps Alpha in the store, so each case can save it again with another way of
  // signing in.
  window->answer = 0;
  struct Case {
    ConnectionAuth auth;
    // Both spellings are listed because the search below is case-sensitive.
    std::vector<std::string> foreign;
  };
  const Case cases[] = {
      {{ConnectionAuth::Password{}}, {"passphrase", "Passphrase"}},
      {{ConnectionAuth::KeyFile{"/home/me/.ssh/id_ed25519"}}, {"password", "Password"}},
      {{ConnectionAuth::Agent{}}, {"password", "Password", "passphrase", "Passphrase"}},
  };
  for (const auto& c : cases) {
    ConnectionRecord record = *core->connection(ids["Alpha"]);
    record.auth = c.auth;
    bool saved = false;
    core->save(record, [&](auto) { saved = true; });
    ASSERT_TRUE(testing::runUntil([&] { return saved; }));
    // Without this the second case would find two alerts and fail the count below.
    window->alerts.clear();
    model->confirmDelete(ids["Alpha"]);
    testing::drain();
    ASSERT_EQ(window->alerts.size(), 1u);
    for (const auto& word : c.foreign) {
      EXPECT_EQ(window->alerts[0].informative.find(word), std::string::npos)
          << word << " in: " << window->alerts[0].informative;
    }
  }
}

TEST_F(Connections, CancellingTheAlertKeepsEverything) {
  window->answer = 0;
  model->setSelection(ids["Bravo"]);
  model->confirmDelete(std::nullopt);
  testing::drain();
  EXPECT_EQ(model->list().size(), 3u);
  EXPECT_EQ(model->selection(), ids["Bravo"]);
}

TEST_F(Connections, AFilterHidingTheSelectionMovesItToTheFirstShown) {
  model->setSelection(ids["Alpha"]);
  // Matches "Charlie" although the case differs. Alpha stays the stored selection but is no longer
  // returned as the selected connection.
  model->setFilter("char");
  EXPECT_FALSE(model->selectedConnection());
  model->ensureSelection();
  EXPECT_EQ(model->selection(), ids["Charlie"]);
  model->setFilter("nothing");
  model->ensureSelection();
  EXPECT_FALSE(model->selection());
  // This asks about the store, not the filtered list: three connections exist though none is
  // shown.
  EXPECT_FALSE(model->hasNoConnections());
  EXPECT_EQ(model->selectionAfterRemoving("unknown"), model->selection());
}

TEST_F(Connections, OpeningForATabAlwaysOpensANewTab) {
  std::vector<std::pair<std::string, OpenPlacement>> opened;
  services->onOpen = [&](const std::string& id, OpenPlacement p) { opened.push_back({id, p}); };
  model->setSelection(ids["Alpha"]);
  // With no id given, the selected connection is opened, here Alpha.
  model->open(std::nullopt, OpenPlacement::front);
  model->setOpensInTab(true);
  model->open(ids["Bravo"], OpenPlacement::front);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::pair(ids["Alpha"], OpenPlacement::front));
  EXPECT_EQ(opened[1], std::pair(ids["Bravo"], OpenPlacement::newTab));
  EXPECT_EQ(services->revision().get(), 2);
}

TEST_F(Connections, TheCopiedAddressNamesThePortOnlyWhenItIsNotTheStandardOne) {
  model->copyAddress(ids["Alpha"]);
  EXPECT_EQ(window->copied, "ssh://me@Alpha.example");
  // Port 2222 is written out after the host, while the default 22 used for Alpha is left off.
  model->copyAddress(add("Delta", 2222));
  EXPECT_EQ(window->copied, "ssh://me@Delta.example:2222");
}

TEST_F(Connections, ADuplicateIsSelectedUnderTheNextFreeName) {
  add("Alpha 2");
  model->duplicate(ids["Alpha"]);
  // The has_value check comes first because the selection may be empty while the copy is still
  // being made.
  ASSERT_TRUE(testing::runUntil([&] { return model->selectedConnection().has_value() &&
                                             model->selectedConnection()->name == "Alpha 3"; }));
}

TEST_F(Connections, OnlyTheOlderVersionsProjectFilesAmongThoseDroppedOpenTheImport) {
  // The extension is matched with its case, so ".VLON" is refused. Below, one matching file is
  // enough for a mixed drop to be accepted.
  EXPECT_FALSE(model->importFiles({"/a/notes.txt", "/a/site.VLON"}));
  EXPECT_TRUE(window->imports.empty());
  EXPECT_TRUE(model->importFiles({"/a/notes.txt", "/a/site.vlon"}));
  ASSERT_EQ(window->imports.size(), 1u);
  EXPECT_EQ(window->imports[0]->mode(), ImportModel::Mode::asked);
  // The substitute reads every file as a project that cannot come over.
  auto& sheet = *window->imports[0];
  ASSERT_TRUE(testing::runUntil([&] { return sheet.phase() == ImportModel::Phase{ImportModel::Offer{}}; }));
  ASSERT_EQ(sheet.projects().size(), 1u);
  EXPECT_EQ(sheet.projects()[0].name, "site");
  EXPECT_TRUE(sheet.chosen().empty());
  // The path accepted above is now refused, which requires that the model doesn't keep the window
  // alive itself. The sheet reference points into this window's imports and must not be used from
  // here on.
  window.reset();
  EXPECT_FALSE(model->importFiles({"/a/site.vlon"}));
}

}  // namespace
}  // namespace tessaly::app

namespace tessaly::app {
namespace {

// The short time without seconds today (the C locale's own form has them),
// yesterday's word, day and month this year, the short date before.
TEST(LastOpened, ReadsAsARelativeDateWithoutSeconds) {
  // Must precede the case table, which reads the word for yesterday while it is being built.
  setCurrentTexts(Texts::forLanguage("en"));
  const QDateTime now(QDate(2026, 12, 27), QTime(15, 40, 12));
  struct Case {
    QDateTime when;
    QLocale locale;
    std::string shown;
  };
  // The day is decided by the calendar, not by 24 hours: 23:59:59 on the 26th is under 16 hours
  // before now, yet reads as yesterday.
  const Case cases[] = {
      {QDateTime(QDate(2026, 12, 27), QTime(9, 5, 37)), QLocale::c(), "09:05"},
      {QDateTime(QDate(2026, 12, 27), QTime(21, 5, 0)), QLocale(QLocale::German), "21:05"},
      {QDateTime(QDate(2026, 12, 26), QTime(23, 59, 59)), QLocale::c(), texts::dateYesterday()},
      {QDateTime(QDate(2026, 3, 4), QTime(8, 0)), QLocale::c(), "4 Mar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lastOpenedText(c.when, now, c.locale), c.shown) << c.when.toString().toStdString();
  }
  const std::string earlier = lastOpenedText(QDateTime(QDate(2024, 3, 4), QTime(8, 0)), now, QLocale::c());
  // Looks only for "24", so both a two-digit and a four-digit year pass.
  EXPECT_NE(earlier.find("24"), std::string::npos) << earlier;
}

}  // namespace
}  // namespace tessaly::app
