/*
 * Checks how an overlong line is shortened for display and how the highlight ranges on it follow.
 * shownLine picks a byte cut that falls on a character boundary and counts the characters kept;
 * clipRanges trims ranges to such a count; attachLines applies both to the lines of a command. The
 * limit is in bytes while ranges are in characters, so the multi-byte inputs here catch any mix-up
 * of the two units.
 */
#include "diff/line_cut.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diff/refine.h"
#include "support/diff_commands.h"

namespace kelvora::diff {
namespace {

TEST(ShownLine, ALineUpToTheBoundIsWholeALongerOneEndsOnACharacter) {
  struct Case {
    std::string line;
    std::size_t limit;
    std::string kept;
    std::int32_t chars;
    bool cut;
  };
  const std::string euro = "\xE2\x82\xAC";    // three bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes, one character
  // Two smiles take 8 bytes, so a limit of 7 falls inside the second and the cut drops back to
  // byte 4, one character. The last literal is split because b, c and d are hex digits and would
  // otherwise extend the \x82 escape.
  const Case cases[] = {
      {"", 4, "", 0, false},
      {"abcd", 4, "abcd", 0, false},
      {"abcde", 4, "abcd", 4, true},
      {"ab" + euro, 4, "ab", 2, true},               // the euro would straddle the bound
      {"a" + euro + "b", 4, "a" + euro, 2, true},    // ends right after it
      {smile + smile, 7, smile, 1, true},
      {"\xFF\xFF\xFF\xFF\xFF", 4, "\xFF\xFF\xFF\xFF", 4, true},  // an undecodable byte is a character
      {"a\xE2\x82" "bcd", 4, "a\xE2\x82" "b", 4, true},          // so is each byte of a broken sequence
  };
  for (const Case& c : cases) {
    const ShownLine shown = shownLine(c.line, c.limit);
    EXPECT_EQ(shown.kept, c.kept) << c.line;
    EXPECT_EQ(shown.cut, c.cut) << c.line;
    // The character count is checked for cut lines only, so the 0 in uncut rows is a filler.
    if (c.cut) {
      EXPECT_EQ(shown.keptChars, c.chars) << c.line;
    }
  }
}

TEST(ShownLine, OrdinaryLinesAreNeverCut) {
  EXPECT_FALSE(shownLine(std::string(kShownLineBytes, 'x')).cut);
  EXPECT_TRUE(shownLine(std::string(kShownLineBytes + 1, 'x')).cut);
}

TEST(ClipRanges, RangesPastTheCutGoAndOneAcrossItEndsThere) {
  const std::vector<SubModification> ranges = {{0, 2}, {5, 9}, {10, 12}, {20, 30}};
  // Ranges are half-open: at 7, {5, 9} shrinks to {5, 7}; at 10, {10, 12} would be empty and is
  // dropped.
  EXPECT_EQ(clipRanges(ranges, 100), ranges);
  EXPECT_EQ(clipRanges(ranges, 7), (std::vector<SubModification>{{0, 2}, {5, 7}}));
  EXPECT_EQ(clipRanges(ranges, 10), (std::vector<SubModification>{{0, 2}, {5, 9}}));
  EXPECT_EQ(clipRanges(ranges, 0), (std::vector<SubModification>{}));
}

TEST(AttachLines, ALongLineIsSentCutWithItsLengthAndItsRangesClipped) {
  const std::string longLine = "\xE2\x82\xAC" + std::string(kShownLineBytes * 3, 'y');
  const std::vector<std::string_view> oldLines = {"short", longLine, "x"};
  const std::vector<std::string_view> newLines = {"short", longLine, "z"};
  const std::int32_t keptChars = static_cast<std::int32_t>(kShownLineBytes - 2);  // 3 bytes are one character
  const DiffCommand refined = makeDiffRefined(DiffAction::DiffDeletion, 0, 0, 3,
                                              {{{1, 2}}, {{0, 1}, {keptChars - 1, keptChars + 5}, {keptChars + 9, keptChars + 10}}, {}});
  const DiffWithContext shown = attachLines(oldLines, newLines, refined);
  ASSERT_EQ(shown.lines.size(), 3u);
  EXPECT_EQ(shown.lines[0], "short");
  EXPECT_EQ(shown.lines[1], longLine.substr(0, kShownLineBytes));
  EXPECT_EQ(shown.cuts, (std::vector<LineCut>{{1, static_cast<std::int64_t>(longLine.size())}}));
  // The third line's empty list stays, keeping one list per line.
  EXPECT_EQ(shown.command.sub, (SubModifications{{{1, 2}}, {{0, 1}, {keptChars - 1, keptChars}}, {}}));
  // A plain command keeps no ranges to clip.
  const DiffWithContext plain = attachLines(oldLines, newLines, testing::neu(1, 1, 1));
  EXPECT_EQ(plain.lines, (std::vector<std::string>{longLine.substr(0, kShownLineBytes)}));
  // The cut's index counts within the command's own lines: 0 here, though the line sits at index 1
  // in both inputs.
  EXPECT_EQ(plain.cuts, (std::vector<LineCut>{{0, static_cast<std::int64_t>(longLine.size())}}));
  EXPECT_FALSE(plain.command.isRefined());
}

}  // namespace
}  // namespace kelvora::diff
