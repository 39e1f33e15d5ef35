#include "tests/common/state_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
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

// A suite's or a test's own state, from its start to its end.
class Scope {
 public:
  Scope(QString outerDefaults, std::function<void()> atEnd)
      : outerDefaults_(std::move(outerDefaults)),
        atEnd_(std::move(atEnd)),
        environment_(environmentNow()),
        texts_(currentTexts()),
        problemsLanguage_(problemTextsLanguage()),
        home_(QDir::temp().filePath(QStringLiteral("home-XXXXXX"))) {
    const QString home = home_.path();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").toUtf8());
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
    restoreEnvironment(environment_);
    // The home goes last, with its member.
  }

  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool valid() const { return home_.isValid(); }
  QString defaults() const { return home_.path() + "/.config"; }

 private:
  QString outerDefaults_;
  std::function<void()> atEnd_;
  Environment environment_;
  std::shared_ptr<const Texts> texts_;
  std::optional<std::string> problemsLanguage_;
  QTemporaryDir home_;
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
    scopes_.push_back(std::make_unique<Scope>(scopes_.empty() ? defaults_ : scopes_.back()->defaults(), atEachEnd_));
    if (!scopes_.back()->valid()) ADD_FAILURE() << "no home of its own could be made in " << QDir::tempPath().toStdString();
  }

  QString defaults_;
  std::function<void()> atEachEnd_;
  std::vector<std::unique_ptr<Scope>> scopes_;
};

}  // namespace

void keepEachTestsState(const QString& defaults, std::function<void()> atEachEnd) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StateKeeper(defaults, std::move(atEachEnd)));
}

}  // namespace tessaly::app::testing
