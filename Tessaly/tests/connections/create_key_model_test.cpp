/*
 * Drives the model behind a key-making sheet against a fake core whose replies the tests give by
 * hand, so each state between a request and its answer can be checked. A test calls create,
 * answers through core->makings and, where an install was asked for, through core->installs. The
 * fixture counts closings in closed and gathers results in done, which the tests then read.
 */
#include "models/connections/create_key_model.h"

#include <gtest/gtest.h>

#include "tests/common/wait.h"
#include "tests/common/fake_core.h"
#include "models/bridge/texts.h"

namespace tessaly::app {
namespace {

using testing::FakeCore;

const SSHKeyFile MADE{"/keys/id_new", "id_new", "ssh-ed25519", "SHA256:n", false};

// One call of onDone. Kept in a list, so a test can tell no call from one call or a repeated one.
struct Done {
  SSHKeyFile key;
  bool installed = false;
  std::optional<ProblemText> problem;
};

class KeySheet : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentTexts(Texts::forLanguage("en")); }

  // With the default auth the model may install; pass another to get a connection that cannot.
  std::shared_ptr<CreateKeyModel> sheet(ConnectionAuth auth = {}) {
    ConnectionRecord record;
    record.host = "web.example";
    record.user = "me";
    record.auth = std::move(auth);
    auto model = std::make_shared<CreateKeyModel>(services, record, "pw");
    model->sheet = SheetHandle([this] { ++closed; });
    model->onDone = [this](const SSHKeyFile& key, bool installed, std::optional<ProblemText> problem) {
      done.push_back({key, installed, std::move(problem)});
    };
    return model;
  }

  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::shared_ptr<AppServices> services = std::make_shared<AppServices>(core);
  int closed = 0;
  std::vector<Done> done;
};

TEST_F(KeySheet, AFailedMakingStaysOnTheSheetAndAnotherNameGoesOn) {
  auto model = sheet();
  EXPECT_EQ(model->fileName(), "id_ed25519_tessaly");
  model->create();
  EXPECT_TRUE(model->busy());
  model->create();  // busy: nothing more is made
  ASSERT_EQ(core->makings.size(), 1u);
  core->makings[0](tl::unexpected(ProblemText{"taken"}));
  EXPECT_EQ(model->state(), (CreateKeyModel::State{CreateKeyModel::Failed{ProblemText{"taken"}}}));
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(done.empty());
  model->setFileName("id_other");
  // Failed is not busy, so this second request goes through and both names reach the core.
  model->create();
  ASSERT_EQ(core->madeNames, (std::vector<std::string>{"id_ed25519_tessaly", "id_other"}));
}

TEST_F(KeySheet, AnEmptyNameMakesNothing) {
  auto model = sheet();
  model->setFileName("");
  model->create();
  EXPECT_TRUE(core->makings.empty());
}

TEST_F(KeySheet, AMadeKeyIsInstalledThenTheSheetClosesAndTells) {
  auto model = sheet();
  model->create();
  core->makings[0](CreatedKey{MADE, "ssh-ed25519 AAAA"});
  EXPECT_EQ(model->state(), (CreateKeyModel::State{CreateKeyModel::Installing{}}));
  ASSERT_EQ(core->installs.size(), 1u);
  // The error is itself an optional problem. A refused install still closes the sheet, because the
  // key has been made and must be reported.
  core->installs[0](tl::unexpected(std::optional(ProblemText{"refused"})));
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].key, MADE);
  EXPECT_FALSE(done[0].installed);
  EXPECT_EQ(done[0].problem, ProblemText{"refused"});
}

TEST_F(KeySheet, CancelledWhileMakingTheKeyStillTellsWhatWasMadeAndInstallsNothing) {
  auto model = sheet();
  model->create();
  model->cancel();
  EXPECT_EQ(closed, 1);
  // The answer comes after the sheet has closed: the key is told, but closed stays at 1.
  core->makings[0](CreatedKey{MADE, "ssh-ed25519 AAAA"});
  EXPECT_TRUE(core->installs.empty());
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].installed);
  EXPECT_FALSE(done[0].problem);
  EXPECT_EQ(closed, 1);
}

TEST_F(KeySheet, OnlyAPasswordConnectionWithAHostAndAUserCanInstall) {
  ConnectionRecord record;
  // Blanks around the host do no harm, while a user of blanks alone counts as none.
  record.host = " web.example\t";
  record.user = "me";
  EXPECT_TRUE(CreateKeyModel::canInstall(record));
  record.user = " \t";
  EXPECT_FALSE(CreateKeyModel::canInstall(record));
  record.user = "me";
  record.auth.value = ConnectionAuth::Agent{};
  EXPECT_FALSE(CreateKeyModel::canInstall(record));
  auto model = sheet(ConnectionAuth{ConnectionAuth::Agent{}});
  // Without an install, create still makes the key and goes straight to onDone.
  EXPECT_FALSE(model->install());
  model->create();
  core->makings[0](CreatedKey{MADE, "ssh-ed25519 AAAA"});
  EXPECT_TRUE(core->installs.empty());
  EXPECT_EQ(done.size(), 1u);
}

}  // namespace
}  // namespace tessaly::app
