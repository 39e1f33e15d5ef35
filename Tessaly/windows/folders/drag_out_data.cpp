#include "windows/folders/drag_out_data.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QTimer>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <xcb/xcb.h>

namespace tessaly::app {
namespace {

// The queue's folder of partial files, which is no file of the drag.
constexpr const char* PARTIALS_FOLDER = ".tsy-partial";
// The most bytes of a receiver's URL read back from the property.
constexpr std::uint32_t MOST_URL_WORDS = 16 * 1024;
// How long fetched files stay once the receiver has said the drop is over:
// a receiver that copies them may still be starting to.
constexpr std::chrono::milliseconds FETCHED_KEPT_AFTER_DROP{10'000};

xcb_connection_t* xConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The drag's source window: the owner of the drag's selection, as the drag
// protocol has it.
xcb_window_t dragSource(xcb_connection_t* x) {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, atomNamed(x, "XdndSelection")), nullptr);
  const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  return owner;
}

}  // namespace

// The drag protocol's last word, which the receiver sends the drag's source
// window once it has taken the drop; the toolkit handles it too.
class DragOutData::DropEndWatch : public QAbstractNativeEventFilter {
 public:
  DropEndWatch(xcb_window_t source, xcb_atom_t finished, std::function<void()> ended)
      : source_(source), finished_(finished), ended_(std::move(ended)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~DropEndWatch() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!ended_ || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->window != source_ || client->type != finished_) return false;
    std::function<void()> ended = std::move(ended_);
    ended_ = nullptr;
    ended();
    return false;
  }

 private:
  const xcb_window_t source_;
  const xcb_atom_t finished_;
  std::function<void()> ended_;
};

std::optional<std::string> directSaveFolder(const QByteArray& url) {
  const QUrl parsed(QString::fromUtf8(url.trimmed()), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != QLatin1String("file")) return std::nullopt;
  const QString host = parsed.host();
  if (!host.isEmpty() && host != QLatin1String("localhost") &&
      host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  // The receiver names the file; the rows keep their own names in its folder.
  const QFileInfo file(QUrl::fromLocalFile(parsed.path()).toLocalFile());
  const QFileInfo folder(file.absolutePath());
  if (!folder.isDir()) return std::nullopt;
  return folder.absoluteFilePath().toStdString();
}

DragOutData::DragOutData(std::vector<Bytes> paths, Redeem redeem)
    : paths_(std::move(paths)), redeem_(std::move(redeem)) {
  removeLeftDragFetches();
}

DragOutData::~DragOutData() {
  // The drag is over: the protocol's property leaves the source window.
  if (announcedOn_ != 0) {
    if (xcb_connection_t* x = xConnection()) {
      xcb_delete_property(x, announcedOn_, atomNamed(x, DIRECT_SAVE_TYPE));
      xcb_flush(x);
    }
  }
}

// The name goes as UTF-8 under the plain type, which is what the file
// managers that speak the protocol read.
void DragOutData::announceName() const {
  xcb_connection_t* x = xConnection();
  if (!x || paths_.empty()) return;
  const xcb_window_t source = dragSource(x);
  if (source == XCB_WINDOW_NONE) return;
  const std::string name = promisedFileName(paths_.front());
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, source, atomNamed(x, DIRECT_SAVE_TYPE), atomNamed(x, "text/plain"),
                      8, std::uint32_t(name.size()), name.data());
  xcb_flush(x);
  announcedOn_ = source;
}

QStringList DragOutData::formats() const {
  QStringList types = QMimeData::formats();
  types << QString::fromLatin1(DIRECT_SAVE_TYPE) << QString::fromLatin1(URI_LIST_TYPE);
  return types;
}

bool DragOutData::hasFormat(const QString& type) const { return formats().contains(type); }

QVariant DragOutData::retrieveData(const QString& type, QMetaType preferred) const {
  if (type == QLatin1String(DIRECT_SAVE_TYPE)) return directSave();
  if (type == QLatin1String(URI_LIST_TYPE)) return fetchedUrls();
  return QMimeData::retrieveData(type, preferred);
}

DirectSaveAnswer DragOutData::saveInto(const std::string& folder) const {
  // Each row is one promise; the answer waits for all of them, the user
  // working on meanwhile.
  struct Ends {
    int open = 0;
    bool queued = false;
    bool failed = false;
    QEventLoop loop;
  };
  auto ends = std::make_shared<Ends>();
  for (const Bytes& path : paths_) {
    if (!redeem_) break;
    ++ends->open;
    const bool queued = redeem_(path, folder, [ends](std::optional<ServerProblem> problem) {
      if (problem) ends->failed = true;
      if (--ends->open == 0) ends->loop.quit();
    });
    ends->queued = ends->queued || queued;
  }
  if (ends->open > 0) ends->loop.exec();
  if (!ends->queued) return DirectSaveAnswer::refused;
  return ends->failed ? DirectSaveAnswer::failed : DirectSaveAnswer::written;
}

std::optional<std::string> DragOutData::fetchFolder() const {
  if (!fetched_) return std::nullopt;
  return fetched_->path().toStdString();
}

QByteArray DragOutData::directSave() const {
  if (saved_) return *saved_;
  std::optional<std::string> folder;
  if (xcb_connection_t* x = xConnection()) {
    const xcb_window_t source = dragSource(x);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, source, atomNamed(x, DIRECT_SAVE_TYPE), XCB_GET_PROPERTY_TYPE_ANY, 0, MOST_URL_WORDS),
        nullptr);
    if (reply && reply->format == 8) {
      folder = directSaveFolder(QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply)));
    }
    std::free(reply);
  }
  const DirectSaveAnswer answer = folder ? saveInto(*folder) : DirectSaveAnswer::refused;
  saved_ = QByteArray(1, static_cast<char>(answer));
  return *saved_;
}

// The rows are fetched once, into a folder of this user's alone; the
// receiver gets what stands there when every download has ended.
QByteArray DragOutData::fetchedUrls() const {
  if (urls_) return *urls_;
  urls_ = QByteArray();
  fetched_ = DragFetchFolder::make();
  if (!fetched_) return *urls_;
  watchForDropEnd();
  const QString folder = fetched_->path();
  saveInto(folder.toStdString());
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                           QDir::Name)) {
    if (entry.fileName() == QLatin1String(PARTIALS_FOLDER)) continue;
    urls_->append(QUrl::fromLocalFile(entry.absoluteFilePath()).toEncoded());
    urls_->append("\r\n");
  }
  return *urls_;
}

// Without a word from the receiver the folder stays as long as the drag.
void DragOutData::watchForDropEnd() const {
  xcb_connection_t* x = xConnection();
  if (!x) return;
  const xcb_window_t source = dragSource(x);
  if (source == XCB_WINDOW_NONE) return;
  auto* self = const_cast<DragOutData*>(this);
  endWatch_ = std::make_unique<DropEndWatch>(source, atomNamed(x, "XdndFinished"), [self] {
    QTimer::singleShot(FETCHED_KEPT_AFTER_DROP, self, [self] {
      self->endWatch_.reset();
      self->fetched_.reset();
    });
  });
}

}  // namespace tessaly::app
