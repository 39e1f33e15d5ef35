// Concurrency tests: CI runs this file also under ThreadSanitizer.
#include "session/observers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "session/recorder.h"

namespace tessaly::session {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;
using testing::CallLog;
using testing::Recorder;
using Clock = std::chrono::steady_clock;

// Long enough that the few sends of a test never span it on a loaded machine.
constexpr milliseconds OBSERVER_INTERVAL{200};

auto call_is(std::string window, std::string call) {
  return [window = std::move(window), call = std::move(call)](const CallLog::Entry& entry) {
    return entry.window == window && entry.call == call;
  };
}

class ObserversThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(milliseconds stop_wait = ObserversThread::STOP_WAIT) {
    auto started = ObserversThread::start(OBSERVER_INTERVAL, stop_wait);
    thread = std::move(started.thread);
    sender = std::move(started.sender);
  }

  std::shared_ptr<Recorder> window(const std::string& name, Recorder::Hook hook = nullptr) {
    return std::make_shared<Recorder>(name, log, std::move(hook));
  }
  void join(std::uint64_t number, std::shared_ptr<SessionObserver> observer,
            SessionState state = {SessionState::Connecting{}}) {
    sender.send({ObserverMessage::Join{number, std::move(observer), std::move(state)}});
  }
  void state(SessionState state) { sender.send({ObserverMessage::State{std::move(state)}}); }
  void ring(std::uint64_t number, std::uint64_t view) {
    sender.send({ObserverMessage::Doorbell{number, view}});
  }
  void call(ObserverCall call) { sender.send({ObserverMessage::Call{std::move(call)}}); }
  // Returns once everything sent before has been handled: the call reaches
  // window `name` last.
  void settle(const std::string& name) {
    const std::string marker = "site_recovered /settled-" + std::to_string(++settles_);
    call(observer_call::site_recovered("/settled-" + std::to_string(settles_)));
    ASSERT_TRUE(log->wait_for(1, call_is(name, marker)));
  }

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::unique_ptr<ObserversThread> thread;
  ObserverSender sender;

 private:
  int settles_ = 0;
};

TEST_F(ObserversThreadTest, AJoiningWindowHearsItsStateBeforeAnythingSentAfter) {
  join(1, window("A"), {SessionState::Ready{}});
  state({SessionState::Closed{}});
  call(observer_call::domains_changed());
  ASSERT_TRUE(log->wait_for(3));
  EXPECT_THAT(log->lines(), ElementsAre("A: state Ready", "A: state Closed", "A: domains"));
}

TEST_F(ObserversThreadTest, MessagesGoInSendOrderAndWindowsInJoinOrder) {
  join(1, window("A"));
  join(2, window("B"));
  join(3, window("C"), {SessionState::Ready{}});
  state({SessionState::Ready{}});
  call(observer_call::site_recovered("/www"));
  ASSERT_TRUE(log->wait_for(9));
  EXPECT_THAT(log->lines(),
              ElementsAre("A: state Connecting", "B: state Connecting", "C: state Ready",
                          "A: state Ready", "B: state Ready", "C: state Ready",
                          "A: site_recovered /www", "B: site_recovered /www",
                          "C: site_recovered /www"));
}

TEST_F(ObserversThreadTest, EachBoxedCallReachesItsOwnOperation) {
  join(1, window("A"));
  EditStatus edit;
  edit.id = "e1";
  Connection connection;
  connection.id = "c1";
  call(observer_call::domains_changed());
  call(observer_call::transfers_changed(QueueSnapshot{{}, 0, std::nullopt, 3}));
  call(observer_call::edit_changed(edit, EditEvent::Asked));
  call(observer_call::connection_changed(connection));
  call(observer_call::trash_changed(TrashContents{42, 30, 500'000'000}));
  call(observer_call::site_failed(SiteFailure{"/www", "https://a.example", 503, "index.php"}));
  call(observer_call::site_recovered("/www"));
  ASSERT_TRUE(log->wait_for(8));
  EXPECT_THAT(log->lines(),
              ElementsAre("A: state Connecting", "A: domains", "A: transfers active=3",
                          "A: edit e1 event=2", "A: connection c1", "A: trash bytes=42",
                          "A: site_failed https://a.example 503", "A: site_recovered /www"));
}

TEST_F(ObserversThreadTest, AnObserverMayCallBackIntoTheCoreWhileItIsCalled) {
  // The sender holds a lock of its own while it sends; the observer takes
  // that lock and sends again from inside its call. Neither may wait for the
  // other.
  std::mutex core_lock;
  join(1, window("A", [&](const std::string& call) {
         if (call != "state Ready") return;
         std::lock_guard lock(core_lock);
         this->call(observer_call::domains_changed());
       }));
  {
    std::lock_guard lock(core_lock);
    state({SessionState::Ready{}});
    ring(1, 7);  // sending returns while the observer may be waiting for the lock
  }
  ASSERT_TRUE(log->wait_for(1, call_is("A", "domains")));
  EXPECT_THAT(log->lines(),
              ElementsAre("A: state Connecting", "A: state Ready", "A: folder 7", "A: domains"));
}

TEST_F(ObserversThreadTest, AViewsDoorbellReachesOnlyItsOwnWindow) {
  join(1, window("A"));
  join(2, window("B"));
  ring(2, 7);
  settle("B");
  EXPECT_EQ(log->of("B", "folder 7").size(), 1u);
  EXPECT_THAT(log->of("A", "folder 7"), IsEmpty());
}

TEST_F(ObserversThreadTest, ABusyViewIsToldAtOnceThenOnceOneIntervalLater) {
  join(1, window("A"));
  settle("A");
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) ring(1, 7);
  ring(1, 8);
  ASSERT_TRUE(log->wait_for(2, call_is("A", "folder 7")));
  // Nothing more comes for view 7: wait past one more interval.
  ring(1, 9);
  ring(1, 9);
  ASSERT_TRUE(log->wait_for(2, call_is("A", "folder 9")));

  const auto seven = log->of("A", "folder 7");
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_GE(seven[1].at - start, OBSERVER_INTERVAL);
  EXPECT_LT(seven[1].at - seven[0].at, OBSERVER_INTERVAL * 3);
  // Another view rings on its own, at once.
  const auto eight = log->of("A", "folder 8");
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_LT(eight[0].at, seven[1].at);
}

TEST_F(ObserversThreadTest, AWindowThatLeftHearsNothingMore) {
  std::weak_ptr<Recorder> gone;
  {
    auto a = window("A");
    gone = a;
    join(1, std::move(a));
  }
  join(2, window("B"));
  ring(1, 7);
  ring(1, 7);  // pending for A
  sender.send({ObserverMessage::Leave{1}});
  sender.send({ObserverMessage::Leave{99}});  // unknown: changes nothing
  state({SessionState::Ready{}});
  ring(2, 8);
  ring(2, 8);  // comes due after A's pending doorbell
  ASSERT_TRUE(log->wait_for(2, call_is("B", "folder 8")));

  EXPECT_THAT(log->lines(), ElementsAre("A: state Connecting", "B: state Connecting",
                                        "A: folder 7", "B: state Ready", "B: folder 8",
                                        "B: folder 8"));
  EXPECT_TRUE(gone.expired());  // the thread let go of A's observer
}

TEST_F(ObserversThreadTest, StopEndsTheThreadAndDropsWhatFollows) {
  std::weak_ptr<Recorder> observer;
  {
    auto a = window("A");
    observer = a;
    join(1, std::move(a));
  }
  ring(1, 7);
  ring(1, 7);  // pending, dropped at the end
  sender.send({ObserverMessage::Stop{}});
  state({SessionState::Closed{}});
  ASSERT_TRUE(thread->wait_ended(milliseconds(2000)));
  state({SessionState::Closed{}});
  call(observer_call::domains_changed());

  EXPECT_THAT(log->lines(), ElementsAre("A: state Connecting", "A: folder 7"));
  EXPECT_TRUE(observer.expired());
}

TEST_F(ObserversThreadTest, TheThreadEndsWhenNobodyCanSendAnyMore) {
  join(1, window("A"));
  ring(1, 7);
  ring(1, 7);
  auto copy = sender;
  sender = ObserverSender();
  EXPECT_FALSE(thread->wait_ended(milliseconds(20)));
  copy = ObserverSender();
  ASSERT_TRUE(thread->wait_ended(milliseconds(2000)));
  EXPECT_THAT(log->lines(), ElementsAre("A: state Connecting", "A: folder 7"));
}

TEST_F(ObserversThreadTest, TheHandleLetGoFromAnObserverDoesNotWaitForItself) {
  // An observer held the last hold on its session, whose end lets go of the
  // thread's handle on the thread itself.
  std::weak_ptr<Recorder> observer;
  {
    auto a = window("A", [&](const std::string& call) {
      if (call == "domains") thread.reset();
    });
    observer = a;
    join(1, std::move(a));
  }
  call(observer_call::domains_changed());
  ASSERT_TRUE(log->wait_for(1, call_is("A", "domains")));
  for (int i = 0; i < 200 && !observer.expired(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(observer.expired());
  EXPECT_THAT(log->lines(), ElementsAre("A: state Connecting", "A: domains"));
}

TEST_F(ObserversThreadTest, TheHandleWaitsOutAStuckObserverOnlyWithinItsBound) {
  thread.reset();
  start(milliseconds(100));
  std::promise<void> release;
  auto released = release.get_future().share();
  std::weak_ptr<Recorder> observer;
  {
    auto a = window("A", [released](const std::string& call) {
      if (call == "domains") released.wait();
    });
    observer = a;
    join(1, std::move(a));
  }
  call(observer_call::domains_changed());
  ASSERT_TRUE(log->wait_for(1, call_is("A", "state Connecting")));

  const auto before = Clock::now();
  thread.reset();
  EXPECT_LT(Clock::now() - before, milliseconds(1500));

  release.set_value();
  for (int i = 0; i < 200 && !observer.expired(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(observer.expired());  // it ended on its own
}

TEST_F(ObserversThreadTest, AFailingObserverKeepsNoOtherWindowFromHearing) {
  join(1, window("A", [](const std::string& call) {
         if (call == "state Ready") throw std::runtime_error("window's own fault");
       }));
  join(2, window("B"));
  state({SessionState::Ready{}});
  call(observer_call::domains_changed());
  ASSERT_TRUE(log->wait_for(1, call_is("B", "domains")));
  EXPECT_THAT(log->lines(), ElementsAre("A: state Connecting", "B: state Connecting",
                                        "B: state Ready", "A: domains", "B: domains"));
}

TEST_F(ObserversThreadTest, ObserversAreCalledOnTheThreadNamedForThem) {
  std::string name;
  join(1, window("A", [&](const std::string&) {
         char buffer[32] = {};
         pthread_getname_np(pthread_self(), buffer, sizeof buffer);
         name = buffer;
       }));
  settle("A");
  EXPECT_EQ(name, "tessaly-observe");
}

TEST(ObserverSender, AnEndOfNoThreadDropsWhatItIsSent) {
  ObserverSender sender;
  // What it is sent is let go of at once, and never called.
  auto observer = std::make_shared<Recorder>("1", std::make_shared<CallLog>());
  std::weak_ptr<Recorder> joined = observer;
  sender.send({ObserverMessage::Join{1, std::move(observer), {SessionState::Ready{}}}});
  EXPECT_TRUE(joined.expired());
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  bool called = false;
  sender.send({ObserverMessage::Call{[token = std::move(token), &called](SessionObserver&) {
    called = true;
  }}});
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tessaly::session
