#include "models/common/user_defaults.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

#include "models/common/bundle.h"

namespace tessaly::app {

namespace {

// The writer's thread while an application runs, and an object of that
// thread to queue a call behind what it was handed.
std::mutex writerMutex;
QThread* writer = nullptr;
QObject* writerAnchor = nullptr;

// Waits for what the writer was handed, with the lock held.
void drainLocked() {
  if (!writer || QThread::currentThread() == writer) return;
  // Posted after every handed defaults' deletion, which writes it.
  QMetaObject::invokeMethod(writerAnchor, [] {}, Qt::BlockingQueuedConnection);
}

// At the application's end: what was handed is written, then the thread ends.
void stopWriter() {
  std::lock_guard lock(writerMutex);
  if (!writer) return;
  drainLocked();
  writer->quit();
  writer->wait();
  delete writerAnchor;
  delete writer;
  writerAnchor = nullptr;
  writer = nullptr;
}

// The writer, started with the first defaults let go of while an
// application runs; none otherwise.
QThread* runningWriterLocked() {
  if (!writer && QCoreApplication::instance()) {
    writer = new QThread;
    writer->setObjectName(QStringLiteral("defaults writer"));
    writerAnchor = new QObject;
    writerAnchor->moveToThread(writer);
    writer->start();
    qAddPostRoutine(stopWriter);
  }
  return writer;
}

}  // namespace

void LetGoOfDefaults::operator()(QSettings* defaults) const {
  std::lock_guard lock(writerMutex);
  QThread* to = runningWriterLocked();
  if (!to || QThread::currentThread() == to) {
    delete defaults;
    return;
  }
  // Its changes, and the write they asked for, go with it; deleted there,
  // it writes what is left.
  defaults->moveToThread(to);
  defaults->deleteLater();
}

UserDefaults userDefaults() {
  return UserDefaults(new QSettings(QSettings::IniFormat, QSettings::UserScope,
                                    QString::fromStdString(bundleIdentifier())));
}

void writeUserDefaultsNow() {
  std::lock_guard lock(writerMutex);
  drainLocked();
}

}  // namespace tessaly::app
