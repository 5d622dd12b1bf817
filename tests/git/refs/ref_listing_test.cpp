/*
 * Checks the functions that list branches, tags, remotes and remote branches from the refs folders
 * of a repository. Each test builds a fixture repository, adds references through git or writes
 * files straight into refs, and then passes the git directory to the listing functions. Results
 * are held against literal names and, for some, against git for-each-ref. Files and folders that
 * must stay out of the lists, such as dot names and lock files, are placed among real references.
 */
#include "git/refs/ref_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fixture_repo.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::runCommand;
using kelvora::testing::shellQuote;
using Names = std::vector<std::string>;

// The short names git itself lists under one refs folder.
Names gitListing(FixtureRepo& repo, const std::string& folder) {
  std::string out = repo.git("for-each-ref --format='%(refname)' " + folder);
  Names names;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // If the last line has no line end, end is npos and the length is far too large, but substr
    // stops at the end of the text.
    std::string full = out.substr(start, end - start);
    // Cuts the folder and the slash after it: for "refs/heads" that is 10 + 1 characters, so
    // "refs/heads/feature/x" becomes "feature/x".
    names.push_back(full.substr(folder.size() + 1));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  // Vectors compare in order, so the functions under test must return their names in this same
  // sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RefListing, NestedBranchesTagsAndRemoteBranchesMatchForEachRef) {
  FixtureRepo repo;
  repo.write("f", "1");
  repo.commit("one");
  repo.git("branch feature/x");
  repo.git("branch feature/deep/y");
  repo.git("tag v1");
  repo.git("tag release/2");
  repo.git("update-ref refs/remotes/origin/master HEAD");
  repo.git("update-ref refs/remotes/origin/dependabot/npm/x HEAD");
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/master");
  // This reference is a file directly under refs/remotes, not in the folder of a remote. It must
  // therefore be missing from remoteList and show up in remoteRefFileList.
  repo.git("update-ref refs/remotes/loose HEAD");
  std::string git = repo.gitDir().string();

  EXPECT_EQ(headList(git), gitListing(repo, "refs/heads"));
  // The literal list backs up the comparison with git, which would also hold if both sides were
  // empty.
  EXPECT_EQ(headList(git), (Names{"feature/deep/y", "feature/x", "master"}));
  EXPECT_EQ(tagList(git), gitListing(repo, "refs/tags"));
  EXPECT_EQ(remoteList(git), Names{"origin"});
  // The symbolic origin/HEAD is not a branch of its own.
  EXPECT_EQ(remoteBranchList(git, "origin"), (Names{"dependabot/npm/x", "master"}));
  EXPECT_EQ(remoteRefFileList(git), Names{"loose"});
}

TEST(RefListing, DotNamesAreNeverListedAndRefusedRemotesFail) {
  FixtureRepo repo;
  repo.write("f", "1");
  std::string head = repo.commit("one");
  // The file holds a full hash, as does the one in .hidden below, so only the dot in the name can
  // keep them off the list.
  std::ofstream(repo.gitDir() / "refs" / "heads" / ".old") << head << "\n";
  fs::create_directories(repo.gitDir() / "refs" / "heads" / ".hidden");
  std::ofstream(repo.gitDir() / "refs" / "heads" / ".hidden" / "b") << head << "\n";
  std::string git = repo.gitDir().string();
  EXPECT_EQ(headList(git), Names{"master"});
  EXPECT_THROW(remoteBranchList(git, "../heads"), FatalError);
  // A missing folder is a fatal error here, not an empty list.
  EXPECT_THROW(remoteList(git), FatalError) << "no refs/remotes folder";
}

// What an interrupted git command leaves: the lock files it writes a
// reference through, empty or half written. git lists none of them.
TEST(RefListing, LockFilesAreNeitherListedNorLookedUp) {
  FixtureRepo repo;
  repo.write("f", "1");
  std::string head = repo.commit("one");
  repo.git("branch topic");
  repo.git("update-ref refs/remotes/origin/master HEAD");
  std::ofstream(repo.gitDir() / "refs" / "heads" / "topic.lock");
  // Half of a hash: 20 of its 40 digits. Unlike topic.lock, this file has no finished reference
  // beside it.
  std::ofstream(repo.gitDir() / "refs" / "heads" / "next.lock") << head.substr(0, 20);
  std::ofstream(repo.gitDir() / "refs" / "tags" / "v1.lock");
  std::ofstream(repo.gitDir() / "refs" / "remotes" / "origin" / "master.lock");
  std::ofstream(repo.gitDir() / "refs" / "remotes" / "stray.lock");
  // Here the folder carries the suffix, while the file inside has an ordinary name and a full
  // hash. The suffix must rule out everything below such a folder.
  fs::create_directories(repo.gitDir() / "refs" / "heads" / "odd.lock");
  std::ofstream(repo.gitDir() / "refs" / "heads" / "odd.lock" / "b") << head << "\n";
  std::string git = repo.gitDir().string();
  EXPECT_EQ(headList(git), gitListing(repo, "refs/heads"));
  EXPECT_EQ(headList(git), (Names{"master", "topic"}));
  EXPECT_EQ(headRefs(git).size(), 2u);
  // The lock file is the only thing added under refs/tags, so the list has to be empty.
  EXPECT_EQ(tagList(git), Names{});
  EXPECT_EQ(remoteBranchList(git, "origin"), Names{"master"});
  EXPECT_EQ(remoteRefFileList(git), Names{});
}

}  // namespace
}  // namespace kelvora::git
