/*
 * Tests which reference names are accepted and how paths below the git directory are put together
 * from such names. The first test runs two tables, of refused and accepted names, through one
 * predicate; the second compares joined paths with literal strings.
 */
#include "git/refs/ref_names.h"

#include <gtest/gtest.h>

#include "git/layout/git_dir_paths.h"

namespace kelvora::git {
namespace {

TEST(RefNames, RefusesNamesThatCouldLeaveTheRefsFolder) {
  // The name with a NUL needs its explicit length of 3, since a view made from the bare literal
  // would end at "a" and be accepted.
  for (std::string_view bad : std::initializer_list<std::string_view>{"", "/x", "\\x", "C:x", "..", "../../x", "a/../b", "a\\..\\b", "origin/..",
                               std::string_view("a\0b", 3), "a\nb", "tab\there", "del\x7f",
                               "topic.lock", "a.lock/b", ".lock"}) {
    EXPECT_FALSE(isAcceptedRefName(bad)) << bad;
  }
  // These come close to refused names: dots are fine unless a whole path part is "..", and ".lock"
  // matters only at the end of a part.
  for (std::string_view good : std::initializer_list<std::string_view>{"master", "feature/x", "v1.0", "a..b", "...", ".hidden", "x/y/z", "a.locked", "lock", "a.lock.b"}) {
    EXPECT_TRUE(isAcceptedRefName(good)) << good;
  }
}

TEST(GitDirPaths, JoinsNamesUnderTheGitDirectory) {
  EXPECT_EQ(packDir("/w/.git"), "/w/.git/objects/pack");
  EXPECT_EQ(remoteBranchPath("/w/.git", "origin", "master"), "/w/.git/refs/remotes/origin/master");
  EXPECT_EQ(headPath("/w/.git", "feature/x"), "/w/.git/refs/heads/feature/x");
  // An empty name gives the folder itself, without a slash at the end.
  EXPECT_EQ(tagPath("/w/.git", ""), "/w/.git/refs/tags");
  EXPECT_EQ(tagPath("/w/.git/", "v1"), "/w/.git/refs/tags/v1");
  EXPECT_EQ(objectFilePath("/g", "01", "23"), "/g/objects/01/23");
  // An absolute second part replaces the first instead of being added to it.
  EXPECT_EQ(pathJoin("/a", "/b"), "/b");
  EXPECT_EQ(pathJoin("", "b"), "b");
  std::string temp = tempFileName("/g");
  EXPECT_TRUE(temp.starts_with("/g/objects/tmp-") && temp.ends_with(".tmp")) << temp;
}

}  // namespace
}  // namespace kelvora::git
