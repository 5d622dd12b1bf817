// Histories that go round: loose commits stored under names that are not
// their hashes, so that a commit is its own parent or two commits are each
// other's. Every walk along parents must end with the error that names the
// commit met again, never spin or grow.
#include <gtest/gtest.h>

#include <functional>

#include "git/repository/repository.h"
#include "git/refs/revision.h"
#include "git/repository/revision_lookup.h"
#include "query/history/blame_query.h"
#include "query/core/commit_queries.h"
#include "query/history/file_history.h"
#include "query/history/parent_file.h"
#include "query/paths/request_path.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/forged_objects.h"

namespace kelvora::query {
namespace {

using kelvora::testing::commitBody;
using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::forgedName;
using kelvora::testing::trimmed;
using kelvora::testing::writeLooseObjectAs;

// Builds its objects on construction, so each test that declares one gets its own repository. The
// id strings are hex names that can go straight to refFromHexString or into revision text such as
// self + "~1".
struct LoopedRepo {
  LoopedRepo();
  FixtureRepo repo;
  std::string self;    // its own first parent
  std::string first;   // first -> second -> first, f.txt differing between them
  std::string second;
  std::string blob;    // f.txt in self
};

// Two ordinary commits are made first, for the sake of their trees and the blob. The looped
// commits are then written under names chosen in advance. A real commit's name depends on its
// parent's name, so hashing could not produce these cycles.
LoopedRepo::LoopedRepo() {
  LoopedRepo& r = *this;
  r.repo.write("f.txt", "one\ntwo\n");
  r.repo.commit("a");
  std::string treeA = trimmed(r.repo.git("rev-parse HEAD^{tree}"));
  // Read before the second commit moves HEAD, since HEAD:f.txt would then name the "three"
  // version. self is built on treeA, so this is the blob it holds.
  r.blob = trimmed(r.repo.git("rev-parse HEAD:f.txt"));
  r.repo.write("f.txt", "one\nthree\n");
  r.repo.commit("b");
  std::string treeB = trimmed(r.repo.git("rev-parse HEAD^{tree}"));
  r.self = writeLooseObjectAs(r.repo, forgedName('1'), "commit", commitBody(treeA, forgedName('1'), "self"));
  // Its parent, the name made from '3', does not exist yet; the next write supplies it and closes
  // the cycle.
  r.first = writeLooseObjectAs(r.repo, forgedName('2'), "commit", commitBody(treeA, forgedName('3'), "first"));
  r.second = writeLooseObjectAs(r.repo, forgedName('3'), "commit", commitBody(treeB, forgedName('2'), "second"));
}

TEST(CommitLoops, EveryWalkAlongParentsEndsNamingTheCommitMetAgain) {
  LoopedRepo r;
  git::Git git(r.repo.gitDir().string());
  const std::string workingCopy = r.repo.dir().string();
  struct Case {
    std::string name;
    std::string loopsAt;
    std::function<void()> walk;
  };
  // The limits of 1000 and 100000 are far longer than either cycle, so a walk meets a repeated
  // commit before its count runs out. From first the path is first, second, first, so the pair
  // cases expect the starting commit to be named.
  const Case cases[] = {
      {"commit list, self", r.self, [&] { (void)commitList(git, 1000, git::refFromHexString(r.self)); }},
      {"commit list, pair", r.first, [&] { (void)commitList(git, 1000, git::refFromHexString(r.first)); }},
      {"blame, self", r.self, [&] { (void)blameFile(git, r.self, "f.txt"); }},
      {"blame, pair", r.first, [&] { (void)blameFile(git, r.first, "f.txt"); }},
      {"parent file, self", r.self, [&] { (void)findParentFile(git, workingCopy, RepoRef{r.self, "f.txt"}); }},
      {"file history, self", r.self,
       [&] {
         (void)fileHistory(git, requestPath("f.txt"), git::refFromHexString(r.blob), git::refFromHexString(r.self));
       }},
      {"~n, self", r.self,
       [&] { (void)git::lookupRevision(git, git::revisionFromString(r.self + "~100000")); }},
      {"~n, pair", r.first,
       [&] { (void)git::lookupRevision(git, git::revisionFromString(r.first + "~100000")); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatalMessage(c.walk), "commit is its own ancestor: " + c.loopsAt) << c.name;
  }
}

// A limit reached before any commit repeats must give a normal answer: two commits from first are
// first and second, and one step back from self is self again.
TEST(CommitLoops, ShortWalksIntoALoopStillAnswer) {
  LoopedRepo r;
  git::Git git(r.repo.gitDir().string());
  Result<std::vector<CommitOverview>> two = commitList(git, 2, git::refFromHexString(r.first));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(git::lookupRevision(git, git::revisionFromString(r.self + "~1")).commit, git::refFromHexString(r.self));
}

}  // namespace
}  // namespace kelvora::query
