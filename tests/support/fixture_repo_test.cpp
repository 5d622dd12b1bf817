/*
 * Checks that the same steps in two separate fixtures give one commit name, and that a fixture
 * takes its folder with it.
 */
#include "support/fixture_repo.h"

#include <gtest/gtest.h>

namespace kelvora::testing {
namespace {

TEST(FixtureRepo, SameHistoryGivesSameCommitNamesOnEveryRun) {
  std::string first, second;
  for (std::string* name : {&first, &second}) {
    FixtureRepo repo;
    repo.write("a.txt", "one\n");
    *name = repo.commit("first");
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 40u);
}

TEST(FixtureRepo, FolderIsRemovedWithTheFixture) {
  std::filesystem::path dir;
  {
    FixtureRepo repo;
    // A copy of the path, because it is tested again after the fixture is gone.
    dir = repo.dir();
    EXPECT_TRUE(std::filesystem::exists(dir / ".git" / "HEAD"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace kelvora::testing
