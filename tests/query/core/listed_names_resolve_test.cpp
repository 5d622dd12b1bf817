// Every branch and tag the branch panel lists can be compared: each listed
// name resolves to the commit git's rev-parse names, with names as hosted
// repositories hold them, loose, packed, and with the emptied ref folders
// a copying tool drops.
#include <gtest/gtest.h>

#include <filesystem>

#include "query/core/branch_list.h"
#include "query/core/commit_queries.h"
#include "support/fixture_repo.h"

namespace kelvora::query {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;

TEST(ListedNames, EveryListedBranchAndTagResolvesAsGitResolvesIt) {
  FixtureRepo origin;
  origin.write("f", "1\n");
  origin.commit("one");
  origin.write("f", "2\n");
  origin.commit("two");
  for (const char* branch : {"user@fix", "dependabot/npm_and_yarn/@babel/core-7.24.0", "a.b-c_d/e+f"}) {
    origin.git(std::string("branch ") + shellQuote(branch) + " HEAD~1");
  }
  FixtureRepo repo;
  repo.git("fetch -q " + shellQuote(origin.dir().string()) + " '+refs/heads/*:refs/remotes/origin/*'");
  repo.git("checkout -q -b master origin/master");
  repo.git("branch " + shellQuote("user@fix") + " origin/user@fix");
  repo.git("tag -a -m annotated v1.0 HEAD~1");
  repo.git("tag " + shellQuote("rel@2"));
  for (int stage = 0; stage < 3; ++stage) {
    if (stage == 1) repo.git("pack-refs --all --prune");
    if (stage == 2) {
      std::filesystem::remove_all(repo.gitDir() / "refs" / "heads");
      std::filesystem::remove_all(repo.gitDir() / "refs" / "tags");
    }
    git::Git git(repo.gitDir().string());
    size_t listed = 0;
    for (const RemoteBranches& group : branchList(git)) {
      for (const BranchInfo& branch : group.remoteBranches) {
        ++listed;
        Result<Ref> resolved = resolveRevision(git, branch.branchName);
        ASSERT_TRUE(resolved) << branch.branchName << ": " << resolved.error();
        EXPECT_EQ(git::refToHexString(*resolved),
                  trimmed(repo.git("rev-parse " + shellQuote(branch.branchName + "^{commit}"))))
            << branch.branchName << " at stage " << stage;
      }
    }
    EXPECT_EQ(listed, 8u) << "stage " << stage;
  }
}

}  // namespace
}  // namespace kelvora::query
