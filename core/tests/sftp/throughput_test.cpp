// The pacing of pipelined transfers, driven by a clock the tests move.
#include "sftp/throughput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace tessaly::sftp {
namespace {

using namespace std::chrono_literals;
using Clock = Throughput::Clock;

struct FakeClock {
  Clock::time_point now = Clock::time_point(1h);
  Throughput::Now source() {
    return [this] { return now; };
  }
  void advance(Clock::duration d) { now += d; }
};

// Stands for the SFTP client: only what pacing reads of it. Until a reply
// has come, its fastest reply is the largest duration it can hold.
struct StandInClient {
  std::chrono::microseconds fastest = std::chrono::microseconds::max();
  std::chrono::microseconds fastest_reply() const { return fastest; }
  std::uint64_t in_flight_factor() const { return 128; }
};

struct NewStateCase {
  const char* name;
  std::uint32_t largest_chunk;
  std::uint64_t factor;
  std::uint32_t kept_largest_chunk;
  double ceiling;
  double window;
  std::uint32_t chunk;
};

TEST(Throughput, NewStateSizesFromLargestChunkAndFactor) {
  const NewStateCase cases[] = {
      {"default lengths", 32'768, 128, 32'768, 4'194'304, 65'536, 16'384},
      {"small chunk raised", 1'024, 128, 4'096, 524'288, 65'536, 4'096},
      {"ceiling at least floor", 32, 1, 4'096, 8'192, 8'192, 4'096},
      {"ceiling below first window", 4'096, 4, 4'096, 16'384, 16'384, 4'096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    Throughput t(20ms, c.largest_chunk, c.factor, clock.source());
    EXPECT_EQ(t.largest_chunk(), c.kept_largest_chunk);
    EXPECT_EQ(t.ceiling(), c.ceiling);
    EXPECT_EQ(t.window(), c.window);
    EXPECT_EQ(t.chunk(), c.chunk);
  }
}

TEST(Throughput, CanSendWhileWindowHoldsAnotherChunk) {
  struct Case {
    std::uint32_t largest_chunk;
    std::uint64_t factor;
    std::uint64_t in_flight;
    bool can_send;
  };
  const Case cases[] = {
      {32'768, 128, 0, true},      {32'768, 128, 49'152, true},
      {32'768, 128, 49'153, false}, {32'768, 128, std::numeric_limits<std::uint64_t>::max(), false},
      {32, 1, 4'096, true},         {32, 1, 4'097, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.largest_chunk << " x " << c.factor << ", in flight "
                                    << c.in_flight);
    FakeClock clock;
    Throughput t(20ms, c.largest_chunk, c.factor, clock.source());
    EXPECT_EQ(t.can_send(c.in_flight), c.can_send);
  }
}

TEST(Throughput, ForClientUsesTheClientsFactorAndFastestReply) {
  FakeClock clock;
  StandInClient client;
  client.fastest = 20ms;
  auto t = Throughput::for_client(client, 32'768, clock.source());
  EXPECT_EQ(t.ceiling(), 4'194'304);
  EXPECT_EQ(t.window(), 65'536);
  // 50 ms beyond the seeded round trip: neither growth nor decrease.
  t.record(70ms, 32'768);
  EXPECT_DOUBLE_EQ(t.window(), 65'536);
}

TEST(Throughput, ClientWithNoReplyYetTakesTheFirstRoundTripAsShortest) {
  FakeClock clock;
  const StandInClient client;  // fastest reply still the largest value
  auto t = Throughput::for_client(client, 32'768, clock.source());
  t.record(30ms, 32'768);
  EXPECT_EQ(t.window(), 65'536 + 32'768);
  t.record(30ms, 32'768);
  EXPECT_EQ(t.window(), 65'536 + 2 * 32'768);
}

TEST(Throughput, RepliesAtTheShortestRoundTripGrowWindowByTheirBytesUpToCeiling) {
  FakeClock clock;
  Throughput t(20ms, 32'768, 128, clock.source());
  double expected = 65'536;
  for (int i = 0; i < 200; ++i) {
    t.record(20ms, 32'768);
    expected = std::min(expected + 32'768, 4'194'304.0);
    ASSERT_EQ(t.window(), expected) << "reply " << i;
  }
  EXPECT_EQ(t.window(), t.ceiling());
  EXPECT_EQ(t.chunk(), 32'768u);
}

TEST(Throughput, LateReplyChangesWindowByItsDelay) {
  // No throughput sample is ever complete (the clock stands still), so the
  // delay is the round trip beyond the shortest one, 20 ms. Window 65,536,
  // chunk 16,384, replies of 32,768 bytes.
  struct Case {
    const char* name;
    Clock::duration round_trip;
    double window;
  };
  const Case cases[] = {
      {"faster than the shortest so far", 10ms, 65'536 + 32'768},
      {"on time", 20ms, 65'536 + 32'768},
      {"just under 12.5 ms late", 20ms + 12'499us, 65'536 + 32'768},
      {"12.5 ms late grows by three quarters", 20ms + 12'500us, 65'536 + 6'144},
      {"50 ms late leaves it", 70ms, 65'536},
      {"75 ms late shrinks", 95ms, 65'536 - 4'096},
      {"100 ms late shrinks by a chunk's share", 120ms, 65'536 - 8'192},
      {"120 ms late cuts in proportion", 140ms, 32'768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    Throughput t(20ms, 32'768, 128, clock.source());
    t.record(c.round_trip, 32'768);
    EXPECT_NEAR(t.window(), c.window, 1e-6);
  }
}

TEST(Throughput, VeryLateRepliesCutAtMostOncePerRoundTrip) {
  FakeClock clock;
  Throughput t(20ms, 32'768, 128, clock.source());
  t.record(140ms, 32'768);
  ASSERT_EQ(t.window(), 32'768);
  t.record(140ms, 32'768);
  EXPECT_EQ(t.window(), 32'768);
  t.record(1s, 32'768);
  EXPECT_EQ(t.window(), 32'768);

  clock.advance(140ms);
  t.record(1s, 32'768);
  EXPECT_LT(t.window(), 32'768);
}

TEST(Throughput, CutBelowFloorIsRaisedToFloor) {
  FakeClock clock;
  Throughput t(1ms, 32'768, 128, clock.source());
  t.record(10s, 32'768);
  EXPECT_EQ(t.window(), 8'192);
  EXPECT_EQ(t.chunk(), 4'096u);
  EXPECT_TRUE(t.can_send(4'096));
  EXPECT_FALSE(t.can_send(4'097));
}

// Growth of the window from one reply of `bytes` that arrives `round_trip`
// after it was sent, at the clock's present instant.
double growth(Throughput& t, Clock::duration round_trip, std::uint64_t bytes) {
  const double before = t.window();
  t.record(round_trip, bytes);
  return t.window() - before;
}

TEST(Throughput, ReplyLateOnlyByItsBytesAtTheBestRateGrowsFully) {
  FakeClock clock;
  Throughput t(20ms, 32'768, 128, clock.source());
  clock.advance(20ms);
  t.record(20ms, 20'000);  // a sample of 1,000,000 bytes per second
  // 20 ms of transfer at that rate, then 5 ms more: within the small delay.
  EXPECT_EQ(growth(t, 45ms, 20'000), 20'000);
}

TEST(Throughput, BestRateComesFromTheLastEightSamples) {
  struct Case {
    int slow_samples;
    bool fast_sample_forgotten;
  };
  for (const Case c : {Case{7, false}, Case{8, true}}) {
    SCOPED_TRACE(testing::Message() << c.slow_samples << " slower samples");
    FakeClock clock;
    Throughput t(20ms, 32'768, 128, clock.source());
    clock.advance(20ms);
    t.record(20ms, 200'000);  // 10,000,000 bytes per second
    for (int i = 0; i < c.slow_samples; ++i) {
      clock.advance(20ms);
      t.record(20ms, 20'000);  // 1,000,000 bytes per second
    }
    // On time at the slow rate, 23 ms late at the fast one.
    const double grown = growth(t, 45ms, 20'000);
    if (c.fast_sample_forgotten) {
      EXPECT_EQ(grown, 20'000);
    } else {
      EXPECT_LT(grown, 20'000);
    }
  }
}

TEST(Throughput, SampleLastsTheShortestRoundTripAndAtLeastTenMilliseconds) {
  struct Case {
    Clock::duration smallest;
    Clock::duration sample;
    bool rated;
  };
  const Case cases[] = {
      {1ms, 5ms, false},
      {1ms, 10ms, true},
      {30ms, 20ms, false},
      {30ms, 30ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shortest " << c.smallest.count() << " ns, sample "
                                    << c.sample.count() << " ns");
    FakeClock clock;
    Throughput t(c.smallest, 32'768, 128, clock.source());
    clock.advance(c.sample);
    t.record(c.smallest, 100'000);
    // Had the sample been rated, 300,000 bytes take three sample lengths:
    // arriving 5 ms after that is on time only with the rate known.
    const double grown = growth(t, c.smallest + 3 * c.sample + 5ms, 300'000);
    if (c.rated) {
      EXPECT_EQ(grown, 300'000);
    } else {
      EXPECT_LT(grown, 300'000);
    }
  }
}

}  // namespace
}  // namespace tessaly::sftp
