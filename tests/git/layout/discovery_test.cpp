/*
 * Runs findRepository on real folder trees and checks which working copy and git folder the upward
 * walk settles on. A ".git" folder or a ".git" file ends the walk, isRepository decides whether a
 * folder has what git requires, and parentFolder supplies the steps upward as plain text
 * operations.
 */
#include "git/layout/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "git/pack_test_helpers.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using packtest::writeFile;
using kelvora::testing::FixtureRepo;
using kelvora::testing::TempDir;

TEST(Discovery, FindsTheWorkingCopyFromANestedFolder) {
  FixtureRepo repo;
  fs::create_directories(repo.dir() / "a" / "b");
  auto found = findRepository((repo.dir() / "a" / "b").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workingCopy, repo.dir().string());
  EXPECT_EQ(found->gitDir, (repo.dir() / ".git").string());
  auto trailing = findRepository(repo.dir().string() + "/");
  ASSERT_TRUE(trailing);
  // Compared as paths, because the trailing slash may leave a doubled separator in the text, which
  // path comparison ignores.
  EXPECT_EQ(fs::path(trailing->gitDir), fs::path(repo.dir().string() + "/.git"));
}

TEST(Discovery, AGitFileOpensTheFolderItNamesAndNeverWalksPastIt) {
  FixtureRepo outer;
  FixtureRepo target(true);
  fs::path inner = outer.dir() / "sub";
  writeFile(inner / ".git", "gitdir: " + target.gitDir().string() + "\n");
  fs::create_directories(inner / "deep");
  auto found = findRepository((inner / "deep").string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workingCopy, inner.string());
  EXPECT_EQ(found->gitDir, target.gitDir().string());

  // Relative "gitdir: " lines are taken from the folder holding the file.
  fs::path relative = outer.dir() / "rel";
  writeFile(relative / ".git", "gitdir: ../.git\n");
  found = findRepository(relative.string());
  ASSERT_TRUE(found);
  // The result may still contain "..", so both sides are resolved before they are compared.
  EXPECT_EQ(fs::canonical(found->gitDir), fs::canonical(outer.gitDir()));

  // A broken ".git" file stops the walk instead of finding the enclosing repository.
  fs::path broken = outer.dir() / "broken";
  writeFile(broken / ".git", "gitdir: /nonexistent/elsewhere\n");
  // The enclosing outer repository is valid, so a walk that went on would find it and fail this
  // check.
  EXPECT_FALSE(findRepository(broken.string()));
  writeFile(broken / ".git", "not a gitdir line\n");
  EXPECT_FALSE(findRepository(broken.string()));
}

TEST(Discovery, RepositoryTestNeedsHeadObjectsAndRefsAsGitDoes) {
  FixtureRepo repo;
  repo.write("f", "1\n");
  repo.commit("one");
  // Empty folders dropped by a copying tool: git still reads the repository.
  repo.git("pack-refs --all --prune");
  fs::remove_all(repo.gitDir() / "refs" / "tags");
  fs::remove_all(repo.gitDir() / "refs" / "heads");
  EXPECT_EQ(repo.tryGit("rev-parse --verify master").status, 0);
  EXPECT_TRUE(isRepository(repo.gitDir().string()));
  for (const char* needed : {"HEAD", "objects", "refs"}) {
    FixtureRepo other;
    fs::remove_all(other.gitDir() / needed);
    EXPECT_FALSE(isRepository(other.gitDir().string())) << needed;
    auto found = findRepository(other.dir().string());
    // The walk goes on above the damaged repository and might find another one, so only this
    // folder is ruled out as the answer.
    EXPECT_FALSE(found && found->workingCopy == other.dir().string()) << needed;
  }
}

TEST(Discovery, WalkEndsAtTheRootOrAtDot) {
  TempDir empty;
  // /tmp is assumed not to be inside a repository.
  EXPECT_FALSE(findRepository(empty.path().string()));
  EXPECT_FALSE(findRepository("."));
  EXPECT_FALSE(findRepository(""));
  EXPECT_EQ(parentFolder("/a/b"), "/a");
  EXPECT_EQ(parentFolder("/a"), "/");
  // The root is its own parent, which gives a walk a fixed point to stop at.
  EXPECT_EQ(parentFolder("/"), "/");
  EXPECT_EQ(parentFolder("a"), ".");
  // Only the text after the last slash is cut, so a trailing slash costs one step that stays in
  // the same folder.
  EXPECT_EQ(parentFolder("/a/b/"), "/a/b");
}

}  // namespace
}  // namespace kelvora::git
