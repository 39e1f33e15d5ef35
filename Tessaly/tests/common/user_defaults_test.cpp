// The user defaults: a change reads back at once, and reaches its file
// written by a thread other than the one that made it.
#include "models/common/user_defaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

namespace tessaly::app {
namespace {

TEST(UserDefaults, AChangeReadsBackAtOnceAndIsWrittenToItsFileOffTheCallersThread) {
  const QString file = userDefaults()->fileName();
  UserDefaults changed = userDefaults();
  // Deleting the defaults is what writes them: where it ran tells where the
  // file was written and flushed.
  QThread* wroteOn = nullptr;
  QObject::connect(changed.get(), &QObject::destroyed, [&wroteOn] { wroteOn = QThread::currentThread(); });
  changed->setValue(QStringLiteral("probe/answer"), 42);
  changed.reset();
  EXPECT_EQ(userDefaults()->value(QStringLiteral("probe/answer")).toInt(), 42);

  writeUserDefaultsNow();
  ASSERT_NE(wroteOn, nullptr) << "not written once asked to be";
  EXPECT_NE(wroteOn, QThread::currentThread());
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
  EXPECT_TRUE(written.readAll().contains("answer=42"));
}

}  // namespace
}  // namespace tessaly::app
