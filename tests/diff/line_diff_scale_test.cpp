// The line diff beyond what a quadratic table can check: its large boxes
// split by rows, its work bound, and large source-like pairs against the
// bit-parallel longest-common-subsequence length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diff/diff_core.h"
#include "diff/lcs_length.h"
#include "diff_test_support.h"

namespace kelvora::diff {
namespace {

using testing::editsText;
using testing::viewsOf;

// Every edit in range and in order, the result the new lines, and no two
// neighbouring edits of one kind that continue each other.
void expectValidScript(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       const std::vector<DiffEdit>& edits) {
  bool ok = false;
  ASSERT_EQ(testing::applyEdits(a, b, edits, ok), b);
  ASSERT_TRUE(ok) << editsText(edits);
  ASSERT_TRUE(testing::runsJoined(edits)) << editsText(edits);
}

std::vector<std::string> randomLetters(std::mt19937& rng, int count, int alphabet) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.emplace_back(1, static_cast<char>('a' + rng() % alphabet));
  return lines;
}

// With no search allowed before the row split, every box of two or more new
// lines is split by rows: across word boundaries, with frequent lines (masks)
// and rare ones (positions, carries running through words of ones), the
// script stays a shortest one.
TEST(LineDiffScale, BoxesSplitByRowsGiveShortestScripts) {
  std::mt19937 rng(131);
  DiffWorkspace rows;
  rows.limits.searchBeforeRows = 0;
  const auto check = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const auto edits = diffLineVectors(viewsOf(a), viewsOf(b), rows);
    expectValidScript(a, b, edits);
    ASSERT_EQ(testing::editTotal(edits), a.size() + b.size() - 2 * testing::lcsLength(a, b));
    ASSERT_FALSE(rows.lastDiffCut);
  };
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    const int alphabet = 2 + round % 9;
    const int n = static_cast<int>(rng() % (round % 3 == 0 ? 300 : 40));
    const int m = static_cast<int>(rng() % (round % 3 == 0 ? 300 : 40));
    check(randomLetters(rng, n, alphabet), randomLetters(rng, m, alphabet));
  }
  // Many distinct lines, a few frequent ones: most masks come from positions.
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const auto draw = [&](int count) {
      std::vector<std::string> lines;
      for (int i = 0; i < count; ++i) lines.push_back(rng() % 4 == 0 ? std::string(rng() % 2, '}') : std::to_string(rng() % 400));
      return lines;
    };
    check(draw(600 + static_cast<int>(rng() % 600)), draw(600 + static_cast<int>(rng() % 600)));
  }
}

// A spent budget ends every search after a few iterations: the script is still
// valid, never shorter than a shortest one, and the diff says it was cut.
TEST(LineDiffScale, SpentBudgetGivesValidScriptsAndSaysSo) {
  std::mt19937 rng(737);
  for (int round = 0; round < 1500; ++round) {
    DiffWorkspace cut;
    cut.limits.exactWork = round % 4 == 0 ? 50 : 0;
    cut.limits.cutCost = 1 + round % 3;
    cut.limits.searchBeforeRows = round % 2 == 0 ? 0 : kSearchBeforeRows;
    const int alphabet = 2 + round % 5;
    const auto a = randomLetters(rng, static_cast<int>(rng() % 80), alphabet);
    const auto b = randomLetters(rng, static_cast<int>(rng() % 80), alphabet);
    SCOPED_TRACE(round);
    const auto lines = diffLineVectors(viewsOf(a), viewsOf(b), cut);
    expectValidScript(a, b, lines);
    const std::size_t shortest = a.size() + b.size() - 2 * testing::lcsLength(a, b);
    ASSERT_GE(testing::editTotal(lines), shortest);
    if (testing::editTotal(lines) > shortest) {
      ASSERT_TRUE(cut.lastDiffCut);
    }
    const auto chars = diffCharVectors(testing::charsOf(testing::joined(a)), testing::charsOf(testing::joined(b)), cut);
    expectValidScript(a, b, chars);
    ASSERT_GE(testing::editTotal(chars), shortest);
  }
}

// Lines that look like source: indented statements of a fixed vocabulary,
// blank lines and closing braces that recur everywhere.
std::string sourceLine(std::mt19937& rng) {
  static const char* const kWords[] = {"get", "set", "value", "index", "name", "path", "node", "entry", "if",
                                       "for", "return", "auto", "const", "int", "=", "==", "(", ")", ";", "x"};
  const unsigned r = rng() % 100;
  if (r < 10) return "";
  if (r < 16) return std::string(2 * (rng() % 3), ' ') + "}";
  std::string line(2 * (1 + rng() % 4), ' ');
  for (unsigned k = 0, words = 3 + rng() % 6; k < words; ++k) (line += kWords[rng() % 20]) += ' ';
  return line;
}

// Two versions of a long file: blocks ("modules") kept, edited, dropped or
// added, as in two releases of a library years apart.
void twoVersions(std::mt19937& rng, int blocks, std::vector<std::string>& a, std::vector<std::string>& b) {
  for (int k = 0; k < blocks; ++k) {
    std::vector<std::string> block;
    for (int i = 0, size = 20 + static_cast<int>(rng() % 400); i < size; ++i) block.push_back(sourceLine(rng));
    const unsigned fate = rng() % 10;
    if (fate != 0) a.insert(a.end(), block.begin(), block.end());  // 0: added in the new version
    if (fate == 1) continue;                                        // dropped
    for (const std::string& line : block) {
      const unsigned r = fate < 5 ? rng() % 100 : 100;  // 2..4: edited here and there
      if (r < 4) continue;
      if (r < 8) b.push_back(sourceLine(rng));
      b.push_back(line);
    }
  }
}

// By the search where it is cheaper (the default) and by rows wherever they
// can split (large boxes, masks read at every bit offset).
TEST(LineDiffScale, LargeSourceLikePairsGiveShortestScripts) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> a, b;
    twoVersions(rng, 40 + 40 * round, a, b);
    SCOPED_TRACE(std::to_string(a.size()) + " against " + std::to_string(b.size()) + " lines");
    DiffWorkspace workspace;
    if (round % 2 == 1) workspace.limits.searchBeforeRows = 0;
    const auto edits = diffLineVectors(viewsOf(a), viewsOf(b), workspace);
    expectValidScript(a, b, edits);
    const auto common = static_cast<std::size_t>(lcsLength(viewsOf(a), viewsOf(b)));
    EXPECT_EQ(testing::editTotal(edits), a.size() + b.size() - 2 * common);
    EXPECT_FALSE(workspace.lastDiffCut);
  }
}

}  // namespace
}  // namespace kelvora::diff
