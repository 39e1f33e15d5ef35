// The settings model over an in-memory settings service that can hold its
// answers or refuse: what a change saves and when, the problem of a failed
// save, the language of the next start, the download and editor choices
// with their sheets, and the forgetting of a server key.
#include "models/settings/settings_model.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "models/bridge/demo_core.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/common/user_defaults.h"
#include "tests/common/wait.h"

namespace tessaly::app {
namespace {

using Saved = tl::expected<void, ProblemText>;

// Keeps what it is told to save; it can hold the answers, answer them in
// any order, or refuse every save and forgetting.
class SettingsService : public DemoCore {
 public:
  SettingsService() : DemoCore(std::chrono::milliseconds(0)) {}

  // A held save keeps its record and its reply together, so that it can be answered later and out
  // of order.
  struct Waiting {
    AppPreferences record;
    Reply<Saved> done;
  };
  // Holding is looked at before refusing. A held save therefore meets the refusal in force when it
  // is answered, not the one in force when it was asked for.
  bool holds = false;
  std::optional<ProblemText> refusal;
  std::vector<Waiting> waiting;
  // Every save asked for is logged, also those held or refused, so the size tells how many saves
  // the model sent.
  std::vector<AppPreferences> asked;
  std::vector<std::pair<std::string, std::uint16_t>> forgotten;
  std::vector<ServerKeyRecord> keys;

  void setPreferences(AppPreferences record, Reply<Saved> done) override {
    // The record is copied into the log before it is moved on.
    asked.push_back(record);
    if (holds) return waiting.push_back({std::move(record), std::move(done)});
    answer(std::move(record), std::move(done));
  }
  // The waiting saves answered the newest first, each kept as it answers.
  void answerNewestFirst() {
    // The list is taken out and emptied first. If an answer leads to another save while this one
    // is walked, the new save lands in the emptied list and waits for the next call.
    auto now = std::move(waiting);
    waiting.clear();
    for (auto it = now.rbegin(); it != now.rend(); ++it) answer(std::move(it->record), std::move(it->done));
  }
  std::vector<ServerKeyRecord> knownHosts() override { return keys; }
  void forgetHost(std::string host, std::uint16_t port, Reply<Saved> done) override {
    // The request is logged before any refusal, so a test can see what was asked even when nothing
    // was removed.
    forgotten.emplace_back(host, port);
    // The reply is posted, so it runs after this call has returned. The refusal is copied into it,
    // so resetting the member later does not change an answer already on its way.
    if (refusal) return postToMain([done, refusal = *refusal] { done(tl::unexpected(refusal)); });
    // Keys are matched by host and port without their type, so one call removes all the keys of a
    // server.
    std::erase_if(keys, [&](const ServerKeyRecord& key) { return key.host == host && key.port == port; });
    postToMain([done] { done({}); });
  }

 private:
  void answer(AppPreferences record, Reply<Saved> done) {
    if (refusal) return postToMain([done, refusal = *refusal] { done(tl::unexpected(refusal)); });
    // An accepted save goes to the base class, whose preferences() the tests read as the stored
    // record.
    DemoCore::setPreferences(std::move(record), std::move(done));
  }
};

// The settings window as the model sees it: the alerts it was asked to
// show, answered with `button`, and the choosers, answered with `chosen`.
class Window : public SettingsWindowHost {
 public:
  std::vector<AlertSpec> alerts;
  // The index into the alert's buttons: for the forgetting alert 0 cancels and 1 forgets.
  int button = 1;
  // Empty stands for a sheet that was cancelled.
  std::optional<std::string> chosen;
  int folderSheets = 0;
  int applicationSheets = 0;
  std::vector<EditorApp> offered;

  void runAlert(AlertSpec alert, std::function<void(int)> answer) override {
    alerts.push_back(alert);
    // The answer is posted with a copy of the button, so the model hears it only after runAlert
    // has returned, as with a real sheet. The choosers below answer in the same way.
    postToMain([answer, button = button] { answer(button); });
  }
  void chooseFolder(std::function<void(std::optional<std::string>)> done) override {
    ++folderSheets;
    postToMain([done, chosen = chosen] { done(chosen); });
  }
  void chooseApplication(std::vector<EditorApp> apps, std::function<void(std::optional<std::string>)> done) override {
    ++applicationSheets;
    // Kept so that a test can check which applications the sheet was given.
    offered = std::move(apps);
    postToMain([done, chosen = chosen] { done(chosen); });
  }
};

const EditorApp GEDIT{"org.gnome.gedit.desktop", "Text Editor", "gedit"};
const EditorApp KATE{"org.kde.kate.desktop", "Kate", "kate"};
// Present only in the list of all applications, not among the text editors, which tells the two
// lists apart.
const EditorApp GIMP{"gimp.desktop", "GIMP", "gimp"};

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    setCurrentTexts(Texts::forLanguage("en"));
    ASSERT_TRUE(defaults.isValid());
    // The path has to be set before the settings are opened, because QSettings applies it only to
    // objects made afterwards. The clearing then keeps a language stored by one test out of the
    // next.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults.path());
    userDefaults()->clear();
    services = std::make_shared<AppServices>(service);
    // "Base" and the second "fr" are there to be filtered out, and the codes are out of order so
    // that the sorting shows.
    desktop.localizations = [] { return std::vector<std::string>{"en", "Base", "fr", "de", "fr"}; };
    desktop.textEditors = [] { return std::vector<EditorApp>{GEDIT, KATE}; };
    desktop.applications = [] { return std::vector<EditorApp>{GIMP, KATE, GEDIT}; };
    desktop.application = [](const std::string& id) {
      for (const auto& app : {GEDIT, KATE, GIMP}) {
        if (app.id == id) return app;
      }
      // An id that is not among the three still gets a name, and "elsewhere" shows that it came
      // from this lookup.
      return EditorApp{id, "elsewhere", {}};
    };
    desktop.downloadsName = [] { return std::string("Downloads"); };
    desktop.relaunch = [this] { ++relaunches; };
    model = std::make_shared<SettingsModel>(services, desktop);
    model->window = window;
  }

  // Waits until every save and forgetting under way has answered.
  void settle() { testing::drain(); }
  // A save that fails, leaving its problem on the model.
  void failOnce(const std::string& text) {
    service->refusal = ProblemText{text};
    // The flag is flipped rather than set to a fixed value, because writing an equal value saves
    // nothing and so could not fail.
    model->setFlag(&AppPreferences::checkSite, !model->preferences().checkSite);
    // The save has to be answered before the refusal is lifted.
    settle();
    service->refusal.reset();
  }

  QTemporaryDir defaults;
  std::shared_ptr<SettingsService> service = std::make_shared<SettingsService>();
  std::shared_ptr<AppServices> services;
  SettingsDesktop desktop;
  int relaunches = 0;
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<SettingsModel> model;
};

TEST_F(Settings, AChangeSavesTheWholeRecordAndAnEqualWriteNeitherSavesNorClearsTheProblem) {
  model->setFlag(&AppPreferences::notifyTransfers, false);
  settle();
  ASSERT_EQ(service->asked.size(), 1u);
  EXPECT_FALSE(service->asked.back().notifyTransfers);
  EXPECT_EQ(service->preferences(), model->preferences());

  failOnce("the disk is full");
  ASSERT_TRUE(model->problem());
  // The problem is on the model now. The three writes that follow each repeat a value it already
  // holds, so neither this count nor the problem may change.
  const std::size_t before = service->asked.size();
  model->setFlag(&AppPreferences::notifyTransfers, false);
  model->setOnConflict(model->preferences().onConflict);
  model->setDownloadChoice(model->downloadChoice());
  settle();
  EXPECT_EQ(service->asked.size(), before);
  EXPECT_EQ(model->problem(), ProblemText{"the disk is full"});
}

TEST_F(Settings, AFailedSaveKeepsTheChangeAndItsTextUntilASaveSucceeds) {
  failOnce("the disk is full");
  EXPECT_EQ(model->problem(), ProblemText{"the disk is full"});
  // The model keeps the flipped value while the service still has the old one, so the two differ
  // until a later save succeeds.
  const bool kept = model->preferences().checkSite;
  EXPECT_NE(kept, service->preferences().checkSite);
  // The next change saves the whole record again, the failed change with it.
  model->setFlag(&AppPreferences::serverTrash, false);
  settle();
  EXPECT_FALSE(model->problem());
  EXPECT_EQ(service->preferences().checkSite, kept);
  EXPECT_FALSE(service->preferences().serverTrash);
}

TEST_F(Settings, TenQuickChangesAnsweredNewestFirstLeaveTheLastRecordStored) {
  service->holds = true;
  // The flag starts out on, so every write is a real change: off at 0, on at 1, and on again at 9.
  // The conflict choice that follows makes the last record differ from the one stored at the
  // start.
  for (int i = 0; i < 10; ++i) model->setFlag(&AppPreferences::notifyEdits, i % 2 == 0 ? false : true);
  model->setOnConflict(ConflictPreference::keepBoth);
  const AppPreferences last = model->preferences();
  // The service goes on holding, so a save sent after the first answer waits for another round.
  // The limit of 20 makes a model that keeps saving fail the test instead of hanging it.
  for (int round = 0; round < 20 && (!service->waiting.empty() || round == 0); ++round) {
    service->answerNewestFirst();
    settle();
  }
  EXPECT_TRUE(service->waiting.empty());
  EXPECT_EQ(service->preferences(), last);
  // One save ran, and the newest record after it: the ones between went.
  EXPECT_EQ(service->asked.size(), 2u);
}

TEST_F(Settings, ALanguageIsKeptForTheNextStartWhetherOrNotItChanged) {
  EXPECT_EQ(nextLaunchLanguage(), std::nullopt);
  model->setLanguage("de");
  settle();
  EXPECT_EQ(service->preferences().language, "de");
  // The language goes to two places: the record in the service and the user defaults, which the
  // next start reads.
  EXPECT_EQ(nextLaunchLanguage(), "de");
  EXPECT_TRUE(model->languageChanged());
  EXPECT_EQ(model->language(), "de");

  // The language already set: nothing saved, the next start's kept again.
  userDefaults()->clear();
  // A new model reads "de" from the service while the defaults are empty. Setting "de" again is no
  // change to the record, yet it must still write the defaults.
  auto fresh = std::make_shared<SettingsModel>(services, desktop);
  const std::size_t saves = service->asked.size();
  fresh->setLanguage("de");
  settle();
  EXPECT_EQ(service->asked.size(), saves);
  EXPECT_EQ(nextLaunchLanguage(), "de");
  EXPECT_TRUE(fresh->languageChanged());

  // The system's language: the record has none and neither has the start.
  fresh->setLanguage("");
  settle();
  EXPECT_EQ(service->preferences().language, std::nullopt);
  EXPECT_EQ(nextLaunchLanguage(), std::nullopt);
  // The key is removed rather than stored empty, so nothing overrides the system's language.
  EXPECT_FALSE(userDefaults()->contains("languages"));
  EXPECT_EQ(fresh->language(), "");
}

TEST_F(Settings, TheLanguagesAreEachOnceWithoutBaseInTheOrderOfTheirCodes) {
  EXPECT_EQ(model->languages(), (std::vector<std::string>{"de", "en", "fr"}));
  // Each language is named in itself, with its region in brackets. A code without a known name is
  // shown with a capital first letter.
  const std::pair<const char*, const char*> names[] = {
      {"de", "Deutsch"}, {"en", "English"}, {"fr", "Français"}, {"pt_BR", "Português (Brasil)"},
      // A code the system does not know stands for itself.
      {"xq", "Xq"}, {"zz", "Zz"}};
  for (const auto& [code, name] : names) EXPECT_EQ(SettingsModel::languageName(code), name) << code;
}

TEST_F(Settings, TheRelaunchIsTheApplications) {
  model->relaunch();
  EXPECT_EQ(relaunches, 1);
}

TEST_F(Settings, AFolderThenAskingThenDownloadsThenAFolderAgain) {
  using Choice = SettingsModel::DownloadChoice;
  // The choice is not stored as such but read from two fields of the record, the folder and the
  // flag for asking. The steps below check how each choice sets both.
  EXPECT_EQ(model->downloadChoice(), Choice::downloads());
  model->setDownloadChoice(Choice::folder("/srv/incoming"));
  EXPECT_EQ(model->downloadChoice(), Choice::folder("/srv/incoming"));
  model->setDownloadChoice(Choice::ask());
  EXPECT_EQ(model->downloadChoice(), Choice::ask());
  // Asking hides the folder but does not erase it, whereas choosing the downloads folder clears
  // both fields.
  EXPECT_EQ(model->preferences().downloadFolder, "/srv/incoming");
  model->setDownloadChoice(Choice::downloads());
  EXPECT_EQ(model->preferences().downloadFolder, std::nullopt);
  EXPECT_FALSE(model->preferences().askDownloadFolder);
  model->setDownloadChoice(Choice::ask());
  model->setDownloadChoice(Choice::folder("/home/me/In"));
  // Choosing a folder has to switch the asking off, or the new folder would not be the choice read
  // back.
  EXPECT_FALSE(model->preferences().askDownloadFolder);
  EXPECT_EQ(model->downloadChoice(), Choice::folder("/home/me/In"));
  settle();
  EXPECT_EQ(service->preferences(), model->preferences());
  EXPECT_EQ(model->downloadsName(), "Downloads");
  // A slash at the end does not count, and the root, which has no last part, is shown as it is.
  EXPECT_EQ(SettingsModel::folderName("/home/me/In/"), "In");
  EXPECT_EQ(SettingsModel::folderName("/"), "/");
}

TEST_F(Settings, TheChoosersChangeOnlyWhatIsChosenAndOtherIsNeverReadBack) {
  using Download = SettingsModel::DownloadChoice;
  using Editor = SettingsModel::EditorChoice;
  // Cancelled: nothing changes, nothing is saved.
  window->chosen.reset();
  // "Other" only opens a sheet. What is saved is the sheet's answer, so after a cancelled sheet
  // the earlier choice still reads back.
  model->setDownloadChoice(Download::other());
  model->setEditorChoice(Editor::other());
  settle();
  EXPECT_EQ(window->folderSheets, 1);
  EXPECT_EQ(window->applicationSheets, 1);
  EXPECT_EQ(model->downloadChoice(), Download::downloads());
  EXPECT_EQ(model->editorChoice(), Editor::system());
  EXPECT_TRUE(service->asked.empty());

  window->chosen = "/srv/picked";
  model->setDownloadChoice(Download::other());
  // The sheet answers through the main thread, so the choice is there only after this.
  settle();
  EXPECT_EQ(model->downloadChoice(), Download::folder("/srv/picked"));
  window->chosen = KATE.id;
  model->setEditorChoice(Editor::other());
  settle();
  EXPECT_EQ(model->editorChoice(), Editor::app(KATE.id));
  EXPECT_EQ(service->preferences().editor, EditorPreference::app(KATE.id));
  // Every application is offered, not only those of plain text.
  EXPECT_EQ(window->offered, (std::vector<EditorApp>{GIMP, KATE, GEDIT}));

  // Without a window there is no sheet.
  model->window.reset();
  model->setDownloadChoice(Download::other());
  model->setEditorChoice(Editor::other());
  settle();
  // Both counts stay at two, one sheet cancelled and one answered, so neither call without a
  // window opened another.
  EXPECT_EQ(window->folderSheets, 2);
  EXPECT_EQ(window->applicationSheets, 2);
}

TEST_F(Settings, TheChosenEditorIsListedOnceWhetherTheDesktopKnowsItOrNot) {
  using Editor = SettingsModel::EditorChoice;
  EXPECT_EQ(model->editorApps(), (std::vector<EditorApp>{GEDIT, KATE}));
  model->setEditorChoice(Editor::app(KATE.id));
  EXPECT_EQ(model->editorApps(), (std::vector<EditorApp>{GEDIT, KATE}));
  model->setEditorChoice(Editor::app("com.example.Editor.desktop"));
  // An id missing from the desktop's text editors is added at the end, with its name looked up by
  // id. It leaves the list again once another editor is chosen.
  const auto apps = model->editorApps();
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps.back(), (EditorApp{"com.example.Editor.desktop", "elsewhere", {}}));
  model->setEditorChoice(Editor::system());
  EXPECT_EQ(model->editorApps(), (std::vector<EditorApp>{GEDIT, KATE}));
}

TEST_F(Settings, EditorsByExtensionAreListedByExtensionAndRemovedOneByOne) {
  AppPreferences record = model->preferences();
  record.editorsByExtension["php"] = EditorPreference::app(KATE.id);
  record.editorsByExtension["css"] = EditorPreference::system();
  // Calling the base class directly stores the record without passing through the override, so it
  // is not logged as a save. The model learns of it only through the reload.
  service->DemoCore::setPreferences(record, [](Saved) {});
  model->reload();
  using Line = std::pair<std::string, std::string>;
  // "php" was put in first, but the lines come in the order of the extensions. An application is
  // shown by its name and not by its id.
  EXPECT_EQ(model->extensionEditors(),
            (std::vector<Line>{{"css", texts::settingsEditingSystem()}, {"php", "Kate"}}));
  const std::size_t saves = service->asked.size();
  // No editor is set for "txt", so removing it changes nothing and must not save.
  model->removeEditor("txt");
  settle();
  EXPECT_EQ(service->asked.size(), saves);
  model->removeEditor("php");
  settle();
  EXPECT_EQ(service->asked.size(), saves + 1);
  EXPECT_EQ(model->extensionEditors(), (std::vector<Line>{{"css", texts::settingsEditingSystem()}}));
  EXPECT_EQ(service->preferences().editorsByExtension.count("php"), 0u);
}

TEST_F(Settings, AReloadReadsTheRecordAndTheKeysAgain) {
  AppPreferences elsewhere = model->preferences();
  elsewhere.usageStatistics = false;
  service->DemoCore::setPreferences(elsewhere, [](Saved) {});
  const auto revision = model->serverKeysRevision();
  model->reload();
  EXPECT_FALSE(model->preferences().usageStatistics);
  EXPECT_EQ(model->serverKeysRevision(), revision + 1);
  // A save of the model's own under way is newer than what the core holds.
  service->holds = true;
  // The save is held, so the service still has false while the model has true. A reload that
  // simply took the service's record would undo the user's change.
  model->setFlag(&AppPreferences::usageStatistics, true);
  model->reload();
  EXPECT_TRUE(model->preferences().usageStatistics);
  // Holding ends first, so that any save sent after these answers is answered at once instead of
  // waiting.
  service->holds = false;
  service->answerNewestFirst();
  settle();
  EXPECT_TRUE(service->preferences().usageStatistics);
}

class Forgetting : public Settings {
 protected:
  void SetUp() override {
    // This override replaces the fixture's own set-up, so it has to call it first to get the model
    // and its window.
    Settings::SetUp();
    // Two of the three keys share a host and port and differ only in type, which shows that
    // forgetting goes by server and not by single key.
    service->keys = {{"web.example", 22, "ssh-ed25519", "SHA256:aaa", {}},
                     {"web.example", 22, "ssh-rsa", "SHA256:bbb", {}},
                     {"db.example", 2222, "ssh-ed25519", "SHA256:ccc", {}}};
  }
};

TEST_F(Forgetting, NothingChosenOrNoWindowShowsNoAlert) {
  // The three ways to show no alert, one after another: nothing chosen, a choice that names no
  // known key, and a known key with no window.
  model->forgetServerKey();
  model->setChosenServerKey("gone.example 22 ssh-ed25519");
  model->forgetServerKey();
  model->setChosenServerKey("web.example 22 ssh-rsa");
  model->window.reset();
  model->forgetServerKey();
  settle();
  EXPECT_TRUE(window->alerts.empty());
  EXPECT_TRUE(service->forgotten.empty());
}

TEST_F(Forgetting, TheAlertNamesTheHostWithCancelFirstAndCancellingChangesNothing) {
  model->setChosenServerKey("web.example 22 ssh-rsa");
  // Button 0 is Cancel, as the order of the buttons checked below shows.
  window->button = 0;
  const auto revision = model->serverKeysRevision();
  model->forgetServerKey();
  settle();
  ASSERT_EQ(window->alerts.size(), 1u);
  const AlertSpec& alert = window->alerts.front();
  EXPECT_EQ(alert.message, texts::connectionForgetHostKeyTitle("web.example"));
  EXPECT_EQ(alert.informative, texts::connectionForgetHostKeyText());
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{texts::commonCancel(), texts::connectionForgetHostKeyForget()}));
  // An index into the buttons, which marks the forgetting one as destructive.
  EXPECT_EQ(alert.destructive, 1);
  EXPECT_TRUE(service->forgotten.empty());
  EXPECT_EQ(model->chosenServerKey(), "web.example 22 ssh-rsa");
  EXPECT_EQ(model->serverKeysRevision(), revision);
}

TEST_F(Forgetting, AfterASuccessOrAFailureNothingIsChosenAndTheListIsReadAgain) {
  struct Case {
    const char* name;
    std::optional<ProblemText> refusal;
    std::size_t keysLeft;
  };
  // The refusal comes first because it leaves all three keys for the second case. The success then
  // removes both keys of web.example on port 22, and one is left.
  const Case cases[] = {{"refused", ProblemText{"cannot write known_hosts.json"}, 3}, {"forgotten", std::nullopt, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->refusal = c.refusal;
    // Chosen anew in each round, since the round before cleared the choice even when it was
    // refused.
    model->setChosenServerKey("web.example 22 ssh-ed25519");
    const auto revision = model->serverKeysRevision();
    model->forgetServerKey();
    settle();
    EXPECT_EQ(service->forgotten.back(), (std::pair<std::string, std::uint16_t>{"web.example", 22}));
    EXPECT_EQ(model->chosenServerKey(), std::nullopt);
    EXPECT_EQ(model->serverKeysRevision(), revision + 1);
    // The second round starts with the problem left by the refusal, so this also checks that a
    // success clears it.
    EXPECT_EQ(model->problem(), c.refusal);
    EXPECT_EQ(model->knownServerKeys().size(), c.keysLeft);
  }
}

}  // namespace
}  // namespace tessaly::app
