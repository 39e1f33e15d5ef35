// What a test changes of its process it leaves as it found it, so that a
// run of a whole test program in one process, in any order, sees each test
// as a run of that test alone does. Each test suite, and each test inside
// it, has a home of its own, made fresh and removed at its end: HOME, the
// XDG data, configuration, cache and state folders in it, and the user
// defaults (window frames, the language chosen for the next start) in its
// configuration folder. At its end the interface's texts and the problems'
// language come back as they were, what it left to be deleted later is
// deleted, and the drags' folders it kept until the program's end are let
// go as that end would. A test that changed the environment fails.
//
// The home is always at one place, named by the environment once, before
// any thread starts: the core's and Qt's threads read the environment at
// any time, and a change of it while another thread reads it is a race.
// A suite's or test's home is made anew at that place, the outer one's put
// aside until it ends.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>

namespace tessaly::app::testing {

// First thing in main, before the application object: HOME and the XDG
// data, configuration, cache and state folders at `home` (made, empty)
// for the whole run, and the desktop the run sees: its bin folder first on
// PATH, the system's data and configuration folders below (each test's
// own, as the home is), then the system's own data less its applications;
// no desktop named; GSettings in memory.
void settleHome(const std::filesystem::path& home);

// Set in the environment of a run of the model tests that a test starts to
// work in its own home: that run names no home of its own.
inline constexpr const char* IN_PARENTS_HOME = "TESSALY_TESTS_IN_PARENTS_HOME";

// The first of the system's data folders (XDG_DATA_DIRS) and its
// configuration folder (XDG_CONFIG_DIRS) that settleHome named, in the
// home; neither is made.
std::filesystem::path systemDataFolder();
std::filesystem::path systemConfigFolder();

// Installs the keeper among the program's listeners, after settleHome and
// InitGoogleTest and before RUN_ALL_TESTS; `defaults` is the folder of user defaults that
// the program's main gave QSettings, which each suite's end gives back.
// `atEachEnd` puts back what only the program knows of, at each end first.
void keepEachTestsState(const QString& defaults, std::function<void()> atEachEnd = {});

}  // namespace tessaly::app::testing
