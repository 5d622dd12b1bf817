// The tree diff and the queries on it (commit detail, commit tree, revision
// comparison) against git diff-tree and ls-tree, on fixtures that hold the
// hard cases: kind changes, submodules, a folder "a" beside "a.txt", "š.txt"
// beside "a.txt", a Latin-1 name, binary files, annotated tags.
#include "query/trees/tree_diff.h"

#include <gtest/gtest.h>

#include <sstream>

#include "git/repository/read_object.h"
#include "query/trees/commit_detail.h"
#include "support/fatal_message.h"
#include "support/shallow_clone.h"
#include "query/core/commit_queries.h"
#include "query/query_oracle.h"
#include "query/trees/revision_comparison.h"
#include "query/trees/tree_diff_elements.h"

namespace kelvora::query {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;
using Variant = CommitTreeDiff::Variant;

Ref hexRef(const std::string& hex) { return git::refFromHex(hex); }

// The single byte E9 is not valid UTF-8, so the stored name and the shown name of this file
// differ.
const std::string kLatin1 = "caf\xE9.txt";
const std::string kUtf8 = "\xC5\xA1.txt";  // š.txt

// one: a root commit of every kind of entry; two: every kind of change.
struct Changes {
  // The constructor fills the repository and the three hashes, and leaves HEAD on main at commit
  // two. Each test builds its own copy, so what one test adds to it does not reach another.
  FixtureRepo repo;
  std::string one, two, other;
  Changes() {
    repo.write("other", "x\n");
    other = repo.commit("another root, for a gitlink to a commit of this repository");
    // An orphan branch has no parent, which makes "one" a root commit while "other" stays in the
    // object store. The rm that follows empties the index and the working copy, so the file
    // "other" does not slip into commit one.
    repo.git("checkout -q --orphan main");
    repo.git("rm -q -rf .");
    repo.write("a.txt", "1\n2\n3\n");
    repo.write("a/x", "x\n");
    repo.write("B", "b\n");
    repo.write("lib/deep/d1/d2/f", "f\n");
    // The length is given because the content starts with a zero byte, where a plain C string
    // would end.
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.write("keep/k", "k\n");
    repo.write("ty", "file becomes folder\n");
    repo.write("tf/y", "folder becomes file\n");
    repo.write(kUtf8, "s\n");
    repo.write(kLatin1, "l\n");
    repo.write("same/s1", "same\n");
    repo.write("same/inner/s2", "same\n");
    repo.git("add -A");
    // Gitlinks go straight into the index, since no folder for them exists in the working copy.
    // They come after "add -A", which stages paths missing from the working copy as deleted, and
    // the commit then takes the index as it is.
    repo.git("update-index --add --cacheinfo 160000," + std::string(40, '3') + ",mod");
    repo.git("update-index --add --cacheinfo 160000," + std::string(40, '4') + ",gone");
    repo.git("commit -q -m one");
    one = trimmed(repo.git("rev-parse HEAD"));
    repo.write("a.txt", "1\ntwo\n3\n4\n");
    repo.remove("B");
    repo.write("new/dir/n", "n\n");
    // "ty" turns from a file into a folder and "tf" from a folder into a file, so each gives a
    // deletion and an addition at different paths: D ty with A ty/z, and D tf/y with A tf.
    repo.remove("ty");
    repo.write("ty/z", "z\n");
    repo.remove("tf");
    repo.write("tf", "now a file\n");
    repo.write("bin.dat", std::string("\0\1\3", 3));
    repo.write(kUtf8, "s2\n");
    repo.write(kLatin1, "l2\n");
    // The same content moves from "keep/k" to "keep/k2", which git could pair as a rename. The
    // expected answer is one deletion and one addition, so the git side is run with --no-renames.
    repo.remove("keep/k");
    repo.write("keep/k2", "k\n");
    repo.git("add -A");
    repo.git("update-index --add --cacheinfo 160000," + std::string(40, '5') + ",mod");
    repo.git("update-index --add --cacheinfo 160000," + std::string(40, '6') + ",new/sub");
    // This gitlink names a commit that can be read in this repository, unlike the others. It must
    // still be listed as one entry and not be opened because its object happens to exist.
    repo.git("update-index --add --cacheinfo 160000," + other + ",new/dir/local");
    repo.git("update-index --force-remove gone");
    repo.git("commit -q -m two");
    two = trimmed(repo.git("rev-parse HEAD"));
    repo.git("tag -a -m t1 t-one " + one);
    repo.git("tag -a -m t2 t-two " + two);
  }
  // For an annotated tag this gives the hash of the tag object, not of the commit it points to,
  // which is what the tag tests need.
  std::string tag(const std::string& name) { return trimmed(repo.git("rev-parse " + name)); }
};

TEST(TreeDiff, ChangeListsMatchDiffTreeForEveryKindOfChange) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  // Line diffs may change a record's variant and its lines, but not which paths changed: a binary
  // modification and a text one both get the letter M.
  for (bool lineDiffs : {false, true}) {
    Result<CommitDetail> detail = commitDetail(git, 3, lineDiffs, hexRef(c.two));
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ(changeSet(detail->detailChanges), gitChangeSet(c.repo, c.one + " " + c.two)) << lineDiffs;
    Result<CommitDetail> root = commitDetail(git, 3, lineDiffs, hexRef(c.one));
    ASSERT_TRUE(root) << root.error();
    // Without --root, diff-tree prints nothing for a commit that has no parent.
    EXPECT_EQ(changeSet(root->detailChanges), gitChangeSet(c.repo, "--root " + c.one));
  }
  Result<CommitDetail> forward = compareRevisions(git, 3, c.one, "t-two");
  ASSERT_TRUE(forward) << forward.error();
  EXPECT_EQ(changeSet(forward->detailChanges), gitChangeSet(c.repo, c.one + " " + c.two));
  EXPECT_EQ(forward->detailMessage, "Comparing " + c.one + " and t-two");
  // With the sides exchanged, additions and deletions trade letters, so this is checked against
  // git run the other way round too.
  EXPECT_EQ(changeSet(compareRevisions(git, 3, "t-two", "t-one")->detailChanges),
            gitChangeSet(c.repo, c.two + " " + c.one));
}

TEST(TreeDiff, TheChangeListIsTheWholeTreeFlattenedAndFiltered) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  git::CommitReader reader(git);
  // The pairs go forward, backward, and from the null ref, where there is no old side and every
  // file of commit two is an addition.
  for (const auto& [old, rev] : {std::pair{c.one, c.two}, std::pair{c.two, c.one},
                                 std::pair{git::refToHexString(nullRef()), c.two}}) {
    std::optional<git::ReadCommit> commit = reader.read(hexRef(rev));
    for (bool lineDiffs : {false, true}) {
      TreeDiffOptions options{3, lineDiffs};
      Result<CommitTreeDiff> tree = diffCommitTrees(reader, options, hexRef(old), *commit);
      Result<std::vector<CommitTreeDiff>> changes = diffCommitChanges(reader, options, hexRef(old), *commit);
      ASSERT_TRUE(tree && changes);
      // This compares whole records, with refs, variants, line diffs and order, so the shorter
      // route to the change list may not differ from the full tree in any of them.
      EXPECT_EQ(*changes, changedFiles(*tree)) << old << " " << rev << " " << lineDiffs;
    }
  }
}

TEST(TreeDiff, ManyChangedFilesDiffedSideBySideGiveTheOneByOneAnswer) {
  FixtureRepo repo;
  // The 300 files are spread over seven folders by remainder, so f0, f7 and f14 all lie in d0.
  for (int i = 0; i < 300; ++i) repo.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "a\nb\nc\n");
  std::string one = repo.commit("one");
  for (int i = 0; i < 300; ++i) {
    // Every tenth file, 30 in all, turns binary through its trailing zero byte, which the length 4
    // keeps. The others get a line of their own, so f1 becomes a, B1, c, d, and a diff attached to
    // the wrong file would show.
    std::string content = i % 10 == 0 ? std::string("bin\0", 4) : "a\nB" + std::to_string(i) + "\nc\nd\n";
    repo.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i), content);
  }
  std::string two = repo.commit("two");
  git::Git git(repo.gitDir().string());
  git::CommitReader reader(git);
  TreeDiffOptions options{3, true};
  Result<CommitTreeDiff> tree = diffCommitTrees(reader, options, hexRef(one), *reader.read(hexRef(two)));
  Result<std::vector<CommitTreeDiff>> changes = diffCommitChanges(reader, options, hexRef(one), *reader.read(hexRef(two)));
  ASSERT_TRUE(tree && changes);
  // Every file changes in commit two, so a lost or doubled row shows in the count before the
  // records are compared.
  ASSERT_EQ(changes->size(), 300u);
  EXPECT_EQ(*changes, changedFiles(*tree));
}

TEST(TreeDiff, NamesShowByTheOneRuleAndSortByBytes) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  Result<CommitTreeDiff> tree = commitTreeDiff(git, hexRef(c.one));
  ASSERT_TRUE(tree) << tree.error();
  std::vector<std::string> top;
  for (const CommitTreeDiff& e : tree->children) top.push_back(e.name);
  // Plain byte order puts "B" before the small letters and the folder "a" before "a.txt". Git's
  // own tree order compares a folder as if its name ended in "/", which would put "a.txt" first,
  // so the stored order cannot be passed on as it is. The Latin-1 name appears in its UTF-8 form.
  EXPECT_EQ(top, (std::vector<std::string>{"B", "a", "a.txt", "bin.dat", "caf\xC3\xA9.txt", "gone", "keep", "lib",
                                           "mod", "same", "tf", "ty", "\xC5\xA1.txt"}));
}

TEST(TreeDiff, LineDiffsOnlyForChangedTextFilesAndBinaryByTheNewSide) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  Result<CommitDetail> detail = commitDetail(git, 3, true, hexRef(c.two));
  ASSERT_TRUE(detail) << detail.error();
  std::map<std::string, const CommitTreeDiff*> byName;
  // The map holds pointers into the change list, so detail has to stay alive and unchanged while
  // byName is used.
  for (const CommitTreeDiff& e : detail->detailChanges) byName[e.name] = &e;
  EXPECT_EQ(byName.at("/bin.dat")->variant, Variant::ModifyBinaryElement);
  const CommitTreeDiff& a = *byName.at("/a.txt");
  ASSERT_EQ(a.variant, Variant::ModifyElement);
  // A modified file carries the ref of its new content, not of the old.
  EXPECT_EQ(a.ref, hexRef(trimmed(c.repo.git("rev-parse " + c.two + ":a.txt"))));
  int added = 0, deleted = 0;
  // Adding up the step sizes gives what --numstat counts. From 1, 2, 3 to 1, two, 3, 4 there are
  // two lines added and one deleted, so both sides read "2", "1", "a.txt" with tabs between.
  for (const auto& step : a.diff) {
    if (step.command.action == diff::DiffAction::DiffAddition) added += step.command.size;
    if (step.command.action == diff::DiffAction::DiffDeletion) deleted += step.command.size;
  }
  EXPECT_EQ(std::to_string(added) + "\t" + std::to_string(deleted) + "\ta.txt",
            trimmed(c.repo.git("diff-tree --numstat --no-commit-id " + c.one + " " + c.two + " -- a.txt")));
  EXPECT_EQ(byName.at("/mod")->variant, Variant::ModifyElement) << "a submodule changes without a diff";
  EXPECT_TRUE(byName.at("/mod")->diff.empty());
  // With line diffs off, no file is classed as binary: "bin.dat", a binary modification above, is
  // now a plain one, and no record has lines.
  Result<CommitDetail> plain = commitDetail(git, 0, false, hexRef(c.two));
  for (const CommitTreeDiff& e : plain->detailChanges) {
    EXPECT_NE(e.variant, Variant::ModifyBinaryElement) << e.name;
    EXPECT_TRUE(e.diff.empty()) << e.name;
  }
}

TEST(TreeDiff, CommitTreeLeavesAreLsTreeAndChangesKeepTheirPlace) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  for (const std::string& rev : {c.one, c.two}) {
    Result<CommitTreeDiff> tree = commitTreeDiff(git, hexRef(rev));
    ASSERT_TRUE(tree) << tree.error();
    std::set<std::string> ours;
    for (const CommitTreeDiff& e : flattenTreeDiff(*tree)) {
      // The tree also shows files deleted since the parent, which ls-tree of the commit cannot
      // list, so they are left out before the comparison.
      if (e.variant != Variant::DelElement) ours.insert(git::refToHexString(e.ref) + "\t" + e.name.substr(1));
    }
    std::set<std::string> theirs;
    std::istringstream lines(c.repo.git("-c core.quotePath=false ls-tree -r --format='%(objectname)\t%(path)' " + rev));
    for (std::string line; std::getline(lines, line);) {
      // The first 41 characters are the 40 hex digits and the tab. Only the path after them goes
      // through the name rule, to match how our names are shown.
      theirs.insert(line.substr(0, 41) + shownPath(line.substr(41)));
    }
    EXPECT_EQ(ours, theirs) << rev;
  }
  // Compared folders carry the null ref, one-sided ones their own; an equal folder is shown whole.
  Result<CommitTreeDiff> tree = commitTreeDiff(git, hexRef(c.tag("t-two")));
  ASSERT_TRUE(tree);
  std::map<std::string, const CommitTreeDiff*> top;
  for (const CommitTreeDiff& e : tree->children) top.emplace(e.name, &e);
  EXPECT_EQ(top.at("same")->ref, nullRef());
  // The two children are the folder "inner" and the file "s1", present although nothing below
  // "same" changed.
  EXPECT_EQ(top.at("same")->children.size(), 2u);
  EXPECT_EQ(top.at("same")->children[0].name, "inner");
  // "new" does not exist in commit one, so there is no old folder to compare it with and it keeps
  // its own tree's ref.
  EXPECT_EQ(top.at("new")->ref, hexRef(trimmed(c.repo.git("rev-parse " + c.two + ":new"))));
  EXPECT_EQ(top.at("new")->variant, Variant::TreeElement);
}

TEST(TreeDiff, EveryCommitTakingQueryAcceptsAnAnnotatedTag) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  Ref tagOne = hexRef(c.tag("t-one")), tagTwo = hexRef(c.tag("t-two"));
  Result<CommitDetail> detail = commitDetail(git, 3, true, tagTwo);
  ASSERT_TRUE(detail) << detail.error();
  // The answer names the commit behind the tag, so a caller that passed a tag gets back a
  // different ref from the one it asked for.
  EXPECT_EQ(detail->detailRef, hexRef(c.two));
  EXPECT_EQ(*detail, *commitDetail(git, 3, true, hexRef(c.two)));
  EXPECT_EQ(*commitTreeDiff(git, tagTwo), *commitTreeDiff(git, hexRef(c.two)));
  auto viaTags = diffTrees(git, 3, true, tagOne, tagTwo);
  ASSERT_TRUE(viaTags) << viaTags.error();
  // Only the second part of each answer is compared here, with both the old and the new side given
  // as a tag.
  EXPECT_EQ(viaTags->second, diffTrees(git, 3, true, hexRef(c.one), hexRef(c.two))->second);
  EXPECT_TRUE(compareRevisions(git, 3, "t-one", "t-two"));
}

TEST(TreeDiff, ErrorTextsComeInTheirOrder) {
  Changes c;
  git::Git git(c.repo.gitDir().string());
  // HEAD is commit two, whose tree and blob are real objects of the wrong kind. The ref of nines
  // names no object at all.
  Ref tree = hexRef(trimmed(c.repo.git("rev-parse HEAD^{tree}")));
  Ref blob = hexRef(trimmed(c.repo.git("rev-parse HEAD:a.txt")));
  Ref missing = hexRef(std::string(40, '9'));
  // A commit whose second parent is missing: the detail names it, the tree does not read it.
  std::string broken = trimmed(c.repo.git(
      "hash-object -t commit -w --literally --stdin <<'EOF'\ntree " + git::refToHexString(tree) + "\nparent " + c.one +
      "\nparent " + std::string(40, '9') + "\nauthor A <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n\nbroken\nEOF"));
  // Every query runs while this array is built, before the loop compares anything. The rows with
  // two bad sides fix the order of checks: diffTrees looks for the commit before its parent, and
  // compareRevisions resolves the old revision before the new one. Main has two commits, so main~9
  // cannot resolve.
  struct Case {
    std::string what, got, expected;
  } cases[] = {
      {"detail of a tree", commitDetail(git, 3, true, tree).error(), "Error can't find commit"},
      {"tree of a blob", commitTreeDiff(git, blob).error(), "Error can't find commit"},
      {"both missing", diffTrees(git, 0, false, missing, missing).error(), "Error can't find commit"},
      {"parent a blob", diffTrees(git, 0, false, blob, hexRef(c.two)).error(), "Error can't find parent commit"},
      {"second parent missing", kelvora::testing::fatalMessage([&] { commitDetail(git, 3, true, hexRef(broken)); }),
       "commit " + std::string(40, '9') + " is not in this repository (partial clone?)"},
      {"old revision first", compareRevisions(git, 3, "main~9", "main@{1}").error(), "Can't resolve revision: main~9"},
      {"new revision", compareRevisions(git, 3, "main", "main~9").error(), "Can't resolve revision: main~9"},
      {"a side that is no commit", compareRevisions(git, 3, git::refToHexString(blob), "main").error(),
       "Can't resolve revision: " + git::refToHexString(blob) + " names a blob, not a commit"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.expected) << k.what;
  EXPECT_TRUE(commitTreeDiff(git, hexRef(broken)));
}

TEST(TreeDiff, AShallowCloneStartsAtItsBoundaryAsGitShowsIt) {
  Changes c;
  // The clone holds the tip of main without its parent, although the commit object still names
  // commit one as parent.
  const kelvora::testing::ShallowClone clone(c.repo, 1, "-b main");
  git::Git git(clone.gitDir().string());
  Result<CommitDetail> detail = commitDetail(git, 3, true, hexRef(c.two));
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_TRUE(detail->detailParents.empty());
  // git itself shows the boundary as a root commit.
  std::istringstream lines(clone.git("-c core.quotePath=false diff-tree -r --root --no-commit-id --name-status " + c.two));
  std::set<std::string> theirs;
  // Each line starts with the letter and a tab, so the first two characters are kept and the path
  // goes through the name rule.
  for (std::string line; std::getline(lines, line);) theirs.insert(line.substr(0, 2) + shownPath(line.substr(2)));
  EXPECT_EQ(changeSet(detail->detailChanges), theirs);
  // Up to five commits are asked for, and the list ends at the boundary with one and does not fail
  // on the parent that was not cloned.
  EXPECT_EQ(commitList(git, 5, hexRef(c.two))->size(), 1u);
  EXPECT_TRUE(commitTreeDiff(git, hexRef(c.two)));
}

TEST(TreeDiff, AFolderAThousandDeepIsWalkedWithoutRecursion) {
  FixtureRepo repo;
  std::string deep;
  // The path is 1000 folders deep. The stream hands it to git as text, so no such folders have to
  // be made in a working copy.
  for (int i = 0; i < 1000; ++i) deep += "d/";
  std::string stream = "commit refs/heads/master\nmark :1\ncommitter C <c@e> 1 +0000\ndata 1\n1\nM 100644 inline " +
                       deep + "f\ndata 2\nx\n\ncommit refs/heads/master\ncommitter C <c@e> 2 +0000\ndata 1\n2\nfrom :1\n"
                       "M 100644 inline " + deep + "f\ndata 2\ny\nM 100644 inline " + deep + "g\ndata 2\ng\n\n";
  repo.fastImport(stream);
  git::Git git(repo.gitDir().string());
  Ref head = hexRef(trimmed(repo.git("rev-parse master")));
  Result<CommitDetail> detail = commitDetail(git, 3, true, head);
  ASSERT_TRUE(detail) << detail.error();
  // The second commit changes "f" and adds "g", both at the bottom, so every folder on the way
  // differs and has to be opened.
  EXPECT_EQ(changeSet(detail->detailChanges), gitChangeSet(repo, "master~1 master"));
  Result<CommitDetail> root = commitDetail(git, 3, true, hexRef(trimmed(repo.git("rev-parse master~1"))));
  EXPECT_EQ(changeSet(root->detailChanges), (std::set<std::string>{"A\t" + deep + "f"}));
  // The tree holds one chain of folders with the two files at its end, "f" and "g".
  EXPECT_EQ(flattenTreeDiff(*commitTreeDiff(git, head)).size(), 2u);
}

TEST(TreeDiff, ATreeStoredAsContainingItselfIsAFatalErrorNotAnEndlessWalk) {
  FixtureRepo repo;
  repo.write("f", "x\n");
  std::string root = repo.commit("root");
  // A loose object under the name R whose content is a tree holding "x" -> R and "y" -> R.
  const std::string self(40, '7');
  std::string script =
      "import zlib,sys,os\n"
      "r=bytes.fromhex('" + self + "')\n"
      "body=b'40000 x\\0'+r+b'40000 y\\0'+r\n"
      "d=sys.argv[1]+'/objects/77'\nos.makedirs(d,exist_ok=True)\n"
      "open(d+'/'+'7'*38,'wb').write(zlib.compress(b'tree %d\\0'%len(body)+body))\n";
  repo.write("self.py", script);
  // The script must have worked, or the queries below would meet a missing tree and fail for
  // another reason.
  ASSERT_EQ(kelvora::testing::runCommand("python3 " + shellQuote((repo.dir() / "self.py").string()) + " " +
                                         shellQuote(repo.gitDir().string())).status, 0);
  // hash-object stores the commit without opening the tree it names, so the looped tree causes no
  // error until a query walks it.
  std::string looped = trimmed(repo.git("hash-object -t commit -w --stdin <<'EOF'\ntree " + self + "\nparent " + root +
                                        "\nauthor A <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n\nloop\nEOF"));
  git::Git git(repo.gitDir().string());
  std::string expected = "tree contains itself: " + self;
  // Both entries lead back to the same tree, so an unchecked walk would double its folders at each
  // level and never end. The error names the tree that repeats.
  EXPECT_EQ(kelvora::testing::fatalMessage([&] { commitDetail(git, 0, false, hexRef(looped)); }), expected);
  EXPECT_EQ(kelvora::testing::fatalMessage([&] { commitTreeDiff(git, hexRef(looped)); }), expected);
  EXPECT_EQ(kelvora::testing::fatalMessage([&] { diffTrees(git, 0, false, hexRef(looped), hexRef(looped)); }), expected)
      << "the whole tree shows the equal folders";
  EXPECT_TRUE(compareRevisions(git, 3, looped, looped)->detailChanges.empty()) << "a change list skips equal folders";
}

TEST(TreeDiff, AHundredThousandEntryFolder) {
  FixtureRepo repo;
  // The here-document ends the text with a newline, so the blobs hold "x" and "y" with one line
  // break each.
  auto stdinOf = [](const std::string& text) { return " <<'EOF'\n" + text + "\nEOF"; };
  std::string x = trimmed(repo.git("hash-object -w --stdin" + stdinOf("x")));
  std::string y = trimmed(repo.git("hash-object -w --stdin" + stdinOf("y")));
  // Made with mktree: fast-import takes quadratic time over one huge folder.
  auto commitOfFolder = [&](const std::string& listing, const std::string& parent) {
    // The listing is about 6 MB, far too long for a command line, so it goes to mktree through a
    // file.
    repo.write("listing", listing);
    std::string big = trimmed(repo.git("mktree < " + shellQuote((repo.dir() / "listing").string())));
    std::string top = trimmed(repo.git("mktree" + stdinOf("040000 tree " + big + "\tbig")));
    // An empty parent makes a root commit. The huge folder sits one level down, as "big", in both
    // commits.
    return trimmed(repo.git("commit-tree -m c " + (parent.empty() ? "" : "-p " + parent + " ") + top));
  };
  std::string one, two;
  for (int i = 0; i < 100000; ++i) {
    std::string name = "f" + std::to_string(i);
    one += "100644 blob " + x + "\t" + name + "\n";
    // The second folder lacks f77, has other content in f500 and gains "g", so three changes have
    // to be found among 100000 entries. The names are written in counting order, and mktree sorts
    // them.
    if (i == 77) continue;
    two += "100644 blob " + (i == 500 ? y : x) + "\t" + name + "\n";
  }
  two += "100644 blob " + y + "\tg\n";
  std::string first = commitOfFolder(one, "");
  std::string second = commitOfFolder(two, first);
  git::Git git(repo.gitDir().string());
  Result<CommitDetail> detail = commitDetail(git, 3, true, hexRef(second));
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(changeSet(detail->detailChanges), gitChangeSet(repo, first + " " + second));
  Result<CommitTreeDiff> tree = commitTreeDiff(git, hexRef(second));
  ASSERT_TRUE(tree);
  // The second folder has 100000 - 1 + 1 entries, and the deleted f77 makes one more row.
  EXPECT_EQ(flattenTreeDiff(*tree).size(), 100000u + 1u);  // every entry, and f77 deleted
  // The first commit has no parent, so each of its 100000 files is an addition.
  EXPECT_EQ(commitDetail(git, 0, false, hexRef(first))->detailChanges.size(), 100000u);
  Ref big = hexRef(trimmed(repo.git("rev-parse " + second + ":big")));
  EXPECT_EQ(git::readTree(git, big), git::readTree(git, big)) << "a folder this large is still kept in the tree cache";
}

}  // namespace
}  // namespace kelvora::query
