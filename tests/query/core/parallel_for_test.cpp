// The shared worker loop: every item once, the first failure rethrown, a
// stop honoured.
#include "query/core/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvora::query {
namespace {

TEST(ParallelFor, RunsEveryItemOnceWithWorkersInRange) {
  // Against a share of 16, the counts 0, 1 and 7 cover an empty loop and less than one share; the
  // larger ones give work to several workers where the machine has the cores.
  for (size_t count : {0u, 1u, 7u, 1000u, 100000u}) {
    const size_t threads = parallelThreads(count, 16, 8);
    std::vector<std::atomic<int>> seen(count);
    std::atomic<bool> workerInRange = true;
    // This item returns nothing, which never stops the loop, so the call must report true.
    EXPECT_TRUE(parallelFor(count, 16, 8, [&](size_t worker, size_t i) {
      if (worker >= threads) workerInRange = false;
      seen[i].fetch_add(1);
    }));
    EXPECT_TRUE(workerInRange) << count;
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i << " of " << count;
  }
}

TEST(ParallelFor, ThreadsFollowTheShareAndTheCaps) {
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
  // expectations below valid.
  const size_t machine = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(parallelThreads(10, 128, 8), 1u);
  // 256 items hold two shares of 128, so two threads, or one on a single core.
  EXPECT_EQ(parallelThreads(256, 128, 8), std::min<size_t>(2, machine));
  EXPECT_EQ(parallelThreads(1'000'000, 128, 8), std::min<size_t>(8, machine));
  EXPECT_EQ(parallelThreads(1'000'000, 0, 0), 1u);
}

TEST(ParallelFor, TheFirstFailureIsRethrownAndStopsTheRest) {
  std::atomic<size_t> ran = 0;
  EXPECT_THROW(parallelFor(100000, 16, 8,
                           [&](size_t, size_t i) {
                             ran.fetch_add(1);
                             if (i == 10) throw std::runtime_error("item 10");
                           }),
               std::runtime_error);
  // Items already under way on other workers may still finish, so only an upper bound can be
  // checked, not an exact count.
  EXPECT_LT(ran.load(), 100000u);
}

TEST(ParallelFor, AFalseFromTheItemStopsTheLoop) {
  std::atomic<size_t> ran = 0;
  EXPECT_FALSE(parallelFor(100000, 16, 8, [&](size_t, size_t i) {
    ran.fetch_add(1);
    return i != 5;
  }));
  EXPECT_LT(ran.load(), 100000u);
  EXPECT_TRUE(parallelFor(100, 16, 8, [](size_t, size_t) { return true; }));
}

}  // namespace
}  // namespace kelvora::query
