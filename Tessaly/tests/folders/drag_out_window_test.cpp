// Rows dragged out of a server window to another application, over the
// real core against the suite's sshd (behind the fault proxy, which slows
// the large row): the test's own X client plays the file manager, owns the
// drag's selection and reads and writes the direct save property as the
// protocol has it, and the test asks the drag's data for its types as the
// drag would on a receiver's request; two receivers of the test's own on
// the display take real drops, by direct save or by a file list. Two files
// and a folder arrive whole in the folder the receiver named, under the
// server's names (one with a line break among them), keeping both where a
// name is taken; the answer is "S" as soon as the rows are queued, and "F"
// for a folder on another host; a large row arrives whole after a receiver
// that would give up has been answered; a download stopped midway leaves
// nothing there; closing the window while a dropped row arrives stops it,
// with nothing left under its name, and a receiver of a file list (of a
// folder of many files too) is told there is nothing, the drags' cache
// left empty. "text/uri-list" fetches the rows into a private folder of the
// user's cache that outlives the drag (a receiver that reads only after
// it has ended the drop finds them whole), and what a crashed drag left
// there goes when the next one starts; a receiver that stops waiting has
// its fetch stopped, and the line says why; a fetch no drop took leaves
// the cache as the drag ends, before its line has stopped. The drag still carries the
// server items the program's own windows read, and weighing a drop there
// fetches nothing. The panel's lines are saved as PNGs.
#include <gtest/gtest.h>

#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QHostInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <xcb/xcb.h>

#include "models/folders/drag_fetches.h"
#include "models/folders/server_items.h"
#include "models/server/server_closing.h"
#include "tests/common/live_window_bed.h"
#include "tests/common/own_cache.h"
#include "tests/folders/outline_rows.h"
#include "tests/transfers/panel_lines.h"
#include "windows/common/alert_dialog.h"
#include "windows/folders/drag_out_data.h"
#include "windows/transfers/transfers_panel_view.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

namespace fs = std::filesystem;
using L = TransferLineState;

// Bytes of noise, which no compression on the way makes lighter.
std::string noise(std::size_t bytes) {
  std::string made(bytes, '\0');
  std::mt19937_64 random(11);
  for (std::size_t at = 0; at < bytes; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(made.data() + at, &word, std::min<std::size_t>(8, bytes - at));
  }
  return made;
}

// The atom of that name on the connection; none when the server gave none.
xcb_atom_t atomOn(xcb_connection_t* x, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t made = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return made;
}

// The test's own X client in the file manager's place.
class FileManagerSide {
 public:
  FileManagerSide() : x_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(x_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    window_ = xcb_generate_id(x_);
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    xcb_flush(x_);
  }
  ~FileManagerSide() {
    if (window_) xcb_destroy_window(x_, window_);
    xcb_disconnect(x_);
  }
  bool ready() const { return window_ != 0; }

  xcb_atom_t atom(const char* name) { return atomOn(x_, name); }
  // Its window stands in for the drag's source window, owning the drag's
  // selection as the source does during a drag.
  void ownDragSelection() {
    xcb_set_selection_owner(x_, window_, atom("XdndSelection"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));  // a round trip
  }
  // The property's value and the name of its type.
  std::pair<std::string, std::string> directSave() {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x_, xcb_get_property(x_, 0, window_, atom(DIRECT_SAVE_TYPE), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::pair<std::string, std::string> read;
    if (reply) {
      read.first.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
      xcb_get_atom_name_reply_t* type = xcb_get_atom_name_reply(x_, xcb_get_atom_name(x_, reply->type), nullptr);
      if (type) read.second.assign(xcb_get_atom_name_name(type), xcb_get_atom_name_name_length(type));
      std::free(type);
    }
    std::free(reply);
    return read;
  }
  // What the file manager does at the drop: the full URL of the file.
  void nameFile(const std::string& url) {
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window_, atom(DIRECT_SAVE_TYPE), atom("text/plain"), 8,
                        std::uint32_t(url.size()), url.data());
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
  }

 private:
  xcb_connection_t* x_;
  xcb_window_t window_ = 0;
};

// What the drag protocol lets a receiver do beside taking the drop: read
// the drag's data already while the pointer hovers it (as for a direct save
// before it named a folder), ask at the drop for the data of the present
// time rather than of the drop's (as some toolkits do, naming the drop by
// the window asking alone), and stand at another place of the screen (0
// the first, 1 below it).
struct ReceiverHabits {
  bool readsEarly = false;
  bool asksForThePresent = false;
  int place = 0;
};

// A file manager of the test's own on the display, in a thread of its
// own: one window aware of drags that takes a drop by direct save into
// `folder`, answering the drag as the drag protocol has it.
class DirectSaveTarget {
 public:
  static constexpr int LEFT = 1000, TOP = 100, SIDE = 200, APART = 300;

  // A receiver that reads a file list instead, as most applications do,
  // and looks at the files at once, or only once it has ended the drop, as
  // most file managers and browsers do (the test looks at them then).
  enum class Reads { directSave, fileList, fileListAfterDrop };

  using Habits = ReceiverHabits;

  // `patience`: how long it waits for its answer before it gives up and
  // ends the drop, as the toolkits' receivers do; none waits a minute. It
  // serves on once it ended the drop, and takes an early answer that
  // comes late.
  explicit DirectSaveTarget(std::filesystem::path folder, Reads reads = Reads::directSave,
                            std::optional<std::chrono::milliseconds> patience = std::nullopt, Habits habits = {})
      : folder_(std::move(folder)), reads_(reads), patience_(patience), habits_(habits),
        x_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(x_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    window_ = xcb_generate_id(x_);
    const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, LEFT, top(), SIDE, SIDE, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::uint32_t version = 5;
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window_, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
    xcb_map_window(x_, window_);
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    thread_ = std::thread([this] { serve(); });
  }
  ~DirectSaveTarget() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(x_);
  }
  bool ready() const { return thread_.joinable(); }
  int top() const { return TOP + habits_.place * APART; }
  QPoint center() const { return {LEFT + SIDE / 2, top() + SIDE / 2}; }
  // What it saw, once the drop ended.
  struct Seen {
    bool offered = false;  // the drag's types held the direct save
    std::string name;      // the name the source announced
    std::string answer;    // the source's answer to the direct save, or its file list
    // Of a file list: each file's text (or that it was a folder) at the time
    // it was handed over; only the files' paths when it reads them later.
    std::vector<std::pair<std::string, std::string>> listed;
    bool gaveUp = false;   // no answer came in its patience
    bool refused = false;  // the answer at the drop said there was nothing
    // Of an early read: the answer while the pointer hovered, once it came
    // (empty when the source had none).
    std::optional<std::string> early;
  };
  std::optional<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Since it asked for the drop's data.
  bool askedAtDrop() const { return askedAtDrop_; }
  // Since its early request was answered.
  std::optional<std::string> early() {
    std::lock_guard lock(mutex_);
    return early_;
  }

 private:
  xcb_atom_t atom(const char* name) { return atomOn(x_, name); }
  std::string property(xcb_window_t window, xcb_atom_t name) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    std::string value;
    if (reply) value.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
  }
  void send(xcb_window_t to, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(x_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x_);
  }
  // The drag's types, from its list when there are more than three.
  bool offers(const xcb_client_message_event_t& enter, xcb_atom_t wanted) {
    if (enter.data.data32[1] & 1) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          x_, xcb_get_property(x_, 0, enter.data.data32[0], atom("XdndTypeList"), XCB_ATOM_ATOM, 0, 1024), nullptr);
      bool found = false;
      if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        found = std::find(atoms, atoms + xcb_get_property_value_length(reply) / 4, wanted) !=
                atoms + xcb_get_property_value_length(reply) / 4;
      }
      std::free(reply);
      return found;
    }
    return std::find(enter.data.data32 + 2, enter.data.data32 + 5, wanted) != enter.data.data32 + 5;
  }

  // A file list as the receiver takes it: each file's path, with its text
  // (or that it is a folder) when it reads the files at once.
  std::vector<std::pair<std::string, std::string>> filesOf(const std::string& list) const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const QString& line : QString::fromStdString(list).split("\r\n", Qt::SkipEmptyParts)) {
      const std::filesystem::path file = QUrl(line).toLocalFile().toStdString();
      std::string text;
      if (reads_ == Reads::fileList && std::filesystem::is_directory(file)) {
        text = "folder";
      } else if (reads_ == Reads::fileList) {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
      files.emplace_back(file.string(), text);
    }
    return files;
  }

  void serve() {
    const xcb_atom_t directSave = atom(DIRECT_SAVE_TYPE), copy = atom("XdndActionCopy"), answerAt = atom("TSY_ANSWER");
    const xcb_atom_t earlyAt = atom("TSY_EARLY");
    xcb_window_t source = XCB_WINDOW_NONE;
    Seen seen;
    // Since it asked for its answer, while it waits for one.
    std::optional<std::chrono::steady_clock::time_point> asked;
    // The time of its early request, and whether its answer is to come.
    xcb_timestamp_t earlyTime = 0;
    bool readEarly = false, earlyPending = false;
    const auto finish = [&] {
      asked.reset();
      send(source, atom("XdndFinished"), {window_, seen.gaveUp ? 0u : 1u, seen.gaveUp ? 0u : copy, 0, 0});
      std::lock_guard lock(mutex_);
      seen_ = seen;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      xcb_generic_event_t* event = xcb_poll_for_event(x_);
      if (!event) {
        if (asked && patience_ && std::chrono::steady_clock::now() - *asked > *patience_) {
          seen.gaveUp = true;
          finish();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const auto kind = event->response_type & ~0x80;
      if (kind == XCB_CLIENT_MESSAGE) {
        const auto& message = *reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message.type == atom("XdndEnter")) {
          source = message.data.data32[0];
          seen.offered = offers(message, directSave);
        } else if (message.type == atom("XdndPosition")) {
          // Read with the position's time, before the source moves on.
          if (habits_.readsEarly && !readEarly) {
            readEarly = earlyPending = true;
            earlyTime = message.data.data32[3];
            xcb_convert_selection(x_, window_, atom("XdndSelection"),
                                  reads_ == Reads::directSave ? directSave : atom("text/uri-list"), earlyAt,
                                  earlyTime);
          }
          send(source, atom("XdndStatus"), {window_, 1, 0, 0, copy});
        } else if (message.type == atom("XdndDrop") && reads_ != Reads::directSave) {
          xcb_convert_selection(x_, window_, atom("XdndSelection"), atom("text/uri-list"), answerAt,
                                habits_.asksForThePresent ? XCB_CURRENT_TIME : message.data.data32[2]);
          xcb_flush(x_);
          asked = std::chrono::steady_clock::now();
          askedAtDrop_ = true;
        } else if (message.type == atom("XdndDrop")) {
          seen.name = property(source, directSave);
          const std::string url = QUrl::fromLocalFile(QString::fromStdString((folder_ / seen.name).string()))
                                      .toEncoded()
                                      .toStdString();
          xcb_change_property(x_, XCB_PROP_MODE_REPLACE, source, directSave, atom("text/plain"), 8,
                              std::uint32_t(url.size()), url.data());
          xcb_convert_selection(x_, window_, atom("XdndSelection"), directSave, answerAt, message.data.data32[2]);
          xcb_flush(x_);
          asked = std::chrono::steady_clock::now();
          askedAtDrop_ = true;
        }
      } else if (kind == XCB_SELECTION_NOTIFY && earlyPending &&
                 reinterpret_cast<xcb_selection_notify_event_t*>(event)->time == earlyTime) {
        const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
        earlyPending = false;
        seen.early = notify.property == XCB_ATOM_NONE ? std::string() : property(window_, earlyAt);
        std::lock_guard lock(mutex_);
        early_ = seen.early;
        if (seen_) seen_->early = seen.early;
      } else if (kind == XCB_SELECTION_NOTIFY && asked) {
        seen.refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
        seen.answer = property(window_, answerAt);
        if (reads_ != Reads::directSave) seen.listed = filesOf(seen.answer);
        finish();
      }
      std::free(event);
    }
  }

  const std::filesystem::path folder_;
  const Reads reads_;
  const std::optional<std::chrono::milliseconds> patience_;
  const Habits habits_;
  std::atomic<bool> askedAtDrop_ = false;
  std::optional<std::string> early_;
  xcb_connection_t* x_;
  xcb_window_t window_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::optional<Seen> seen_;
};

std::string fileUrl(const std::string& host, const fs::path& path) {
  return "file://" + host + QUrl::fromLocalFile(QString::fromStdString(path.string())).path(QUrl::FullyEncoded).toStdString();
}

class DragOut : public testing::LiveWindowBed {
 protected:
  // The row that takes a while over the slowed connection.
  static constexpr std::size_t SLOW_BYTES = 60u << 20;

  static void SetUpTestSuite() {
    startSuite(true);
    slowBytes_ = noise(SLOW_BYTES);
  }
  static void TearDownTestSuite() { endSuite(); }

  void SetUp() override {
    LiveWindowBed::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(cache_.isValid() && arrivals_.isValid());
    top = account_->home / ("drag-out-" + std::to_string(++made_));
    ASSERT_NO_FATAL_FAILURE(ownedFolder(top / "site" / "inner"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "a.txt", "first file\n"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "two\nlines", "second file\n"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "site" / "inner" / "page.html", "<p>inside</p>\n"));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "big.bin", "start", 512u << 20));
    ASSERT_NO_FATAL_FAILURE(ownedFile(top / "slow.bin", slowBytes_));
    window = openSignedIn("drag-out-" + std::to_string(made_));
    ASSERT_NE(window, nullptr);
    window->showFolder(Bytes(top.string()));
    ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "a.txt").isValid(); }));
    destination = fs::path(arrivals_.path().toStdString()) / "Desktop";
    fs::create_directories(destination);
  }
  void TearDown() override {
    LiveWindowBed::TearDown();
    if (!top.empty()) fs::remove_all(top);
  }

  // The drag of the rows named, as the window makes it.
  std::unique_ptr<DragOutData> dragOf(const std::vector<QString>& names) {
    window->rows()->clearSelection();
    for (const QString& name : names) testing::selectRowNamed(window->rows(), name);
    std::unique_ptr<QMimeData> data = window->dragData();
    auto* out = dynamic_cast<DragOutData*>(data.get());
    if (!out) return nullptr;
    data.release();
    return std::unique_ptr<DragOutData>(out);
  }

  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Stops every download of the window once one has begun to arrive; every
  // download is stopped after a minute whatever happens.
  void stopOnceArriving(QObject* owner) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, started] {
      const std::shared_ptr<TransfersQueueing> queue = window->liveSession()->transfers();
      bool arriving = std::chrono::steady_clock::now() - started > std::chrono::minutes(1);
      for (const TransferLine& line : queue->snapshot().items) {
        arriving = arriving || (line.bytesDone > 0 && line.bytesDone < line.bytesTotal);
      }
      if (!arriving) return;
      queue->cancelAll();
      poll->stop();
    });
    poll->start();
  }

  // The rows chosen and dragged by the pointer, as a user drags them, over
  // each place in turn and let go at the last; the pointer's steps run on
  // while the window serves the drag.
  void dragRowsOver(const std::vector<QPoint>& places, const std::vector<std::string>& names) {
    window->frame()->move(0, 0);
    window->frame()->resize(900, 520);
    ASSERT_TRUE(testing::runUntil([&] { return window->frame()->isVisible(); }));
    window->rows()->clearSelection();
    for (const std::string& name : names) testing::selectRowNamed(window->rows(), QString::fromStdString(name));
    const QModelIndex row = testing::outlineRow(window->rows(), QString::fromStdString(names.front()));
    const QPoint from = window->rows()->viewport()->mapToGlobal(window->rows()->visualRect(row).center());
    QString steps = QStringLiteral(
                        "xdotool mousemove %1 %2; sleep 0.3; xdotool mousedown 1; sleep 0.2; "
                        "xdotool mousemove %3 %4; sleep 0.2; xdotool mousemove %5 %6; sleep 0.3; ")
                        .arg(from.x()).arg(from.y()).arg(from.x() + 12).arg(from.y() + 4)
                        .arg(from.x() + 60).arg(from.y() + 10);
    for (const QPoint& to : places) {
      steps += QStringLiteral("xdotool mousemove %1 %2; sleep 0.3; xdotool mousemove %3 %4; sleep 0.5; ")
                   .arg(to.x() - 10).arg(to.y()).arg(to.x()).arg(to.y());
    }
    steps += QStringLiteral("xdotool mouseup 1");
    if (mouse_) {
      ASSERT_TRUE(pointerDone());
    }
    mouse_ = std::make_unique<QProcess>();
    mouse_->start("sh", {"-c", steps});
    ASSERT_TRUE(mouse_->waitForStarted());
  }
  void dragRowsOnto(const DirectSaveTarget& target, const std::vector<std::string>& names) {
    dragRowsOver({target.center()}, names);
  }
  // Once the pointer's steps are over.
  bool pointerDone() const {
    return testing::runUntil([&] { return !mouse_ || mouse_->state() == QProcess::NotRunning; }, 20000);
  }

  // The rows dropped on the target by the pointer: what it saw, once the
  // drop ended; none when it never did.
  std::optional<DirectSaveTarget::Seen> droppedOnto(DirectSaveTarget& target, const std::vector<std::string>& names) {
    dragRowsOnto(target, names);
    if (HasFatalFailure()) return std::nullopt;
    testing::runUntil([&] { return target.seen().has_value(); }, 60000);
    return target.seen();
  }

  // The line of the row of that name, as the window's panel has it; with
  // `into`, the line that brings it into a folder whose path starts so.
  std::optional<TransferLine> lineNamed(const std::string& name, const std::string& into = {}) const {
    for (const TransferLine& line : window->transfersModel().snapshot.get().items) {
      if (line.name == name && line.to.str().rfind(into, 0) == 0) return line;
    }
    return std::nullopt;
  }
  // Once the line of that name has ended: the line.
  std::optional<TransferLine> lineEnded(const std::string& name, const std::string& into = {}, int ms = 60000) {
    std::optional<TransferLine> line;
    testing::runUntil(
        [&] {
          line = lineNamed(name, into);
          return line && line->state.ended();
        },
        ms);
    return line;
  }

  // Once the window's queue holds `count` lines and all have ended.
  bool linesEnded(std::size_t count, int ms = 60000) const {
    return testing::runUntil(
        [&] {
          const auto& lines = window->transfersModel().snapshot.get().items;
          return lines.size() >= count &&
                 std::all_of(lines.begin(), lines.end(), [](const TransferLine& line) { return line.state.ended(); });
        },
        ms);
  }

  // The panel opened on the window, its row of the line of that name
  // saved as a PNG; the row's status texts.
  QStringList panelLineShown(const std::string& name, const std::string& shot) {
    const std::optional<TransferLine> line = lineNamed(name);
    if (!line) return {};
    if (!window->transfers().popup()) window->transfers().toggle();
    TransfersPopup* popup = window->transfers().popup();
    if (!popup || !QTest::qWaitForWindowExposed(popup)) return {};
    if (testing::lineRowOf(popup->panel(), line->id) < 0) return {};
    testing::drain();
    screenshot(popup, shot);
    return testing::lineStatusTexts(popup->panel(), line->id).value_or(QStringList{});
  }

  // What a receiver of the large row's list saw once answered, none when
  // it never was; the list names the row alone, whole as the receiver read
  // it at once, and its line ended done.
  std::optional<DirectSaveTarget::Seen> slowRowListedWhole(DirectSaveTarget& target) {
    testing::runUntil([&] { return target.seen().has_value(); }, 120000);
    const std::optional<DirectSaveTarget::Seen> seen = target.seen();
    if (!seen) {
      ADD_FAILURE() << "the receiver was never answered";
      return seen;
    }
    EXPECT_EQ(seen->listed.size(), 1u) << seen->answer;
    if (seen->listed.size() == 1) {
      EXPECT_EQ(fs::path(seen->listed[0].first).filename(), "slow.bin");
      EXPECT_EQ(seen->listed[0].second.size(), slowBytes_.size());
      EXPECT_TRUE(seen->listed[0].second == slowBytes_) << "the bytes listed differ from the server's";
    }
    const std::optional<TransferLine> line = lineEnded("slow.bin");
    EXPECT_TRUE(line && std::holds_alternative<L::Done>(line->state.value));
    EXPECT_TRUE(line && line->stoppedWaiting == DropWaitEnd::none);
    return seen;
  }

  // The drags' folders in the cache, each with every file it holds (those
  // in partial folders too), by its path below the folder.
  static std::vector<std::vector<std::string>> fetchedFiles() {
    const QString drags = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/drags";
    std::vector<std::vector<std::string>> found;
    for (const QFileInfo& folder : QDir(drags).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      std::vector<std::string> files;
      QDirIterator each(folder.absoluteFilePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (each.hasNext()) files.push_back(QDir(folder.absoluteFilePath()).relativeFilePath(each.next()).toStdString());
      std::sort(files.begin(), files.end());
      found.push_back(files);
    }
    return found;
  }

  // The drags' folders watched from now on, through the drag's own event
  // loop too: once a fetch's folder stood and then went, whether the line
  // of that name fetching into it still ran then.
  struct FetchWatch {
    bool stood = false;
    std::optional<bool> ranWhenGone;
  };
  // Whether the fetch's folder was gone by the time the window learnt that
  // its line ended: decided as the window takes that snapshot, so that a
  // busy machine delaying a poll cannot reorder the two.
  std::shared_ptr<FetchWatch> watchFetch(QObject* owner, const std::string& name) {
    auto watch = std::make_shared<FetchWatch>();
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    const std::string drags = dragFetchesBase().toStdString();
    auto decide = [this, watch, name, drags] {
      if (watch->ranWhenGone) return;
      if (!fetchedFiles().empty()) {
        watch->stood = true;
        return;
      }
      if (!watch->stood) return;
      const std::optional<TransferLine> line = lineNamed(name, drags);
      watch->ranWhenGone = line && !line->state.ended();
    };
    auto& observers = window->transfersModel().snapshot.observers();
    const Observers::Token token = observers.observe([this, watch, name, drags, decide] {
      if (watch->ranWhenGone) return;
      const std::optional<TransferLine> line = lineNamed(name, drags);
      if (line && line->state.ended() && watch->stood) watch->ranWhenGone = fetchedFiles().empty();
      decide();
    });
    QObject::connect(poll, &QTimer::timeout, poll, [poll, watch, decide] {
      decide();
      if (watch->ranWhenGone) poll->stop();
    });
    QObject::connect(poll, &QObject::destroyed, [this, token] { window->transfersModel().snapshot.observers().forget(token); });
    poll->start();
    return watch;
  }

  static inline std::string slowBytes_;
  std::unique_ptr<QProcess> mouse_;
  ServerWindow* window = nullptr;
  fs::path top;
  fs::path destination;
  testing::OwnCache cache_;
  QTemporaryDir arrivals_;
  static inline int made_ = 0;
};

TEST_F(DragOut, TheFileManagerNamesAFolderAndTheRowsArriveWholeInIt) {
  FileManagerSide manager;
  ASSERT_TRUE(manager.ready());
  std::unique_ptr<DragOutData> drag = dragOf({"a.txt", "two\nlines", "site"});
  ASSERT_NE(drag, nullptr);
  // Beside what the program's own windows read.
  const std::optional<ServerItems> items = readServerItems(*drag);
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(items->paths.size(), 3u);
  EXPECT_TRUE(drag->formats().contains(DIRECT_SAVE_TYPE));
  EXPECT_TRUE(drag->formats().contains(URI_LIST_TYPE));
  // The program's own windows weigh a drop by the server items alone: the
  // rows offered as files are not fetched for them.
  window->validateDropIntoFolder(*drag, false, Bytes(top.string()));
  EXPECT_FALSE(drag->fetchFolder().has_value());

  manager.ownDragSelection();
  drag->announceName();
  const auto [announced, type] = manager.directSave();
  EXPECT_EQ(type, "text/plain");
  EXPECT_TRUE(announced == "a.txt" || announced == "two\nlines" || announced == "site") << announced;

  manager.nameFile(fileUrl(QHostInfo::localHostName().toStdString(), destination / announced));
  // Answered once queued; the rows then arrive through the window's transfers.
  EXPECT_EQ(drag->data(DIRECT_SAVE_TYPE), QByteArray("S"));
  EXPECT_TRUE(linesEnded(3));
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"a.txt", "site", "two\nlines"}));
  EXPECT_EQ(fileText(destination / "a.txt"), "first file\n");
  EXPECT_EQ(fileText(destination / "two\nlines"), "second file\n");
  EXPECT_EQ(fileText(destination / "site" / "inner" / "page.html"), "<p>inside</p>\n");
  // Nothing else was fetched on the way.
  EXPECT_FALSE(drag->fetchFolder().has_value());
  EXPECT_TRUE(namesIn(fs::path(arrivals_.path().toStdString())) == std::vector<std::string>{"Desktop"});
}

// A real drag, the pointer moved by X's test input, from the rows to the
// file manager's window.
TEST_F(DragOut, RowsDraggedOntoAFileManagerThatSavesDirectlyArriveInItsFolder) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  DirectSaveTarget target(destination);
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"a.txt", "site"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->offered);
  EXPECT_TRUE(seen->name == "a.txt" || seen->name == "site") << seen->name;
  EXPECT_EQ(seen->answer, "S");
  EXPECT_TRUE(linesEnded(2));
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"a.txt", "site"}));
  EXPECT_EQ(fileText(destination / "site" / "inner" / "page.html"), "<p>inside</p>\n");
}

// Most receivers read a list of files: the rows are fetched for the drop,
// through the window's transfers, and stand whole where the list says
// when the receiver is answered.
TEST_F(DragOut, RowsDraggedOntoAReceiverOfFileListsStandWholeWhereItsListSays) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::fileList);
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"a.txt", "site"});
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->listed.size(), 2u) << seen->answer;
  EXPECT_EQ(fs::path(seen->listed[0].first).filename(), "a.txt");
  EXPECT_EQ(seen->listed[0].second, "first file\n");
  EXPECT_EQ(fs::path(seen->listed[1].first).filename(), "site");
  EXPECT_EQ(seen->listed[1].second, "folder");
  // Fetched through the window's transfers, as the panel shows them.
  std::vector<std::string> lines;
  for (const TransferLine& line : window->liveSession()->transfers()->snapshot().items) lines.push_back(line.name);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "a.txt"), lines.end()) << "no transfer line for the fetch";
  // Nothing was written where the receiver did not ask.
  EXPECT_TRUE(namesIn(destination).empty());
}

TEST_F(DragOut, AFolderOnAnotherHostOrNoFolderIsRefused) {
  FileManagerSide manager;
  ASSERT_TRUE(manager.ready());
  manager.ownDragSelection();
  for (const std::string& url : {fileUrl("elsewhere.example", destination / "a.txt"),
                                 fileUrl("", destination / "missing" / "a.txt"),
                                 std::string("http://localhost/a.txt")}) {
    std::unique_ptr<DragOutData> drag = dragOf({"a.txt"});
    ASSERT_NE(drag, nullptr);
    drag->announceName();
    manager.nameFile(url);
    EXPECT_EQ(drag->data(DIRECT_SAVE_TYPE), QByteArray("F")) << url;
    // Once the drag is over its property is gone from the source window.
    drag.reset();
    EXPECT_TRUE(testing::runUntil([&] { return manager.directSave().first.empty(); }, 2000)) << url;
  }
  EXPECT_TRUE(namesIn(destination).empty());
}

// The rows arrive as any download does: a name already taken there keeps
// both, the file that stood untouched.
TEST_F(DragOut, ARowSavedDirectlyWhereItsNameIsTakenKeepsBoth) {
  FileManagerSide manager;
  ASSERT_TRUE(manager.ready());
  std::unique_ptr<DragOutData> drag = dragOf({"a.txt"});
  ASSERT_NE(drag, nullptr);
  manager.ownDragSelection();
  drag->announceName();
  std::ofstream(destination / "a.txt", std::ios::binary) << "mine\n";
  manager.nameFile(fileUrl("", destination / "a.txt"));
  EXPECT_EQ(drag->data(DIRECT_SAVE_TYPE), QByteArray("S"));
  EXPECT_TRUE(linesEnded(1));
  const std::vector<std::string> names = namesIn(destination);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(fileText(destination / "a.txt"), "mine\n");
  const std::string other = names[0] == "a.txt" ? names[1] : names[0];
  EXPECT_EQ(fileText(destination / other), "first file\n") << other;
}

TEST_F(DragOut, ADownloadStoppedMidwayLeavesNothingInTheFolder) {
  FileManagerSide manager;
  ASSERT_TRUE(manager.ready());
  std::unique_ptr<DragOutData> drag = dragOf({"big.bin"});
  ASSERT_NE(drag, nullptr);
  manager.ownDragSelection();
  drag->announceName();
  manager.nameFile(fileUrl("", destination / "big.bin"));
  QObject stopper;
  stopOnceArriving(&stopper);
  EXPECT_EQ(drag->data(DIRECT_SAVE_TYPE), QByteArray("S"));
  // Stopped by the user as it arrives, as any download.
  EXPECT_TRUE(linesEnded(1, 90000));
  const std::optional<TransferLine> line = lineNamed("big.bin");
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::holds_alternative<L::Cancelled>(line->state.value)) << line->state.value.index();
  EXPECT_EQ(line->stoppedWaiting, DropWaitEnd::none);
  EXPECT_TRUE(namesIn(destination).empty()) << namesIn(destination).front();
}

TEST_F(DragOut, AUriListFetchesIntoAPrivateFolderThatOutlivesTheDrag) {
  const QString drags = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/drags";
  ASSERT_TRUE(QDir().mkpath(drags + "/drag-left"));
  std::unique_ptr<DragOutData> drag = dragOf({"a.txt", "site"});
  ASSERT_NE(drag, nullptr);
  // What an earlier drag left behind is gone once the next one starts.
  EXPECT_FALSE(QDir(drags + "/drag-left").exists());

  // The first read starts the fetch, and the list comes once the rows stand.
  EXPECT_TRUE(drag->urls().isEmpty());
  QList<QUrl> urls;
  EXPECT_TRUE(testing::runUntil(
      [&] {
        urls = drag->urls();
        return !urls.isEmpty();
      },
      60000));
  ASSERT_EQ(urls.size(), 2);
  ASSERT_TRUE(drag->fetchFolder().has_value());
  const fs::path fetched = *drag->fetchFolder();
  EXPECT_TRUE(fetched.string().rfind(drags.toStdString(), 0) == 0) << fetched;
  EXPECT_EQ(fs::status(fetched).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(urls[0].toLocalFile().toStdString(), (fetched / "a.txt").string());
  EXPECT_EQ(urls[1].toLocalFile().toStdString(), (fetched / "site").string());
  EXPECT_EQ(fileText(fetched / "a.txt"), "first file\n");
  EXPECT_EQ(fileText(fetched / "site" / "inner" / "page.html"), "<p>inside</p>\n");
  // Asked again, nothing is fetched twice.
  EXPECT_EQ(drag->urls(), urls);
  EXPECT_EQ(window->liveSession()->transfers()->snapshot().items.size(), 2u);
  // A receiver may read them long after the drag: they stay while the
  // program runs, whatever the next drag's sweep takes.
  drag.reset();
  ASSERT_NE(dragOf({"a.txt"}), nullptr);
  EXPECT_EQ(fileText(fetched / "a.txt"), "first file\n");
  EXPECT_EQ(fileText(fetched / "site" / "inner" / "page.html"), "<p>inside</p>\n");
}

// Most file managers and browsers copy the files once they have ended the
// drop, and the toolkit lets the drag go at that end: the files still stand
// where the list said, whole.
TEST_F(DragOut, AReceiverThatReadsTheFilesAfterEndingTheDropFindsThemWhole) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::fileListAfterDrop);
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"a.txt", "site"});
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->listed.size(), 2u) << seen->answer;
  // The drop is over: the drag and its data are gone.
  EXPECT_TRUE(testing::runUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->rows()->findChildren<QDrag*>().isEmpty();
      },
      10000));
  // A drag started since sweeps what no living program holds.
  ASSERT_NE(dragOf({"a.txt"}), nullptr);
  testing::drain();
  const fs::path file = seen->listed[0].first, folder = seen->listed[1].first;
  EXPECT_EQ(file.filename(), "a.txt");
  EXPECT_EQ(fileText(file), "first file\n");
  EXPECT_EQ(folder.filename(), "site");
  EXPECT_EQ(fileText(folder / "inner" / "page.html"), "<p>inside</p>\n");
}

// A receiver that gives up on a long fetch ends the drop: the fetch stops,
// its line says so, and no half file stands under the row's name.
TEST_F(DragOut, AReceiverThatStopsWaitingForItsFilesHasTheFetchStoppedAndItsLineSaysWhy) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::fileList, std::chrono::seconds(2));
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"slow.bin"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->gaveUp);
  std::optional<TransferLine> line;
  EXPECT_TRUE(testing::runUntil(
      [&] {
        line = lineNamed("slow.bin");
        return line && line->state.ended();
      },
      30000));
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::holds_alternative<L::Cancelled>(line->state.value)) << line->state.value.index();
  EXPECT_EQ(line->stoppedWaiting, DropWaitEnd::receiver);
  const QStringList shown = panelLineShown("slow.bin", "drag-out-receiver-stopped-waiting");
  EXPECT_EQ(shown, QStringList({QString::fromStdString(texts::transferStoppedDownload()),
                                QString::fromStdString(texts::transferDropStoppedWaiting())}));
  // Nothing of the row stands where the fetch went, nor anywhere else,
  // once the stopped fetch has cleared its partial file (the line says
  // stopped before its task ends).
  const auto nothingFetched = [&] {
    for (const std::vector<std::string>& files : fetchedFiles()) {
      if (!files.empty()) return false;
    }
    return true;
  };
  testing::runUntil(nothingFetched, 30000);
  for (const std::vector<std::string>& files : fetchedFiles()) {
    EXPECT_TRUE(files.empty()) << files.front();
  }
  EXPECT_TRUE(namesIn(destination).empty());
}

// A file manager that saves directly is answered once the row is queued:
// one that would give up after 2 s is answered, and the large row arrives
// whole afterwards through the window's transfers.
TEST_F(DragOut, AFileManagerThatSavesDirectlyIsAnsweredAtOnceAndALongRowArrivesWholeAfter) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::directSave, std::chrono::seconds(2));
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"slow.bin"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_FALSE(seen->gaveUp);
  EXPECT_EQ(seen->answer, "S");
  EXPECT_EQ(seen->name, "slow.bin");
  // On its way, as any download.
  EXPECT_TRUE(testing::runUntil(
      [&] {
        const std::optional<TransferLine> line = lineNamed("slow.bin");
        return line && line->bytesDone > 0;
      },
      30000));
  const QStringList arriving = panelLineShown("slow.bin", "drag-out-direct-save-arriving");
  EXPECT_FALSE(arriving.isEmpty());
  proxy_->delay(std::chrono::milliseconds(0));
  std::optional<TransferLine> line;
  EXPECT_TRUE(testing::runUntil(
      [&] {
        line = lineNamed("slow.bin");
        return line && line->state.ended();
      },
      120000));
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::holds_alternative<L::Done>(line->state.value)) << line->state.value.index();
  EXPECT_EQ(line->stoppedWaiting, DropWaitEnd::none);
  EXPECT_EQ(namesIn(destination), std::vector<std::string>{"slow.bin"});
  const std::string arrived = fileText(destination / "slow.bin");
  EXPECT_EQ(arrived.size(), slowBytes_.size());
  EXPECT_TRUE(arrived == slowBytes_) << "the bytes that arrived differ from the server's";
  const QStringList done = panelLineShown("slow.bin", "drag-out-direct-save-arrived");
  EXPECT_FALSE(done.isEmpty());
}

// A receiver that read the list already while the pointer hovered it, the
// row still on its way at the drop: its request at the drop joins the
// fetch, and both requests are answered with the row whole once it stands.
TEST_F(DragOut, AReceiverThatReadsTheFileListWhileHoveringGetsTheWholeFileAtTheDrop) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::fileList, std::nullopt, {.readsEarly = true});
  ASSERT_TRUE(target.ready());
  dragRowsOnto(target, {"slow.bin"});
  ASSERT_TRUE(testing::runUntil([&] { return target.askedAtDrop(); }, 30000));
  const std::optional<TransferLine> atDrop = lineNamed("slow.bin");
  ASSERT_TRUE(atDrop.has_value());
  EXPECT_FALSE(atDrop->state.ended()) << "the row stood before the drop: nothing was waited for";
  // The rest comes at full speed.
  proxy_->delay(std::chrono::milliseconds(0));
  const std::optional<DirectSaveTarget::Seen> seen = slowRowListedWhole(target);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(testing::runUntil([&] { return target.early().has_value(); }, 10000));
  EXPECT_EQ(target.early(), seen->answer);
  // Fetched once.
  EXPECT_EQ(window->liveSession()->transfers()->snapshot().items.size(), 1u);
  EXPECT_FALSE(panelLineShown("slow.bin", "drag-out-early-file-list-arrived").isEmpty());
}

// A receiver read the list while the pointer hovered it, and the rows went
// on: dropped on a file manager elsewhere, or let go over the bare screen.
// The fetch the hovering started is stopped, and its folder removed.
class DragOutPassing : public DragOut, public ::testing::WithParamInterface<bool> {};

TEST_P(DragOutPassing, AFetchStartedByAHoverIsStoppedAndItsFolderRemovedWhenTheRowsGoElsewhere) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  const bool droppedElsewhere = GetParam();
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget hovered(destination, DirectSaveTarget::Reads::fileList, std::nullopt, {.readsEarly = true});
  ASSERT_TRUE(hovered.ready());
  std::optional<DirectSaveTarget> elsewhere;
  if (droppedElsewhere) elsewhere.emplace(destination, DirectSaveTarget::Reads::directSave, std::nullopt,
                                          DirectSaveTarget::Habits{.place = 1});
  ASSERT_TRUE(!elsewhere || elsewhere->ready());
  const QPoint bareScreen(DirectSaveTarget::LEFT + DirectSaveTarget::SIDE / 2, 800);
  QObject watching;
  const std::shared_ptr<FetchWatch> watch = watchFetch(&watching, "slow.bin");
  dragRowsOver({hovered.center(), elsewhere ? elsewhere->center() : bareScreen}, {"slow.bin"});
  const std::string drags = dragFetchesBase().toStdString();
  // What no drop took goes as the drag ends, before its line has stopped.
  ASSERT_TRUE(testing::runUntil([&] { return watch->ranWhenGone.has_value(); }, 30000))
      << (watch->stood ? "the fetch's folder stayed" : "the hover made no folder");
  EXPECT_TRUE(*watch->ranWhenGone) << "the fetch's folder stayed until its line stopped";
  // The hovering started a fetch, which is stopped for nobody's drop.
  const std::optional<TransferLine> fetch = lineEnded("slow.bin", drags);
  ASSERT_TRUE(fetch.has_value());
  EXPECT_TRUE(std::holds_alternative<L::Cancelled>(fetch->state.value)) << fetch->state.value.index();
  EXPECT_EQ(fetch->stoppedWaiting, DropWaitEnd::none);
  EXPECT_TRUE(testing::runUntil([&] { return hovered.early().has_value(); }, 10000));
  EXPECT_EQ(hovered.early(), std::string()) << "the hovering receiver was given files nobody dropped";
  EXPECT_FALSE(hovered.askedAtDrop());
  EXPECT_TRUE(testing::runUntil([&] { return fetchedFiles().empty(); }, 30000))
      << fetchedFiles().size() << " folders of drags left";
  if (elsewhere) {
    ASSERT_TRUE(testing::runUntil([&] { return elsewhere->seen().has_value(); }, 30000));
    EXPECT_EQ(elsewhere->seen()->answer, "S");
    proxy_->delay(std::chrono::milliseconds(0));
    const std::optional<TransferLine> saved = lineEnded("slow.bin", destination.string(), 120000);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(std::holds_alternative<L::Done>(saved->state.value)) << saved->state.value.index();
    const std::string arrived = fileText(destination / "slow.bin");
    EXPECT_EQ(arrived.size(), slowBytes_.size());
    EXPECT_TRUE(arrived == slowBytes_) << "the bytes that arrived differ from the server's";
  } else {
    EXPECT_TRUE(namesIn(destination).empty());
  }
  EXPECT_FALSE(panelLineShown("slow.bin", droppedElsewhere ? "drag-out-hover-fetch-stopped-dropped-elsewhere"
                                                           : "drag-out-hover-fetch-stopped-let-go")
                   .isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Drops, DragOutPassing, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("droppedElsewhere") : std::string("letGoOverTheScreen");
});

// A file manager that read the direct save while the pointer hovered it,
// before it named a folder, is answered "F" then; at the drop it names its
// folder and the rows arrive there whole.
TEST_F(DragOut, AFileManagerThatReadsTheDirectSaveWhileHoveringStillSavesDirectlyAtTheDrop) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::directSave, std::nullopt, {.readsEarly = true});
  ASSERT_TRUE(target.ready());
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"a.txt", "site"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->early, std::optional<std::string>("F"));
  EXPECT_EQ(seen->answer, "S");
  EXPECT_TRUE(linesEnded(2));
  EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"a.txt", "site"}));
  EXPECT_EQ(fileText(destination / "a.txt"), "first file\n");
  EXPECT_EQ(fileText(destination / "site" / "inner" / "page.html"), "<p>inside</p>\n");
  EXPECT_FALSE(panelLineShown("a.txt", "drag-out-early-direct-save-arrived").isEmpty());
}

// Two rows dropped on two receivers, the second while the first waits for
// its large row: the second's end of its drop leaves the first waiting,
// and its row arrives whole. The second names its drop by its window.
TEST_F(DragOut, AnotherDropEndingLeavesAReceiverWaitingForItsOwnFiles) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget first(destination, DirectSaveTarget::Reads::fileList);
  DirectSaveTarget second(destination, DirectSaveTarget::Reads::fileList, std::nullopt,
                          {.asksForThePresent = true, .place = 1});
  ASSERT_TRUE(first.ready() && second.ready());
  dragRowsOnto(first, {"slow.bin"});
  ASSERT_TRUE(testing::runUntil([&] { return first.askedAtDrop(); }, 30000));
  dragRowsOnto(second, {"a.txt"});
  ASSERT_TRUE(testing::runUntil([&] { return second.seen().has_value(); }, 60000));
  ASSERT_EQ(second.seen()->listed.size(), 1u) << second.seen()->answer;
  EXPECT_EQ(second.seen()->listed[0].second, "first file\n");
  const std::optional<TransferLine> meanwhile = lineNamed("slow.bin");
  ASSERT_TRUE(meanwhile.has_value());
  EXPECT_FALSE(meanwhile->state.ended()) << "the large row stood before the other drop ended";
  testing::drain();
  EXPECT_FALSE(first.seen().has_value()) << "the other drop's end ended this one's wait";

  proxy_->delay(std::chrono::milliseconds(0));
  EXPECT_TRUE(slowRowListedWhole(first).has_value());
  EXPECT_FALSE(panelLineShown("slow.bin", "drag-out-two-drops-arrived").isEmpty());
}

// The longest wait, shortened, ends a receiver's wait before its row
// stood: the fetch stops, the receiver is told there is nothing, and the
// line says that Tessaly stopped waiting.
TEST_F(DragOut, TheLongestWaitEndsAWaitAndTheLineSaysTessalyStoppedWaiting) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  struct Shortened {
    Shortened() { setLongestFetchWait(std::chrono::seconds(3)); }
    ~Shortened() { setLongestFetchWait(LONGEST_FETCH_WAIT); }
  } shortened;
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget target(destination, DirectSaveTarget::Reads::fileList);
  ASSERT_TRUE(target.ready());
  const auto dropped = std::chrono::steady_clock::now();
  const std::optional<DirectSaveTarget::Seen> seen = droppedOnto(target, {"slow.bin"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(3));
  EXPECT_FALSE(seen->gaveUp);
  EXPECT_TRUE(seen->answer.empty()) << seen->answer;
  const std::optional<TransferLine> line = lineEnded("slow.bin", {}, 30000);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(std::holds_alternative<L::Cancelled>(line->state.value)) << line->state.value.index();
  EXPECT_EQ(line->stoppedWaiting, DropWaitEnd::limit);
  const QStringList shown = panelLineShown("slow.bin", "drag-out-longest-wait-ended");
  EXPECT_EQ(shown, QStringList({QString::fromStdString(texts::transferStoppedDownload()),
                                QString::fromStdString(texts::transferDropWaitLimit())}));
  EXPECT_TRUE(testing::runUntil([&] { return fetchedFiles().empty(); }, 30000))
      << fetchedFiles().size() << " folders of drags left";
}

// The window closed, Close Anyway answered, while a dropped row arrives:
// by direct save the answer came at once and the download is stopped; for
// a file list the receiver is answered as the drag goes, with nothing: a
// fetch stopped is no list of files, even where a folder of many files
// stood begun. Nothing of it stays in the drags' cache. Freed memory is
// filled while it runs, so that a use of the gone drag shows.
struct ClosingCase {
  const char* name;
  DirectSaveTarget::Reads reads;
  std::string row;
};

void PrintTo(const ClosingCase& c, std::ostream* out) { *out << c.name; }

class DragOutClosing : public DragOut, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(DragOutClosing, ClosingTheWindowWhileADroppedRowArrivesStopsItWithNothingLeftUnderItsName) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
  mallopt(M_PERTURB, 165);
  struct Unperturbed {
    ~Unperturbed() { mallopt(M_PERTURB, 0); }
  } unperturbed;
  const ClosingCase& c = GetParam();
  if (c.row == "many") {
    ASSERT_NO_FATAL_FAILURE(ownedFolder(top / "many"));
    for (int i = 0; i < 300; ++i) {
      ASSERT_NO_FATAL_FAILURE(ownedFile(top / "many" / ("file-" + std::to_string(i)), noise(2048)));
    }
    window->perform(Command::refresh);
    ASSERT_TRUE(testing::runUntil([&] { return testing::outlineRow(window->rows(), "many").isValid(); }));
  }
  proxy_->delay(std::chrono::milliseconds(150));
  DirectSaveTarget target(destination, c.reads);
  ASSERT_TRUE(target.ready());
  QPointer<ServerFrame> frame = window->frame();
  // A timer closes the window and answers, whatever runs the event loop
  // at that moment.
  QObject closer;
  auto* poll = new QTimer(&closer);
  poll->setInterval(10);
  bool asked = false;
  ServerWindow* closing = window;
  QObject::connect(poll, &QTimer::timeout, poll, [&] {
    if (!frame) return poll->stop();
    if (!asked) {
      for (const TransferLine& line : closing->liveSession()->transfers()->snapshot().items) {
        if (line.name == c.row && std::holds_alternative<L::Running>(line.state.value) && line.bytesDone > 0) {
          asked = true;
          closing->perform(Command::closeWindow);
          return;
        }
      }
      return;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* alert = dynamic_cast<AlertDialog*>(top);
      if (!alert || !alert->isVisible() || alert->parentWidget() != frame) continue;
      if (auto* anyway = alert->findChild<QPushButton*>(QString("alertButton%1").arg(CLOSE_ANYWAY))) anyway->click();
      return;
    }
  });
  poll->start();
  dragRowsOnto(target, {c.row});
  EXPECT_TRUE(testing::runUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !frame;
      },
      90000));
  window = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(testing::runUntil([&] { return target.seen().has_value(); }, 30000));
  const std::optional<DirectSaveTarget::Seen> seen = target.seen();
  ASSERT_TRUE(seen.has_value());
  if (c.reads == DirectSaveTarget::Reads::directSave) {
    EXPECT_EQ(seen->answer, "S");
  } else {
    EXPECT_TRUE(seen->refused) << "the drop was answered as done: " << seen->answer;
    EXPECT_TRUE(seen->listed.empty()) << seen->answer;
  }
  // Nothing of the row under its name, nor outside the named folder, nor
  // in the drags' cache once the stopped lines are over.
  EXPECT_TRUE(namesIn(fs::path(arrivals_.path().toStdString())) == std::vector<std::string>{"Desktop"});
  EXPECT_TRUE(namesIn(destination).empty()) << namesIn(destination).front();
  EXPECT_TRUE(testing::runUntil([&] { return fetchedFiles().empty(); }, 30000))
      << fetchedFiles().size() << " folders of drags left";
}

INSTANTIATE_TEST_SUITE_P(Receivers, DragOutClosing,
                         ::testing::Values(ClosingCase{"directSave", DirectSaveTarget::Reads::directSave, "slow.bin"},
                                           ClosingCase{"fileList", DirectSaveTarget::Reads::fileList, "slow.bin"},
                                           ClosingCase{"fileListOfAFolderOfManyFiles",
                                                       DirectSaveTarget::Reads::fileList, "many"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaly::app
