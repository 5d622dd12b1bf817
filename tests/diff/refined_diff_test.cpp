/*
 * Runs refinedDiff on whole texts and compares the full result: a list of commands in text order,
 * each with the lines it covers. The number passed first is how many unchanged lines to show
 * around a change, and the expected indices count lines from 0 in the old and new text. Together
 * the cases show line endings being normalised, changes found by line, context added, and replaced
 * lines marked by character. An optional DiffWorkspace can be reused from one call to the next
 * without altering the results.
 */
#include "diff/refined_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/line_diff.h"

#include "support/diff_commands.h"

namespace kelvora::diff {
namespace {

using kelvora::testing::add;
using kelvora::testing::del;
using kelvora::testing::neu;
using A = DiffAction;
using Result = std::vector<DiffWithContext>;

DiffWithContext item(DiffCommand command, std::vector<std::string> lines) {
  return DiffWithContext{std::move(command), std::move(lines)};
}

// "l0\nl1\n...": `count` numbered lines.
std::string numberedLines(int count) {
  // Every line ends in a newline, so a count of 0 gives an empty text.
  std::string text;
  for (int i = 0; i < count; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

TEST(StripCarriageReturn, DropsOneTrailingCrOnly) {
  EXPECT_EQ(stripCarriageReturn("x\r"), "x");
  // One CR survives here, which is why a line ending in two CRs still differs from a line ending
  // in one.
  EXPECT_EQ(stripCarriageReturn("x\r\r"), "x\r");
  EXPECT_EQ(stripCarriageReturn("\r"), "");
  EXPECT_EQ(stripCarriageReturn("a\rb"), "a\rb");
  EXPECT_EQ(stripCarriageReturn(""), "");
}

TEST(RefinedDiff, NothingChangedGivesNothing) {
  EXPECT_TRUE(refinedDiff(3, "", "").empty());
  EXPECT_TRUE(refinedDiff(3, "a\nb\nc\n", "a\nb\nc\n").empty());
  // A missing final newline is not a change, as both texts have the lines "a" and "b".
  EXPECT_TRUE(refinedDiff(3, "a\nb", "a\nb\n").empty());
}

TEST(RefinedDiff, CrlfAgainstLfIsNoChangeWhereThePlainDiffSeesEveryLine) {
  EXPECT_TRUE(refinedDiff(3, "a\r\nb\r\nc\r\n", "a\nb\nc\n").empty());
  // diffTextLines keeps the CR as part of the line, so all three lines count as replaced.
  EXPECT_EQ(diffTextLines("a\r\nb\r\nc\r\n", "a\nb\nc\n"), (std::vector<DiffCommand>{del(0, 0, 3), add(3, 0, 3)}));
}

TEST(RefinedDiff, LineEndingInTwoCrsKeepsOne) {
  // One CR is stripped on each side, leaving "x\r" against "x". The remaining CR is character 1 of
  // the old line, hence {1, 2}, and the new line has nothing to mark.
  EXPECT_EQ(refinedDiff(3, "x\r\r\n", "x\r\n"),
            (Result{item(neu(0, 0, 0), {}), item(makeDiffRefined(A::DiffDeletion, 0, 0, 1, {{{1, 2}}}), {"x\r"}),
                    item(makeDiffRefined(A::DiffAddition, 1, 0, 1, {{}}), {"x"})}));
}

TEST(RefinedDiff, ReplacedFirstLineIsRefinedWithContext) {
  // A change on the first line is still preceded by a context command, here of size 0. The context
  // after it asks for three lines but stops at the end of the text, with one.
  EXPECT_EQ(refinedDiff(3, "abc\nkeep\n", "aXc\nkeep\n"),
            (Result{item(neu(0, 0, 0), {}), item(makeDiffRefined(A::DiffDeletion, 0, 0, 1, {{{1, 2}}}), {"abc"}),
                    item(makeDiffRefined(A::DiffAddition, 1, 0, 1, {{{1, 2}}}), {"aXc"}),
                    item(neu(1, 1, 1), {"keep"})}));
}

TEST(RefinedDiff, WorkedExampleThroughRealTexts) {
  // 20 old lines; the new text drops 5 and 6, adds one line before 10, drops 18.
  std::string oldText = numberedLines(20);
  std::string newText;
  for (int i = 0; i < 20; ++i) {
    if (i == 5 || i == 6 || i == 18) continue;
    if (i == 10) newText += "new\n";
    newText += "l" + std::to_string(i) + "\n";
  }
  const Result result = refinedDiff(3, oldText, newText);
  std::vector<DiffCommand> commands;
  for (const DiffWithContext& d : result) commands.push_back(d.command);
  // The three kept lines l7 to l9 lie between two changes and appear once, as context for both.
  // Lines l13 and l14 are out of reach of either side and are left out, so new indices resume at
  // 14 for l15. After l18 just l19 is left, which cuts the last context to one line.
  EXPECT_EQ(commands, (std::vector<DiffCommand>{neu(2, 2, 3), del(5, 5, 2), neu(7, 5, 3), add(10, 8, 1),
                                                neu(10, 9, 3), neu(15, 14, 3), del(18, 17, 1), neu(19, 17, 1)}));
  EXPECT_EQ(result[3].lines, (std::vector<std::string>{"new"}));
  EXPECT_EQ(result[5].lines, (std::vector<std::string>{"l15", "l16", "l17"}));

  // With no context asked for, the changes stand alone, without even empty neutral commands.
  const Result bare = refinedDiff(0, oldText, newText);
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[0].command, del(5, 5, 2));
  EXPECT_EQ(bare[1].command, add(10, 8, 1));
  EXPECT_EQ(bare[2].command, del(18, 17, 1));
}

TEST(RefinedDiff, LinesDifferingOnlyInInvalidBytesAreDifferent) {
  // Both lines decode to "a" U+FFFD, yet their bytes differ.
  const Result result = refinedDiff(3, "a\xFF\n", "a\xFE\n");
  // Lines are compared by bytes, which makes this a replacement, but characters are compared after
  // decoding, which finds no difference. {{}} is one line with no ranges, so the commands are
  // refined yet mark nothing.
  EXPECT_EQ(result, (Result{item(neu(0, 0, 0), {}), item(makeDiffRefined(A::DiffDeletion, 0, 0, 1, {{}}), {"a\xFF"}),
                            item(makeDiffRefined(A::DiffAddition, 1, 0, 1, {{}}), {"a\xFE"})}));
}

TEST(RefinedDiff, NewAndEmptiedFiles) {
  // An empty text has no lines, so there is a single addition with no deletion to pair with, and
  // it stays unrefined.
  EXPECT_EQ(refinedDiff(3, "", "x\ny\n"), (Result{item(neu(0, 0, 0), {}), item(add(0, 0, 2), {"x", "y"})}));
  EXPECT_EQ(refinedDiff(3, "x\ny\n", ""), (Result{item(neu(0, 0, 0), {}), item(del(0, 0, 2), {"x", "y"})}));
}

TEST(RefinedDiff, OneWorkspaceServesManyFilesAlike) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {numberedLines(40), "l0\nchanged\nl2\n"},
      {"abc\ndef\n", "abX\ndXf\nnew\n"},
      {"", "a\n"},
      {numberedLines(12), numberedLines(30)},
  };
  // The texts go from large to small to empty and back to large, so anything left over from an
  // earlier file would show against the call that is given no workspace.
  DiffWorkspace shared;
  for (const auto& [oldText, newText] : files) {
    EXPECT_EQ(refinedDiff(3, oldText, newText, shared), refinedDiff(3, oldText, newText));
  }
}

TEST(RefinedDiff, HundredThousandLinesWithScatteredEdits) {
  constexpr int kLines = 100000;
  std::string oldText = numberedLines(kLines);
  std::string newText;
  for (int i = 0; i < kLines; ++i) newText += (i % 50 == 7 ? "x" : "l") + std::to_string(i) + "\n";
  const Result result = refinedDiff(3, oldText, newText);
  // Each changed line: context before, refined deletion and addition, context after.
  ASSERT_EQ(result.size(), static_cast<std::size_t>(4 * kLines / 50));
  EXPECT_EQ(result[1].command, makeDiffRefined(A::DiffDeletion, 7, 7, 1, {{{0, 1}}}));
  // The last changed line is 99957, so its context starts at 99958, which is kLines - 42. Old and
  // new indices agree because every change swaps one line for one.
  EXPECT_EQ(result.back().command, neu(kLines - 42, kLines - 42, 3));
}

}  // namespace
}  // namespace kelvora::diff
