// The file queries against git on small real repositories: path lookup
// (git rev-parse REV:PATH), file history (git log --first-parent), the
// parent-file query, the file view at HEAD and the file comparison, with the
// working copy read only inside itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "git/repository/repository.h"
#include "query/history/blame_query.h"
#include "query/history/file_at_head.h"
#include "query/trees/file_comparison.h"
#include "query/paths/file_content.h"
#include "query/history/file_history.h"
#include "query/history/parent_file.h"
#include "query/paths/path_lookup.h"
#include "support/diff_commands.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/forged_objects.h"

namespace kelvora::query {
namespace {

using kelvora::testing::add;
using kelvora::testing::del;
using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::splitLines;
using kelvora::testing::trimmed;

const std::string kLatin1Name = "caf\xe9.txt";  // stored as one byte per character
const std::string kLatin1Request = "caf\u00e9.txt";

std::string hex(const Ref& ref) { return git::refToHexString(ref); }

// master: root - two - three (f untouched) - merge (side edits f) - five; v1 tags three.
struct Files : ::testing::Test {
  FixtureRepo repo;
  std::string root, two, three, side, merge, five;
  std::unique_ptr<git::Git> git;

  void SetUp() override {
    repo.write("a.txt", "one\n");
    repo.write("\xc5\xa1.txt", "s\n");  // "š.txt" beside "a.txt"
    repo.write(kLatin1Name, "latin\n");
    repo.write("dir/sub/f.txt", "f1\nkeep\n");
    repo.write("bin", std::string("x\0y\n", 4));
    root = repo.commit("root");
    repo.write("dir/sub/f.txt", "f2\nkeep\n");
    repo.write("other.txt", "o\n");
    two = repo.commit("two");
    repo.write("other.txt", "o2\n");
    three = repo.commit("three");
    repo.git("tag -a -m release v1 " + three);
    repo.git("checkout -q -b side");
    repo.write("dir/sub/f.txt", "f2\nkeep\nside\n");
    side = repo.commit("side");
    repo.git("checkout -q master");
    repo.write("a.txt", "one\ntwo\n");
    repo.commit("a on master");
    repo.git("merge -q --no-ff -m merge side");
    merge = trimmed(repo.git("rev-parse HEAD"));
    repo.write("a.txt", "zero\none\ntwo\r\n");
    five = repo.commit("five");
    git = std::make_unique<git::Git>(repo.gitDir().string());
  }

  std::string tagObject() { return trimmed(repo.git("rev-parse v1")); }
  Ref ref(const std::string& hexText) { return git::refFromHexString(hexText); }
  std::string wc() { return repo.dir().string(); }
};

TEST_F(Files, PathLookupFindsWhatGitRevParseFinds) {
  struct Case {
    std::string request;
    std::string gitPath;  // empty: git finds nothing either
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt"},
      {"dir", "dir"},
      {"dir/sub", "dir/sub"},
      {"dir/sub/f.txt", "dir/sub/f.txt"},
      {"dir//sub//f.txt", "dir/sub/f.txt"},
      {"dir\\sub/f.txt", ""},  // "\\" is a name byte, not a separator
      {"/dir/sub/f.txt/", "dir/sub/f.txt"},
      {"\u0161.txt", "\xc5\xa1.txt"},   // a UTF-8 name is found as UTF-8, not as "a.txt"
      {kLatin1Request, kLatin1Name},     // retried one byte per character
      {"A.txt", ""},
      {"dir/sub/f.txt/x", ""},
      {"nope", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Result<std::pair<git::CommitInfo, Ref>> found = findFileInCommit(*git, ref(five), requestPath(c.request));
    if (c.gitPath.empty()) {
      EXPECT_TRUE(found.isError());
      continue;
    }
    ASSERT_FALSE(found.isError()) << found.error();
    EXPECT_EQ(hex(found->second), trimmed(repo.git("rev-parse " + testing::shellQuote(five + ":" + c.gitPath))));
  }
}

TEST_F(Files, LookupErrorsNameTheStepThatFailed) {
  const std::string blob = trimmed(repo.git("rev-parse " + five + ":a.txt"));
  struct Case {
    std::string commit, path, error;
  };
  const std::vector<Case> cases = {
      {five, "", "Can't find file () in commit(" + five + ")"},
      {five, "dir/nope/x", "Can't find file (/dir/nope/x) in commit(" + five + ")"},
      {five, "d\u00e9j\u00e0", "Can't find file (/d\u00e9j\u00e0) in commit(" + five + ")"},
      {blob, "a.txt", "Can't find commit (" + blob + ")"},
      {std::string(40, '0'), "a.txt", "Can't find commit (" + std::string(40, '0') + ")"},
  };
  for (const Case& c : cases) {
    Result<std::pair<git::CommitInfo, Ref>> found = findFileInCommit(*git, ref(c.commit), requestPath(c.path));
    ASSERT_TRUE(found.isError());
    EXPECT_EQ(found.error(), c.error);
  }
  EXPECT_EQ(fileContentAtCommit(*git, ref(five), requestPath("dir")).error(),
            "Can't read file (/dir) content in commit (" + five + ")");
}

TEST_F(Files, HistoryRunsMatchGitLogFirstParent) {
  for (const std::string path : {"a.txt", "dir/sub/f.txt", "other.txt", "dir"}) {
    for (const std::string& start : splitLines(repo.git("rev-list --first-parent " + five))) {
      SCOPED_TRACE(path + " from " + start);
      std::string origin = trimmed(repo.git("log --first-parent --no-renames -1 --format=%H " + start + " -- " + path));
      if (origin.empty()) continue;  // not there yet
      Result<std::pair<git::CommitInfo, Ref>> found = findFileInCommit(*git, ref(start), requestPath(path));
      ASSERT_FALSE(found.isError());
      Result<FileHistoryResult> history = fileHistory(*git, requestPath(path), found->second, ref(start));
      ASSERT_FALSE(history.isError());
      EXPECT_EQ(hex(*history->originRef), origin);
      std::vector<std::string> run;
      for (const CommitPath& entry : history->historyPath) run.push_back(hex(entry.pathCommit));
      std::vector<std::string> expected;
      for (const std::string& c : splitLines(repo.git("rev-list --first-parent " + start))) {
        expected.push_back(c);
        if (c == origin) break;
      }
      EXPECT_EQ(run, expected);
    }
  }
  Result<FileHistoryResult> wrongBlob = fileHistory(*git, requestPath("a.txt"), Ref{}, ref(five));
  EXPECT_TRUE(wrongBlob->historyPath.empty());
  EXPECT_FALSE(wrongBlob->originRef);
}

// The keys of the parent-file chain the client walks: from `tip`, then from
// the first parent of each reply's key.
std::vector<std::string> parentFileChain(git::Git& git, const std::string& workingCopy, std::string at,
                                         const std::string& path) {
  std::vector<std::string> chain;
  for (;;) {
    Result<ParentFile> reply = findParentFile(git, workingCopy, RepoRef{at, path});
    if (reply.isError()) break;
    chain.push_back(hex(reply->parentFileCommit));
    if (reply->parentFileParents.empty()) break;
    at = hex(reply->parentFileParents.front().overviewRef);
  }
  return chain;
}

// The chain is git log --first-parent of the path, with or without git's
// commit-graph beside the objects, and with its changed-path filters.
TEST_F(Files, ParentFileChainIsGitLogFirstParent) {
  for (const std::string graph : {"", "--reachable", "--reachable --changed-paths"}) {
    if (!graph.empty()) repo.git("commit-graph write " + graph);
    for (const std::string path : {"a.txt", "dir/sub/f.txt", "other.txt"}) {
      SCOPED_TRACE(graph + " " + path);
      EXPECT_EQ(parentFileChain(*git, wc(), five, path),
                splitLines(repo.git("log --first-parent --no-renames --format=%H " + five + " -- " + path)));
    }
  }
}

// `commits` commits on master: kept.txt added by the first and never
// changed, busy.txt changed by every one; messages "c0".."c9" in turn.
void importLongRun(FixtureRepo& repo, int commits) {
  std::string stream = "reset refs/heads/master\n";
  for (int n = 0; n < commits; ++n) {
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
              " +0000\ndata 3\nc" + std::to_string(n % 10) + "\n";
    if (n == 0) stream += "M 100644 inline kept.txt\ndata 5\nkept\n";
    stream += "M 100644 inline busy.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
              std::to_string(n) + "\n";
  }
  repo.fastImport(stream);
}

// The shown ends of a run, in page order: its first 7 and last 8 entries.
std::vector<std::string> shownEnds(const std::vector<std::string>& run) {
  if (run.size() <= 15) return run;
  std::vector<std::string> ends(run.begin(), run.begin() + 7);
  ends.insert(ends.end(), run.end() - 8, run.end());
  return ends;
}

// A long run's reply carries the ends the page draws, the origin first, and
// the count of the commits between them, with and without git's
// commit-graph, and also when the changed-path filters rule out every step;
// the file history keeps every commit of the run, in order (read on several
// threads with a graph).
TEST(LongHistory, ALongRunRepliesWithItsEndsAndTheCountBetween) {
  FixtureRepo repo;
  importLongRun(repo, 1500);
  const std::string tip = trimmed(repo.git("rev-parse master"));
  const std::vector<std::string> all = splitLines(repo.git("rev-list --first-parent --reverse master"));
  for (const std::string graph : {"", "--reachable", "--reachable --changed-paths"}) {
    SCOPED_TRACE(graph);
    if (!graph.empty()) repo.git("commit-graph write " + graph);
    git::Git git(repo.gitDir().string());
    Result<ParentFile> kept = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
    ASSERT_FALSE(kept.isError()) << kept.error();
    std::vector<std::string> run;
    for (const CommitPath& entry : kept->parentFilePath) run.push_back(hex(entry.pathCommit));
    EXPECT_EQ(run, shownEnds(all));
    EXPECT_EQ(kept->parentFilePathLeftOut, 1485);
    EXPECT_EQ(kept->parentFilePath[6].pathMessage, "c6\n");
    EXPECT_EQ(kept->parentFilePath[7].pathMessage, "c2\n");  // commit 1492
    EXPECT_EQ(kept->parentFilePath[14].pathParents, std::vector{git::refFromHexString(all[1498])});
    EXPECT_EQ(hex(kept->parentFileCommit), all.front());
    EXPECT_EQ(kept->parentFileMessage, "c0\n");

    Result<FileHistoryResult> history =
        fileHistory(git, requestPath("kept.txt"), kept->parentFileRef, git::refFromHexString(tip));
    std::vector<std::string> whole;
    for (const CommitPath& entry : history->historyPath) whole.push_back(hex(entry.pathCommit));
    EXPECT_EQ(whole, std::vector(all.rbegin(), all.rend()));
    EXPECT_EQ(history->historyPath[7].pathMessage, "c2\n");

    Result<ParentFile> busy = findParentFile(git, repo.dir().string(), RepoRef{tip, "busy.txt"});
    ASSERT_FALSE(busy.isError()) << busy.error();
    EXPECT_EQ(busy->parentFilePath.size(), 1u);
    EXPECT_EQ(busy->parentFilePathLeftOut, 0);
    EXPECT_EQ(busy->parentFileData, "1499");
  }
}

// Runs of 15 and 16 commits: the first is shown whole; the second leaves
// out its eighth entry, counted.
TEST(LongHistory, TheEndsMeetAtFifteenEntries) {
  FixtureRepo repo;
  importLongRun(repo, 16);
  const std::vector<std::string> all = splitLines(repo.git("rev-list --first-parent --reverse master"));
  for (const std::string graph : {"", "--reachable --changed-paths"}) {
    SCOPED_TRACE(graph);
    if (!graph.empty()) repo.git("commit-graph write " + graph);
    git::Git git(repo.gitDir().string());
    for (size_t size : {15u, 16u}) {
      Result<ParentFile> kept = findParentFile(git, repo.dir().string(), RepoRef{all[size - 1], "kept.txt"});
      ASSERT_FALSE(kept.isError()) << kept.error();
      std::vector<std::string> run;
      for (const CommitPath& entry : kept->parentFilePath) run.push_back(hex(entry.pathCommit));
      EXPECT_EQ(run, shownEnds(std::vector(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size))));
      EXPECT_EQ(kept->parentFilePathLeftOut, size == 16 ? 1 : 0);
    }
  }
}

// A commit whose object no longer matches its commit-graph row (here a loose
// object stored under its name, holding another tree) is taken as the
// objects say when the answer reads it: the mismatch is seen, and the run
// is walked again by objects. (A commit the answer does not show is not
// read, and the graph is taken at its word there, as git takes it.)
TEST(LongHistory, ACommitThatDisagreesWithItsGraphRowIsReadAsStored) {
  FixtureRepo repo;
  importLongRun(repo, 800);
  repo.git("commit-graph write --reachable --changed-paths");
  const std::string tip = trimmed(repo.git("rev-parse master"));
  const std::string forged = trimmed(repo.git("rev-parse master~3"));
  const std::string parent = trimmed(repo.git("rev-parse master~4"));
  repo.write("changed.txt", "changed\n");
  const std::string other = trimmed(repo.git("hash-object -w changed.txt"));
  const std::string busy = trimmed(repo.git("rev-parse master~3:busy.txt"));
  repo.write("tree.txt", "100644 blob " + busy + "\tbusy.txt\n100644 blob " + other + "\tkept.txt\n");
  const std::string listing = kelvora::testing::shellQuote((repo.dir() / "tree.txt").string());
  const std::string tree = trimmed(repo.git("mktree < " + listing));
  kelvora::testing::writeLooseObjectAs(repo, forged, "commit", kelvora::testing::commitBody(tree, parent, "forged"));

  git::Git git(repo.gitDir().string());
  Result<ParentFile> kept = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
  ASSERT_FALSE(kept.isError()) << kept.error();
  ASSERT_EQ(kept->parentFilePath.size(), 3u);
  EXPECT_EQ(kept->parentFilePathLeftOut, 0);
  EXPECT_EQ(hex(kept->parentFilePath.front().pathCommit), trimmed(repo.git("rev-parse master~2")));
  EXPECT_EQ(hex(kept->parentFilePath.back().pathCommit), tip);
  EXPECT_EQ(hex(kept->parentFileParents.at(0).overviewRef), forged);
  EXPECT_EQ(kept->parentFileParents.at(0).overviewMessage, "forged\n");
}

// Without a commit-graph a walk leaves each commit's tree and first parent
// in the repository's link table, and a later request's walk over those
// commits reads none of them: here a middle commit's object is gone after
// the first walk, and the second still goes past it as the first did, where
// a fresh repository reader stops at the gap.
TEST(LongHistory, AWalkWithoutAGraphGoesOverCommitsAnEarlierWalkRead) {
  FixtureRepo repo;
  repo.write("kept.txt", "kept\n");
  for (int n = 0; n < 30; ++n) {
    repo.write("busy.txt", std::to_string(n) + "\n");
    repo.commit("c" + std::to_string(n));
  }
  const std::string tip = trimmed(repo.git("rev-parse master"));
  const std::string root = trimmed(repo.git("rev-parse master~29"));
  const std::string middle = trimmed(repo.git("rev-parse master~15"));
  git::Git git(repo.gitDir().string());
  Result<ParentFile> first = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
  ASSERT_FALSE(first.isError()) << first.error();
  EXPECT_EQ(hex(first->parentFileCommit), root);
  EXPECT_EQ(first->parentFilePathLeftOut, 15);

  std::filesystem::remove(repo.gitDir() / "objects" / middle.substr(0, 2) / middle.substr(2));
  Result<ParentFile> again = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
  ASSERT_FALSE(again.isError()) << again.error();
  EXPECT_EQ(*again, *first);

  git::Git fresh(repo.gitDir().string());
  Result<ParentFile> gap = findParentFile(fresh, repo.dir().string(), RepoRef{tip, "kept.txt"});
  EXPECT_TRUE(gap.isError() || hex(gap->parentFileCommit) != root);
}

// With git's commit-graph a walk reads the commits its reply shows and no
// other: with the objects of every commit between the shown ends gone, the
// reply is the same, with and without changed-path filters.
TEST(LongHistory, WithAGraphAWalkReadsOnlyTheCommitsItShows) {
  for (const std::string graph : {"--reachable", "--reachable --changed-paths"}) {
    SCOPED_TRACE(graph);
    FixtureRepo repo;
    repo.write("kept.txt", "kept\n");
    for (int n = 0; n < 20; ++n) {
      repo.write("busy.txt", std::to_string(n) + "\n");
      repo.commit("c" + std::to_string(n));
    }
    repo.git("commit-graph write " + graph);
    const std::string tip = trimmed(repo.git("rev-parse master"));
    git::Git before(repo.gitDir().string());
    Result<ParentFile> whole = findParentFile(before, repo.dir().string(), RepoRef{tip, "kept.txt"});
    ASSERT_FALSE(whole.isError()) << whole.error();
    EXPECT_EQ(whole->parentFilePathLeftOut, 5);
    for (int back = 8; back < 13; ++back) {
      const std::string middle = trimmed(repo.git("rev-parse master~" + std::to_string(back)));
      std::filesystem::remove(repo.gitDir() / "objects" / middle.substr(0, 2) / middle.substr(2));
    }
    git::Git fresh(repo.gitDir().string());
    Result<ParentFile> gaps = findParentFile(fresh, repo.dir().string(), RepoRef{tip, "kept.txt"});
    ASSERT_FALSE(gaps.isError()) << gaps.error();
    EXPECT_EQ(*gaps, *whole);
  }
}

// A walk on the graph looks the path up in the rows to come before it
// needs them, past the run's end too; what fails there fails no answer that
// stops before it. Here the root tree of a commit just below the run cannot
// be inflated: the run's reply is as it would be, and only a walk that
// reaches that commit fails. Blame does not walk there either: the newest
// version replaced every line of the one below, whose run is then not walked.
TEST(LongHistory, ALookupMadeAheadFailsOnlyTheWalkThatReachesIt) {
  FixtureRepo repo;
  std::string stream = "reset refs/heads/master\n";
  for (int n = 0; n < 300; ++n) {
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
              " +0000\ndata 3\nc" + std::to_string(n % 10) + "\n";
    if (n == 0 || n == 200) stream += "M 100644 inline kept.txt\ndata 5\nv" + std::to_string(n / 200) + "..\n";
    stream += "M 100644 inline busy.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
              std::to_string(n) + "\n";
  }
  repo.fastImport(stream);
  const std::string tip = trimmed(repo.git("rev-parse master"));
  const std::string origin = trimmed(repo.git("rev-parse master~99"));
  const std::string below = trimmed(repo.git("rev-parse master~104"));
  const std::string tree = trimmed(repo.git("rev-parse master~104^{tree}"));
  std::filesystem::create_directories(repo.gitDir() / "objects" / tree.substr(0, 2));
  std::ofstream(repo.gitDir() / "objects" / tree.substr(0, 2) / tree.substr(2), std::ios::binary) << "not zlib";

  // Without a graph the walks step along the commits, looking ahead alike.
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "graph" : "no graph");
    if (graph) repo.git("commit-graph write --reachable");
    git::Git git(repo.gitDir().string());
    Result<ParentFile> kept = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
    ASSERT_FALSE(kept.isError()) << kept.error();
    EXPECT_EQ(hex(kept->parentFileCommit), origin);
    EXPECT_EQ(kept->parentFilePathLeftOut, 100 - 15);
    Result<FileBlame> blame = blameRanges(git, tip, "kept.txt");
    ASSERT_FALSE(blame.isError()) << blame.error();
    ASSERT_EQ(blame->ranges.size(), 1u);
    EXPECT_EQ(hex(blame->ranges[0].sourceTag.overviewRef), origin);

    const std::string failed = fatalMessage([&] { (void)blameRanges(git, below, "busy.txt"); });
    EXPECT_EQ(failed, "inflate: incorrect header check");
  }
}

TEST_F(Files, ParentFileOfACommit) {
  // f.txt of three was brought in by two; three's request lists three and two.
  Result<ParentFile> f = findParentFile(*git, wc(), RepoRef{three, "dir/sub/f.txt"});
  ASSERT_FALSE(f.isError()) << f.error();
  EXPECT_EQ(hex(f->parentFileCommit), two);
  EXPECT_EQ(hex(f->parentFileRef), trimmed(repo.git("rev-parse " + three + ":dir/sub/f.txt")));
  ASSERT_EQ(f->parentFilePath.size(), 2u);
  EXPECT_EQ(hex(f->parentFilePath[0].pathCommit), two);
  EXPECT_EQ(hex(f->parentFilePath[1].pathCommit), three);
  EXPECT_EQ(f->parentFileMessage, "two\n");
  EXPECT_EQ(f->parentFileData, "f2\nkeep\n");
  EXPECT_EQ(f->parentFileDiff, (std::vector{del(0, 0, 1), add(1, 0, 1)}));
  ASSERT_EQ(f->parentFileParents.size(), 1u);
  EXPECT_EQ(hex(f->parentFileParents[0].overviewRef), root);

  // A merge origin: every parent's overview, the diff against the first one only.
  Result<ParentFile> m = findParentFile(*git, wc(), RepoRef{five, "dir/sub/f.txt"});
  EXPECT_EQ(hex(m->parentFileCommit), merge);
  ASSERT_EQ(m->parentFileParents.size(), 2u);
  EXPECT_EQ(hex(m->parentFileParents[1].overviewRef), side);
  EXPECT_EQ(m->parentFileDiff, (std::vector{add(2, 2, 1)}));

  // CRs leave "data" only; the diff compared them.
  Result<ParentFile> a = findParentFile(*git, wc(), RepoRef{five, "a.txt"});
  EXPECT_EQ(a->parentFileData, "zero\none\ntwo\n");
  EXPECT_EQ(a->parentFileDiff, (std::vector{add(0, 0, 1), del(1, 2, 1), add(2, 2, 1)}));

  // A root origin is compared with itself; a binary version has no data but a diff.
  Result<ParentFile> bin = findParentFile(*git, wc(), RepoRef{five, "bin"});
  EXPECT_EQ(hex(bin->parentFileCommit), root);
  EXPECT_TRUE(bin->parentFileParents.empty());
  EXPECT_TRUE(bin->parentFileBinary);
  EXPECT_EQ(bin->parentFileData, "");
  EXPECT_TRUE(bin->parentFileDiff.empty());

  EXPECT_EQ(findParentFile(*git, wc(), RepoRef{five, "dir"}).error(), "can't find file content");
  EXPECT_EQ(findParentFile(*git, wc(), RepoRef{five, "x"}).error(), "Can't find file (/x) in commit(" + five + ")");
  EXPECT_EQ(fatalMessage([&] { findParentFile(*git, wc(), RepoRef{"master", "a.txt"}); }),
            "not a valid hex ref: \"master\"");
}

TEST_F(Files, ParentFileOfTheWorkingCopy) {
  repo.write("a.txt", "zero\none\ntwo\r\nmore\r\n");
  repo.write("new.txt", "n1\nn2\n");
  Result<ParentFile> a = findParentFile(*git, wc(), LocalRef{"a.txt"});
  ASSERT_FALSE(a.isError()) << a.error();
  EXPECT_EQ(a->parentFileData, "zero\none\ntwo\nmore\n");
  EXPECT_EQ(a->parentFileDiff, (std::vector{add(3, 3, 1)}));
  EXPECT_EQ(a->parentFileCommit, Ref{});
  EXPECT_EQ(a->parentFileRef, Ref{});
  ASSERT_EQ(a->parentFileParents.size(), 1u);
  EXPECT_EQ(hex(a->parentFileParents[0].overviewRef), five);
  EXPECT_TRUE(a->parentFilePath.empty());
  EXPECT_GT(a->parentFileTimestamp, 1700000000);

  Result<ParentFile> added = findParentFile(*git, wc(), LocalRef{"new.txt"});
  EXPECT_EQ(added->parentFileDiff, (std::vector{add(0, 0, 2)}));
  Result<ParentFile> latin = findParentFile(*git, wc(), LocalRef{kLatin1Request});
  EXPECT_EQ(latin->parentFileData, "latin\n");
  EXPECT_TRUE(latin->parentFileDiff.empty());
}

// "\\" and ":" are ordinary name bytes: such files are found in commits and
// in the working copy under their own names.
TEST_F(Files, BackslashAndColonBelongToNames) {
  for (const std::string name : {"back\\slash.txt", "C:drive.txt", "dir/x\\y:z"}) {
    SCOPED_TRACE(name);
    repo.write(name, "committed\n");
    const std::string commit = repo.commit("add " + name);
    Result<std::pair<git::CommitInfo, std::string>> content = fileContentAtCommit(*git, ref(commit), requestPath(name));
    ASSERT_FALSE(content.isError()) << content.error();
    EXPECT_EQ(content->second, "committed\n");
    repo.write(name, "changed\n");
    Result<ParentFile> local = findParentFile(*git, wc(), LocalRef{name});
    ASSERT_FALSE(local.isError()) << local.error();
    EXPECT_EQ(local->parentFileData, "changed\n");
    Result<FileComparison> both = compareFiles(*git, wc(), RepoRef{commit, name}, LocalRef{name});
    ASSERT_FALSE(both.isError()) << both.error();
    EXPECT_EQ(both->comparisonDataOrig, "committed\n");
  }
}

// No request reads outside the working copy, follows a link on the way or
// waits on a FIFO; a link at the end reads as its text, as git stores it.
TEST_F(Files, WorkingCopyReadsStayInside) {
  testing::TempDir outside;
  std::filesystem::path secret = outside.path() / "secret";
  { std::ofstream(secret) << "canary\n"; }
  std::filesystem::create_directory_symlink(outside.path(), repo.dir() / "out");
  std::filesystem::create_symlink(secret, repo.dir() / "link");
  ASSERT_EQ(::mkfifo((repo.dir() / "fifo").c_str(), 0600), 0);

  Result<ParentFile> link = findParentFile(*git, wc(), LocalRef{"link"});
  ASSERT_FALSE(link.isError());
  EXPECT_EQ(link->parentFileData, secret.string());
  for (const std::string& path : std::vector<std::string>{"out/secret", "../" + outside.path().filename().string() + "/secret",
                                 secret.string(), "\\etc\\passwd", "C:/x", "dir/../a.txt", std::string("a.txt\0x", 7),
                                 "fifo", "dir", "missing.txt", ""}) {
    SCOPED_TRACE(path);
    EXPECT_NE(fatalMessage([&] { findParentFile(*git, wc(), LocalRef{path}); }), "<no fatal error>");
    EXPECT_NE(fatalMessage([&] { compareFiles(*git, wc(), LocalRef{path}, RepoRef{five, "a.txt"}); }),
              "<no fatal error>");
  }
}

TEST_F(Files, FileAtHead) {
  Result<ParentFile> a = fileAtHead(*git, "a.txt");
  ASSERT_FALSE(a.isError()) << a.error();
  EXPECT_EQ(a->parentFileData, "zero\none\ntwo\r\n");  // decoded whole, CR kept
  EXPECT_EQ(a->parentFileName, "/a.txt");
  EXPECT_EQ(hex(a->parentFileCommit), five);
  ASSERT_EQ(a->parentFilePath.size(), 1u);
  EXPECT_EQ(hex(a->parentFilePath[0].pathCommit), five);
  EXPECT_EQ(a->parentFileDiff, (std::vector{add(0, 0, 1), del(1, 2, 1), add(2, 2, 1)}));

  EXPECT_EQ(fileAtHead(*git, "dir").error(), "Pattern match failure in do expression at Kelvora\\GitQuery:867:5-18");
  EXPECT_EQ(fileAtHead(*git, "x/y").error(), "Can't find file (/x/y) in commit(" + five + ")");

  // HEAD that added the file, and HEAD a root commit: every line added.
  repo.write("added.txt", "1\n2\n");
  repo.commit("adds");
  EXPECT_EQ(fileAtHead(*git, "added.txt")->parentFileDiff, (std::vector{add(0, 0, 2)}));
  repo.git("checkout -q --orphan fresh");
  repo.commit("orphan root");
  Result<ParentFile> rootView = fileAtHead(*git, "a.txt");
  ASSERT_FALSE(rootView.isError()) << rootView.error();
  EXPECT_TRUE(rootView->parentFileParents.empty());
  EXPECT_EQ(rootView->parentFileDiff, (std::vector{add(0, 0, 3)}));
}

TEST_F(Files, CompareFiles) {
  repo.write("a.txt", "zero\none\r\ntwo\r\n");  // the working copy keeps its CRs
  Result<FileComparison> c = compareFiles(*git, wc(), RepoRef{"v1", "a.txt"}, LocalRef{"a.txt"});
  ASSERT_FALSE(c.isError()) << c.error();
  EXPECT_EQ(hex(c->comparisonRefOrig), three);  // the tag's commit
  EXPECT_EQ(c->comparisonRefDest, Ref{});
  EXPECT_EQ(c->comparisonDataOrig, "one\n");
  EXPECT_EQ(c->comparisonDataDest, "zero\none\r\ntwo\r\n");
  EXPECT_EQ(c->comparisonDiff, (std::vector{del(0, 0, 1), add(1, 0, 3)}));

  // Binary on either side: no lines to compare, as git says.
  EXPECT_EQ(compareFiles(*git, wc(), RepoRef{"master~1", "bin"}, RepoRef{"master", "a.txt"}).error(),
            "Binary files /bin and /a.txt differ");
  EXPECT_EQ(compareFiles(*git, wc(), RepoRef{"master", "a.txt"}, LocalRef{"bin"}).error(),
            "Binary files /a.txt and /bin differ");
  EXPECT_EQ(compareFiles(*git, wc(), RepoRef{"master~9", "a.txt"}, LocalRef{"missing"}).error(),
            "Can't resolve revision: master~9");
  EXPECT_EQ(compareFiles(*git, wc(), RepoRef{"master", "a.txt"}, RepoRef{"master", ""}).error(),
            "Can't find file () in commit(" + five + ")");
}

// A tag object where a commit is asked for stands for the commit it tags.
TEST_F(Files, AnnotatedTagStandsForItsCommit) {
  const std::string tag = tagObject();
  ASSERT_NE(tag, three);
  Result<ParentFile> viaTag = findParentFile(*git, wc(), RepoRef{tag, "dir/sub/f.txt"});
  Result<ParentFile> viaCommit = findParentFile(*git, wc(), RepoRef{three, "dir/sub/f.txt"});
  ASSERT_FALSE(viaTag.isError()) << viaTag.error();
  EXPECT_EQ(*viaTag, *viaCommit);
  Result<std::pair<git::CommitInfo, std::string>> content =
      fileContentAtCommit(*git, ref(tag), requestPath("other.txt"));
  EXPECT_EQ(content->second, "o2\n");
  Result<std::pair<git::CommitInfo, Ref>> found = findFileInCommit(*git, ref(tag), requestPath("dir/sub/f.txt"));
  Result<FileHistoryResult> history = fileHistory(*git, requestPath("dir/sub/f.txt"), found->second, ref(tag));
  EXPECT_EQ(hex(*history->originRef), two);
  EXPECT_EQ(hex(history->historyPath.front().pathCommit), three);
  Result<FileComparison> byId = compareFiles(*git, wc(), RepoRef{tag, "a.txt"}, RepoRef{"v1", "a.txt"});
  EXPECT_EQ(hex(byId->comparisonRefOrig), three);
  EXPECT_EQ(hex(byId->comparisonRefDest), three);
}

// A submodule's path names a commit of another repository: every file view says so, for a commit and
// for the working copy, at the top and deeper down.
TEST(SubmoduleFiles, EveryFileViewAnswersThatItIsASubmodule) {
  FixtureRepo inner;
  inner.write("x", "x\n");
  inner.commit("inner");
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.git("add a.txt");
  for (std::string name : {"sub", "lib/deep"}) {
    repo.git("-c protocol.file.allow=always submodule add -q " + inner.dir().string() + " " + name);
  }
  repo.git("commit -q -m base");
  const std::string head = trimmed(repo.git("rev-parse HEAD"));
  git::Git git(repo.gitDir().string());
  const std::string wc = repo.dir().string();
  for (std::string path : {"sub", "lib/deep"}) {
    const std::string text = "/" + path + " is a submodule";
    EXPECT_EQ(findParentFile(git, wc, RepoRef{head, path}).error(), text);
    EXPECT_EQ(findParentFile(git, wc, LocalRef{path}).error(), text);
    EXPECT_EQ(blameFile(git, head, path).error(), text);
    EXPECT_EQ(fileAtHead(git, path).error(), text);
    EXPECT_EQ(compareFiles(git, wc, RepoRef{head, path}, LocalRef{"a.txt"}).error(), text);
    EXPECT_EQ(compareFiles(git, wc, RepoRef{head, "a.txt"}, LocalRef{path}).error(), text);
  }
  EXPECT_EQ(findParentFile(git, wc, RepoRef{head, "lib"}).error(), "can't find file content") << "a folder is none";
}

}  // namespace
}  // namespace kelvora::query
