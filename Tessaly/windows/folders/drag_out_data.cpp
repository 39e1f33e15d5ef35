#include "windows/folders/drag_out_data.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <xcb/xcb.h>

#include "models/folders/direct_save.h"

namespace tessaly::app {
namespace {

// The queue's folder of partial files, which is no file of the drag.
constexpr const char* PARTIALS_FOLDER = ".tsy-partial";
// The most bytes of a receiver's URL read back from the property.
constexpr std::uint32_t MOST_URL_WORDS = 16 * 1024;
// The longest a receiver of a file list is kept waiting for its files: as
// long as the toolkit remembers a drop its receiver has not ended.
constexpr std::chrono::minutes LONGEST_FETCH_WAIT{10};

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

// The drag protocol's last word, which the receiver sends the drag's source
// window once it has taken the drop, or given up on it; the toolkit
// handles it too, after this.
class DropEndWatch : public QAbstractNativeEventFilter {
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

// A fetch for a receiver of a file list, apart from the drag, which may go
// while the receiver waits: its window closed, the drop ended, or the
// toolkit forgot it. The answers of the lines reach it here, whenever they
// come.
struct ListFetch {
  struct Row {
    std::optional<std::uint64_t> line;
    bool ended = false;
  };
  std::vector<Row> rows;
  int open = 0;
  // While the receiver waits.
  QEventLoop* wait = nullptr;

  void ended(std::size_t row) {
    rows[row].ended = true;
    if (--open == 0 && wait) wait->quit();
  }
  // The lines queued that have not ended.
  std::vector<std::uint64_t> running() const {
    std::vector<std::uint64_t> lines;
    for (const Row& row : rows) {
      if (row.line && !row.ended) lines.push_back(*row.line);
    }
    return lines;
  }
};

}  // namespace

std::optional<std::string> directSaveFolder(const QByteArray& url) {
  std::optional<std::string> folder = directSaveFolderOf(url, QHostInfo::localHostName());
  if (!folder || !QFileInfo(QString::fromStdString(*folder)).isDir()) return std::nullopt;
  return folder;
}

DragOutData::DragOutData(std::vector<Bytes> paths, Hooks hooks)
    : paths_(std::move(paths)), hooks_(std::move(hooks)) {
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

// The receiver is answered as soon as the rows are queued: the files come
// through the window's transfers, however long they take.
DirectSaveAnswer DragOutData::queueInto(const std::string& folder) const {
  bool queued = false;
  for (const Bytes& path : paths_) {
    if (hooks_.redeem && hooks_.redeem(path, folder, [](std::optional<ServerProblem>) {})) queued = true;
  }
  return queued ? DirectSaveAnswer::written : DirectSaveAnswer::refused;
}

std::optional<std::string> DragOutData::fetchFolder() const { return fetchFolder_; }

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
  const DirectSaveAnswer answer = folder ? queueInto(*folder) : DirectSaveAnswer::refused;
  saved_ = QByteArray(1, static_cast<char>(answer));
  return *saved_;
}

// The toolkit asks for the list and sends it when this returns, so the
// receiver waits here while the rows are fetched, once, into a folder of
// this user's alone, the user working on meanwhile. The wait ends when
// every line has ended, when the receiver says the drop is over, when the
// drag goes, or at the latest after the longest wait; a fetch that has
// not ended by then is stopped, and its line says why. Once the wait has
// begun, nothing of this object is touched before it is known to stand.
QByteArray DragOutData::fetchedUrls() const {
  if (urls_) return *urls_;
  urls_ = QByteArray();
  std::optional<DragFetchFolder> made = DragFetchFolder::make();
  if (!made) return *urls_;
  const QString folder = made->path();
  fetchFolder_ = folder.toStdString();
  keepUntilExit(std::move(*made));

  const Hooks hooks = hooks_;
  auto fetch = std::make_shared<ListFetch>();
  fetch->rows.resize(paths_.size());
  for (std::size_t row = 0; row < paths_.size() && hooks.redeem; ++row) {
    ++fetch->open;
    fetch->rows[row].line =
        hooks.redeem(paths_[row], folder.toStdString(), [fetch, row](std::optional<ServerProblem>) { fetch->ended(row); });
  }
  if (fetch->open > 0) {
    QEventLoop wait;
    fetch->wait = &wait;
    std::unique_ptr<DropEndWatch> dropEnd;
    if (xcb_connection_t* x = xConnection()) {
      const xcb_window_t source = dragSource(x);
      if (source != XCB_WINDOW_NONE) {
        dropEnd = std::make_unique<DropEndWatch>(source, atomNamed(x, "XdndFinished"), [&wait] { wait.quit(); });
      }
    }
    QPointer<const QObject> alive(this);
    QObject::connect(this, &QObject::destroyed, &wait, &QEventLoop::quit);
    QTimer::singleShot(LONGEST_FETCH_WAIT, &wait, &QEventLoop::quit);
    wait.exec();
    fetch->wait = nullptr;
    const std::vector<std::uint64_t> left = fetch->running();
    if (!left.empty() && hooks.abandon) hooks.abandon(left, DropWaitEnd::receiver);
    // The drag went while its receiver waited: there is nobody to answer.
    if (!alive) return {};
    if (!left.empty()) return *urls_;
  }
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                           QDir::Name)) {
    if (entry.fileName() == QLatin1String(PARTIALS_FOLDER)) continue;
    urls_->append(QUrl::fromLocalFile(entry.absoluteFilePath()).toEncoded());
    urls_->append("\r\n");
  }
  return *urls_;
}

}  // namespace tessaly::app
