/*
 * Tests how a revision expression such as HEAD~2^3 is split into a base name, a list of modifiers
 * and an unread rest, and how the result is shown as text. A table of inputs covers the parsing,
 * with all three parts compared for each row. The remaining tests cover equality of parsed records
 * and the exact text forms, which they mostly reach by parsing first and showing afterwards.
 */
#include "git/refs/revision.h"

#include <gtest/gtest.h>

namespace kelvora::git {
namespace {

// Input and the three expected parts. An empty rest means that the whole input was understood.
struct ParseCase {
  std::string input;
  std::string base;
  std::vector<RevModifier> modifiers;
  std::string rest;
};

TEST(RevisionExpression, ParsesTheWrittenForms) {
  // Modifiers are read from left to right, and reading stops at the first text that does not fit.
  // In "HEAD~x^2" the "~" has no digits and counts as 1, "x" then stops the reading, and "x^2" is
  // the rest although "^2" alone would be valid. Between "@{" and "}", the words tree, commit and
  // blob give a type and other text gives a date, even "5" or nothing. Text that merely begins
  // with a type word, as in "x@{trees}", is neither and stays in the rest.
  const std::vector<ParseCase> cases = {
      {"master", "master", {}, ""},
      {"", "", {}, ""},
      {"HEAD^", "HEAD", {RevModParent{1}}, ""},
      {"HEAD^^", "HEAD", {RevModParent{1}, RevModParent{1}}, ""},
      {"HEAD^0", "HEAD", {RevModParent{0}}, ""},
      {"HEAD^007", "HEAD", {RevModParent{7}}, ""},
      {"HEAD~2^3", "HEAD", {RevModParentFirstN{2}, RevModParent{3}}, ""},
      {"HEAD~", "HEAD", {RevModParentFirstN{1}}, ""},
      {"HEAD~~^", "HEAD", {RevModParentFirstN{1}, RevModParentFirstN{1}, RevModParent{1}}, ""},
      {"HEAD~x^2", "HEAD", {RevModParentFirstN{1}}, "x^2"},
      {"HEAD^x^2", "HEAD", {RevModParent{1}}, "x^2"},
      {"^2", "", {RevModParent{2}}, ""},
      {"origin/master~1", "origin/master", {RevModParentFirstN{1}}, ""},
      {"a{b}c", "a{b}c", {}, ""},
      {"x@{tree}", "x", {RevModAtType{"tree"}}, ""},
      {"x@{commit}^", "x", {RevModAtType{"commit"}, RevModParent{1}}, ""},
      {"x@{blob}", "x", {RevModAtType{"blob"}}, ""},
      {"x@{tag}", "x", {RevModAtDate{"tag"}}, ""},
      {"x@{treX}", "x", {RevModAtDate{"treX"}}, ""},
      {"x@{trees}", "x", {}, "@{trees}"},
      {"x@{5}", "x", {RevModAtDate{"5"}}, ""},
      {"x@{}", "x", {RevModAtDate{""}}, ""},
      {"x@{2 days ago", "x", {}, "@{2 days ago"},
      // "@" belongs to the name unless "{" follows it, as in git's reference names.
      {"x@!^", "x@!", {RevModParent{1}}, ""},
      {"user@fix~1", "user@fix", {RevModParentFirstN{1}}, ""},
      {"dependabot/npm_and_yarn/@babel/core-7.24.0", "dependabot/npm_and_yarn/@babel/core-7.24.0", {}, ""},
      {"main@{upstream}", "main", {RevModAtDate{"upstream"}}, ""},
      {"@{-1}", "", {RevModAtDate{"-1"}}, ""},
      {"@", "@", {}, ""},
      {"@~2^2", "@", {RevModParentFirstN{2}, RevModParent{2}}, ""},
      {"@^^", "@", {RevModParent{1}, RevModParent{1}}, ""},
      {"@{1}", "", {RevModAtDate{"1"}}, ""},
      {"@x", "@x", {}, ""},
      {"master~1x", "master", {RevModParentFirstN{1}}, "x"},
      {"v1^{}", "v1", {RevModPeel{""}}, ""},
      {"v1^{commit}~2", "v1", {RevModPeel{"commit"}, RevModParentFirstN{2}}, ""},
      {"HEAD^{/fix it}", "HEAD", {RevModPeel{"/fix it"}}, ""},
      {"HEAD^{commit", "HEAD", {RevModParent{1}}, "{commit"},
      {"HEAD~2147483647", "HEAD", {RevModParentFirstN{2147483647}}, ""},
      // Counts beyond 32 signed bits are not recognised, so they stay as rest.
      {"HEAD~4294967297", "HEAD", {}, "~4294967297"},
      {"HEAD^2147483648", "HEAD", {}, "^2147483648"},
      {"HEAD^1~99999999999999999999", "HEAD", {RevModParent{1}}, "~99999999999999999999"},
  };
  // A failed EXPECT does not end the loop, so each message carries the input to show which row
  // went wrong.
  for (const ParseCase& c : cases) {
    Revision r = revisionFromString(c.input);
    EXPECT_EQ(r.baseName, c.base) << c.input;
    EXPECT_EQ(r.modifiers, c.modifiers) << c.input;
    EXPECT_EQ(r.rest, c.rest) << c.input;
  }
}

TEST(RevisionExpression, RecordsFromTheSameTextAreEqualAndAtFormsDiffer) {
  EXPECT_EQ(revisionFromString("a~3^2@{x}"), revisionFromString("a~3^2@{x}"));
  EXPECT_NE(revisionFromString("a^1"), revisionFromString("a^2"));
  // Both hold the text "tree", but the kind of modifier counts in the comparison as well.
  EXPECT_NE(RevModifier(RevModAtType{"tree"}), RevModifier(RevModAtDate{"tree"}));
}

TEST(RevisionExpression, TextForms) {
  // The rest is shown only when there is one: this text ends after the modifier list, while the
  // "a\"b~2x" case below adds "x" in quotes.
  EXPECT_EQ(showRevision(revisionFromString("master^@{yesterday}")),
            "Revision \"master\" [RevModParent 1,RevModAtDate \"yesterday\"]");
  EXPECT_EQ(showRevision(revisionFromString("")), "Revision \"\" []");
  EXPECT_EQ(showRevision(revisionFromString("a\"b~2x")), "Revision \"a\\\"b\" [RevModParentFirstN 2] \"x\"");
  // A negative number is put in parentheses. The modifier is built by hand because the parser
  // reads only digits after "^".
  EXPECT_EQ(showRevModifier(RevModParent{-5}), "RevModParent (-5)");
  EXPECT_EQ(showRevModifier(RevModAtType{"tree"}), "RevModAtType \"tree\"");
  // Also built directly: the parser turns "x@{5}" into a RevModAtDate holding "5", not into this
  // kind.
  EXPECT_EQ(showRevModifier(RevModAtN{3}), "RevModAtN 3");
  EXPECT_EQ(showRevision(revisionFromString("v1^{}~2")), "Revision \"v1\" [RevModPeel \"\",RevModParentFirstN 2]");
}

}  // namespace
}  // namespace kelvora::git
