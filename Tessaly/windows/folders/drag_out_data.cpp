#include "windows/folders/drag_out_data.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <xcb/xcb.h>

#include "models/folders/direct_save.h"
#include "models/folders/drag_fetches.h"

namespace tessaly::app {
namespace {

// The most bytes of a receiver's URL read back from the property.
constexpr std::uint32_t MOST_URL_WORDS = 16 * 1024;
// The most windows climbed from a requestor to the one that takes drags.
constexpr int MOST_ANCESTORS = 64;
// The property of the watch's own window that the toolkit's answers to the
// requests it was handed go to.
constexpr const char* HANDED_ANSWER = "_TESSALY_DRAG_HANDED";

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

// Whether the window takes drags by the protocol.
bool takesDrags(xcb_connection_t* x, xcb_window_t window, xcb_atom_t aware) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, aware, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
  const bool takes = reply && reply->type != XCB_ATOM_NONE;
  std::free(reply);
  return takes;
}

// The window that holds `window` (itself included) and takes drags; none
// when none does below the root.
xcb_window_t dragTakerHolding(xcb_connection_t* x, xcb_window_t window, xcb_atom_t aware) {
  for (int climbed = 0; climbed < MOST_ANCESTORS && window != XCB_WINDOW_NONE; ++climbed) {
    if (takesDrags(x, window, aware)) return window;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr);
    const xcb_window_t parent = tree && tree->root != window ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    std::free(tree);
    window = parent;
  }
  return XCB_WINDOW_NONE;
}

// The drag protocol as the drags out of this program meet it, for all of
// them at once: the window that answers the drag that runs (its drop goes
// there), the target that ends its drop ("XdndFinished" names it first),
// and the requests for the file list. The toolkit answers a request for a
// drag's data as soon as it handles it, and it alone knows which drag the
// request's time names; so a request for the list goes on to the toolkit
// changed to be answered to this watch's own window, and the drag whose
// data the toolkit then reads takes the request, to answer it once its
// files stand. A request the toolkit tied to no drag by its time is tied
// here by its window, as the toolkit would have; else it is refused. This
// needs the toolkit to give its native event filters the very event it
// handles next, which it does.
class DragOutWatch : public QAbstractNativeEventFilter {
 public:
  // None without an X display.
  static DragOutWatch* get() {
    static DragOutWatch* watch = [] {
      xcb_connection_t* x = xConnection();
      return x && QCoreApplication::instance() ? new DragOutWatch(x) : nullptr;
    }();
    return watch;
  }

  OutgoingDrags& drags() { return drags_; }
  void sourceIs(xcb_window_t source) { source_ = source; }

  // The request the toolkit handles now, if this watch handed it over and
  // no drag took it yet: the drag whose data the toolkit asks takes it.
  std::optional<ListRequest> take() {
    if (!handing_ || handed_.empty() || handed_.back().taken) return std::nullopt;
    handed_.back().taken = true;
    return handed_.back().request;
  }

  // Writes the list where the request said and tells its window, or tells
  // it that there is nothing. A requestor gone meanwhile is no fault.
  void answer(const ListRequest& request, const std::optional<QByteArray>& list) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = XCB_ATOM_NONE;
    notify.property = XCB_ATOM_NONE;
    if (list) {
      // Old clients name no property: the target stands for it.
      const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
      const QByteArray data = request.target == mozUrl_ ? mozUrlOf(*list) : *list;
      xcb_discard_reply(x_, xcb_change_property_checked(x_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                                       request.target, 8, std::uint32_t(data.size()), data.constData())
                                .sequence);
      notify.target = request.target;
      notify.property = property;
    }
    xcb_discard_reply(x_, xcb_send_event_checked(x_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                                                 reinterpret_cast<const char*>(&notify))
                              .sequence);
    xcb_flush(x_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // Whatever the toolkit was handed, it has handled by now.
    handing_ = false;
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
      case XCB_SELECTION_REQUEST: return handOver(*reinterpret_cast<xcb_selection_request_event_t*>(event));
      case XCB_SELECTION_NOTIFY: return handedBack(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
      case XCB_CLIENT_MESSAGE: heard(*reinterpret_cast<xcb_client_message_event_t*>(event)); return false;
      default: return false;
    }
  }

 private:
  struct Handed {
    ListRequest request;
    bool taken = false;
  };

  explicit DragOutWatch(xcb_connection_t* x)
      : x_(x),
        selection_(atomNamed(x, "XdndSelection")),
        uriList_(atomNamed(x, URI_LIST_TYPE)),
        mozUrl_(atomNamed(x, "text/x-moz-url")),
        status_(atomNamed(x, "XdndStatus")),
        finished_(atomNamed(x, "XdndFinished")),
        aware_(atomNamed(x, "XdndAware")),
        handedAnswer_(atomNamed(x, HANDED_ANSWER)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    own_ = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, own_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    xcb_flush(x);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  // A list as "text/x-moz-url" has it: the first URL and a line end, in
  // UTF-16, as the toolkit writes it.
  static QByteArray mozUrlOf(const QByteArray& list) {
    const QString first = QString::fromLatin1(list.left(list.indexOf("\r\n"))) + QLatin1Char('\n');
    return QByteArray(reinterpret_cast<const char*>(first.utf16()), first.size() * 2);
  }

  // A request for the list goes to the toolkit bound for this watch's
  // window, with its time as it came.
  bool handOver(xcb_selection_request_event_t& request) {
    if (request.selection != selection_ || (request.target != uriList_ && request.target != mozUrl_) ||
        request.requestor == own_) {
      return false;
    }
    handed_.push_back({{request.requestor, request.selection, request.target, request.property, request.time}});
    handing_ = true;
    request.requestor = own_;
    request.property = handedAnswer_;
    return false;
  }

  // The toolkit's answer to a request handed over: a request no drag took
  // is tied by its window, or refused.
  bool handedBack(const xcb_selection_notify_event_t& notify) {
    if (notify.requestor != own_ || notify.selection != selection_) return false;
    xcb_delete_property(x_, own_, handedAnswer_);
    while (!handed_.empty()) {
      const Handed handed = handed_.front();
      handed_.pop_front();
      if (!handed.taken) tieByWindow(handed.request);
      if (handed.request.time == notify.time) break;
    }
    drags_.prune();
    xcb_flush(x_);
    return true;
  }

  void tieByWindow(const ListRequest& request) {
    const std::shared_ptr<OutgoingDrag> drag = drags_.namedBy(
        request.requestor, dragTakerHolding(x_, request.requestor, aware_), request.time == XCB_CURRENT_TIME);
    if (drag) drag->ask(request);
    else answer(request, std::nullopt);
  }

  void heard(const xcb_client_message_event_t& message) {
    if (message.window != source_ || source_ == XCB_WINDOW_NONE || message.format != 32) return;
    if (message.type == status_) drags_.answeredBy(message.data.data32[0]);
    if (message.type == finished_) {
      drags_.finishedBy(message.data.data32[0]);
      drags_.prune();
    }
  }

  xcb_connection_t* const x_;
  const xcb_atom_t selection_, uriList_, mozUrl_, status_, finished_, aware_, handedAnswer_;
  xcb_window_t own_ = XCB_WINDOW_NONE;
  xcb_window_t source_ = XCB_WINDOW_NONE;
  OutgoingDrags drags_;
  // Handed to the toolkit, whose answers come back in this order.
  std::deque<Handed> handed_;
  // Between handing a request over and the next event: the toolkit
  // handles it.
  bool handing_ = false;
};

}  // namespace

std::optional<std::string> directSaveFolder(const QByteArray& url) {
  std::optional<std::string> folder = directSaveFolderOf(url, QHostInfo::localHostName());
  if (!folder || !QFileInfo(QString::fromStdString(*folder)).isDir()) return std::nullopt;
  return folder;
}

namespace {

std::shared_ptr<OutgoingDrag> outgoingDrag(std::vector<Bytes> paths, OutgoingDrag::Hooks hooks) {
  hooks.answer = [](const ListRequest& request, const std::optional<QByteArray>& list) {
    if (DragOutWatch* watch = DragOutWatch::get()) watch->answer(request, list);
  };
  auto drag = std::make_shared<OutgoingDrag>(std::move(paths), std::move(hooks));
  if (DragOutWatch* watch = DragOutWatch::get()) {
    watch->drags().prune();
    watch->drags().add(drag);
  }
  return drag;
}

}  // namespace

DragOutData::DragOutData(std::vector<Bytes> paths, Hooks hooks)
    : paths_(paths), hooks_(hooks), out_(outgoingDrag(std::move(paths), std::move(hooks))) {
  removeLeftDragFetches();
}

DragOutData::~DragOutData() {
  out_->dataGone();
  if (DragOutWatch* watch = DragOutWatch::get()) watch->drags().prune();
  // The drag is over: the protocol's property leaves the source window.
  if (announcedOn_ != 0) {
    if (xcb_connection_t* x = xConnection()) {
      xcb_delete_property(x, announcedOn_, atomNamed(x, DIRECT_SAVE_TYPE));
      xcb_flush(x);
    }
  }
}

void DragOutData::dragStarted() { out_->started(); }

void DragOutData::dragEnded(bool droppedOutside) {
  out_->ended(droppedOutside);
  if (DragOutWatch* watch = DragOutWatch::get()) watch->drags().prune();
}

// The name goes as UTF-8 under the plain type, which is what the file
// managers that speak the protocol read.
void DragOutData::announceName() const {
  xcb_connection_t* x = xConnection();
  if (!x || paths_.empty()) return;
  const xcb_window_t source = dragSource(x);
  if (source == XCB_WINDOW_NONE) return;
  if (DragOutWatch* watch = DragOutWatch::get()) watch->sourceIs(source);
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

// A receiver's request for the list is answered once the rows are fetched;
// the toolkit's answer goes to the watch's own window.
QVariant DragOutData::retrieveData(const QString& type, QMetaType preferred) const {
  if (type == QLatin1String(DIRECT_SAVE_TYPE)) return directSave();
  if (type == QLatin1String(URI_LIST_TYPE)) {
    const std::optional<ListRequest> request = DragOutWatch::get() ? DragOutWatch::get()->take() : std::nullopt;
    if (!request) return out_->readNow();
    out_->ask(*request);
    return QByteArray();
  }
  return QMimeData::retrieveData(type, preferred);
}

// The receiver is answered as soon as the rows are queued: the files come
// through the window's transfers, however long they take.
DirectSaveAnswer DragOutData::queueInto(const std::string& folder) const {
  bool queued = false;
  for (const Bytes& path : paths_) {
    if (hooks_.redeem && hooks_.redeem(path, folder, [](PromiseEnd) {})) queued = true;
  }
  return queued ? DirectSaveAnswer::written : DirectSaveAnswer::refused;
}

std::optional<std::string> DragOutData::fetchFolder() const { return out_->fetchFolder(); }

// Until the receiver names a folder the property holds the name announced,
// and the answer is "F", which binds nothing: only rows queued are
// answered for the rest of the drag.
QByteArray DragOutData::directSave() const {
  if (saved_) return QByteArray(1, static_cast<char>(DirectSaveAnswer::written));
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
  saved_ = answer == DirectSaveAnswer::written;
  return QByteArray(1, static_cast<char>(answer));
}

}  // namespace tessaly::app
