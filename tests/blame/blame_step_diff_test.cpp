/*
 * Checks the step that turns a line diff of two versions into blame ranges. The fixed cases
 * compare the spans taken from the edits, then the results of whole steps. The random test builds
 * open ranges beside a map from blamed line to current line, runs the line diff and the generic
 * diff on them, and counts how often each blamed line comes out. Lines are views, so the strings
 * behind them must outlive the step.
 */
#include "blame/blame_step_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::blame {
namespace {

using Lines = std::vector<std::string_view>;
using Ranges = std::vector<BlameRange>;
using Spans = std::vector<BlameSpan>;

const std::string kTag = "t";

// One line per letter of `letters`; the views point into the literal.
Lines letterLines(std::string_view letters) {
  Lines lines;
  for (std::size_t i = 0; i < letters.size(); ++i) lines.push_back(letters.substr(i, 1));
  return lines;
}

// Added spans count lines of current, deleted spans lines of previous: when "abcdef" becomes
// "bcdefa", the "a" is added at 5 and deleted at 0.
struct SpanCase {
  const char* name;
  Lines previous;
  Lines current;
  Spans added;
  Spans deleted;
};

TEST(BlameStepDiff, SpansOfTheEdits) {
  const std::vector<SpanCase> cases = {
      {"equal versions", letterLines("abc"), letterLines("abc"), {}, {}},
      {"new file", {}, letterLines("abc"), {{0, 3}}, {}},
      {"file emptied", letterLines("abc"), {}, {}, {{0, 3}}},
      {"one line replaced", letterLines("abc"), letterLines("aXc"), {{1, 1}}, {{1, 1}}},
      {"a trailing CR makes the line differ", {"a", "b\r", "c"}, {"a", "b", "c"}, {{1, 1}}, {{1, 1}}},
      {"first line moved to the end", letterLines("abcdef"), letterLines("bcdefa"), {{5, 1}}, {{0, 1}}},
      {"tie rules of the core", letterLines("aabb"), letterLines("baaaa"), {{0, 1}, {3, 2}}, {{2, 2}}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    diff::DiffWorkspace workspace;
    const std::vector<diff::DiffEdit> edits = diff::diffLineVectors(c.previous, c.current, workspace);
    EXPECT_EQ(additionSpans(edits), c.added);
    EXPECT_EQ(deletionSpans(edits), c.deleted);
  }
}

TEST(BlameStepDiff, StepAttributesTheAddedLines) {
  // One workspace serves the three steps of this test, so what an earlier diff leaves in it must
  // not change a later result.
  diff::DiffWorkspace workspace;
  const Lines previous = letterLines("abcdef");
  const Lines current = letterLines("bcdefa");
  const BlameStep<std::string> step = advanceBlameByLineDiff(kTag, previous, current, initialBlameRanges(6), workspace);
  EXPECT_EQ(step.attributed, (std::vector<BlameRangeSource<std::string>>{{5, 1, 5, kTag}}));
  EXPECT_EQ(step.ranges, (Ranges{{1, 5, -1}}));

  const BlameStep<std::string> same = advanceBlameByLineDiff(kTag, previous, previous, {{0, 2, 0}, {3, 3, 4}}, workspace);
  EXPECT_TRUE(same.attributed.empty());
  EXPECT_EQ(same.ranges, (Ranges{{0, 2, 0}, {3, 3, 4}}));

  const BlameStep<std::string> root = advanceBlameByLineDiff(kTag, {}, current, initialBlameRanges(6), workspace);
  EXPECT_EQ(root.attributed, (std::vector<BlameRangeSource<std::string>>{{0, 6, 0, kTag}}));
  EXPECT_TRUE(root.ranges.empty());
}

// Random versions over a small alphabet, with open ranges that leave gaps and
// carry offsets: every open line of the current version is either attributed
// exactly once, at its own place, or handed on to an equal line of the
// previous version, and nothing else comes out.
TEST(BlameStepDiff, EveryOpenLineIsAttributedOnceOrHandedOnToAnEqualLine) {
  // The fixed seed and plain remainders, instead of library distributions, repeat the same rounds
  // on each run.
  std::mt19937 random(4);
  const auto equalBytes = [](std::string_view a, std::string_view b) { return a == b; };
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = 2 + round % 3;
    // Fills storage with 0 to 11 one-letter lines and returns views into it, so storage must stay
    // untouched until the round ends.
    auto randomLines = [&](std::vector<std::string>& storage) {
      storage.resize(random() % 12);
      for (std::string& line : storage) line = std::string(1, static_cast<char>('a' + random() % alphabet));
      return Lines(storage.begin(), storage.end());
    };
    std::vector<std::string> previousStorage;
    std::vector<std::string> currentStorage;
    const Lines previous = randomLines(previousStorage);
    const Lines current = randomLines(currentStorage);

    // Open ranges: random pieces of the current version; blamed line -> current line.
    Ranges ranges;
    std::map<std::int32_t, std::int32_t> openLines;
    std::int32_t offset = static_cast<std::int32_t>(random() % 5);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(current.size());) {
      const std::int32_t size = 1 + static_cast<std::int32_t>(random() % 4);
      const std::int32_t n = std::min<std::int32_t>(size, static_cast<std::int32_t>(current.size()) - i);
      // About one piece in three is skipped, which leaves a gap: its lines are not open and must
      // not come out.
      if (random() % 3 != 0) {
        ranges.push_back({i, n, offset});
        for (std::int32_t k = 0; k < n; ++k) openLines[i + offset + k] = i + k;
      }
      i += n;
      // The offset never falls, so blamed lines keep rising and no key of openLines is written
      // twice: after {0, 2, 3} blames 3 and 4, the next piece starts at 5 or later.
      offset += static_cast<std::int32_t>(random() % 3);
    }

    diff::DiffWorkspace workspace;
    // The line diff leaves lines that cannot match out of its search, so its
    // shortest script may differ from the generic one's: both must hold.
    const BlameStep<std::string> byLines = advanceBlameByLineDiff(kTag, previous, current, ranges, workspace);
    const BlameStep<std::string> generic = advanceBlameByDiff(equalBytes, kTag, previous, current, ranges, workspace);
    for (const BlameStep<std::string>* step : {&byLines, &generic}) {
      std::map<std::int32_t, int> seen;
      std::int32_t lastBlamed = -1;
      for (const BlameRangeSource<std::string>& source : step->attributed) {
        ASSERT_EQ(source.sourceTag, kTag);
        ASSERT_GT(source.sourceSize, 0);
        ASSERT_GT(source.sourceLineIndex, lastBlamed);
        lastBlamed = source.sourceLineIndex;
        for (std::int32_t k = 0; k < source.sourceSize; ++k) {
          const std::int32_t blamed = source.sourceLineIndex + k;
          // Must come before the lookup below: operator[] would insert a missing line and spoil
          // openLines for the later checks.
          ASSERT_TRUE(openLines.count(blamed)) << "round " << round;
          ASSERT_EQ(openLines[blamed], source.sourceOriginalIndex + k) << "round " << round;
          ++seen[blamed];
        }
      }
      std::int32_t lastEnd = 0;
      for (const BlameRange& range : step->ranges) {
        ASSERT_GE(range.rangeIndex, lastEnd) << "round " << round;
        lastEnd = range.rangeIndex + range.rangeSize;
        // Keeps the index into previous below in bounds. With the check of the start, ranges may
        // touch but not overlap or run backwards.
        ASSERT_LE(lastEnd, static_cast<std::int32_t>(previous.size())) << "round " << round;
        for (std::int32_t k = 0; k < range.rangeSize; ++k) {
          const std::int32_t blamed = range.rangeIndex + range.rangeOffset + k;
          ASSERT_TRUE(openLines.count(blamed)) << "round " << round;
          ASSERT_EQ(previous[range.rangeIndex + k], current[openLines[blamed]]) << "round " << round;
          ++seen[blamed];
        }
      }
      for (const auto& [blamed, currentLine] : openLines) {
        // A line that never came out gets a fresh zero here and fails; one that came out twice
        // fails with 2.
        ASSERT_EQ(seen[blamed], 1) << "round " << round << ", blamed line " << blamed;
      }
      ASSERT_EQ(seen.size(), openLines.size()) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kelvora::blame
