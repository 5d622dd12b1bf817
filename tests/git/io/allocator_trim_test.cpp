// The trim of freed memory: after requests, not without them, and under a
// load that never pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "git/io/allocator_tuning.h"

namespace kelvora::git {
namespace {

using namespace std::chrono_literals;

// Waits (generously: the machine may be loaded) until `trim` has run `count` trims.
bool reaches(const AllocatorTrim& trim, int count) {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (trim.trims() >= count) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(AllocatorTrim, TrimsOnceAfterRequestsEndAndNotWithoutThem) {
  AllocatorTrim trim(1ms, 1h);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(trim.trims(), 0);
  { const AllocatorTrim::Request request(trim); }
  { const AllocatorTrim::Request request(trim); }
  ASSERT_TRUE(reaches(trim, 1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(trim.trims(), 1);
  { const AllocatorTrim::Request request(trim); }
  EXPECT_TRUE(reaches(trim, 2));
}

TEST(AllocatorTrim, TrimsUnderALoadThatNeverPauses) {
  AllocatorTrim trim(1h, 1ms);
  const AllocatorTrim::Request running(trim);
  EXPECT_TRUE(reaches(trim, 3));
}

}  // namespace
}  // namespace kelvora::git
