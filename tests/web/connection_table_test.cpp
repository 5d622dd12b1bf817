#include "web/connection_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kelvora::web {
namespace {

using State = ConnectionState;

// A table whose ended connections are written down instead of shut down.
struct Recorded {
  explicit Recorded(size_t cap) : table(cap, [this](int socket) { ended.push_back(socket); }) {}
  std::vector<int> ended;
  ConnectionTable table;
};

TEST(ConnectionTable, PastTheCapTheOldestIdleGoesFirstThenTheOldestReading) {
  Recorded r(3);
  auto a = r.table.open(10), b = r.table.open(11), c = r.table.open(12);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(r.ended.empty());
  r.table.set(*a, State::Busy);
  r.table.set(*b, State::Reading);
  // c is the only idle one besides the newcomer.
  auto d = r.table.open(13);
  ASSERT_TRUE(d);
  EXPECT_EQ(r.ended, std::vector<int>{12});
  r.table.set(*d, State::Busy);
  auto e = r.table.open(14);
  ASSERT_TRUE(e);
  EXPECT_EQ(r.ended, (std::vector<int>{12, 11}));
  EXPECT_EQ(r.table.live(), 3u);
}

TEST(ConnectionTable, TheOldestIdleByAgeEvenWhenItWasBusyInBetween) {
  Recorded r(2);
  auto a = r.table.open(10), b = r.table.open(11);
  r.table.set(*a, State::Busy);
  r.table.set(*a, State::Idle);
  r.table.open(12);
  EXPECT_EQ(r.ended, std::vector<int>{10});
  (void)b;
}

TEST(ConnectionTable, ANewcomerIsRefusedWhenAllOthersAreBusy) {
  Recorded r(2);
  auto a = r.table.open(10), b = r.table.open(11);
  r.table.set(*a, State::Busy);
  r.table.set(*b, State::Busy);
  EXPECT_FALSE(r.table.open(12));
  EXPECT_TRUE(r.ended.empty());
  EXPECT_EQ(r.table.live(), 2u);
  r.table.close(*a);
  EXPECT_TRUE(r.table.open(13));
}

TEST(ConnectionTable, AnEndedConnectionCountsNoMoreAndIsEndedOnce) {
  Recorded r(1);
  auto a = r.table.open(10);
  auto b = r.table.open(11);  // ends a, which has not left yet
  ASSERT_TRUE(b);
  EXPECT_EQ(r.ended, std::vector<int>{10});
  r.table.set(*a, State::Idle);  // still ended, whatever its thread does meanwhile
  EXPECT_EQ(r.table.live(), 1u);
  r.table.open(12);
  EXPECT_EQ(r.ended, (std::vector<int>{10, 11}));
  r.table.close(*a);
  EXPECT_EQ(r.table.live(), 1u);
}

// The server's end: every connection is ended, each once, and the wait
// lasts until the last one has left.
TEST(ConnectionTable, EndingAllWaitsUntilEachHasLeft) {
  Recorded r(4);
  auto a = r.table.open(10);
  auto b = r.table.open(11);
  auto c = r.table.open(12);
  r.table.open(13);
  r.table.open(14);  // ends 10, which is still to leave
  ASSERT_TRUE(a && b && c);
  std::atomic<bool> lastLeaving{false};
  std::thread leaving([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto id : {*a, *b, *c, *c + 1}) r.table.close(id);
    lastLeaving = true;
    r.table.close(*c + 2);
  });
  r.table.endAllAndWait();
  EXPECT_TRUE(lastLeaving);
  leaving.join();
  EXPECT_EQ(r.ended, (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(r.table.live(), 0u);
}

TEST(ConnectionTable, CapIsHalfTheDescriptorsWithinBounds) {
  EXPECT_EQ(connectionCapFor(0), 1u);
  EXPECT_EQ(connectionCapFor(40), 20u);
  EXPECT_EQ(connectionCapFor(1024), kMostConnections);
  EXPECT_EQ(connectionCapFor(~0ull), kMostConnections);
}

}  // namespace
}  // namespace kelvora::web
