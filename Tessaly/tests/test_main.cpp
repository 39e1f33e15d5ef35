// The tests' main: an application object, so that what the models hand to
// the main thread runs when a test waits for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "models/common/user_defaults.h"
#include "support/temp_dir.h"
#include "tests/common/state_keeper.h"

int main(int argc, char** argv) {
  // A death test's run of this program dies as it is meant to, without
  // removing anything: it makes no folder, and what it would keep goes
  // nowhere.
  bool dying = false;
  for (int i = 1; i < argc; ++i)
    dying = dying || std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
  // A run that a test starts to work in that test's home (a program that
  // ends as one may, leaving what it made there) takes the home it inherits
  // as it stands: it names none of its own, and makes none anew.
  const bool inParentsHome = std::getenv(tessaly::app::testing::IN_PARENTS_HOME) != nullptr;
  // Every temporary folder of the run lies in one of its own, and its home
  // (where the keys the tests make go, never to the user's SSH folder) is
  // named by the environment, once, before the application object starts
  // any thread.
  std::optional<tessaly::testing::RunTempDir> temp;
  if (!dying) {
    temp.emplace();
    if (!inParentsHome) tessaly::app::testing::settleHome(temp->path() / "home");
  }
  QCoreApplication app(argc, argv);
  // The models' user defaults go to a folder of the run's own.
  std::optional<QTemporaryDir> defaults;
  if (!dying) defaults.emplace();
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     defaults ? defaults->path() : QStringLiteral("/dev/null/no-defaults"));
  ::testing::InitGoogleTest(&argc, argv);
  // Each suite and test as in a run of its own: a home, user defaults and
  // language of its own, whatever ran before it.
  if (!dying && !inParentsHome) tessaly::app::testing::keepEachTestsState(defaults->path());
  const int result = RUN_ALL_TESTS();
  // Written before the folder of defaults goes with the objects above.
  tessaly::app::writeUserDefaultsNow();
  return result;
}
