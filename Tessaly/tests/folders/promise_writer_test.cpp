// The promises of rows dragged out of a server window, over a queue of the
// test's own that records what it is asked: the name a row is announced
// under is one local name whatever the server's bytes; each promise queues
// one download, keeping both on a clash, and is answered when its line
// ends (whole only when done with no file of it failed, with the problem
// when it failed), never while it runs; without a
// queue the promise is answered at once; the lines a drop's receiver
// stopped waiting for are stopped and say so while they stay stopped.
#include <gtest/gtest.h>

#include "models/folders/file_promises.h"

namespace tessaly::app {
namespace {

using Line = TransferLineState;

struct NameCase {
  const char* name;
  Bytes path;
  std::string announced;
};

class PromisedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PromisedNames, AreOneLocalNameWhateverTheServerSends) {
  EXPECT_EQ(promisedFileName(GetParam().path), GetParam().announced);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PromisedNames,
    ::testing::Values(NameCase{"plain", Bytes("/srv/a.txt"), "a.txt"},
                      NameCase{"a folder", Bytes("/srv/site/"), "site"},
                      NameCase{"a line break stays a name", Bytes("/srv/two\nlines"), "two\nlines"},
                      NameCase{"a parent step gives its last name", Bytes("/srv/../evil"), "evil"},
                      NameCase{"the folder above", Bytes("/srv/.."), "item"},
                      NameCase{"this folder", Bytes("/srv/."), "item"},
                      NameCase{"the root", Bytes("/"), "item"},
                      NameCase{"a NUL", Bytes(std::string("/srv/a\0b", 8)), "a_b"},
                      NameCase{"not UTF-8 reads as Latin-1", Bytes("/srv/caf\xe9"), "caf\xc3\xa9"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Downloads asked of it, answered with ids from 1; none while refusing.
class RecordingQueue : public TransfersQueueing {
 public:
  struct Download {
    std::vector<Bytes> items;
    std::string folder;
    Conflicts conflicts;
  };
  std::vector<Download> downloads;
  std::vector<std::uint64_t> cancelled;
  bool refuses = false;

  TransfersSnapshot snapshot() override { return {}; }
  const ProblemContext& context() const override { return context_; }
  std::vector<std::uint64_t> upload(const QList<QUrl>&, const Bytes&, Conflicts) override { return {}; }
  std::vector<std::uint64_t> download(const std::vector<Bytes>& items, const std::string& folder,
                                      Conflicts conflicts) override {
    if (refuses) return {};
    downloads.push_back({items, folder, conflicts});
    return {downloads.size()};
  }
  std::vector<std::uint64_t> copyFrom(TransfersQueueing&, const std::vector<Bytes>&, const Bytes&, Conflicts) override {
    return {};
  }
  void cancel(std::uint64_t id) override { cancelled.push_back(id); }
  void cancelAll() override {}
  void retry(std::uint64_t) override {}
  void clearFinished() override {}
  void previewCopyFrom(Bytes, TransfersQueueing&, Bytes, std::shared_ptr<Task>,
                       std::function<void(Expected<CopyPreview>)>) override {}

 private:
  ProblemContext context_;
};

TransferLine lineOf(std::uint64_t id, Line state) {
  TransferLine line;
  line.id = id;
  line.direction = TransferDirection::download;
  line.state = std::move(state);
  return line;
}

// What a promise was answered, once it was.
struct Answer {
  int calls = 0;
  std::optional<ServerProblem> problem;
  bool whole = false;
  FilePromiseWriter::Completion completion() {
    return [this](PromiseEnd given) {
      ++calls;
      problem = std::move(given.problem);
      whole = given.whole;
    };
  }
};

TEST(FilePromiseWriter, QueuesOneDownloadPerRowKeepingBoth) {
  RecordingQueue queue;
  FilePromiseWriter writer([&] { return &queue; });
  Answer first, second;
  EXPECT_EQ(writer.writePromise(Bytes("/srv/a.txt"), "/home/me/Desktop", first.completion()), 1u);
  EXPECT_EQ(writer.writePromise(Bytes("/srv/site"), "/home/me/Desktop", second.completion()), 2u);
  ASSERT_EQ(queue.downloads.size(), 2u);
  EXPECT_EQ(queue.downloads[0].items, std::vector<Bytes>{Bytes("/srv/a.txt")});
  EXPECT_EQ(queue.downloads[1].items, std::vector<Bytes>{Bytes("/srv/site")});
  for (const auto& download : queue.downloads) {
    EXPECT_EQ(download.folder, "/home/me/Desktop");
    EXPECT_EQ(download.conflicts, Conflicts::KeepBoth);
  }
  EXPECT_EQ(first.calls + second.calls, 0);
  EXPECT_TRUE(writer.waits());
}

struct EndCase {
  const char* name;
  Line state;
  bool answered;
  bool withProblem;
  bool whole = false;
  std::optional<TransferLineReport> report = std::nullopt;
};

class PromiseEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(PromiseEnds, AreAnsweredOnceTheirLineHasEnded) {
  RecordingQueue queue;
  FilePromiseWriter writer([&] { return &queue; });
  Answer answer;
  ASSERT_TRUE(writer.writePromise(Bytes("/srv/a.txt"), "/tmp", answer.completion()));
  TransfersSnapshot snapshot;
  TransferLine ended = lineOf(1, GetParam().state);
  ended.report = GetParam().report;
  snapshot.items = {lineOf(7, Line{Line::Running{}}), std::move(ended)};
  writer.finish(snapshot);
  EXPECT_EQ(answer.calls, GetParam().answered ? 1 : 0);
  EXPECT_EQ(answer.problem.has_value(), GetParam().withProblem);
  EXPECT_EQ(answer.whole, GetParam().whole);
  EXPECT_EQ(writer.waits(), !GetParam().answered);
  // An ended line seen again answers nothing twice.
  writer.finish(snapshot);
  EXPECT_EQ(answer.calls, GetParam().answered ? 1 : 0);
}

ServerProblem fullDisk() {
  ServerProblem problem;
  problem.code = "problem.diskFull";
  return problem;
}

// A folder that arrived with a link left, or with a file of it failed.
TransferLineReport reportOf(bool failed) {
  TransferLineReport report;
  report.skipped.push_back({"link", "target"});
  if (failed) report.failed.push_back({"site/a.txt", fullDisk()});
  return report;
}

INSTANTIATE_TEST_SUITE_P(
    States, PromiseEnds,
    ::testing::Values(EndCase{"waiting", Line{Line::Waiting{}}, false, false},
                      EndCase{"waitingForConnection", Line{Line::WaitingForConnection{2}}, false, false},
                      EndCase{"preparing", Line{Line::Preparing{}}, false, false},
                      EndCase{"running", Line{Line::Running{}}, false, false},
                      EndCase{"asking", Line{Line::Asking{}}, false, false},
                      EndCase{"done", Line{Line::Done{}}, true, false, true},
                      EndCase{"doneWithRemarks", Line{Line::DoneWithRemarks{}}, true, false, true, reportOf(false)},
                      EndCase{"doneWithAFileFailed", Line{Line::DoneWithRemarks{}}, true, false, false, reportOf(true)},
                      EndCase{"cancelled", Line{Line::Cancelled{}}, true, false},
                      EndCase{"failed", Line{Line::Failed{fullDisk()}}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilePromiseWriter, TheFailedPromiseCarriesItsProblem) {
  RecordingQueue queue;
  FilePromiseWriter writer([&] { return &queue; });
  Answer answer;
  ASSERT_TRUE(writer.writePromise(Bytes("/srv/a.txt"), "/tmp", answer.completion()));
  TransfersSnapshot snapshot;
  snapshot.items = {lineOf(1, Line{Line::Failed{fullDisk()}})};
  writer.finish(snapshot);
  EXPECT_EQ(answer.problem, fullDisk());
}

TEST(FilePromiseWriter, WithoutAQueueOrWhenItRefusesThePromiseIsAnsweredAtOnce) {
  Answer none;
  FilePromiseWriter gone([]() -> TransfersQueueing* { return nullptr; });
  EXPECT_FALSE(gone.writePromise(Bytes("/srv/a.txt"), "/tmp", none.completion()));
  EXPECT_EQ(none.calls, 1);
  EXPECT_FALSE(none.problem);
  EXPECT_FALSE(none.whole);

  RecordingQueue queue;
  queue.refuses = true;
  FilePromiseWriter refused([&] { return &queue; });
  Answer answer;
  EXPECT_FALSE(refused.writePromise(Bytes("/srv/a.txt"), "/tmp", answer.completion()));
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(refused.waits());
}

TEST(FilePromiseWriter, PromisesLeftWhenTheWindowGoesAreAnswered) {
  RecordingQueue queue;
  Answer answer;
  {
    FilePromiseWriter writer([&] { return &queue; });
    ASSERT_TRUE(writer.writePromise(Bytes("/srv/a.txt"), "/tmp", answer.completion()));
  }
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.problem);
  EXPECT_FALSE(answer.whole) << "a promise its window left is no whole file";
}

// The wait for lines 1 and 2 ended while 3 ran on for another drop: only
// those waited for and that still ran are stopped, and each says who ended
// the wait (the receiver, or the longest wait) until it is retried or
// cleared; a fetch that no drop waited for is stopped and says nothing.
TEST(FilePromiseWriter, TheLinesWhoseWaitEndedAreStoppedAndSayWhoEndedIt) {
  for (const DropWaitEnd why : {DropWaitEnd::receiver, DropWaitEnd::limit, DropWaitEnd::none}) {
    RecordingQueue queue;
    FilePromiseWriter writer([&] { return &queue; });
    Answer first, second, third;
    ASSERT_TRUE(writer.writePromise(Bytes("/srv/a.txt"), "/tmp", first.completion()));
    ASSERT_TRUE(writer.writePromise(Bytes("/srv/b.txt"), "/tmp", second.completion()));
    ASSERT_TRUE(writer.writePromise(Bytes("/srv/c.txt"), "/tmp", third.completion()));
    // Line 2 ended before the wait did.
    TransfersSnapshot snapshot;
    snapshot.items = {lineOf(2, Line{Line::Done{}})};
    writer.finish(snapshot);

    writer.stopWaiting({1, 2, 9}, why);
    EXPECT_EQ(queue.cancelled, std::vector<std::uint64_t>{1});
    const auto marks = [&](std::vector<TransferLine> lines) {
      TransfersSnapshot next;
      next.items = std::move(lines);
      writer.markStoppedWaiting(next);
      writer.finish(next);
      std::vector<DropWaitEnd> marked;
      for (const TransferLine& line : next.items) marked.push_back(line.stoppedWaiting);
      return marked;
    };
    const DropWaitEnd no = DropWaitEnd::none;
    const TransferLine running = lineOf(1, Line{Line::Running{}}), stopped = lineOf(1, Line{Line::Cancelled{}});
    const TransferLine done = lineOf(2, Line{Line::Done{}}), other = lineOf(3, Line{Line::Running{}});
    // Still running while the stop is on its way, then stopped: marked both times.
    EXPECT_EQ(marks({running, done, other}), (std::vector<DropWaitEnd>{why, no, no}));
    EXPECT_EQ(marks({stopped, done, other}), (std::vector<DropWaitEnd>{why, no, no}));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(third.calls, 0);
    EXPECT_EQ(marks({stopped}), std::vector<DropWaitEnd>{why});
    // Retried, it runs for nobody's drop, and ends as any download.
    EXPECT_EQ(marks({running}), std::vector<DropWaitEnd>{no});
    EXPECT_EQ(marks({stopped}), std::vector<DropWaitEnd>{no});
  }
}

TEST(FilePromiseWriter, ALineStoppedForAGoneReceiverIsForgottenOnceCleared) {
  RecordingQueue queue;
  FilePromiseWriter writer([&] { return &queue; });
  Answer answer;
  ASSERT_TRUE(writer.writePromise(Bytes("/srv/a.txt"), "/tmp", answer.completion()));
  writer.stopWaiting({1}, DropWaitEnd::receiver);
  TransfersSnapshot cleared;
  writer.markStoppedWaiting(cleared);
  // The queue numbers anew after a restart: a new line 1 is not that one.
  TransfersSnapshot next;
  next.items = {lineOf(1, Line{Line::Cancelled{}})};
  writer.markStoppedWaiting(next);
  EXPECT_EQ(next.items[0].stoppedWaiting, DropWaitEnd::none);
}

}  // namespace
}  // namespace tessaly::app
