/*
 * Checks how the commands of a line diff are refined down to characters. refineCommands takes old
 * lines, new lines, commands and a DiffWorkspace, and turns a deletion directly followed by a
 * matching addition into two refined commands that hold, for each line, the ranges of characters
 * that changed. The RefineBounds tests set limits in workspace.refine and check that a pair past
 * one loses its marks instead of getting inexact ones. The last tests cover attachLines, which
 * looks up a command's lines, and textChars, which decodes text to code points. Commands read
 * (orig_idx, dest_idx, size); a range excludes its end.
 */
#include "diff/refine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_core.h"
#include "text/fatal_error.h"

#include "support/diff_commands.h"

namespace kelvora::diff {
namespace {

using kelvora::testing::add;
using kelvora::testing::del;
using kelvora::testing::neu;
using A = DiffAction;
using Commands = std::vector<DiffCommand>;
using Lines = std::vector<std::string_view>;

// Twelve distinct lines on each side, so every index the cases use exists.
const Lines kOld = {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10", "o11"};
// The letter gives the side and the number the index, so a line in a result shows where it was
// taken from.
const Lines kNew = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11"};

struct PairingCase {
  const char* name;
  Commands input;
  std::vector<bool> refined;  // per output command, same numbers as the input
};

// A pair is a plain deletion with a plain addition right after it, of equal size and equal
// dest_idx. A deletion does not advance the new side, so del(5, 7, 2) and add(7, 7, 2) touch,
// while add(9, 9, 2) has two unchanged lines before it. The neutral case keeps dest_idx 7 on both
// sides, so that only the command in between can part them.
TEST(RefineCommands, PairingRules) {
  // Holds an empty range list for each of its two lines, which already makes it refined although
  // it marks nothing.
  const DiffCommand already = makeDiffRefined(A::DiffDeletion, 5, 7, 2, {{}, {}});
  const std::vector<PairingCase> cases = {
      {"empty list", {}, {}},
      {"single command", {del(5, 7, 2)}, {false}},
      {"deletion then addition of the same size and dest", {del(5, 7, 2), add(7, 7, 2)}, {true, true}},
      {"sizes differ", {del(5, 7, 2), add(7, 7, 3)}, {false, false}},
      {"dest_idx differs", {del(5, 7, 2), add(7, 8, 2)}, {false, false}},
      {"orig_idx is not compared", {del(5, 7, 2), add(1, 7, 2)}, {true, true}},
      {"addition then deletion", {add(7, 7, 2), del(7, 9, 2)}, {false, false}},
      {"deletion, deletion, addition", {del(1, 1, 1), del(5, 7, 2), add(7, 7, 2)}, {false, true, true}},
      {"deletion, addition, addition", {del(5, 7, 2), add(7, 7, 2), add(7, 9, 1)}, {true, true, false}},
      {"neutral keeps them apart", {del(5, 7, 2), neu(7, 7, 1), add(8, 7, 2)}, {false, false, false}},
      {"unchanged lines between, no context", {del(5, 7, 2), add(9, 9, 2)}, {false, false}},
      {"two pairs in a row", {del(1, 1, 1), add(2, 1, 1), del(5, 7, 2), add(7, 7, 2)}, {true, true, true, true}},
      {"a refined command never pairs", {already, add(7, 7, 2)}, {true, false}},
  };
  for (const PairingCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiffWorkspace workspace;
    const Commands out = refineCommands(kOld, kNew, c.input, workspace);
    // The loop indexes the expectations by output position, so a wrong count has to end the test
    // here.
    ASSERT_EQ(out.size(), c.refined.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].isRefined(), c.refined[i]) << "command " << i;
      EXPECT_EQ(out[i].action, c.input[i].action);
      EXPECT_EQ(out[i].orig_idx, c.input[i].orig_idx);
      EXPECT_EQ(out[i].dest_idx, c.input[i].dest_idx);
      EXPECT_EQ(out[i].size, c.input[i].size);
      if (out[i].isRefined()) {
        // There is one range list per line of the block, and it is empty for a line without marks.
        EXPECT_EQ(out[i].sub->size(), static_cast<std::size_t>(out[i].size));
      }
    }
  }
}

// One old line against one new line. The ranges count decoded characters, not bytes: after a
// four-byte character, the next one is at position 1.
struct LinePairCase {
  const char* name;
  std::string_view oldLine;
  std::string_view newLine;
  std::vector<SubModification> deleted;
  std::vector<SubModification> added;
};

TEST(RefineCommands, CharacterRangesOfOneLinePair) {
  const std::vector<LinePairCase> cases = {
      {"one character replaced", "abcd", "abXd", {{2, 3}}, {{2, 3}}},
      {"line emptied", "abc", "", {{0, 3}}, {}},
      {"line filled", "", "abc", {}, {{0, 3}}},
      {"identical lines", "same", "same", {}, {}},
      {"astral character counts once", "\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "b", {{1, 2}}, {{1, 2}}},
      {"astral in the middle, last changed", "x\xF0\x90\x8D\x88y", "x\xF0\x90\x8D\x88z", {{2, 3}}, {{2, 3}}},
      {"two-byte characters count once", "\xC3\xA9\xC3\xA9" "a", "\xC3\xA9\xC3\xA9" "b", {{2, 3}}, {{2, 3}}},
      // Each invalid byte is one U+FFFD: equal characters, though the bytes differ.
      {"invalid bytes decode alike", "a\xFF", "a\xFE", {}, {}},
      {"invalid byte is one character", "\xFF" "ab", "\xFF" "b", {{1, 2}}, {}},
  };
  for (const LinePairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Lines oldLines = {c.oldLine};
    const Lines newLines = {c.newLine};
    DiffWorkspace workspace;
    // Both commands have size 1 and dest_idx 0, so they pair; the addition's orig_idx is 1 because
    // it stands after the deleted line.
    const Commands out = refineCommands(oldLines, newLines, {del(0, 0, 1), add(1, 0, 1)}, workspace);
    ASSERT_EQ(out.size(), 2u);
    // The extra braces make the line's ranges the single entry of a per-line list. Lines with
    // equal characters still give refined commands, with an empty entry.
    EXPECT_EQ(out[0], makeDiffRefined(A::DiffDeletion, 0, 0, 1, {c.deleted}));
    EXPECT_EQ(out[1], makeDiffRefined(A::DiffAddition, 1, 0, 1, {c.added}));
  }
}

TEST(RefineCommands, EachLineOfABlockGetsItsOwnRanges) {
  const Lines oldLines = {"keep", "abc", "same", "xyz"};
  const Lines newLines = {"keep", "aXc", "same", "xy"};
  DiffWorkspace workspace;
  const Commands out = refineCommands(oldLines, newLines, {del(1, 1, 3), add(4, 1, 3)}, workspace);
  // Old line i of the block is compared with new line i: "abc" and "aXc" differ at 1 on both
  // sides, "same" has no ranges, and "xyz" loses position 2, which leaves nothing to mark in "xy".
  EXPECT_EQ(out, (Commands{makeDiffRefined(A::DiffDeletion, 1, 1, 3, {{{1, 2}}, {}, {{2, 3}}}),
                           makeDiffRefined(A::DiffAddition, 4, 1, 3, {{{1, 2}}, {}, {}})}));
}

TEST(RefineCommands, RangesKeepTheCharacterDiffsRuns) {
  // "ab" -> "ba": the character diff deletes and adds around a kept "b",
  // so each side gets its own ranges in script order.
  const std::vector<std::vector<DiffCommand>> perLine = {
      {del(0, 0, 1), add(2, 1, 1)}, {}, {add(0, 0, 2), del(0, 2, 1), del(3, 3, 2)}};
  // Deleted ranges run from orig_idx to orig_idx + size, so del(3, 3, 2) gives {3, 5}. Added
  // ranges start at dest_idx instead, so add(2, 1, 1) gives {1, 2}. A line with no commands keeps
  // its empty entry, so that entries stay aligned with lines.
  EXPECT_EQ(deletedCharRanges(perLine), (SubModifications{{{0, 1}}, {}, {{0, 1}, {3, 5}}}));
  EXPECT_EQ(addedCharRanges(perLine), (SubModifications{{{1, 2}}, {}, {{0, 2}}}));
}

TEST(RefineCommands, PairOutsideItsLinesIsFatal) {
  DiffWorkspace workspace;
  EXPECT_THROW(refineCommands(kOld, kNew, {del(11, 11, 2), add(13, 11, 2)}, workspace), FatalError);
}

// The commands of one replaced block under `limits`.
Commands refinedUnder(const Lines& oldLines, const Lines& newLines, const RefineLimits& limits) {
  DiffWorkspace workspace;
  workspace.refine = limits;
  const auto n = static_cast<std::int32_t>(oldLines.size());
  return refineCommands(oldLines, newLines, {del(0, 0, n), add(n, 0, n)}, workspace);
}

// What refinedUnder gives when no line of the block could be marked: commands that are not refined
// at all, as opposed to refined ones with empty lists.
Commands plainBlock(std::int32_t n) { return {del(0, 0, n), add(n, 0, n)}; }

// Two unrelated lines whose shortest script needs hundreds of edits, so a
// search cut short would have given marks of its own.
std::string drawnLine(unsigned seed, std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same line on every run. The letter is drawn
    // from the higher bits, as the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    line.push_back(static_cast<char>('a' + (seed >> 16) % 20));
  }
  return line;
}

TEST(RefineBounds, APairPastABoundGetsNoMarksAndOneAtItItsExactOnes) {
  const Lines oldLines = {"abcd"};
  const Lines newLines = {"abXd"};
  const Commands marked = refinedUnder(oldLines, newLines, {});
  ASSERT_TRUE(marked[0].isRefined());
  struct Edge {
    const char* name;
    RefineLimits at, past;
  };
  RefineLimits bytes, lineRanges, textRanges;
  // Each limit is set to exactly what this pair uses: 4 + 4 bytes, one range in a line, and one
  // deleted plus one added range in the text.
  bytes.pairBytes = 8;
  lineRanges.lineRanges = 1;
  textRanges.textRanges = 2;
  // Copied after the limits are set, so each copy differs from its partner by just the one step
  // taken below.
  RefineLimits bytesPast = bytes, lineRangesPast = lineRanges, textRangesPast = textRanges;
  --bytesPast.pairBytes;
  --lineRangesPast.lineRanges;
  --textRangesPast.textRanges;
  for (const Edge& edge : {Edge{"both lines' bytes", bytes, bytesPast}, Edge{"ranges a line", lineRanges, lineRangesPast},
                           Edge{"ranges a text", textRanges, textRangesPast}}) {
    SCOPED_TRACE(edge.name);
    EXPECT_EQ(refinedUnder(oldLines, newLines, edge.at), marked);
    EXPECT_EQ(refinedUnder(oldLines, newLines, edge.past), plainBlock(1));
  }
}

TEST(RefineBounds, WorkShortOfTheShortestScriptGivesNoMarksNeverApproximateOnes) {
  const std::string a = drawnLine(1, 3000), b = drawnLine(2, 3000);
  const Lines oldLines = {a};
  const Lines newLines = {b};
  DiffWorkspace probe;
  const std::u32string oldChars = textChars(a), newChars = textChars(b);
  const Commands exact = toDiffCommands(diffCharVectors(oldChars, newChars, probe));
  // Measured on an uncut run, this is the exact amount of work the pair needs. It belongs to the
  // workspace's last diff, so it has to be read before the probe is used again.
  const std::int64_t work = probe.lastDiffWork;
  ASSERT_FALSE(probe.lastDiffCut);
  ASSERT_GT(exact.size(), 200u);
  const Commands marked = refinedUnder(oldLines, newLines, {});
  // Shows that the default limits let the full script through, so marked can serve as the exact
  // answer below.
  ASSERT_EQ(marked[0].sub, deletedCharRanges({exact}));
  bool someCut = false;
  // The full amount must give the exact marks. Each smaller one may give either those or a plain
  // block, but nothing in between.
  for (std::int64_t pairWork : {work, work - 1, work - 1000, work / 2, work / 8}) {
    SCOPED_TRACE(pairWork);
    RefineLimits limits;
    limits.pairWork = pairWork;
    const Commands out = refinedUnder(oldLines, newLines, limits);
    if (pairWork == work) EXPECT_EQ(out, marked);
    if (out != marked) {
      EXPECT_EQ(out, plainBlock(1));
      someCut = true;
    }
  }
  // Without this, the loop would also pass if the limit were ignored and every result equalled
  // marked.
  EXPECT_TRUE(someCut);
}

TEST(RefineBounds, OnceATextsBudgetIsSpentItsLaterPairsGoUnmarked) {
  const Lines oldLines = {"abcd", "efgh", "ijkl"};
  const Lines newLines = {"abXd", "eXgh", "iXkl"};
  RefineLimits twoPairs;
  // Each pair takes one deleted and one added range, so 4 is used up after two pairs. The third
  // line differs too but gets an empty list, and the block stays refined for the sake of the first
  // two.
  twoPairs.textRanges = 4;
  EXPECT_EQ(refinedUnder(oldLines, newLines, twoPairs),
            (Commands{makeDiffRefined(A::DiffDeletion, 0, 0, 3, {{{2, 3}}, {{1, 2}}, {}}),
                      makeDiffRefined(A::DiffAddition, 3, 0, 3, {{{2, 3}}, {{1, 2}}, {}})}));
  // Work: the first pair spends all of it (its characters count too).
  RefineLimits onePair;
  onePair.textWork = 8;
  EXPECT_EQ(refinedUnder(oldLines, newLines, onePair),
            (Commands{makeDiffRefined(A::DiffDeletion, 0, 0, 3, {{{2, 3}}, {}, {}}),
                      makeDiffRefined(A::DiffAddition, 3, 0, 3, {{{2, 3}}, {}, {}})}));
  // The same workspace refines the next text with a fresh budget and its own limits back.
  DiffWorkspace workspace;
  workspace.refine = onePair;
  const SearchLimits before = workspace.limits;
  // The result is dropped on purpose: this call spends the budget, and the next one must match a
  // run on a new workspace.
  refineCommands(oldLines, newLines, plainBlock(3), workspace);
  EXPECT_EQ(refineCommands(oldLines, newLines, plainBlock(3), workspace), refinedUnder(oldLines, newLines, onePair));
  EXPECT_EQ(workspace.limits.exactWork, before.exactWork);
  EXPECT_FALSE(workspace.limits.stopWhenCut);
}

// Additions are looked up at dest_idx in the new lines, deletions and neutral commands at orig_idx
// in the old ones. add(3, 4, 3) therefore yields n4 to n6, and size 0 yields no lines.
TEST(AttachLines, TakesNewLinesForAdditionsAndOldOtherwise) {
  EXPECT_EQ(attachLines(kOld, kNew, add(3, 4, 3)), (DiffWithContext{add(3, 4, 3), {"n4", "n5", "n6"}}));
  EXPECT_EQ(attachLines(kOld, kNew, del(2, 5, 1)), (DiffWithContext{del(2, 5, 1), {"o2"}}));
  EXPECT_EQ(attachLines(kOld, kNew, neu(7, 1, 2)), (DiffWithContext{neu(7, 1, 2), {"o7", "o8"}}));
  EXPECT_EQ(attachLines(kOld, kNew, neu(0, 0, 0)), (DiffWithContext{neu(0, 0, 0), {}}));
  // Index 11 with size 1 just reaches the end of the new lines, and the ranges are carried along
  // unchanged.
  const DiffCommand refined = makeDiffRefined(A::DiffAddition, 0, 11, 1, {{{0, 1}}});
  EXPECT_EQ(attachLines(kOld, kNew, refined), (DiffWithContext{refined, {"n11"}}));
}

TEST(AttachLines, RangeOutsideItsLinesIsFatal) {
  EXPECT_THROW(attachLines(kOld, kNew, add(0, 11, 2)), FatalError);
  EXPECT_THROW(attachLines(kOld, kNew, del(-1, 0, 1)), FatalError);
  EXPECT_THROW(attachLines(kOld, kNew, neu(0, 0, -1)), FatalError);
}

TEST(TextChars, DecodesLenientlyOneCodePointPerCharacter) {
  EXPECT_EQ(textChars(""), U"");
  EXPECT_EQ(textChars("a\xF0\x9F\x98\x80"), U"a\U0001F600");
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  EXPECT_EQ(textChars("\xFF" "b"), U"\uFFFD" "b");
}

}  // namespace
}  // namespace kelvora::diff
