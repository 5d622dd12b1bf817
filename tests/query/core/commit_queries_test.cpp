// Commit overview, commit list and revision texts against git's own answers.
#include "query/core/commit_queries.h"

#include <gtest/gtest.h>


#include "support/fixture_repo.h"
#include "support/merge_history.h"

namespace kelvora::query {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;

Ref hexRef(const std::string& hex) { return git::refFromHex(hex); }

// git's own first-parent walk, newest first, is the reference answer for commitList.
std::vector<std::string> revList(FixtureRepo& repo, const std::string& args) {
  return kelvora::testing::splitLines(repo.git("rev-list --first-parent " + args));
}

std::vector<std::string> keys(const std::vector<CommitOverview>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(git::refToHexString(o.overviewRef));
  return out;
}

// The merge history with a body in b's message and an annotated tag on m.
// Author and committer differ.
struct History : kelvora::testing::MergeHistory {
  // The base class builds the commits first, so m already exists when it is tagged.
  History() : MergeHistory("b\nwith a body") { repo.git("tag -a -m annotated v1 " + m); }
  // For an annotated tag rev-parse gives the id of the tag object, not of the commit it points to.
  std::string tagObject() { return trimmed(repo.git("rev-parse v1")); }
};

TEST(CommitQueries, NullRefIsFortyZeros) {
  EXPECT_EQ(git::refToHexString(nullRef()), std::string(40, '0'));
}

TEST(CommitQueries, OverviewMatchesGitLogAndFollowsAnAnnotatedTag) {
  History h;
  git::Git git(h.repo.gitDir().string());
  for (const std::string& rev : {h.a, h.b, h.m, h.tagObject()}) {
    Result<CommitOverview> o = commitOverviewOf(git, hexRef(rev));
    ASSERT_TRUE(o) << o.error();
    std::string p = trimmed(h.repo.git("log -1 --format=%P " + rev));
    std::string parents;
    // Joined with single spaces in stored order, the form %P prints; a root commit gives an empty
    // string on both sides.
    for (const Ref& r : o->overviewParents) parents += (parents.empty() ? "" : " ") + git::refToHexString(r);
    EXPECT_EQ(parents, p);
    // For the tag object's id the overview must carry the id of the commit behind it, so the ref
    // asked for and the ref returned differ.
    EXPECT_EQ(git::refToHexString(o->overviewRef), trimmed(h.repo.git("rev-parse " + rev + "^{commit}")));
    EXPECT_EQ(o->overviewAuthor, trimmed(h.repo.git("log -1 --format=%an " + rev)));
    EXPECT_EQ(std::to_string(o->overviewTimestamp), trimmed(h.repo.git("log -1 --format=%at " + rev)));
  }
  EXPECT_EQ(commitOverviewOf(git, hexRef(h.b))->overviewMessage, "b\nwith a body\n");
  // The commit is written as raw bytes, with 0xFF in both the author name and the message. That
  // byte is not valid UTF-8, and each one must come back as U+FFFD, the bytes EF BF BD.
  std::string bad = trimmed(h.repo.git("hash-object -t commit -w --literally --stdin <<'EOF'\ntree " +
                                       trimmed(h.repo.git("rev-parse HEAD^{tree}")) +
                                       "\nauthor N\xFF <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n\nm\xFF\nEOF"));
  Result<CommitOverview> repaired = commitOverviewOf(git, hexRef(bad));
  EXPECT_EQ(repaired->overviewMessage, "m\xEF\xBF\xBD\n");
  EXPECT_EQ(repaired->overviewAuthor, "N\xEF\xBF\xBD");
  EXPECT_EQ(repaired->overviewTimestamp, 1);
  // The author time is above 2147483647, the largest signed 32-bit value, and the committer time
  // is 1. A truncated value or the wrong one of the two times would both show.
  std::string late = trimmed(h.repo.git("hash-object -t commit -w --stdin <<'EOF'\ntree " +
                                        trimmed(h.repo.git("rev-parse HEAD^{tree}")) +
                                        "\nauthor A <a@e> 4102444800 +0000\ncommitter C <c@e> 1 +0000\n\nm\nEOF"));
  EXPECT_EQ(commitOverviewOf(git, hexRef(late))->overviewTimestamp, 4102444800) << "past 2038";
  // A tree, a blob and an id with no object all give the same error, naming the id that was asked
  // for.
  for (std::string notCommit : {h.repo.git("rev-parse HEAD^{tree}"), h.repo.git("rev-parse HEAD:f"),
                                std::string(40, '1')}) {
    notCommit = trimmed(notCommit);
    EXPECT_EQ(commitOverviewOf(git, hexRef(notCommit)).error(), "Invalid parent: " + notCommit);
  }
}

TEST(CommitQueries, CommitListFollowsFirstParentsAndEndsAtTheRoot) {
  History h;
  git::Git git(h.repo.gitDir().string());
  for (int n : {1, 2, 3, 4, 10}) {
    Result<std::vector<CommitOverview>> list = commitList(git, n, hexRef(h.c));
    ASSERT_TRUE(list) << n;
    EXPECT_EQ(keys(*list), revList(h.repo, "-n " + std::to_string(n) + " " + h.c)) << n;
  }
  // Starting from a tag object, the list begins at the tagged commit m.
  EXPECT_EQ(keys(*commitList(git, 2, hexRef(h.tagObject()))), revList(h.repo, "-n 2 " + h.m));
  // A count of zero or less gives an empty list even though the starting id names no object, while
  // the same id with a count of 3 is an error.
  for (int n : {0, -5}) EXPECT_TRUE(commitList(git, n, hexRef(std::string(40, '1')))->empty());
  EXPECT_EQ(commitList(git, 3, hexRef(std::string(40, '1'))).error(), "Can't read commit " + std::string(40, '1'));
  const std::string tree = trimmed(h.repo.git("rev-parse HEAD^{tree}"));
  EXPECT_EQ(commitList(git, 3, hexRef(tree)).error(), "Can't read commit " + tree);
}

// A long straight history, imported as one stream because a git process per commit would be far
// too slow. It shows that the walk copes with this depth and keeps every commit in order.
TEST(CommitQueries, CommitListOfTwoHundredThousandCommits) {
  FixtureRepo repo;
  constexpr int kCommits = 200000;
  std::string stream;
  for (int i = 1; i <= kCommits; ++i) {
    // The length 2 covers "c" and its newline. The first commit has no "from" line and so becomes
    // the root.
    stream += "commit refs/heads/master\nmark :" + std::to_string(i) + "\ncommitter C <c@e> " +
              std::to_string(1700000000 + i) + " +0000\ndata 2\nc\n";
    if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
    stream += "\n";
  }
  repo.fastImport(stream);
  git::Git git(repo.gitDir().string());
  Ref head = hexRef(trimmed(repo.git("rev-parse master")));
  // Asks for one more commit than exists, so the list ends at the root and not at the count.
  Result<std::vector<CommitOverview>> list = commitList(git, kCommits + 1, head);
  ASSERT_TRUE(list);
  EXPECT_EQ(keys(*list), revList(repo, "master"));
}

TEST(CommitQueries, RevisionTextsResolveOrNameWhatFailed) {
  History h;
  git::Git git(h.repo.gitDir().string());
  // Covers branch and tag names, an abbreviated id, HEAD and "@", and parent steps. v1^2 has to
  // pass through the tag to m before taking its second parent.
  for (std::string rev : std::vector<std::string>{"master", "master~2", "side", "v1", "v1^2", h.c.substr(0, 7) + "^",
                                                  "HEAD~2", "@^", "HEAD^^", "refs/heads/side~1"}) {
    Result<Ref> ref = resolveRevision(git, rev);
    ASSERT_TRUE(ref) << rev;
    // The ^{commit} suffix makes git peel tags as well, so "v1" is compared by its commit. Quoting
    // keeps the shell from interpreting the braces and carets.
    EXPECT_EQ(git::refToHexString(*ref), trimmed(h.repo.git("rev-parse " + shellQuote(rev + "^{commit}")))) << rev;
  }
  // These fail either because the name is unknown or because the history has no such ancestor or
  // parent. The error repeats the whole text, suffix included.
  for (std::string rev : {"master~9", "master^3", "HEAD~9", "refs/heads/nosuch", "nosuchrev"}) {
    EXPECT_EQ(resolveRevision(git, rev).error(), "Can't resolve revision: " + rev);
  }
  // A reason, when there is one, follows the name.
  EXPECT_EQ(resolveRevision(git, "master@{1}").error(),
            "Can't resolve revision: master@{1} needs the reflog (\"@{...}\"), which is not read");
  EXPECT_EQ(resolveRevision(git, std::string(40, '2')).error(),
            "Can't resolve revision: " + std::string(40, '2') + " names an object that is not in the repository");
}

}  // namespace
}  // namespace kelvora::query
