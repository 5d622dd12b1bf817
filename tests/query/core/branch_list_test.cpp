/*
 * Compares branchList with what git itself reports for the same repository. Both sides are
 * flattened to sorted rows of group, name and key, so loose, packed and mixed references can be
 * compared whatever order they are listed in. Sorting hides group order and flattening drops empty
 * groups, so tests that care about those look at the groups directly. The repositories are real
 * ones driven through git commands, and their state when branchList runs decides what is expected.
 */
#include "query/core/branch_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "git/object/ref.h"
#include "support/fixture_repo.h"

namespace kelvora::query {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using Row = std::tuple<std::string, std::string, std::string>;  // group, name, key
using Rows = std::vector<Row>;

Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The group name is repeated on each of its rows, so a branch put in the wrong group shows up as a
// mismatch.
Rows rowsOf(const std::vector<RemoteBranches>& groups) {
  Rows rows;
  for (const RemoteBranches& group : groups) {
    for (const BranchInfo& branch : group.remoteBranches) {
      rows.emplace_back(group.remoteName, branch.branchName, git::refToHexString(branch.branchRef));
    }
  }
  return sorted(rows);
}

// What git lists, grouped as the branch list groups it; symbolic refs dropped.
Rows gitRows(FixtureRepo& repo) {
  std::istringstream out(
      repo.git("for-each-ref --format='%(objectname) %(refname) %(symref)' refs/heads refs/tags refs/remotes"));
  Rows rows;
  std::string line;
  while (std::getline(out, line)) {
    // A line is a 40-digit id, a space, the full name, a space, and the symref target if there is
    // one. The name therefore starts at 41, and a plain ref's line ends right after the second
    // space.
    std::string key = line.substr(0, 40);
    size_t space = line.find(' ', 41);
    std::string name = line.substr(41, space - 41);
    if (space + 1 < line.size()) continue;  // symbolic
    for (std::string_view local : {"refs/heads/", "refs/tags/"}) {
      if (name.starts_with(local)) rows.emplace_back("local", name.substr(local.size()), key);
    }
    if (name.starts_with("refs/remotes/")) {
      // The name keeps its remote: refs/remotes/origin/master becomes "origin/master" in group
      // "origin". A ref directly under refs/remotes, such as refs/remotes/x, has no slash left and
      // goes to "/others/".
      std::string rest = name.substr(13);
      size_t slash = rest.find('/');
      rows.emplace_back(slash == std::string::npos ? "/others/" : rest.substr(0, slash), rest, key);
    }
  }
  return sorted(rows);
}

std::vector<std::string> groupNames(const std::vector<RemoteBranches>& groups) {
  std::vector<std::string> names;
  for (const RemoteBranches& group : groups) names.push_back(group.remoteName);
  return names;
}

// An upstream with nested branches and an annotated tag, cloned, then moved on locally.
struct ClonedRepo {
  FixtureRepo upstream;
  FixtureRepo clone;
  // The steps depend on each other: master can be checked out only after the fetch has made
  // origin/master. set-head adds a symbolic origin/HEAD that must not be listed, and the last
  // update-ref makes a remote ref with no remote folder.
  ClonedRepo() {
    upstream.write("f", "1");
    upstream.commit("one");
    upstream.git("branch feature/deep/x");
    upstream.git("tag -a v1 -m release");
    upstream.git("tag light");
    clone.git("remote add origin " + shellQuote(upstream.dir().string()));
    clone.git("fetch -q --tags origin");
    clone.git("checkout -q -b master origin/master");
    clone.git("remote set-head origin master");
    clone.write("f", "2");
    clone.commit("two");
    clone.git("branch feature/local");
    clone.git("update-ref refs/remotes/x HEAD");
  }
};

TEST(BranchList, LooseAndPackedReferencesMatchForEachRef) {
  ClonedRepo repo;
  git::Git loose(repo.clone.gitDir().string());
  EXPECT_EQ(rowsOf(branchList(loose)), gitRows(repo.clone));

  repo.clone.git("pack-refs --all");
  git::Git packed(repo.clone.gitDir().string());
  std::vector<RemoteBranches> groups = branchList(packed);
  EXPECT_EQ(rowsOf(groups), gitRows(repo.clone));
  // The folder refs/remotes/origin stays (holding only HEAD): its packed branches join its one group.
  EXPECT_EQ(groupNames(groups), (std::vector<std::string>{"local", "origin", "/others/"}));
  // Index 1 is origin, as the names above establish. Its branches now come from the packed file,
  // so an empty group would mean they were lost or split off.
  EXPECT_FALSE(groups[1].remoteBranches.empty());

  // A commit after packing leaves a stale packed master behind its loose file.
  repo.clone.write("f", "3");
  repo.clone.commit("three");
  // Gives a packed remote branch a newer loose value too. The Git object opened before these
  // changes is used again below, so it must pick up the new files.
  repo.clone.git("update-ref refs/remotes/origin/feature/deep/x HEAD");
  EXPECT_EQ(rowsOf(branchList(packed)), gitRows(repo.clone));
}

// References made before pack-refs are packed and those made after it are loose, so the list has
// to merge both kinds. The order is checked here without sorting: branches come before tags in the
// local group.
TEST(BranchList, GroupsAndOrderOfParts) {
  ClonedRepo repo;
  repo.clone.git("pack-refs --all");
  repo.clone.git("branch zz-loose");
  repo.clone.git("tag zz-loose-tag");
  repo.clone.git("update-ref refs/remotes/upstream/main HEAD");
  git::Git git(repo.clone.gitDir().string());
  std::vector<RemoteBranches> groups = branchList(git);
  // Loose remote folders first, each with its packed run, "/others/" last.
  ASSERT_EQ(groupNames(groups), (std::vector<std::string>{"local", "origin", "upstream", "/others/"}));
  std::vector<std::string> local;
  for (const BranchInfo& branch : groups[0].remoteBranches) local.push_back(branch.branchName);
  EXPECT_EQ(local, (std::vector<std::string>{"feature/local", "master", "zz-loose", "light", "v1", "zz-loose-tag"}));
  EXPECT_EQ(groups[1].remoteBranches.front().branchName, "origin/feature/deep/x");
  // The tag's key is the tag object, as git lists it.
  std::string tagObject = repo.clone.git("rev-parse v1");
  // git's output ends in a newline, hence the one added to the hex. Index 4 is v1 in the local
  // list checked above.
  EXPECT_EQ(git::refToHexString(groups[0].remoteBranches[4].branchRef) + "\n", tagObject);
}

// The "local" and "/others/" groups are present even when no reference exists.
TEST(BranchList, FreshAndBareRepositories) {
  FixtureRepo fresh;
  git::Git freshGit(fresh.gitDir().string());
  std::vector<RemoteBranches> empty = branchList(freshGit);
  EXPECT_EQ(groupNames(empty), (std::vector<std::string>{"local", "/others/"}));
  EXPECT_TRUE(rowsOf(empty).empty());

  FixtureRepo bare(true);
  git::Git bareGit(bare.gitDir().string());
  EXPECT_EQ(groupNames(branchList(bareGit)), (std::vector<std::string>{"local", "/others/"}));
}

TEST(BranchList, HostileEntriesAreSkippedWithoutHanging) {
  ::alarm(60);  // a blocking open or an endless walk kills the test instead of stalling the run
  ClonedRepo repo;
  Rows expected = gitRows(repo.clone);  // git itself would block on the FIFO
  fs::path heads = repo.clone.gitDir() / "refs" / "heads";
  fs::path canary = repo.upstream.dir() / "canary";
  // The target holds a well-formed 40-digit id, so following the link would add a row named
  // "outside" and fail the comparison.
  std::ofstream(canary) << std::string(40, 'a') << "\n";
  // The link points back at its own folder, so a walk that followed it would see loop/loop/loop
  // and so on.
  fs::create_directory_symlink(".", heads / "loop");
  fs::create_symlink(canary, heads / "outside");
  // Following this one would list the upstream's branches as those of a remote called "linked".
  fs::create_directory_symlink(repo.upstream.gitDir() / "refs" / "heads", repo.clone.gitDir() / "refs" / "remotes" / "linked");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo((heads / "fifo").c_str(), 0600), 0);
  git::Git git(repo.clone.gitDir().string());
  EXPECT_EQ(rowsOf(branchList(git)), expected);
  ::alarm(0);
}

}  // namespace
}  // namespace kelvora::query
