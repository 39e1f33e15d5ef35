#include "tests/common/state_keeper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "models/bridge/formats.h"
#include "models/bridge/texts.h"
#include "models/common/user_defaults.h"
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

// The names whose values differ between two environments.
std::vector<std::string> changedNames(const Environment& before, const Environment& after) {
  std::vector<std::string> names;
  for (const auto& [name, value] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != value) names.push_back(name);
  }
  for (const auto& [name, value] : after)
    if (!before.contains(name)) names.push_back(name);
  return names;
}

// The names of the variables changed since the tests began to run. The C
// library's calls that change the environment are this program's own
// (below): each notes the name, then does what the library's does.
struct Changes {
  std::atomic<bool> watching{false};
  std::mutex mutex;
  std::vector<std::string> names;
};
// Never destroyed: a thread may change the environment while the program
// exits.
Changes& changes() {
  static Changes* kept = new Changes;
  return *kept;
}

void noteChange(std::string_view name) {
  Changes& noted = changes();
  if (!noted.watching.load()) return;
  std::lock_guard lock(noted.mutex);
  noted.names.emplace_back(name);
}

std::vector<std::string> takeChanges() {
  Changes& noted = changes();
  std::lock_guard lock(noted.mutex);
  return std::exchange(noted.names, {});
}

template <class Function>
Function libraryCall(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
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

// The value of a variable as the first run of the test programs found it:
// a run that another starts (a child run, a relaunch) builds on the same.
// Empty when it was not set.
std::string outerValue(const char* name) {
  const std::string kept = std::string("TESSALY_TESTS_OUTER_") + name;
  if (const char* outer = std::getenv(kept.c_str())) return outer;
  const char* value = std::getenv(name);
  ::setenv(kept.c_str(), value ? value : "", 1);
  return value ? value : "";
}

// The data folders of the system, each as ":" and a folder at `mirrors`
// that holds a link to each of its entries but its applications.
std::string systemDataLessApplications(const std::filesystem::path& mirrors) {
  const std::string given = outerValue("XDG_DATA_DIRS");
  const std::string folders = !given.empty() ? given : "/usr/local/share:/usr/share";
  std::string list;
  std::size_t start = 0;
  for (int index = 0; start <= folders.size(); ++index) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path folder = folders.substr(start, end - start);
    start = end + 1;
    std::error_code error;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) continue;
    const std::filesystem::path mirror = mirrors / std::to_string(index);
    std::filesystem::create_directories(mirror, error);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().filename() == "applications") continue;
      std::error_code ignored;
      std::filesystem::create_symlink(entry.path(), mirror / entry.path().filename(), ignored);
    }
    list += ":" + mirror.string();
  }
  return list;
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
    // Written into this home before it goes, not into a folder made again.
    writeUserDefaultsNow();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, outerDefaults_);
    setCurrentTexts(texts_);
    setProblemTextsLanguage(problemsLanguage_);
    // The environment is the run's from its start to its end: a change of
    // it while the core's and Qt's threads read it is a race, which the
    // C library may even crash on. A test that needs another one runs as a
    // child run of the program, its environment made before it starts.
    std::set<std::string> names;
    for (std::string& name : takeChanges()) names.insert(std::move(name));
    for (std::string& name : changedNames(environment_, environmentNow())) names.insert(std::move(name));
    std::string changed;
    for (const std::string& name : names) changed += " " + name;
    if (!changed.empty()) ADD_FAILURE() << "the environment was changed while the tests ran:" << changed;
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
  const auto set = [](const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); };
  set("HOME", home);
  set("XDG_DATA_HOME", home / ".local/share");
  set("XDG_CONFIG_HOME", home / ".config");
  set("XDG_CACHE_HOME", home / ".cache");
  set("XDG_STATE_HOME", home / ".local/state");
  // The desktop of the run: the programs a test puts in the home's bin
  // found first, the system's applications none (only those a test
  // installs in the home's system folders), its other data (MIME types,
  // icons, schemas) as the system has it, no system configuration, no
  // desktop named, and GSettings kept in memory, never the user's.
  const std::string path = outerValue("PATH");
  set("PATH", (home / ".local/bin").string() + ":" + (!path.empty() ? path : "/usr/bin:/bin"));
  set("XDG_DATA_DIRS", systemDataFolder().string() + systemDataLessApplications(home.parent_path() / "system-data"));
  set("XDG_CONFIG_DIRS", systemConfigFolder());
  set("XDG_CURRENT_DESKTOP", "");
  set("GSETTINGS_BACKEND", "memory");
}

std::filesystem::path systemDataFolder() { return settledHome() / ".system/share"; }
std::filesystem::path systemConfigFolder() { return settledHome() / ".system/config"; }

void keepEachTestsState(const QString& defaults, std::function<void()> atEachEnd) {
  changes().watching = true;
  ::testing::UnitTest::GetInstance()->listeners().Append(new StateKeeper(defaults, std::move(atEachEnd)));
}

}  // namespace tessaly::app::testing

// The C library's calls that change the environment, noted while the tests
// run.
extern "C" int setenv(const char* name, const char* value, int replace) noexcept {
  using tessaly::app::testing::libraryCall;
  static const auto call = libraryCall<int (*)(const char*, const char*, int)>("setenv");
  tessaly::app::testing::noteChange(name);
  return call(name, value, replace);
}

extern "C" int unsetenv(const char* name) noexcept {
  using tessaly::app::testing::libraryCall;
  static const auto call = libraryCall<int (*)(const char*)>("unsetenv");
  tessaly::app::testing::noteChange(name);
  return call(name);
}

extern "C" int putenv(char* entry) noexcept {
  using tessaly::app::testing::libraryCall;
  static const auto call = libraryCall<int (*)(char*)>("putenv");
  const std::string_view line = entry;
  tessaly::app::testing::noteChange(line.substr(0, line.find('=')));
  return call(entry);
}

extern "C" int clearenv() noexcept {
  using tessaly::app::testing::libraryCall;
  static const auto call = libraryCall<int (*)()>("clearenv");
  tessaly::app::testing::noteChange("(all of it)");
  return call();
}
