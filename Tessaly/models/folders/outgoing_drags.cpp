#include "models/folders/outgoing_drags.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "models/folders/drag_fetches.h"

namespace tessaly::app {
namespace {

// The queue's folder of partial files, which is no file of the drag.
constexpr const char* PARTIALS_FOLDER = ".tsy-partial";

std::chrono::milliseconds fetchWaitNow = LONGEST_FETCH_WAIT;

// The files that stand whole in the folder, as a list of their URLs.
QByteArray listingOf(const std::string& folder) {
  QByteArray list;
  for (const QFileInfo& entry : QDir(QString::fromStdString(folder))
                                    .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
    if (entry.fileName() == QLatin1String(PARTIALS_FOLDER)) continue;
    list.append(QUrl::fromLocalFile(entry.absoluteFilePath()).toEncoded());
    list.append("\r\n");
  }
  return list;
}

}  // namespace

std::chrono::milliseconds longestFetchWait() { return fetchWaitNow; }
void setLongestFetchWait(std::chrono::milliseconds wait) { fetchWaitNow = wait; }

struct OutgoingDrag::Fetch {
  struct Row {
    std::optional<std::uint64_t> line;
    bool ended = false;
  };
  enum class State { running, listed, stopped };

  std::string path;
  // Held while its fate is open; kept until the program ends once the
  // drop's receiver was told of the files.
  std::optional<DragFetchFolder> folder;
  bool kept = false;
  std::vector<Row> rows;
  // The rows not ended, and one more while they are being queued.
  std::size_t open = 0;
  State state = State::running;
  QByteArray list;
  std::vector<ListRequest> waiting;
  std::vector<DisplayWindow> askers;
  // Asked for by the drop's receiver, not by hovering alone.
  bool forTheDrop = false;

  std::vector<std::uint64_t> running() const {
    std::vector<std::uint64_t> lines;
    for (const Row& row : rows) {
      if (row.line && !row.ended) lines.push_back(*row.line);
    }
    return lines;
  }
};

OutgoingDrag::OutgoingDrag(std::vector<Bytes> paths, Hooks hooks, std::shared_ptr<MainClock> clock)
    : paths_(std::move(paths)), hooks_(std::move(hooks)), clock_(std::move(clock)) {}

OutgoingDrag::~OutgoingDrag() = default;

void OutgoingDrag::started() {
  if (phase_ == Phase::before) phase_ = Phase::dragging;
}

void OutgoingDrag::answeredBy(DisplayWindow target) {
  if (phase_ == Phase::dragging && target != 0) target_ = target;
}

void OutgoingDrag::ended(bool droppedOutside) {
  if (phase_ != Phase::dragging) return;
  phase_ = droppedOutside ? Phase::dropped : Phase::over;
  if (!droppedOutside && fetch_ && !fetch_->forTheDrop) stopFetch(DropWaitEnd::none);
  decide();
}

void OutgoingDrag::finished() {
  if (phase_ != Phase::dropped) return;
  phase_ = Phase::over;
  if (!fetch_) return;
  Fetch& fetch = *fetch_;
  // A receiver that read while it hovered and took the drop may not ask again.
  if (std::find(fetch.askers.begin(), fetch.askers.end(), target_) != fetch.askers.end()) fetch.forTheDrop = true;
  if (fetch.state == Fetch::State::running || !fetch.forTheDrop) {
    stopFetch(fetch.forTheDrop ? DropWaitEnd::receiver : DropWaitEnd::none);
  }
  decide();
}

void OutgoingDrag::dataGone() {
  switch (phase_) {
    case Phase::dragging: return ended(false);
    case Phase::dropped:
      // The window went, or the toolkit forgot the drop: a fetch its
      // receiver waits for ends with the window's transfers, or at the
      // longest wait.
      phase_ = Phase::over;
      if (fetch_ && !fetch_->forTheDrop) stopFetch(DropWaitEnd::none);
      return decide();
    case Phase::before: phase_ = Phase::over; return decide();
    case Phase::over: return;
  }
}

void OutgoingDrag::ask(const ListRequest& request) {
  if (!fetch_ && (phase_ == Phase::over || !startFetch())) return reply(request, std::nullopt);
  noteAsker(request.requestor);
  switch (fetch_->state) {
    case Fetch::State::running: fetch_->waiting.push_back(request); return;
    case Fetch::State::listed: answerWithList(request); return decide();
    case Fetch::State::stopped: return reply(request, std::nullopt);
  }
}

QByteArray OutgoingDrag::readNow() {
  if (!fetch_ && (phase_ == Phase::over || !startFetch())) return {};
  noteAsker(std::nullopt);
  if (fetch_->state != Fetch::State::listed) return {};
  decide();
  return fetch_->list;
}

std::optional<std::string> OutgoingDrag::fetchFolder() const {
  if (!fetch_ || fetch_->state == Fetch::State::stopped || (!fetch_->folder && !fetch_->kept)) return std::nullopt;
  return fetch_->path;
}

bool OutgoingDrag::settled() const { return phase_ == Phase::over && (!fetch_ || fetch_->open == 0); }

bool OutgoingDrag::startFetch() {
  std::optional<DragFetchFolder> made = DragFetchFolder::make();
  if (!made) return false;
  fetch_ = std::make_unique<Fetch>();
  Fetch& fetch = *fetch_;
  fetch.path = made->path().toStdString();
  fetch.folder = std::move(made);
  fetch.rows.resize(paths_.size());
  fetch.open = paths_.size() + 1;
  const std::weak_ptr<OutgoingDrag> self = weak_from_this();
  for (std::size_t row = 0; row < paths_.size(); ++row) {
    // A row not queued ends the fetch, and those after it are not asked for.
    if (!hooks_.redeem || fetch.state != Fetch::State::running) {
      rowEnded(row, false);
      continue;
    }
    auto done = [self, row](PromiseEnd end) {
      if (const std::shared_ptr<OutgoingDrag> drag = self.lock()) drag->rowEnded(row, end.whole);
    };
    const std::optional<std::uint64_t> line = hooks_.redeem(paths_[row], fetch.path, std::move(done));
    if (!fetch.rows[row].ended) fetch.rows[row].line = line;
  }
  clock_->after(longestFetchWait(), [self] {
    const std::shared_ptr<OutgoingDrag> drag = self.lock();
    if (drag && drag->fetch_->state == Fetch::State::running) drag->stopFetch(DropWaitEnd::limit);
  });
  rowEnded(paths_.size(), true);  // all are queued
  return true;
}

void OutgoingDrag::noteAsker(std::optional<DisplayWindow> requestor) {
  if (requestor) fetch_->askers.push_back(*requestor);
  if (phase_ != Phase::dragging) fetch_->forTheDrop = true;
}

void OutgoingDrag::rowEnded(std::size_t row, bool whole) {
  Fetch& fetch = *fetch_;
  if (row < fetch.rows.size()) {
    if (fetch.rows[row].ended) return;
    fetch.rows[row].ended = true;
  }
  // A receiver gets only whole fetches: one row stopped or failed fails the
  // drop, as a receiver that stops waiting does, and the rest is stopped.
  if (!whole) stopFetch(DropWaitEnd::none);
  if (--fetch.open > 0) return;
  // Stopped: what the lines left goes with the folder, now that none runs.
  if (fetch.state == Fetch::State::stopped) {
    fetch.folder.reset();
    return;
  }
  fetch.state = Fetch::State::listed;
  fetch.list = listingOf(fetch.path);
  const std::vector<ListRequest> waiting = std::move(fetch.waiting);
  fetch.waiting.clear();
  for (const ListRequest& request : waiting) answerWithList(request);
  decide();
}

void OutgoingDrag::answerWithList(const ListRequest& request) const {
  reply(request, fetch_->list.isEmpty() ? std::nullopt : std::optional<QByteArray>(fetch_->list));
}

void OutgoingDrag::reply(const ListRequest& request, const std::optional<QByteArray>& list) const {
  if (hooks_.answer) hooks_.answer(request, list);
}

void OutgoingDrag::stopFetch(DropWaitEnd why) {
  Fetch& fetch = *fetch_;
  if (fetch.state == Fetch::State::stopped) return;
  const bool running = fetch.state == Fetch::State::running;
  fetch.state = Fetch::State::stopped;
  if (!running) {
    fetch.folder.reset();
    return;
  }
  // Nobody is given what it holds: it goes now, and what the lines write
  // before they have stopped goes with the folder once none runs.
  if (fetch.folder) fetch.folder->removeNow();
  const std::vector<std::uint64_t> lines = fetch.running();
  if (!lines.empty() && hooks_.abandon) hooks_.abandon(lines, why);
  const std::vector<ListRequest> waiting = std::move(fetch.waiting);
  fetch.waiting.clear();
  for (const ListRequest& request : waiting) reply(request, std::nullopt);
}

void OutgoingDrag::decide() {
  if (!fetch_ || !fetch_->folder || fetch_->state != Fetch::State::listed) return;
  Fetch& fetch = *fetch_;
  if (fetch.list.isEmpty()) {
    fetch.folder.reset();
    return;
  }
  // The drop may still ask.
  if (phase_ == Phase::dragging || (phase_ == Phase::dropped && !fetch.forTheDrop)) return;
  if (fetch.forTheDrop) {
    keepUntilExit(std::move(*fetch.folder));
    fetch.kept = true;
  } else {
    fetch.state = Fetch::State::stopped;
  }
  fetch.folder.reset();
}

void OutgoingDrags::add(std::shared_ptr<OutgoingDrag> drag) { drags_.push_back(std::move(drag)); }

std::shared_ptr<OutgoingDrag> OutgoingDrags::current() const {
  for (auto at = drags_.rbegin(); at != drags_.rend(); ++at) {
    if ((*at)->phase() == OutgoingDrag::Phase::dragging) return *at;
  }
  return nullptr;
}

void OutgoingDrags::answeredBy(DisplayWindow target) {
  if (const std::shared_ptr<OutgoingDrag> drag = current()) drag->answeredBy(target);
}

void OutgoingDrags::finishedBy(DisplayWindow target) {
  if (target == 0) return;
  for (const std::shared_ptr<OutgoingDrag>& drag : drags_) {
    if (drag->phase() == OutgoingDrag::Phase::dropped && drag->target() == target) return drag->finished();
  }
}

std::shared_ptr<OutgoingDrag> OutgoingDrags::namedBy(DisplayWindow requestor, DisplayWindow aware,
                                                     bool presentTime) const {
  const auto droppedOn = [&](DisplayWindow window) -> std::shared_ptr<OutgoingDrag> {
    for (const std::shared_ptr<OutgoingDrag>& drag : drags_) {
      if (window != 0 && drag->phase() == OutgoingDrag::Phase::dropped && drag->target() == window) return drag;
    }
    return nullptr;
  };
  if (std::shared_ptr<OutgoingDrag> drag = droppedOn(requestor)) return drag;
  if (aware == 0) return nullptr;
  const std::shared_ptr<OutgoingDrag> running = current();
  if (presentTime && running && running->target() == aware) return running;
  return droppedOn(aware);
}

void OutgoingDrags::prune() {
  std::erase_if(drags_, [](const std::shared_ptr<OutgoingDrag>& drag) { return drag->settled(); });
}

}  // namespace tessaly::app
