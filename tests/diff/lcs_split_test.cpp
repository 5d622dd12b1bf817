#include "diff/lcs_split.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "diff_test_support.h"

namespace kelvora::diff {
namespace {

std::vector<std::uint32_t> slice(const std::vector<std::uint32_t>& ids, std::int32_t from, std::int32_t to) {
  return {ids.begin() + from, ids.begin() + to};
}

// Random boxes of random id sequences: few ids (every mask read whole, at any
// bit offset) and many (masks from positions, carries through words of ones).
// The split's length is the box's, and the two halves together keep it.
TEST(LcsSplitter, SplitsEveryBoxOnAShortestPath) {
  std::mt19937 rng(5150);
  LcsSplitter splitter;
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t distinct = round % 2 == 0 ? 2 + round % 5 : 50 + round;
    const int n = 1 + static_cast<int>(rng() % 700), m = 2 + static_cast<int>(rng() % 300);
    std::vector<std::uint32_t> a(n), b(m);
    for (auto& id : a) id = rng() % 4 == 0 ? 0 : rng() % distinct;
    for (auto& id : b) id = rng() % 4 == 0 ? 0 : rng() % distinct;
    splitter.prepare(a, b, distinct);
    for (int k = 0; k < 4; ++k) {
      const auto x0 = static_cast<std::int32_t>(rng() % n);
      const auto x1 = x0 + 1 + static_cast<std::int32_t>(rng() % (n - x0));
      const auto y0 = static_cast<std::int32_t>(rng() % (m - 1));
      const auto y1 = y0 + 2 + static_cast<std::int32_t>(rng() % (m - y0 - 1));
      SCOPED_TRACE(::testing::Message() << "round " << round << " box " << x0 << ".." << x1 << " x " << y0 << ".." << y1);
      const auto split = splitter.split(DiffBox{x0, x1, y0, y1});
      const auto whole = testing::lcsLength(slice(a, x0, x1), slice(b, y0, y1));
      ASSERT_EQ(static_cast<std::size_t>(split.common), whole);
      ASSERT_EQ(split.y, y0 + (y1 - y0) / 2);
      ASSERT_GE(split.x, x0);
      ASSERT_LE(split.x, x1);
      ASSERT_EQ(testing::lcsLength(slice(a, x0, split.x), slice(b, y0, split.y)) +
                    testing::lcsLength(slice(a, split.x, x1), slice(b, split.y, y1)),
                whole);
    }
  }
}

}  // namespace
}  // namespace kelvora::diff
