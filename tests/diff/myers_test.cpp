#include <gtest/gtest.h>

#include <random>

#include "diff/diff_core.h"
#include "diff/merge_runs.h"
#include "diff_test_support.h"
#include "text/fatal_error.h"
#include "text/utf8.h"

namespace kelvora::diff {
namespace {

using testing::charsOf;
using testing::editsText;
using testing::linesOf;
using testing::viewsOf;

// Each letter is one element: one line for the line instance, one character
// for the character instance, one string under a caller's equality for the
// generic instance.
struct CoreCase {
  const char* oldSeq;
  const char* newSeq;
  const char* raw;     // the core's own list, before runs are merged ("" = not stated)
  const char* merged;  // what the entry points return
};

const CoreCase kCoreCases[] = {
    {"", "", "[]", "[]"},
    {"", "ab", "[DiffAdd 0 0 2]", "[DiffAdd 0 0 2]"},
    {"ab", "", "[DiffDel 0 0 2]", "[DiffDel 0 0 2]"},
    {"", "abc", "[DiffAdd 0 0 3]", "[DiffAdd 0 0 3]"},
    {"abc", "abc", "[]", "[]"},
    {"abc", "ac", "[DiffDel 1 1 1]", "[DiffDel 1 1 1]"},
    {"ac", "abc", "[DiffAdd 1 1 1]", "[DiffAdd 1 1 1]"},
    // Replaced element: the meeting is in the backward pass at (1, 0), so the deletion comes first.
    {"a", "b", "[DiffDel 0 0 1,DiffAdd 1 0 1]", "[DiffDel 0 0 1,DiffAdd 1 0 1]"},
    {"Abc", "abc", "[DiffDel 0 0 1,DiffAdd 1 0 1]", "[DiffDel 0 0 1,DiffAdd 1 0 1]"},
    // Odd difference: met in the forward pass of the second iteration, on diagonal 2.
    {"ab", "c", "[DiffDel 0 0 2,DiffAdd 2 0 1]", "[DiffDel 0 0 2,DiffAdd 2 0 1]"},
    {"ab", "ba", "[DiffDel 0 0 1,DiffAdd 2 1 1]", "[DiffDel 0 0 1,DiffAdd 2 1 1]"},
    {"abcabba", "cbabac", "", "[DiffDel 0 0 2,DiffDel 3 1 1,DiffAdd 5 2 1,DiffAdd 7 5 1]"},
    {"abc", "axc", "[DiffDel 1 1 1,DiffAdd 2 1 1]", "[DiffDel 1 1 1,DiffAdd 2 1 1]"},
    {"ab", "cd", "[DiffDel 0 0 2,DiffAdd 2 0 2]", "[DiffDel 0 0 2,DiffAdd 2 0 2]"},
    // Two additions from different halves, joined by the driver.
    {"c", "aa", "[DiffDel 0 0 1,DiffAdd 1 0 1,DiffAdd 1 1 1]", "[DiffDel 0 0 1,DiffAdd 1 0 2]"},
    {"a", "bb", "[DiffDel 0 0 1,DiffAdd 1 0 1,DiffAdd 1 1 1]", "[DiffDel 0 0 1,DiffAdd 1 0 2]"},
    // The prefix is trimmed before the suffix.
    {"aa", "a", "[DiffDel 1 1 1]", "[DiffDel 1 1 1]"},
    {"aaa", "aa", "[DiffDel 2 2 1]", "[DiffDel 2 2 1]"},
    {"aa", "aaa", "[DiffAdd 2 2 1]", "[DiffAdd 2 2 1]"},
    {"a", "aa", "[DiffAdd 1 1 1]", "[DiffAdd 1 1 1]"},
    {"aba", "a", "[DiffDel 1 1 2]", "[DiffDel 1 1 2]"},
    {"xa", "a", "[DiffDel 0 0 1]", "[DiffDel 0 0 1]"},
    {"xaby", "xy", "[DiffDel 1 1 2]", "[DiffDel 1 1 2]"},
    // The split is the start of the backward snake, (3, 2), not its end.
    {"abcd", "acbd", "[DiffDel 1 1 1,DiffAdd 3 2 1]", "[DiffDel 1 1 1,DiffAdd 3 2 1]"},
    // Forward tie on diagonal 0 takes the deletion step: split (2, 2).
    {"bc", "abb", "[DiffAdd 0 0 1,DiffDel 1 2 1,DiffAdd 2 2 1]", "[DiffAdd 0 0 1,DiffDel 1 2 1,DiffAdd 2 2 1]"},
    {"abc", "xyz", "[DiffDel 0 0 3,DiffAdd 3 0 3]", "[DiffDel 0 0 3,DiffAdd 3 0 3]"},
    {"abc", "cab", "[DiffAdd 0 0 1,DiffDel 2 3 1]", "[DiffAdd 0 0 1,DiffDel 2 3 1]"},
    {"aabb", "baaaa", "[DiffAdd 0 0 1,DiffDel 2 3 1,DiffDel 3 3 1,DiffAdd 4 3 2]",
     "[DiffAdd 0 0 1,DiffDel 2 3 2,DiffAdd 4 3 2]"},
    {"kitten", "sitting", "[DiffDel 0 0 1,DiffAdd 1 0 1,DiffDel 4 4 1,DiffAdd 5 4 1,DiffAdd 6 6 1]",
     "[DiffDel 0 0 1,DiffAdd 1 0 1,DiffDel 4 4 1,DiffAdd 5 4 1,DiffAdd 6 6 1]"},
    // A moved first line (the blame step's example).
    {"abcdef", "bcdefa", "[DiffDel 0 0 1,DiffAdd 6 5 1]", "[DiffDel 0 0 1,DiffAdd 6 5 1]"},
};

std::vector<DiffEdit> rawLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto av = viewsOf(a), bv = viewsOf(b);
  const auto n = static_cast<std::int32_t>(a.size()), m = static_cast<std::int32_t>(b.size());
  std::vector<std::int32_t> v1(2 * (n + m + 1), -1), v2(2 * (n + m + 1), -1);
  return myersDiffLines(v1, v2, av, bv, n + m + 1, 0, n, 0, m);
}

std::vector<DiffEdit> rawChars(const std::u32string& a, const std::u32string& b) {
  const auto n = static_cast<std::int32_t>(a.size()), m = static_cast<std::int32_t>(b.size());
  std::vector<std::int32_t> v1(2 * (n + m + 1), -1), v2(2 * (n + m + 1), -1);
  return myersDiffChars(v1, v2, a, b, n + m + 1, 0, n, 0, m);
}

const auto kStringEqual = [](const std::string& x, const std::string& y) { return x == y; };

std::vector<DiffEdit> rawGeneric(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto n = static_cast<std::int32_t>(a.size()), m = static_cast<std::int32_t>(b.size());
  std::vector<std::int32_t> v1(2 * (n + m + 1), -1), v2(2 * (n + m + 1), -1);
  return myersDiff(kStringEqual, v1, v2, a, b, n + m + 1, 0, n, 0, m);
}

TEST(DiffCore, WorkedExamplesComeOutExactlyThroughEveryInstance) {
  for (const auto& c : kCoreCases) {
    SCOPED_TRACE(std::string(c.oldSeq) + " -> " + c.newSeq);
    const auto oldLines = linesOf(c.oldSeq), newLines = linesOf(c.newSeq);
    const auto oldChars = charsOf(c.oldSeq), newChars = charsOf(c.newSeq);
    EXPECT_EQ(editsText(diffLineVectors(viewsOf(oldLines), viewsOf(newLines))), c.merged) << "lines";
    EXPECT_EQ(editsText(diffCharVectors(oldChars, newChars)), c.merged) << "characters";
    EXPECT_EQ(editsText(diffVectors(kStringEqual, oldLines, newLines)), c.merged) << "generic";
    if (*c.raw != '\0') {
      EXPECT_EQ(editsText(rawLines(oldLines, newLines)), c.raw) << "line core";
      EXPECT_EQ(editsText(rawChars(oldChars, newChars)), c.raw) << "character core";
      EXPECT_EQ(editsText(rawGeneric(oldLines, newLines)), c.raw) << "generic core";
    }
  }
}

TEST(DiffCore, SplitPointIsTheStartOfTheMeetingSnake) {
  struct Case {
    const char* oldSeq;
    const char* newSeq;
    DiffBox box;
    std::pair<std::int32_t, std::int32_t> split;
  };
  const Case cases[] = {
      {"a", "b", {0, 1, 0, 1}, {1, 0}},
      {"ab", "c", {0, 2, 0, 1}, {2, 0}},
      {"ab", "ba", {0, 2, 0, 2}, {2, 1}},
      {"ab", "cd", {0, 2, 0, 2}, {2, 0}},
      {"abc", "xyz", {0, 3, 0, 3}, {3, 0}},
      {"abcabba", "cbabac", {0, 7, 0, 6}, {4, 1}},
      {"a", "xyzvw", {0, 1, 0, 5}, {1, 2}},
      {"bc", "abb", {0, 2, 0, 3}, {2, 2}},
      {"abcd", "acbd", {1, 3, 1, 3}, {3, 2}},
  };
  for (const auto& c : cases) {
    const auto a = charsOf(c.oldSeq), b = charsOf(c.newSeq);
    const auto off = static_cast<std::int32_t>(a.size() + b.size() + 1);
    std::vector<std::int32_t> v1(2 * off, -1), v2(2 * off, -1);
    auto match = [&](std::int32_t i, std::int32_t j) { return a[i] == b[j]; };
    EXPECT_EQ(detail::findSplitPoint(match, v1.data() + off, v2.data() + off, c.box), c.split)
        << c.oldSeq << " -> " << c.newSeq;
  }
}

TEST(DiffCore, CharactersAreCodePointsWithNoNormalisation) {
  // The two forms of e-acute are different characters; an astral character is one element.
  EXPECT_EQ(editsText(rawChars(U"\u00E9", U"e\u0301")), "[DiffDel 0 0 1,DiffAdd 1 0 1,DiffAdd 1 1 1]");
  EXPECT_EQ(editsText(diffCharVectors(U"\u00E9", U"e\u0301")), "[DiffDel 0 0 1,DiffAdd 1 0 2]");
  EXPECT_EQ(editsText(diffCharVectors(U"a\U0001F600b", U"a\U0001F601b")), "[DiffDel 1 1 1,DiffAdd 2 1 1]");
  EXPECT_EQ(diffText(diffCharCommands(U"a", U"b")[1]), "DiffCommand DiffAddition 1 0 1");
  // From UTF-8 bytes: the astral character before the change counts once.
  const auto oldLine = text::decodeUtf8Lenient("a\xF0\x9F\x98\x80x");
  const auto newLine = text::decodeUtf8Lenient("a\xF0\x9F\x98\x80y");
  EXPECT_EQ(editsText(diffCharVectors(oldLine, newLine)), "[DiffDel 2 2 1,DiffAdd 3 2 1]");
}

TEST(DiffCore, GenericInstanceUsesOnlyTheCallersEquality) {
  const std::vector<int> three{1, 2, 3}, two{7, 8};
  const auto always = [](int, int) { return true; };
  EXPECT_EQ(editsText(diffVectors(always, three, two)), "[DiffDel 2 2 1]");
  EXPECT_EQ(editsText(diffVectors(always, two, std::vector<int>{4, 5})), "[]");
  // Old element first: an asymmetric equality shows the order of the operands.
  std::vector<std::pair<int, int>> seen;
  const auto recording = [&](int x, int y) {
    seen.emplace_back(x, y);
    return x == y;
  };
  diffVectors(recording, std::vector<int>{1, 2}, std::vector<int>{10, 20, 30});
  for (auto [x, y] : seen) EXPECT_LT(x, 10) << "old element must come first";
}

TEST(DiffCore, LinesDifferInCaseBlanksCarriageReturnsAndInvalidBytes) {
  const std::vector<std::string_view> oldLines{"x", "Case", "blank", "cr", "\xFF"};
  const std::vector<std::string_view> newLines{"x", "case", "blank ", "cr\r", "\xFE"};
  // Both invalid bytes decode to U+FFFD; the lines still differ.
  EXPECT_EQ(editsText(diffLineVectors(oldLines, newLines)), "[DiffDel 1 1 4,DiffAdd 5 1 4]");
}

TEST(DiffCore, SharedWorkspaceGivesTheSameEditsAsFreshArrays) {
  std::mt19937 rng(7);
  DiffWorkspace shared;
  for (int round = 0; round < 300; ++round) {
    std::u32string a, b;
    const int n = static_cast<int>(rng() % 40), m = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) a.push_back(U'a' + rng() % 3);
    for (int i = 0; i < m; ++i) b.push_back(U'a' + rng() % 3);
    ASSERT_EQ(diffCharVectors(a, b, shared), diffCharVectors(a, b)) << round;
  }
}

// Small random inputs over small alphabets, where ties are everywhere.
TEST(DiffCore, RandomInputsGiveMinimalScriptsThatApplyAndAgreeAcrossInstances) {
  std::mt19937 rng(20261221);
  DiffWorkspace shared;
  for (int round = 0; round < 4000; ++round) {
    const int alphabet = 2 + round % 3;
    std::string a, b;
    const int n = static_cast<int>(rng() % 13), m = static_cast<int>(rng() % 13);
    for (int i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + rng() % alphabet));
    for (int i = 0; i < m; ++i) b.push_back(static_cast<char>('a' + rng() % alphabet));
    SCOPED_TRACE(a + " -> " + b);
    const auto oldLines = linesOf(a), newLines = linesOf(b);
    const auto edits = diffLineVectors(viewsOf(oldLines), viewsOf(newLines));
    bool ok = false;
    ASSERT_EQ(testing::applyEdits(a, b, edits, ok), b);
    ASSERT_TRUE(ok) << editsText(edits);
    ASSERT_EQ(testing::editTotal(edits), a.size() + b.size() - 2 * testing::lcsLength(a, b));
    ASSERT_TRUE(testing::runsJoined(edits)) << editsText(edits);
    // The line diff leaves lines that cannot match out of its search; the
    // other instances search everything and agree with each other.
    ASSERT_EQ(edits, testing::lineDiffReference(oldLines, newLines));
    const auto full = diffVectors(kStringEqual, oldLines, newLines);
    ASSERT_EQ(testing::editTotal(full), testing::editTotal(edits));
    ASSERT_EQ(diffCharVectors(charsOf(a), charsOf(b)), full);
    // Whatever earlier diffs left in a reused workspace changes nothing.
    ASSERT_EQ(diffLineVectors(viewsOf(oldLines), viewsOf(newLines), shared), edits);
    ASSERT_EQ(diffCharVectors(charsOf(a), charsOf(b), shared), full);
    ASSERT_EQ(mergeRuns(rawLines(oldLines, newLines)), full);
  }
}

std::vector<std::string> distinctLines(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// The line instance answers a box without any equal pair at once; the full
// search (the generic instance has no such shortcut) must agree.
TEST(DiffCore, BoxesWithoutAnyEqualPairEndAsDeletionsThenAdditions) {
  std::vector<std::pair<int, int>> sizes;
  for (int n = 1; n <= 60; ++n)
    for (int m = 1; m <= 60; ++m) sizes.emplace_back(n, m);
  sizes.insert(sizes.end(), {{1000, 3}, {3, 1000}, {997, 1013}, {1500, 1499}});
  for (auto [n, m] : sizes) {
    const auto a = distinctLines("old", n), b = distinctLines("new", m);
    const std::string expected = "[DiffDel 0 0 " + std::to_string(n) + ",DiffAdd " + std::to_string(n) + " 0 " +
                                 std::to_string(m) + "]";
    ASSERT_EQ(editsText(diffVectors(kStringEqual, a, b)), expected) << n << " x " << m;
    ASSERT_EQ(editsText(diffLineVectors(viewsOf(a), viewsOf(b))), expected) << n << " x " << m;
  }
}

// Lines whose text is on one side only are left out of the line diff's
// search: the script stays a shortest one and each stretch between matched
// lines is one deletion followed by one addition.
TEST(DiffCore, LinesUniqueToOneSideAreLeftOutOfTheSearch) {
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> a, b;
    const int n = static_cast<int>(rng() % 40), m = static_cast<int>(rng() % 40);
    const int alphabet = 1 + round % 3;
    int unique = 0;
    for (int i = 0; i < n; ++i) a.push_back(rng() % 2 ? std::string(1, 'a' + rng() % alphabet) : "u" + std::to_string(unique++));
    for (int i = 0; i < m; ++i) b.push_back(rng() % 2 ? std::string(1, 'a' + rng() % alphabet) : "u" + std::to_string(unique++));
    const auto edits = diffLineVectors(viewsOf(a), viewsOf(b));
    ASSERT_EQ(edits, testing::lineDiffReference(a, b)) << round;
    ASSERT_EQ(testing::editTotal(edits), a.size() + b.size() - 2 * testing::lcsLength(a, b)) << round;
    bool ok = false;
    ASSERT_EQ(testing::applyEdits(a, b, edits, ok), b) << round;
    ASSERT_TRUE(ok) << round;
    for (std::size_t i = 1; i < edits.size(); ++i) {
      // An addition never comes directly before a deletion of the same stretch.
      const auto* add = std::get_if<DiffAdd>(&edits[i - 1]);
      const auto* del = std::get_if<DiffDel>(&edits[i]);
      ASSERT_FALSE(add && del && add->sourceIndex == del->sourceIndex) << round << " " << editsText(edits);
    }
  }
}

TEST(DiffCore, LongInputsNeedNoDeepStack) {
  // Many edits, far more than a call stack would take as nested calls.
  std::vector<std::string> a, b;
  for (int i = 0; i < 200000; ++i) {
    a.push_back(std::to_string(i));
    b.push_back(i % 97 == 0 ? "changed" + std::to_string(i) : std::to_string(i));
  }
  const auto edits = diffLineVectors(viewsOf(a), viewsOf(b));
  EXPECT_EQ(edits.size(), 2 * ((200000 + 96) / 97));
  const std::vector<std::string_view> none;
  EXPECT_EQ(editsText(diffLineVectors(viewsOf(a), none)), "[DiffDel 0 0 200000]");
}

TEST(DiffCore, CoreRefusesBoxesAndArraysThatDoNotFit) {
  const std::u32string a = U"ab", b = U"cd";
  std::vector<std::int32_t> v1(10, -1), v2(10, -1), small(3, -1);
  EXPECT_THROW(myersDiffChars(v1, v2, a, b, 5, 0, 3, 0, 2), FatalError);
  EXPECT_THROW(myersDiffChars(v1, v2, a, b, 5, 1, 0, 0, 2), FatalError);
  EXPECT_THROW(myersDiffChars(small, v2, a, b, 5, 0, 2, 0, 2), FatalError);
  EXPECT_EQ(editsText(myersDiffChars(v1, v2, a, b, 5, 1, 2, 1, 2)), "[DiffDel 1 1 1,DiffAdd 2 1 1]");
}

TEST(DiagonalWindowStep, WidensInsideTheBoxAndTurnsBackAtItsEdges) {
  std::vector<std::int32_t> cells(12, 0);
  const std::int32_t off = 6;
  // First pass of a box: both sides widen and the cells beyond get the sentinel.
  EXPECT_EQ(extendDiagonalRange(0, 0, -2, 2, cells, off, -1), (DiagonalWindow{-1, 1}));
  EXPECT_EQ(cells[off - 2], -1);
  EXPECT_EQ(cells[off + 2], -1);
  // At both edges: move inwards, write nothing.
  cells.assign(12, 0);
  EXPECT_EQ(extendDiagonalRange(-2, 2, -2, 2, cells, off, 7), (DiagonalWindow{-1, 1}));
  EXPECT_EQ(cells, std::vector<std::int32_t>(12, 0));
  // Low at dmin only: only the upper sentinel.
  EXPECT_EQ(extendDiagonalRange(-2, -2, -2, 0, cells, off, 9), (DiagonalWindow{-1, -1}));
  EXPECT_EQ(cells[off], 9);
  EXPECT_EQ(std::count(cells.begin(), cells.end(), 9), 1);
  EXPECT_THROW(extendDiagonalRange(-5, 0, -9, 9, cells, off, -1), FatalError);
}

TEST(MergeRuns, JoinsContinuingRunsOfOneKindOnly) {
  struct Case {
    std::vector<DiffEdit> in;
    const char* out;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{DiffDel{0, 0, 1}}, "[DiffDel 0 0 1]"},
      {{DiffDel{0, 0, 3}, DiffDel{3, 0, 1}}, "[DiffDel 0 0 4]"},
      {{DiffAdd{2, 3, 1}, DiffAdd{2, 4, 2}}, "[DiffAdd 2 3 3]"},
      {{DiffDel{4, 2, 1}, DiffDel{5, 2, 3}, DiffDel{8, 2, 1}}, "[DiffDel 4 2 5]"},
      {{DiffDel{0, 0, 2}, DiffDel{3, 1, 1}}, "[DiffDel 0 0 2,DiffDel 3 1 1]"},
      {{DiffDel{0, 0, 2}, DiffAdd{2, 0, 1}, DiffAdd{2, 1, 2}}, "[DiffDel 0 0 2,DiffAdd 2 0 3]"},
      {{DiffAdd{0, 0, 2}, DiffDel{1, 3, 1}}, "[DiffAdd 0 0 2,DiffDel 1 3 1]"},
      {{DiffDel{0, 0, 1}, DiffDel{1, 7, 1}}, "[DiffDel 0 0 2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(editsText(mergeRuns(c.in)), c.out);
}

}  // namespace
}  // namespace kelvora::diff
