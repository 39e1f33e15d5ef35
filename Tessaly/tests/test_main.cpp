// The tests' main: an application object, so that what the models hand to
// the main thread runs when a test waits for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The models' user defaults go to a folder of the run's own.
  QTemporaryDir defaults;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, defaults.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
