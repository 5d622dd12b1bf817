/*
 * Checks how a list of edits becomes commands with neutral runs of unchanged lines around them. A
 * table covers the rule at file edges and at the joining limit, and a long list covers the loop.
 * Edits and commands both give old index, new index and count, starting from zero.
 */
#include "diff/context.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/diff_commands.h"

namespace kelvora::diff {
namespace {

using kelvora::testing::add;
using kelvora::testing::del;
using kelvora::testing::neu;
using A = DiffAction;
using Commands = std::vector<DiffCommand>;

struct ContextCase {
  const char* name;
  std::int32_t context;
  // Bounds the context after the last edit, since the edits do not say where the old file ends.
  // With 10 lines and a deletion ending at 9, one line is left: neu(9, 7, 1).
  std::int32_t oldLines;
  std::vector<DiffEdit> edits;
  Commands expected;
};

TEST(ContextPass, RuleTable) {
  // With context c, a gap of up to 2c+1 lines stays whole. In the worked example the gap from 7 to
  // 10 has 3 lines and is joined; the one from 10 to 18 has 8, more than 7, and is cut into 10..12
  // and 15..17. The leading run is written even when empty, unless c is 0, while an empty run
  // between edits or at the end is left out.
  const std::vector<ContextCase> cases = {
      {"worked example",
       3,
       20,
       {DiffDel{5, 5, 2}, DiffAdd{10, 8, 1}, DiffDel{18, 17, 1}},
       {neu(2, 2, 3), del(5, 5, 2), neu(7, 5, 3), add(10, 8, 1), neu(10, 9, 3), neu(15, 14, 3),
        del(18, 17, 1), neu(19, 17, 1)}},
      {"worked example without context",
       0,
       20,
       {DiffDel{5, 5, 2}, DiffAdd{10, 8, 1}, DiffDel{18, 17, 1}},
       {del(5, 5, 2), add(10, 8, 1), del(18, 17, 1)}},
      {"no edits", 3, 5, {}, {}},
      {"change at line 0", 3, 5, {DiffDel{0, 0, 1}}, {neu(0, 0, 0), del(0, 0, 1), neu(1, 0, 3)}},
      {"change at line 1", 3, 5, {DiffDel{1, 1, 1}}, {neu(0, 0, 1), del(1, 1, 1), neu(2, 1, 3)}},
      {"gap of exactly 2c+1 is joined",
       3,
       30,
       {DiffDel{5, 5, 1}, DiffDel{13, 12, 1}},
       {neu(2, 2, 3), del(5, 5, 1), neu(6, 5, 7), del(13, 12, 1), neu(14, 12, 3)}},
      {"gap of 2c+2 is cut, two lines left out",
       3,
       30,
       {DiffDel{5, 5, 1}, DiffDel{14, 13, 1}},
       {neu(2, 2, 3), del(5, 5, 1), neu(6, 5, 3), neu(11, 10, 3), del(14, 13, 1), neu(15, 13, 3)}},
      {"replaced block: deletion then addition, no context between",
       3,
       10,
       {DiffDel{4, 4, 2}, DiffAdd{6, 4, 2}},
       {neu(1, 1, 3), del(4, 4, 2), add(6, 4, 2), neu(6, 6, 3)}},
      {"deletion of the last two lines", 3, 10, {DiffDel{8, 8, 2}}, {neu(5, 5, 3), del(8, 8, 2)}},
      {"one old line after the deletion", 3, 10, {DiffDel{7, 7, 2}}, {neu(4, 4, 3), del(7, 7, 2), neu(9, 7, 1)}},
      {"addition before the last two lines",
       3,
       10,
       {DiffAdd{8, 8, 5}},
       {neu(5, 5, 3), add(8, 8, 5), neu(8, 13, 2)}},
      {"addition after the last line", 3, 10, {DiffAdd{10, 10, 2}}, {neu(7, 7, 3), add(10, 10, 2)}},
      {"new file", 3, 0, {DiffAdd{0, 0, 4}}, {neu(0, 0, 0), add(0, 0, 4)}},
      {"file emptied", 3, 4, {DiffDel{0, 0, 4}}, {neu(0, 0, 0), del(0, 0, 4)}},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contextCommands(c.context, c.oldLines, c.edits), c.expected);
  }
}

// A long run of scattered edits is walked in a loop, not one call per edit.
TEST(ContextPass, HundredThousandEditsDoNotExhaustTheStack) {
  std::vector<DiffEdit> edits;
  constexpr std::int32_t kEdits = 100000;
  // Each deletion puts the new side one line further behind, hence 9 * k against 10 * k. From
  // 10k+6 to 10k+15 there are 9 lines, above the limit of 7.
  for (std::int32_t k = 0; k < kEdits; ++k) edits.push_back(DiffDel{10 * k + 5, 9 * k + 5, 1});
  const Commands commands = contextCommands(3, 10 * kEdits, edits);
  // Stops here on an empty result, because back() below needs an element.
  ASSERT_FALSE(commands.empty());
  // Every gap is 9 lines and cut: context before, the edit, context after.
  EXPECT_EQ(commands.size(), static_cast<std::size_t>(3 * kEdits));
  EXPECT_EQ(commands.back(), neu(10 * kEdits - 4, 9 * kEdits - 4, 3));
}

}  // namespace
}  // namespace kelvora::diff
