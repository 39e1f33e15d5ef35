#include "tests/common/state_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "models/bridge/formats.h"
#include "models/bridge/texts.h"
#include "models/folders/drag_fetches.h"

namespace tessaly::app::testing {
namespace {

using Environment = std::map<std::string, std::string>;

Environment environmentNow() {
  Environment variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view line(*entry);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    variables.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return variables;
}

void restoreEnvironment(const Environment& kept) {
  for (const auto& [name, value] : environmentNow()) {
    if (!kept.contains(name)) qunsetenv(name.c_str());
  }
  for (const auto& [name, value] : kept) {
    const char* now = std::getenv(name.c_str());
    if (!now || value != now) qputenv(name.c_str(), QByteArray::fromStdString(value));
  }
}

// Where settleHome put the run's home; empty before.
std::filesystem::path& settledHome() {
  static std::filesystem::path home;
  return home;
}

// The folders of a home that the environment names.
void makeHome(const std::filesystem::path& home) {
  for (const char* folder : {".local/share", ".config", ".cache", ".local/state"})
    std::filesystem::create_directories(home / folder);
}

// A suite's or a test's own state, from its start to its end: its home made
// fresh where the environment says, the outer scope's home kept aside
// meanwhile under a name of its depth.
class Scope {
 public:
  Scope(QString outerDefaults, std::function<void()> atEnd, int depth)
      : outerDefaults_(std::move(outerDefaults)),
        atEnd_(std::move(atEnd)),
        environment_(environmentNow()),
        texts_(currentTexts()),
        problemsLanguage_(problemTextsLanguage()),
        home_(settledHome()),
        aside_(home_.parent_path() / (home_.filename().string() + "-outer-" + std::to_string(depth))) {
    std::error_code error;
    std::filesystem::remove_all(aside_, error);
    std::filesystem::rename(home_, aside_, error);
    valid_ = !error || error == std::errc::no_such_file_or_directory;
    if (valid_) {
      try {
        makeHome(home_);
      } catch (const std::filesystem::filesystem_error&) {
        valid_ = false;
      }
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults());
  }

  ~Scope() {
    if (atEnd_) atEnd_();
    // What the scope handed over to be deleted later goes now, while its
    // home stands: a drag's data holds its folder.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    letGoOfKeptDragFetches();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, outerDefaults_);
    setCurrentTexts(texts_);
    setProblemTextsLanguage(problemsLanguage_);
    // Only what the test itself changed: the keeper changes none of it.
    restoreEnvironment(environment_);
    // The home goes, and the outer one comes back to its place.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    std::filesystem::rename(aside_, home_, ignored);
  }

  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool valid() const { return valid_; }
  QString defaults() const { return QString::fromStdString((home_ / ".config").string()); }

 private:
  QString outerDefaults_;
  std::function<void()> atEnd_;
  Environment environment_;
  std::shared_ptr<const Texts> texts_;
  std::optional<std::string> problemsLanguage_;
  std::filesystem::path home_;
  std::filesystem::path aside_;
  bool valid_ = false;
};

class StateKeeper : public ::testing::EmptyTestEventListener {
 public:
  StateKeeper(QString defaults, std::function<void()> atEachEnd)
      : defaults_(std::move(defaults)), atEachEnd_(std::move(atEachEnd)) {}
  // Scopes still open here belong to a process that exits in the middle of
  // a test (a child run that ends as a program does): it is left as it
  // stands.
  ~StateKeeper() override {
    for (std::unique_ptr<Scope>& scope : scopes_) (void)scope.release();
  }

  void OnTestSuiteStart(const ::testing::TestSuite&) override { enter(); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { scopes_.pop_back(); }
  void OnTestStart(const ::testing::TestInfo&) override { enter(); }
  void OnTestEnd(const ::testing::TestInfo&) override { scopes_.pop_back(); }

 private:
  void enter() {
    scopes_.push_back(std::make_unique<Scope>(scopes_.empty() ? defaults_ : scopes_.back()->defaults(), atEachEnd_,
                                              static_cast<int>(scopes_.size())));
    if (!scopes_.back()->valid()) ADD_FAILURE() << "no home of its own could be made at " << settledHome().string();
  }

  QString defaults_;
  std::function<void()> atEachEnd_;
  std::vector<std::unique_ptr<Scope>> scopes_;
};

}  // namespace

void settleHome(const std::filesystem::path& home) {
  settledHome() = home;
  makeHome(home);
  const auto set = [](const char* name, const std::filesystem::path& path) { ::setenv(name, path.c_str(), 1); };
  set("HOME", home);
  set("XDG_DATA_HOME", home / ".local/share");
  set("XDG_CONFIG_HOME", home / ".config");
  set("XDG_CACHE_HOME", home / ".cache");
  set("XDG_STATE_HOME", home / ".local/state");
}

void keepEachTestsState(const QString& defaults, std::function<void()> atEachEnd) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StateKeeper(defaults, std::move(atEachEnd)));
}

}  // namespace tessaly::app::testing
