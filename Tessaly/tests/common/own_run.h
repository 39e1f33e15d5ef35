// A run of this test program that a test starts, for tests of its own that
// only such a run may do (end as a program ends, change its environment):
// this run's environment and the variables given, and all it wrote.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <initializer_list>
#include <string>
#include <utility>

namespace tessaly::app::testing {

struct OwnRun {
  bool ended = false;  // within its limit; else it was killed
  QProcess::ExitStatus status = QProcess::CrashExit;
  int exitCode = -1;
  std::string said;  // its standard output and error
};

// Runs the tests `filter` names (a --gtest_filter value) until they end, or
// kills them after `limitMs`.
inline OwnRun runOwnTests(const QString& filter, std::initializer_list<std::pair<QString, QString>> variables,
                          int limitMs = 30000) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : variables) environment.insert(name, value);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
  OwnRun run;
  run.ended = child.waitForStarted(10000) && child.waitForFinished(limitMs);
  if (!run.ended) {
    child.kill();
    child.waitForFinished(5000);
  }
  run.status = child.exitStatus();
  run.exitCode = child.exitCode();
  run.said = QString::fromUtf8(child.readAll()).toStdString();
  return run;
}

}  // namespace tessaly::app::testing
