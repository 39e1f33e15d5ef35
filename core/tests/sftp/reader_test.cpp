// The reader of a channel's replies fed events cut anywhere: each reply
// reaches the request waiting for its id once, as soon as its last byte has
// come and never before the replies in front of it.
#include "sftp/reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/sftp_streams.h"

namespace tessaly::sftp::detail {
namespace {

namespace replies = testing::replies;

struct Sequence {
  Bytes bytes;                          // the replies back to back, as the server sends them
  std::vector<std::size_t> ends;        // where each reply ends in them
  std::vector<bool> waited_for;         // whether a request waits for it
  std::vector<std::uint32_t> ids;       // the ids waited for, in the order sent
  std::vector<SftpReply> expected;      // what each waiter gets
};

Sequence replies_of_every_kind(std::size_t data_size) {
  Attrs attrs;
  attrs.size = 4096;
  attrs.uid = 1000;
  attrs.gid = 1000;
  attrs.permissions = 0100644;
  attrs.atime = 1;
  attrs.mtime = 2;
  const NameEntry first{"a.txt", "-rw-r--r-- 1 u g 4096 Jan 1 12:00 a.txt", attrs};
  const NameEntry second{"b", "drwxr-xr-x 2 u g 4096 Jan 1 12:00 b", {}};
  const Bytes data(data_size, 'd');
  struct One {
    std::uint32_t id;
    Bytes packet;
    std::optional<SftpReply> reply;  // none: no request waits for it
  };
  const One ones[] = {
      {7, replies::status(7, 0, "ok"), reply::Status{0, "ok"}},
      {8, replies::data(8, data), reply::Data{SharedBytes(data)}},
      {99, replies::status(99, 0, "nobody asked"), std::nullopt},
      {9, replies::name(9, {first, second}), reply::Name{{first, second}}},
      {10, replies::handle(10, "h1"), reply::Handle{"h1"}},
      {11, replies::attrs(11, attrs), reply::Attributes{attrs}},
      {12, replies::extended(12, "xyz"), reply::Extended{"xyz"}},
  };
  Sequence s;
  for (const auto& one : ones) {
    s.bytes += one.packet;
    s.ends.push_back(s.bytes.size());
    s.waited_for.push_back(one.reply.has_value());
    if (one.reply) {
      s.ids.push_back(one.id);
      s.expected.push_back(*one.reply);
    }
  }
  return s;
}

// Feeds the sequence cut at the offsets given and checks, after each event,
// that exactly the replies wholly received have reached their waiters, and
// at the end that each got its own.
void feed_cut_at(const Sequence& s, std::vector<std::size_t> cuts, const std::string& what) {
  auto pending = std::make_shared<Pending>();
  std::vector<std::shared_ptr<ReplySlot>> slots;
  for (const std::uint32_t id : s.ids) {
    slots.push_back(ReplySlot::make());
    pending->waiting[id] = slots.back();
  }
  ReplyReader reader(pending);
  cuts.push_back(s.bytes.size());
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    // Each event is a buffer of its own, as the channel's are, and goes
    // once taken: what the replies keep of it they must share.
    auto event = std::make_shared<const Bytes>(s.bytes.substr(from, to - from));
    const auto broken = reader.take(*event, event);
    event.reset();
    ASSERT_FALSE(broken) << what << ": " << *broken;
    from = to;
    // The waiters of replies whose last byte came are served; no other.
    std::size_t whole = 0, waiter = 0;
    for (std::size_t i = 0; i < s.ends.size(); ++i) {
      if (!s.waited_for[i]) continue;
      if (s.ends[i] <= to) ++whole;
      {
        ASSERT_EQ(slots[waiter]->settled(), s.ends[i] <= to) << what << ", reply " << i;
        ++waiter;
      }
    }
    ASSERT_EQ(pending->waiting.size(), s.ids.size() - whole) << what;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto got = slots[i]->take_settled();
    ASSERT_TRUE(got && *got) << what;
    EXPECT_EQ(**got, s.expected[i]) << what << ", waiter " << i;
  }
}

TEST(ReplyReader, EveryReplyReachesItsWaiterOnceWhereverTheEventsAreCut) {
  const Sequence s = replies_of_every_kind(300);
  feed_cut_at(s, {}, "one event");
  // Every way of cutting the sequence into three events, empty ones among
  // them: a cut anywhere in a length prefix, an id, a body.
  for (std::size_t i = 0; i <= s.bytes.size(); ++i)
    for (std::size_t j = i; j <= s.bytes.size(); ++j)
      feed_cut_at(s, {i, j}, "cut at " + std::to_string(i) + " and " + std::to_string(j));
}

TEST(ReplyReader, AReplyLargerThanManyEventsIsAssembledOnce) {
  const Sequence s = replies_of_every_kind(100'000);
  std::vector<std::size_t> every_four_kib;
  for (std::size_t at = 4096; at < s.bytes.size(); at += 4096) every_four_kib.push_back(at);
  feed_cut_at(s, every_four_kib, "4 KiB events");
  for (std::size_t at = 0; at <= s.bytes.size(); at += 997) feed_cut_at(s, {at}, "cut at " + std::to_string(at));
}

TEST(ReplyReader, DataLeftWhereItLiesInItsEventIsNotCopied) {
  const Bytes payload(32'768, 'd');
  auto pending = std::make_shared<Pending>();
  auto slot = ReplySlot::make();
  pending->waiting[8] = slot;
  ReplyReader reader(pending);
  auto event = std::make_shared<const Bytes>(replies::data(8, payload) + replies::status(9, 0, ""));
  ASSERT_FALSE(reader.take(*event, event));
  auto got = slot->take_settled();
  ASSERT_TRUE(got && *got);
  const auto* data = std::get_if<reply::Data>(&**got);
  ASSERT_TRUE(data);
  EXPECT_GE(data->data.data(), event->data());
  EXPECT_LE(data->data.data() + data->data.size(), event->data() + event->size());
  event.reset();  // the reply keeps its share
  EXPECT_TRUE(data->data.view() == payload);
}

TEST(ReplyReader, ABrokenPacketEndsTheChannelAfterTheRepliesBeforeIt) {
  const Bytes good = replies::status(1, 0, "first");
  const Bytes zero_length("\0\0\0\0\x65", 5);
  for (std::size_t cut = 0; cut <= good.size() + zero_length.size(); ++cut) {
    auto pending = std::make_shared<Pending>();
    auto slot = ReplySlot::make();
    pending->waiting[1] = slot;
    ReplyReader reader(pending);
    const Bytes all = good + zero_length;
    auto first = reader.take(BytesView(all).substr(0, cut));
    auto second = first ? first : reader.take(BytesView(all).substr(cut));
    ASSERT_TRUE(second) << "cut at " << cut;
    EXPECT_EQ(*second, OUT_OF_BOUNDS) << "cut at " << cut;
    EXPECT_TRUE(slot->settled()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace tessaly::sftp::detail
