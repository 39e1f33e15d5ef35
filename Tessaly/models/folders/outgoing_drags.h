// Rows dragged out of a server window to another application on this
// desktop, from the drag's start to the end of its drop, as the drag
// protocol tells of them (the window under the pointer, the drop, its
// target ending it), and the file list they give a receiver that reads
// one ("text/uri-list"): the rows fetched once, through the window's
// transfers, into a private folder of this user's cache, every request
// answered when the fetch has ended whole. A request while the fetch runs
// joins its wait, whether it came while the pointer hovered or at the drop.
// A fetch that only hovering receivers asked for is stopped, and its
// folder removed at once, when the drag is given up or its drop's
// receiver ends it without having asked: nothing is fetched for nobody.
// Once the drop's receiver was answered the files stay until the program
// ends. A wait ends when the fetch does, when the drop's target ends the
// drop (its fetch is then stopped), or at the longest wait; a row that
// stopped or failed stops the fetch, and the drop is answered with
// nothing. QtCore only; main thread only.
#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/transfer_records.h"
#include "models/common/main_clock.h"
#include "models/folders/file_promises.h"

namespace tessaly::app {

// A window of the display, by its id.
using DisplayWindow = std::uint32_t;

// A receiver's request for the list, as the display gave it: it is
// answered in the property it names on its window.
struct ListRequest {
  DisplayWindow requestor = 0;
  std::uint32_t selection = 0;
  std::uint32_t target = 0;
  std::uint32_t property = 0;
  std::uint32_t time = 0;
  bool operator==(const ListRequest&) const = default;
};

// The longest a receiver of a file list is kept waiting for its files: as
// long as the toolkit remembers a drop whose receiver has not ended it.
inline constexpr std::chrono::minutes LONGEST_FETCH_WAIT{10};
// The longest wait of the fetches started from now on: LONGEST_FETCH_WAIT,
// unless a test shortened it.
std::chrono::milliseconds longestFetchWait();
void setLongestFetchWait(std::chrono::milliseconds wait);

class OutgoingDrag : public std::enable_shared_from_this<OutgoingDrag> {
 public:
  struct Hooks {
    // Queues the download of `path` into the local `folder`: the id of its
    // line, none when nothing was queued (`done` was then called).
    std::function<std::optional<std::uint64_t>(const Bytes& path, const std::string& folder,
                                               FilePromiseWriter::Completion done)>
        redeem;
    // The wait for these lines ended before they did; `why` says who ended
    // it (none: no drop waited for them).
    std::function<void(const std::vector<std::uint64_t>& lines, DropWaitEnd why)> abandon;
    // Answers a request: with the list, or with none when there is nothing
    // to give.
    std::function<void(const ListRequest& request, const std::optional<QByteArray>& list)> answer;
  };
  // Before the toolkit's drag runs (or a drag played by hand), while it
  // runs, once it dropped on another application, and once it is over.
  enum class Phase { before, dragging, dropped, over };

  OutgoingDrag(std::vector<Bytes> paths, Hooks hooks, std::shared_ptr<MainClock> clock = MainClock::standard());
  ~OutgoingDrag();
  OutgoingDrag(const OutgoingDrag&) = delete;
  OutgoingDrag& operator=(const OutgoingDrag&) = delete;

  void started();
  // A window under the pointer answered the drag: the drop goes to the last.
  void answeredBy(DisplayWindow target);
  // The toolkit's drag is over: dropped on another application, or not
  // (given up, let go over nothing that takes it, dropped in this program).
  void ended(bool droppedOutside);
  // The drop's target said the drop is over.
  void finished();
  // The drag's data went: nobody in this program reads it any more.
  void dataGone();

  // A receiver's request for the list: answered at once when the fetch has
  // ended, else when it ends (with nothing when it did not end whole); the
  // first starts the fetch.
  void ask(const ListRequest& request);
  // A read of the list in this program: the list once fetched, nothing
  // before; the first starts the fetch.
  QByteArray readNow();

  Phase phase() const { return phase_; }
  DisplayWindow target() const { return target_; }
  // The private folder the rows are fetched into, while it stands.
  std::optional<std::string> fetchFolder() const;
  // Nothing more can come of it: the drop is over and no line of its fetch
  // runs.
  bool settled() const;

 private:
  struct Fetch;

  bool startFetch();
  void noteAsker(std::optional<DisplayWindow> requestor);
  void rowEnded(std::size_t row, bool whole);
  void answerWithList(const ListRequest& request) const;
  void reply(const ListRequest& request, const std::optional<QByteArray>& list) const;
  // The wait ends before the fetch did, a row of it did not arrive whole,
  // or the files of a fetch nobody dropped go: what runs is stopped, what
  // stands goes, whoever waits is answered with none.
  void stopFetch(DropWaitEnd why);
  // Once the drop's fate is known, the files fetched stay for it or go.
  void decide();

  const std::vector<Bytes> paths_;
  const Hooks hooks_;
  const std::shared_ptr<MainClock> clock_;
  Phase phase_ = Phase::before;
  DisplayWindow target_ = 0;
  std::unique_ptr<Fetch> fetch_;
};

// The drags out of this program whose drops may still be asked for their
// list or ended by their targets: the toolkit runs one drag at a time, and
// remembers each drop until its target ends it.
class OutgoingDrags {
 public:
  void add(std::shared_ptr<OutgoingDrag> drag);
  // The drag that runs, if any.
  std::shared_ptr<OutgoingDrag> current() const;
  // A window under the pointer answered the drag that runs.
  void answeredBy(DisplayWindow target);
  // `target` ended its drop: that of the oldest drop onto it not ended.
  void finishedBy(DisplayWindow target);
  // The drag a request names by its window, when its time named none: the
  // drop onto the requesting window, else onto `aware` (the window that
  // holds it and takes drags, none when none does), or, for a request of
  // the present time, the drag that runs over `aware`.
  std::shared_ptr<OutgoingDrag> namedBy(DisplayWindow requestor, DisplayWindow aware, bool presentTime) const;
  // Forgets the drags settled.
  void prune();

 private:
  std::vector<std::shared_ptr<OutgoingDrag>> drags_;  // oldest first
};

}  // namespace tessaly::app
