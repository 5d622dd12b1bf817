/*
 * Checks the arithmetic of the blame passes with small tables and one long input. A range is
 * {index, size, offset}, where index plus offset is the line in the blamed file; a span is {index,
 * size}. The additions pass takes a version's added lines out of the ranges and attributes them to
 * the tag, the deletions pass moves what is left to the previous version's numbering, and
 * advanceBlame gives the result of both in one step.
 */
#include "blame/blame_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blame/blame_range.h"
#include "blame/blame_step.h"

namespace kelvora::blame {
namespace {

using Ranges = std::vector<BlameRange>;
using Spans = std::vector<BlameSpan>;
using Sources = std::vector<BlameRangeSource<std::string>>;

const std::string kTag = "t";

TEST(BlameRange, InitialRangesCoverTheWholeFile) {
  EXPECT_EQ(initialBlameRanges(0), (Ranges{{0, 0, 0}}));
  EXPECT_EQ(initialBlameRanges(3), (Ranges{{0, 3, 0}}));
}

TEST(BlameRange, ShiftKeepsTheBlamedLine) {
  EXPECT_EQ(shiftBlameRanges({{5, 2, 7}}, 3), (Ranges{{2, 2, 10}}));
  EXPECT_EQ(shiftBlameRanges({{5, 2, 7}}, -3), (Ranges{{8, 2, 4}}));
  EXPECT_EQ(shiftBlameRanges({{5, 2, 7}, {9, 1, 0}}, 0), (Ranges{{5, 2, 7}, {9, 1, 0}}));
  EXPECT_TRUE(shiftBlameRanges({}, 4).empty());
}

TEST(BlameRange, OrderLooksAtTheBlamedLineOnly) {
  BlameRangeSource<std::string> a{4, 2, 4, kTag};
  BlameRangeSource<std::string> b{4, 1, 0, kTag};
  EXPECT_NE(a, b);
  EXPECT_FALSE(BySourceLineIndex{}(a, b));
  EXPECT_FALSE(BySourceLineIndex{}(b, a));
  EXPECT_TRUE(BySourceLineIndex{}(BlameRangeSource<std::string>{3, 9, 9, "z"}, a));
  EXPECT_NE(a, (BlameRangeSource<std::string>{4, 2, 4, "other"}));
}

struct AdditionCase {
  const char* name;
  Ranges ranges;
  Spans added;
  Ranges handedOn;
  Sources attributed;
};

TEST(BlameAdditions, ExampleTable) {
  const std::vector<AdditionCase> cases = {
      {"worked example", {{0, 10, 0}}, {{3, 2}}, {{0, 3, 0}, {3, 5, 2}}, {{3, 2, 3, kTag}}},
      {"no ranges", {}, {{0, 4}, {6, 1}}, {}, {}},
      {"no spans", {{0, 2, 0}, {4, 3, 1}}, {}, {{0, 2, 0}, {4, 3, 1}}, {}},
      {"whole file added", {{0, 7, 0}}, {{0, 7}}, {}, {{0, 7, 0, kTag}}},
      {"range ends where span starts", {{2, 3, 0}}, {{5, 2}}, {{2, 3, 0}}, {}},
      {"span ends where range starts", {{5, 2, 0}}, {{3, 2}}, {{3, 2, 2}}, {}},
      {"span covers the range's tail", {{2, 3, 0}}, {{3, 2}}, {{2, 1, 0}}, {{3, 2, 3, kTag}}},
      {"two ranges two spans, pieces never merged",
       {{0, 4, 10}, {5, 3, 12}},
       {{1, 2}, {6, 1}},
       {{0, 1, 10}, {1, 1, 12}, {3, 1, 14}, {4, 1, 15}},
       {{11, 2, 1, kTag}, {18, 1, 6, kTag}}},
      {"span before and span into the range", {{3, 3, 7}}, {{0, 2}, {4, 4}}, {{1, 1, 9}}, {{11, 2, 4, kTag}}},
      {"span starting before a range is trimmed",
       {{0, 2, 0}, {4, 2, 3}, {9, 1, 4}},
       {{3, 5}},
       {{0, 2, 0}, {4, 1, 9}},
       {{7, 2, 4, kTag}}},
      {"range longer than the span is split", {{2, 5, 1}}, {{2, 2}}, {{2, 3, 3}}, {{3, 2, 2, kTag}}},
      {"range inside the span", {{4, 1, 0}}, {{2, 6}}, {}, {{4, 1, 4, kTag}}},
      {"empty range meets a span", {{5, 0, 0}}, {{1, 1}}, {}, {}},
      {"empty range without spans is kept", {{5, 0, 0}}, {}, {{5, 0, 0}}, {}},
      {"empty file, empty span", {{0, 0, 0}}, {{0, 0}}, {}, {}},
  };
  for (const AdditionCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlameAdditions<std::string> result = blameAdditions(kTag, c.added, c.ranges);
    EXPECT_EQ(result.handedOn, c.handedOn);
    EXPECT_EQ(result.attributed, c.attributed);
  }
}

struct DeletionCase {
  const char* name;
  Ranges ranges;
  Spans deleted;
  Ranges expected;
};

TEST(BlameDeletions, ExampleTable) {
  const std::vector<DeletionCase> cases = {
      {"no ranges", {}, {{0, 3}}, {}},
      {"no spans", {{0, 2, 0}, {3, 1, 5}}, {}, {{0, 2, 0}, {3, 1, 5}}},
      {"span at a range's start is used first", {{0, 1, 0}, {1, 2, 1}}, {{1, 1}}, {{0, 1, 0}, {2, 2, 0}}},
      {"span inside splits", {{0, 5, 0}}, {{2, 3}}, {{0, 2, 0}, {5, 3, -3}}},
      {"two splits", {{0, 6, 0}}, {{2, 1}, {4, 1}}, {{0, 2, 0}, {3, 1, -1}, {5, 3, -2}}},
      {"second range split", {{0, 1, 0}, {1, 4, 1}}, {{3, 2}}, {{0, 1, 0}, {1, 2, 1}, {5, 2, -1}}},
      {"spans before the range", {{3, 2, 0}}, {{0, 1}, {1, 2}}, {{6, 2, -3}}},
      {"span after the last range", {{0, 2, 0}}, {{5, 1}}, {{0, 2, 0}}},
      {"span at a range's end is not inside", {{0, 2, 0}, {4, 1, 0}}, {{2, 1}}, {{0, 2, 0}, {5, 1, -1}}},
  };
  for (const DeletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blameDeletions(c.deleted, c.ranges), c.expected);
  }
}

struct StepCase {
  const char* name;
  Ranges ranges;
  Spans deleted;
  Spans added;
  Ranges remaining;
  Sources attributed;
};

TEST(BlameStep, ExampleTable) {
  const std::vector<StepCase> cases = {
      {"identical versions", {{0, 3, 0}, {5, 2, 4}}, {}, {}, {{0, 3, 0}, {5, 2, 4}}, {}},
      {"no ranges", {}, {{1, 2}}, {{0, 3}}, {}, {}},
      {"root version", {{0, 4, 0}, {6, 2, 3}}, {}, {{0, 8}}, {}, {{0, 4, 0, kTag}, {9, 2, 6, kTag}}},
      {"only deletions", {{0, 5, 0}}, {{2, 3}}, {}, {{0, 2, 0}, {5, 3, -3}}, {}},
      {"mixed step", {{0, 6, 0}}, {{3, 2}}, {{1, 1}}, {{0, 1, 0}, {1, 2, 1}, {5, 2, -1}}, {{1, 1, 1, kTag}}},
      {"empty root version", {{0, 0, 0}}, {}, {{0, 0}}, {}, {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The deleted spans go before the added ones; both have the same type, so swapped arguments
    // would still compile.
    BlameStep<std::string> step = advanceBlame(kTag, c.ranges, c.deleted, c.added);
    EXPECT_EQ(step.ranges, c.remaining);
    EXPECT_EQ(step.attributed, c.attributed);
  }
}

// Long inputs go through loops, not recursion.
TEST(BlameStep, HundredThousandSpansDoNotExhaustTheStack) {
  constexpr std::int32_t kLines = 200000;
  Spans everyOther;
  for (std::int32_t i = 0; i < kLines; i += 2) everyOther.push_back({i, 1});
  BlameStep<std::string> step = advanceBlame(kTag, initialBlameRanges(kLines), everyOther, everyOther);
  EXPECT_EQ(step.attributed.size(), everyOther.size());
  EXPECT_EQ(step.ranges.size(), everyOther.size());
  // The last odd line has index 99999 and offset 100000 once the added lines are out; the 100000
  // deleted lines before it bring it back to index 199999 with offset 0.
  EXPECT_EQ(step.ranges.back(), (BlameRange{kLines - 1, 1, 0}));
}

}  // namespace
}  // namespace kelvora::blame
