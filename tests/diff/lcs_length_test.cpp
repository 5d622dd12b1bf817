#include "diff/lcs_length.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diff_test_support.h"

namespace kelvora::diff {
namespace {

using testing::viewsOf;

TEST(LcsLength, KnownCases) {
  struct Case {
    const char* a;
    const char* b;
    std::int64_t length;
  };
  const Case cases[] = {
      {"", "", 0},        {"abc", "", 0},          {"", "abc", 0},       {"abc", "abc", 3},
      {"abc", "xyz", 0},  {"abcabba", "cbabac", 4}, {"kitten", "sitting", 4}, {"aaaa", "aa", 2},
      {"xaby", "xy", 2},  {"abcdef", "bcdefa", 5},
  };
  for (const auto& c : cases) {
    const auto a = testing::linesOf(c.a), b = testing::linesOf(c.b);
    EXPECT_EQ(lcsLength(viewsOf(a), viewsOf(b)), c.length) << c.a << " / " << c.b;
    EXPECT_EQ(lcsLength(viewsOf(b), viewsOf(a)), c.length) << c.b << " / " << c.a;
  }
}

// Lengths across several machine words, alphabets from two letters (every
// line recurs, masks read whole) to many (masks built from positions), and
// lines on one side only.
TEST(LcsLength, EqualsTheQuadraticTableOnRandomInput) {
  std::mt19937 rng(6464);
  for (int round = 0; round < 400; ++round) {
    const int alphabet = 2 + round % 40;
    const int n = static_cast<int>(rng() % 300), m = static_cast<int>(rng() % 300);
    std::vector<std::string> a, b;
    for (int i = 0; i < n; ++i) a.push_back(std::to_string(rng() % alphabet));
    for (int i = 0; i < m; ++i) b.push_back(rng() % 7 == 0 ? "only new " + std::to_string(i) : std::to_string(rng() % alphabet));
    ASSERT_EQ(lcsLength(viewsOf(a), viewsOf(b)), static_cast<std::int64_t>(testing::lcsLength(a, b))) << round;
  }
}

}  // namespace
}  // namespace kelvora::diff
