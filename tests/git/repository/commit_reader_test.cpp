// The one commit reader: annotated tags lead to their commit, shallow
// boundary commits have no parents (also for "~"), the shallow file is
// read again when it changes; and the tree cache behind readTree.
#include "git/repository/commit_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "git/repository/read_object.h"
#include "git/repository/revision_lookup.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/shallow_clone.h"

namespace kelvora::git {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::ShallowClone;
using kelvora::testing::trimmed;

// An absent commit turns into "none", so a failed read shows up as a plain mismatch in EXPECT_EQ
// instead of dereferencing an empty optional.
std::string hexOf(const std::optional<ReadCommit>& commit) { return commit ? refToHexString(commit->ref) : "none"; }

TEST(CommitReader, FollowsAnnotatedTagsToTheirCommitButNotToTreesOrBlobs) {
  FixtureRepo repo;
  repo.write("f", "1\n");
  std::string commit = repo.commit("one");
  repo.git("tag -a -m t v1");
  // A tag of a tag: the reader must go from tag object to tag object until it meets a commit, not
  // take just one step.
  repo.git("tag -a -m tt v1-of-tag v1");
  repo.git("tag -a -m tree on-tree HEAD^{tree}");
  Git git(repo.gitDir().string());
  // For an annotated tag, rev-parse prints the name of the tag object itself, so following it to
  // the commit is left to readCommit.
  auto tagObject = [&](const std::string& name) { return refFromHex(trimmed(repo.git("rev-parse " + name))); };
  EXPECT_EQ(hexOf(readCommit(git, tagObject("v1"))), commit);
  EXPECT_EQ(hexOf(readCommit(git, tagObject("v1-of-tag"))), commit);
  EXPECT_EQ(readCommit(git, tagObject("on-tree")), std::nullopt);
  EXPECT_EQ(readCommit(git, tagObject("HEAD^{tree}")), std::nullopt);
  EXPECT_EQ(readCommit(git, tagObject("HEAD:f")), std::nullopt);
  // A ref that names no object gives nullopt as well, not a fatal error.
  EXPECT_EQ(readCommit(git, Ref{}), std::nullopt);
}

TEST(CommitReader, ShallowBoundaryCommitsHaveNoParentsAsGitShowsThem) {
  FixtureRepo origin;
  for (int i = 0; i < 4; ++i) {
    origin.write("f", std::to_string(i) + "\n");
    origin.commit("c" + std::to_string(i));
  }
  // Of c0 to c3 the clone holds c3 and c2. The stored bytes of c2 still name c1 as parent, so only
  // the shallow file can make its parent list empty.
  ShallowClone clone(origin, 2);
  Git git(clone.gitDir().string());
  auto gitSays = [&](const std::string& args) { return clone.git(args); };
  Ref head = refFromHex(gitSays("rev-parse HEAD"));
  Ref boundary = refFromHex(gitSays("rev-parse HEAD~1"));
  ASSERT_EQ(readCommit(git, head)->info.commitParents, std::vector<Ref>{boundary});
  EXPECT_TRUE(readCommit(git, boundary)->info.commitParents.empty());
  EXPECT_EQ(gitSays("log -1 --format=%P HEAD~1"), "");
  EXPECT_EQ(lookupRevision(git, revisionFromString(refToHexString(head) + "~1")).commit, boundary);
  // From c3, "~1" is c2 and "~2" would be c1. The walk stops at the boundary and finds no commit,
  // rather than naming one the clone lacks.
  EXPECT_EQ(lookupRevision(git, revisionFromString(refToHexString(head) + "~2")).commit, std::nullopt);

  // Deepening rewrites the shallow file: the next read sees the new boundary.
  ASSERT_EQ(clone.tryGit("fetch -q --deepen 1").status, 0);
  // The same Git object is used as before the fetch, so a shallow list kept from the first read
  // would still hide c1 here.
  EXPECT_EQ(readCommit(git, boundary)->info.commitParents.size(), 1u);
  ASSERT_EQ(clone.tryGit("fetch -q --unshallow").status, 0);
  // HEAD~3 is c0, the root commit, readable only once the whole history has been fetched.
  EXPECT_EQ(hexOf(CommitReader(git).read(refFromHex(gitSays("rev-parse HEAD~3")))), gitSays("rev-parse HEAD~3"));
}

TEST(CommitReader, ACorruptShallowFileIsAFatalError) {
  FixtureRepo repo;
  repo.write("f", "1\n");
  Ref commit = refFromHex(repo.commit("one"));
  std::ofstream(repo.gitDir() / "shallow") << "not a commit\n";
  Git git(repo.gitDir().string());
  // The commit itself is intact: reading it fails because the shallow file is consulted for it
  // too.
  EXPECT_EQ(kelvora::testing::fatalMessage([&] { readCommit(git, commit); }), "bad shallow line: \"not a commit\"");
}

TEST(TreeCache, ReadsATreeOnceAndEvictsTheLeastRecentlyUsedPastItsBudget) {
  FixtureRepo repo;
  repo.write("a/x", "1\n");
  repo.write("b/y", "2\n");
  repo.commit("one");
  Git git(repo.gitDir().string());
  Ref root = refFromHex(trimmed(repo.git("rev-parse HEAD^{tree}")));
  Ref a = refFromHex(trimmed(repo.git("rev-parse HEAD:a")));
  auto first = readTree(git, root);
  ASSERT_NE(first, nullptr);
  // This compares pointers, not contents: a tree parsed a second time would be equal in entries
  // but fail here.
  EXPECT_EQ(readTree(git, root), first) << "the second read comes from the cache";
  EXPECT_EQ(readTree(git, refFromHex(trimmed(repo.git("rev-parse HEAD:a/x")))), nullptr) << "a blob is no tree";
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(first->byName(0).name, "a");

  // The budget is twice the cost of the two-entry root, so root and "a" fit together and adding
  // "b" forces one out.
  TreeCache small(first->cost() * 2, 1);
  auto tree = std::make_shared<const ParsedTree>(first->entries);
  small.insert(root, tree);
  small.insert(a, readTree(git, a));
  // This lookup is also a step of the test: it makes root the more recently used, leaving "a" as
  // the next to go. Without it root, inserted first, would be evicted.
  EXPECT_NE(small.find(root), nullptr);
  small.insert(refFromHex(trimmed(repo.git("rev-parse HEAD:b"))), readTree(git, refFromHex(trimmed(repo.git("rev-parse HEAD:b")))));
  EXPECT_EQ(small.find(a), nullptr) << "least recently used goes first";
  EXPECT_NE(small.find(root), nullptr);
  EXPECT_LE(small.bytes(), first->cost() * 2);
}

// Git compares the folder as "a/", and '.' (0x2E) sorts before '/' (0x2F), so "a.txt" is stored
// first. By bare name "a" is a prefix of "a.txt" and comes first. byName gives the second order
// while entries keeps the first.
TEST(ParsedTree, NameOrderPutsAFolderBeforeTheFilesItsNameStarts) {
  // git stores "a.txt" before the folder "a" (sorted as "a/"); the tree diff walks "a" first.
  ParsedTree tree({TreeEntry{0100644, "a.txt", {}}, TreeEntry{040000, "a", {}}, TreeEntry{0100644, "b", {}}});
  std::vector<std::string> names;
  for (size_t i = 0; i < tree.size(); ++i) names.push_back(tree.byName(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a.txt", "b"}));
  EXPECT_EQ(tree.entries[0].name, "a.txt") << "stored order is kept";
}

// A commit too long to show is read only as far as a view shows it, loose
// or packed, and says so at its end; git's own message is the oracle of
// what is kept.
TEST(CommitReader, ACommitOverTheReadLimitIsCutWithAMark) {
  FixtureRepo repo;
  repo.write("f", "1");
  repo.commit("one");
  std::string message;
  for (int i = 0; message.size() < 3 * kMaxCommitRead; ++i) message += "line " + std::to_string(i) + "\n";
  repo.write("message.txt", message);
  std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
  Ref commit = refFromHex(trimmed(repo.git("commit-tree " + tree + " -F message.txt")));
  const std::string raw = repo.git("cat-file commit " + refToHexString(commit));
  // The size of the whole object, header lines included, which is the number the mark quotes.
  const uint64_t declared = std::stoull(trimmed(repo.git("cat-file -s " + refToHexString(commit))));
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    if (packed) repo.git("repack -adq");
    Git git(repo.gitDir().string());
    std::optional<ReadCommit> read = CommitReader(git).read(commit);
    ASSERT_TRUE(read);
    const std::string& got = read->info.commitMessage;
    const std::string mark = "\n[... cut: the commit holds " + std::to_string(declared) + " bytes, its first " +
                             std::to_string(kMaxCommitRead) + " are shown]\n";
    // This must hold before the next line, where a shorter message would make the unsigned
    // subtraction wrap around.
    ASSERT_TRUE(got.ends_with(mark)) << got.substr(got.size() - 100);
    const std::string kept = got.substr(0, got.size() - mark.size());
    // The limit counts bytes of the whole commit, not of its message. If the headers and the blank
    // line took 200 bytes, the message would keep kMaxCommitRead - 200.
    EXPECT_EQ(kept.size(), kMaxCommitRead - (raw.find("\n\n") + 2));
    EXPECT_EQ(message.substr(0, kept.size()), kept);
  }
}

}  // namespace
}  // namespace kelvora::git
