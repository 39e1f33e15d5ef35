#include "windows/server/clipboard_watch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tessaly::app {

ClipboardWatch& ClipboardWatch::instance() {
  static QPointer<ClipboardWatch> watch;
  if (!watch) watch = new ClipboardWatch(qApp);
  return *watch;
}

ClipboardWatch::ClipboardWatch(QObject* parent) : QObject(parent) {
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                   [this] { read(); });
  read();
}

// The formats are asked first, once: of a holder that does not answer,
// each further question would wait as long again.
void ClipboardWatch::read() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  content_ = data && !data->formats().isEmpty() ? readClipboardContent(data) : ClipboardContent{};
}

}  // namespace tessaly::app
