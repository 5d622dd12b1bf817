/*
 * Checks the diff value types: their text form, their equality and the conversions between edits
 * and commands. It then covers swapping the two sides and mapping a line index across a list of
 * commands. Plain and refined commands count as different forms throughout, even where their
 * numbers agree.
 */
#include "diff/diff_types.h"

#include <gtest/gtest.h>

namespace kelvora::diff {
namespace {

using A = DiffAction;

TEST(DiffTypesText, ConstructorFormsAndParentheses) {
  EXPECT_EQ(diffText(makeDiffCommand(A::DiffAddition, 4, 6, 2)), "DiffCommand DiffAddition 4 6 2");
  EXPECT_EQ(diffText(makeDiffRefined(A::DiffDeletion, 3, 3, 2, {{{0, 4}}, {}})),
            "DiffRefined DiffDeletion 3 3 2 [[SubModification 0 4],[]]");
  std::string out;
  // The second argument is the precedence of the surrounding text: at 11 the value is wrapped in
  // parentheses, at 10 it is not. A negative number is wrapped in both cases.
  diffTextAt(DiffEdit{DiffAdd{0, -1, 2}}, 11, out);
  EXPECT_EQ(out, "(DiffAdd 0 (-1) 2)");
  out.clear();
  diffTextAt(DiffEdit{DiffDel{-3, 1, 2}}, 10, out);
  EXPECT_EQ(out, "DiffDel (-3) 1 2");
  out.clear();
  diffListText(std::vector<DiffAction>{A::DiffAddition, A::DiffNeutral}, out);
  EXPECT_EQ(out, "[DiffAddition,DiffNeutral]");
  out.clear();
  diffListText(std::vector<DiffEdit>{}, out);
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(diffText(makeDiffRefined(A::DiffAddition, 0, 0, 0, {})), "DiffRefined DiffAddition 0 0 0 []");
  // One line without ranges prints as [[]], which keeps it apart from the empty list above.
  EXPECT_EQ(diffText(makeDiffRefined(A::DiffAddition, 0, 0, 0, {{}})), "DiffRefined DiffAddition 0 0 0 [[]]");
  EXPECT_EQ(diffText(SubModification{1, 2}), "SubModification 1 2");
}

TEST(DiffTypesEquality, FormsAndSubListsMustMatch) {
  // A refined command stays distinct from a plain one even when its list is empty.
  EXPECT_NE(makeDiffCommand(A::DiffAddition, 0, 0, 1), makeDiffRefined(A::DiffAddition, 0, 0, 1, {}));
  const SubModifications none{}, oneEmptyLine{{}}, oneRange{{{1, 2}}};
  EXPECT_NE(makeDiffRefined(A::DiffAddition, 0, 0, 1, none), makeDiffRefined(A::DiffAddition, 0, 0, 1, oneEmptyLine));
  EXPECT_EQ(makeDiffRefined(A::DiffAddition, 0, 0, 1, oneRange), makeDiffRefined(A::DiffAddition, 0, 0, 1, oneRange));
  // The numbers are the same and only the kind of edit differs. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  EXPECT_NE((DiffEdit{DiffAdd{1, 2, 3}}), (DiffEdit{DiffDel{1, 2, 3}}));
  EXPECT_EQ((DiffEdit{DiffAdd{1, 2, 3}}), (DiffEdit{DiffAdd{1, 2, 3}}));
}

TEST(DiffConversions, EditsBecomeCommandsWithTheSameNumbers) {
  EXPECT_EQ(toDiffCommand(DiffAdd{0, 0, 0}), makeDiffCommand(A::DiffAddition, 0, 0, 0));
  EXPECT_EQ(toDiffCommand(DiffDel{5, 3, 2}), makeDiffCommand(A::DiffDeletion, 5, 3, 2));
  const std::vector<DiffCommand> commands = {
      makeDiffCommand(A::DiffNeutral, 0, 0, 2), makeDiffRefined(A::DiffDeletion, 2, 2, 1, {{{0, 1}}}),
      makeDiffCommand(A::DiffAddition, 3, 2, 4)};
  // The neutral command disappears and the refined deletion loses its ranges, so this conversion
  // cannot be undone.
  EXPECT_EQ(commandsToEdits(commands), (std::vector<DiffEdit>{DiffDel{2, 2, 1}, DiffAdd{3, 2, 4}}));
  // Inverting turns an addition into a deletion and exchanges the two indexes, while the count
  // stays.
  EXPECT_EQ(invertEdit(DiffAdd{1, 2, 3}), DiffEdit(DiffDel{2, 1, 3}));
  EXPECT_EQ(invertEdit(invertEdit(DiffDel{1, 2, 3})), DiffEdit(DiffDel{1, 2, 3}));
}

TEST(DiffConversions, SwappingSidesKeepsFormAndRangesAndIsItsOwnInverse) {
  // The two indexes differ on purpose: with equal ones, a swap that forgot to exchange them would
  // pass.
  const auto refined = makeDiffRefined(A::DiffDeletion, 3, 7, 1, {{{0, 2}}});
  EXPECT_EQ(swapCommandSides(refined), makeDiffRefined(A::DiffAddition, 7, 3, 1, {{{0, 2}}}));
  EXPECT_EQ(swapCommandSides(swapCommandSides(refined)), refined);
  EXPECT_EQ(swapCommandSides(makeDiffCommand(A::DiffNeutral, 1, 2, 3)), makeDiffCommand(A::DiffNeutral, 2, 1, 3));
}

TEST(DiffConversions, TranslateLineIndexBothWays) {
  const std::vector<DiffCommand> commands = {makeDiffCommand(A::DiffDeletion, 2, 2, 3),
                                             makeDiffCommand(A::DiffAddition, 7, 4, 2)};
  const std::pair<int, int> forwards[] = {{0, 0}, {3, 2}, {5, 2}, {7, 6}, {9, 8}};
  for (auto [from, to] : forwards) EXPECT_EQ(translateLineIndex(from, commands), to) << from;
  const std::pair<int, int> backwards[] = {{0, 0}, {2, 5}, {4, 7}, {6, 7}};
  for (auto [from, to] : backwards) EXPECT_EQ(translateLineIndexBack(from, commands), to) << from;
  const std::vector<DiffCommand> neutralOnly = {makeDiffCommand(A::DiffNeutral, 0, 0, 4)};
  // Neutral commands shift nothing, and an empty list leaves the index as it is.
  EXPECT_EQ(translateLineIndex(3, neutralOnly), 3);
  EXPECT_EQ(translateLineIndexBack(3, {}), 3);
  // A refined replaced block: old lines map to its dest_idx, new lines back to the line after the old block.
  const std::vector<DiffCommand> refinedPair = {makeDiffRefined(A::DiffDeletion, 4, 4, 2, {{}, {}}),
                                                makeDiffRefined(A::DiffAddition, 6, 4, 2, {{}, {}})};
  EXPECT_EQ(translateLineIndex(5, refinedPair), 4);
  EXPECT_EQ(translateLineIndexBack(5, refinedPair), 6);
  // An addition at source index i shifts i; one at i + 1 does not.
  EXPECT_EQ(translateLineIndex(2, {makeDiffCommand(A::DiffAddition, 2, 2, 3)}), 5);
  EXPECT_EQ(translateLineIndex(2, {makeDiffCommand(A::DiffAddition, 3, 3, 3)}), 2);
}

}  // namespace
}  // namespace kelvora::diff
