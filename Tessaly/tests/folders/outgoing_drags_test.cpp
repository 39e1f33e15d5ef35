// Drags out to receivers of a file list, over a window of the test's own
// whose downloads the test ends by hand (writing the row's file first),
// in a cache of the test's own and on a clock of its own: a request while
// the fetch runs joins its wait, and every request is answered with the
// files once they stand; a fetch that only hovering receivers asked for is
// stopped and its folder removed when no drop takes it; the drop's target
// ending its drop stops the fetch it waits for, and only that drop's; the
// longest wait stops it too, saying so; a row that did not arrive whole
// fails the drop; a request the toolkit could not tie to a drag by its
// time is tied by its window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "models/folders/drag_fetches.h"
#include "models/folders/outgoing_drags.h"
#include "tests/common/fake_clock.h"
#include "tests/common/own_cache.h"

namespace tessaly::app {
namespace {

// What the drag asked of the window and of the display.
struct Window {
  struct Download {
    Bytes path;
    std::string folder;
    FilePromiseWriter::Completion done;
  };
  std::vector<Download> downloads;
  std::vector<std::pair<std::vector<std::uint64_t>, DropWaitEnd>> abandoned;
  std::vector<std::pair<ListRequest, std::optional<QByteArray>>> answered;

  OutgoingDrag::Hooks hooks() {
    OutgoingDrag::Hooks hooks;
    hooks.redeem = [this](const Bytes& path, const std::string& folder, FilePromiseWriter::Completion done) {
      downloads.push_back({path, folder, std::move(done)});
      return std::optional<std::uint64_t>(downloads.size());
    };
    hooks.abandon = [this](const std::vector<std::uint64_t>& lines, DropWaitEnd why) {
      abandoned.emplace_back(lines, why);
    };
    hooks.answer = [this](const ListRequest& request, const std::optional<QByteArray>& list) {
      answered.emplace_back(request, list);
    };
    return hooks;
  }
  // The download of line `line` ends, its file written when it arrived.
  void arrives(std::size_t line, bool whole = true) {
    Download& download = downloads.at(line - 1);
    if (whole) {
      QFile file(QString::fromStdString(download.folder) + "/" +
                 QString::fromStdString(download.path.substr(download.path.rfind('/') + 1)));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("bytes of " + QByteArray::fromStdString(download.path));
    }
    FilePromiseWriter::Completion done = std::move(download.done);
    done(PromiseEnd{whole, std::nullopt});
  }
};

ListRequest request(DisplayWindow from, std::uint32_t time) { return {from, 1, 2, 3, time}; }

class DragsOut : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cache_.isValid()); }
  void TearDown() override { setLongestFetchWait(LONGEST_FETCH_WAIT); }

  std::shared_ptr<OutgoingDrag> drag(std::vector<Bytes> rows = {Bytes("/srv/a.txt")}) {
    return std::make_shared<OutgoingDrag>(std::move(rows), window.hooks(), clock);
  }
  // The list that names the row files in the folder the drag fetched into.
  static QByteArray listOf(const std::string& folder, const std::vector<std::string>& names) {
    QByteArray list;
    for (const std::string& name : names) {
      list += QUrl::fromLocalFile(QString::fromStdString(folder + "/" + name)).toEncoded() + "\r\n";
    }
    return list;
  }
  // The drags' folders that stand in the cache.
  static QStringList fetchFolders() {
    return QDir(dragFetchesBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  Window window;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  testing::OwnCache cache_;
};

TEST_F(DragsOut, ARequestWhileTheFetchRunsJoinsItsWaitAndAllAreAnsweredWithTheFiles) {
  const std::shared_ptr<OutgoingDrag> out = drag();
  out->started();
  out->answeredBy(10);
  out->ask(request(10, 100));  // while the pointer hovers
  ASSERT_EQ(window.downloads.size(), 1u);
  out->ended(true);
  out->ask(request(10, 200));  // the drop's own
  EXPECT_EQ(window.downloads.size(), 1u) << "fetched twice";
  EXPECT_TRUE(window.answered.empty()) << "answered before the files stood";

  window.arrives(1);
  const std::string folder = *out->fetchFolder();
  const QByteArray list = listOf(folder, {"a.txt"});
  ASSERT_EQ(window.answered.size(), 2u);
  EXPECT_EQ(window.answered[0], std::make_pair(request(10, 100), std::optional<QByteArray>(list)));
  EXPECT_EQ(window.answered[1], std::make_pair(request(10, 200), std::optional<QByteArray>(list)));
  // Asked once more, at once.
  out->ask(request(10, 300));
  EXPECT_EQ(window.answered.back().second, std::optional<QByteArray>(list));
  // The receiver may read the files after it ended the drop.
  out->finished();
  out->dataGone();
  EXPECT_TRUE(out->settled());
  EXPECT_TRUE(window.abandoned.empty());
  EXPECT_EQ(fetchFolders().size(), 1);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "/a.txt")));
}

// Hovering receivers asked, then the drag was given up or dropped on a
// target that ended its drop without asking: the fetch stops, running or
// ended, whoever waits is answered with nothing, and its folder goes at
// once.
TEST_F(DragsOut, AFetchOnlyHoversAskedForIsStoppedAndRemovedWhenNoDropTakesIt) {
  struct Case {
    const char* name;
    bool dropped;  // else given up
    bool fetched;  // the files stood before
  };
  for (const Case c : {Case{"given up while fetching", false, false}, Case{"given up once fetched", false, true},
                       Case{"dropped elsewhere while fetching", true, false},
                       Case{"dropped elsewhere once fetched", true, true}}) {
    window = Window();
    const std::shared_ptr<OutgoingDrag> out = drag({Bytes("/srv/a.txt"), Bytes("/srv/b.txt")});
    out->started();
    out->answeredBy(10);
    out->ask(request(10, 100));
    ASSERT_EQ(window.downloads.size(), 2u) << c.name;
    window.arrives(1);
    if (c.fetched) window.arrives(2);
    out->answeredBy(20);
    out->ended(c.dropped);
    if (c.dropped) out->finished();  // by 20, which read nothing

    if (c.fetched) {
      EXPECT_TRUE(window.abandoned.empty()) << c.name;
      ASSERT_EQ(window.answered.size(), 1u) << c.name;
    } else {
      EXPECT_EQ(window.abandoned, (std::vector<std::pair<std::vector<std::uint64_t>, DropWaitEnd>>{{{2}, DropWaitEnd::none}}))
          << c.name;
      ASSERT_EQ(window.answered.size(), 1u) << c.name;
      EXPECT_EQ(window.answered[0].second, std::nullopt) << c.name;
      // The folder goes at once, while its line still stops.
      EXPECT_FALSE(out->settled()) << c.name;
      EXPECT_TRUE(fetchFolders().isEmpty()) << c.name << ": " << fetchFolders().join(", ").toStdString();
      window.arrives(2, false);
    }
    EXPECT_TRUE(out->settled()) << c.name;
    EXPECT_EQ(out->fetchFolder(), std::nullopt) << c.name;
    EXPECT_TRUE(fetchFolders().isEmpty()) << c.name << ": " << fetchFolders().join(", ").toStdString();
  }
}

// The drop's receiver asked and ended the drop before the files stood, or
// the longest wait passed first: the fetch stops, saying who ended its
// wait, and whoever waits is answered with nothing.
TEST_F(DragsOut, AWaitEndedBeforeTheFilesStoodStopsTheFetchAndSaysWhoEndedIt) {
  setLongestFetchWait(std::chrono::seconds(3));
  for (const DropWaitEnd why : {DropWaitEnd::receiver, DropWaitEnd::limit}) {
    window = Window();
    const std::shared_ptr<OutgoingDrag> out = drag();
    out->started();
    out->answeredBy(10);
    out->ended(true);
    out->ask(request(10, 200));
    clock->advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(window.abandoned.empty());
    if (why == DropWaitEnd::receiver) out->finished();
    else clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(window.abandoned, (std::vector<std::pair<std::vector<std::uint64_t>, DropWaitEnd>>{{{1}, why}}));
    ASSERT_EQ(window.answered.size(), 1u);
    EXPECT_EQ(window.answered[0].second, std::nullopt);
    window.arrives(1, false);
    out->finished();
    EXPECT_TRUE(out->settled());
    EXPECT_TRUE(fetchFolders().isEmpty()) << fetchFolders().join(", ").toStdString();
  }
}

// A row of the drop stopped or failed (its window closed, its disk full):
// the drop's receiver is answered with nothing at once, the rows still on
// their way are stopped, and the folder goes with what stood in it; so
// does it when a row was never queued.
TEST_F(DragsOut, ARowThatDidNotArriveWholeFailsTheDropAndItsFolderGoes) {
  struct Case {
    const char* name;
    bool otherArrived;  // the other row stood before
  };
  for (const Case c : {Case{"the other on its way", false}, Case{"the other arrived", true}}) {
    window = Window();
    const std::shared_ptr<OutgoingDrag> out = drag({Bytes("/srv/a.txt"), Bytes("/srv/site")});
    out->started();
    out->answeredBy(10);
    out->ended(true);
    out->ask(request(10, 200));
    ASSERT_EQ(window.downloads.size(), 2u) << c.name;
    if (c.otherArrived) window.arrives(1);
    window.arrives(2, false);
    ASSERT_EQ(window.answered.size(), 1u) << c.name;
    EXPECT_EQ(window.answered[0].second, std::nullopt) << c.name;
    const std::vector<std::pair<std::vector<std::uint64_t>, DropWaitEnd>> stopped{{{1}, DropWaitEnd::none}};
    EXPECT_EQ(window.abandoned, c.otherArrived ? decltype(stopped){} : stopped) << c.name;
    EXPECT_TRUE(fetchFolders().isEmpty()) << c.name << ": " << fetchFolders().join(", ").toStdString();
    EXPECT_EQ(out->fetchFolder(), std::nullopt) << c.name;
    if (!c.otherArrived) window.arrives(1, false);
    out->finished();
    EXPECT_TRUE(out->settled()) << c.name;
    // Asked again, still nothing.
    out->ask(request(10, 300));
    EXPECT_EQ(window.answered.back().second, std::nullopt) << c.name;
    EXPECT_TRUE(fetchFolders().isEmpty()) << c.name;
  }

  // A row the window would not queue: nothing more is asked of it.
  window = Window();
  OutgoingDrag::Hooks hooks = window.hooks();
  int queued = 0;
  hooks.redeem = [&queued](const Bytes&, const std::string&, FilePromiseWriter::Completion done) {
    ++queued;
    done(PromiseEnd{});
    return std::optional<std::uint64_t>();
  };
  const auto refused = std::make_shared<OutgoingDrag>(std::vector<Bytes>{Bytes("/srv/a"), Bytes("/srv/b")}, hooks, clock);
  refused->started();
  refused->ended(true);
  refused->ask(request(10, 400));
  EXPECT_EQ(queued, 1);
  ASSERT_EQ(window.answered.size(), 1u);
  EXPECT_EQ(window.answered[0].second, std::nullopt);
  EXPECT_TRUE(fetchFolders().isEmpty());
}

// Two rows dropped on two receivers: the second's end ends its own drop,
// not the first's, whose files come whole.
TEST_F(DragsOut, ATargetEndsOnlyItsOwnDrop) {
  OutgoingDrags drags;
  const std::shared_ptr<OutgoingDrag> first = drag({Bytes("/srv/slow.bin")}), second = drag({Bytes("/srv/a.txt")});
  for (const auto& [out, target] : {std::pair(first, 10u), std::pair(second, 20u)}) {
    drags.add(out);
    out->started();
    drags.answeredBy(target);
    out->ended(true);
    out->ask(request(target, target * 10));
  }
  window.arrives(2);
  drags.finishedBy(20);
  drags.prune();
  EXPECT_EQ(second->phase(), OutgoingDrag::Phase::over);
  EXPECT_EQ(first->phase(), OutgoingDrag::Phase::dropped);
  EXPECT_TRUE(window.abandoned.empty());
  window.arrives(1);
  ASSERT_EQ(window.answered.size(), 2u);
  EXPECT_EQ(window.answered[1].first, request(10, 100));
  EXPECT_EQ(window.answered[1].second, std::optional<QByteArray>(listOf(*first->fetchFolder(), {"slow.bin"})));
  drags.finishedBy(10);
  drags.prune();
  EXPECT_TRUE(first->settled());
}

// As the toolkit does: the drop onto the requesting window, else onto the
// window holding it that takes drags, or the drag that runs over that
// window when the request is for the present time.
TEST_F(DragsOut, ARequestNotTiedByItsTimeIsTiedByItsWindow) {
  OutgoingDrags drags;
  const std::shared_ptr<OutgoingDrag> dropped = drag(), running = drag();
  for (const auto& [out, target] : {std::pair(dropped, 10u), std::pair(running, 20u)}) {
    drags.add(out);
    out->started();
    drags.answeredBy(target);
  }
  dropped->ended(true);
  struct Case {
    const char* name;
    DisplayWindow requestor, aware;
    bool presentTime;
    std::shared_ptr<OutgoingDrag> named;
  };
  for (const Case& c : {Case{"the drop's target itself", 10, 0, false, dropped},
                        Case{"a window inside the drop's target", 11, 10, false, dropped},
                        Case{"inside the window the drag runs over, now", 21, 20, true, running},
                        Case{"inside the window the drag runs over, at another time", 21, 20, false, nullptr},
                        Case{"a window that holds none", 30, 0, true, nullptr}}) {
    EXPECT_EQ(drags.namedBy(c.requestor, c.aware, c.presentTime), c.named) << c.name;
  }
}

}  // namespace
}  // namespace tessaly::app
