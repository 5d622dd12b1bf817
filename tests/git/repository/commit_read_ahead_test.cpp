// Commits read ahead in pack order into the link table: every commit of a
// repacked history, over several spans read on several threads, goes in
// with git's own tree and first parent; a commit the object store would
// read elsewhere (a loose copy under its name) does not, nor does anything
// once the budget is spent.
#include "git/repository/commit_read_ahead.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "git/graph/commit_links.h"
#include "support/fixture_repo.h"
#include "support/forged_objects.h"

namespace kelvora::git {
namespace {

using kelvora::testing::commitBody;
using kelvora::testing::FixtureRepo;
using kelvora::testing::splitLines;
using kelvora::testing::trimmed;
using kelvora::testing::writeLooseObjectAs;

// `commits` commits with messages long enough that they take several spans,
// repacked as git packs them.
std::vector<std::string> packedHistory(FixtureRepo& repo, int commits) {
  std::string stream = "reset refs/heads/master\n";
  uint32_t seed = 1;
  for (int n = 0; n < commits; ++n) {
    // Words that differ from commit to commit, so that few commits are stored as deltas.
    std::string message;
    while (message.size() < 300) {
      seed = seed * 1103515245 + 12345;
      message += std::to_string(seed >> 8) + ' ';
    }
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
              " +0000\ndata " + std::to_string(message.size() + 1) + "\n" + message + "\n" +
              "M 100644 inline f.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
              std::to_string(n) + "\n";
  }
  repo.fastImport(stream);
  repo.git("repack -adq");
  return splitLines(repo.git("rev-list master"));
}

// Each commit's links as git gives them, by name.
std::map<std::string, CommitLinks> gitLinks(FixtureRepo& repo) {
  std::map<std::string, CommitLinks> out;
  for (const std::string& line : splitLines(repo.git("log --format='%H %T %P' master"))) {
    const std::string parent = line.size() > 82 ? line.substr(82, 40) : "";
    out[line.substr(0, 40)] = CommitLinks{refFromHexString(line.substr(41, 40)),
                                          parent.empty() ? std::nullopt : std::optional(refFromHexString(parent))};
  }
  return out;
}

void readOnThreads(CommitReadAhead& ahead, std::atomic<int64_t>& budget) {
  const std::atomic<bool> stop{false};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { ahead.read(budget, stop); });
}

// The table keeps one commit a slot (a later one taking an earlier one's),
// so a few of the 1200 are not found there: all that are must be git's, and
// the last spans' as well as the first.
TEST(CommitReadAhead, EveryPackedCommitGoesInAsGitHasIt) {
  FixtureRepo repo;
  const std::vector<std::string> line = packedHistory(repo, 1200);  // about 7 spans
  const std::map<std::string, CommitLinks> links = gitLinks(repo);
  Git git(repo.gitDir().string());
  CommitReadAhead ahead(git, refFromHexString(line[0]));
  std::atomic<int64_t> budget{1 << 20};
  readOnThreads(ahead, budget);
  size_t kept = 0;
  size_t keptAtTheEnd = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    const std::optional<CommitLinks> found = git.commitLinks().find(refFromHexString(line[k]));
    if (!found) continue;
    EXPECT_EQ(*found, links.at(line[k])) << k;
    ++kept;
    if (k >= 1100) ++keptAtTheEnd;
  }
  EXPECT_GE(kept, 1000u);
  EXPECT_GE(keptAtTheEnd, 80u);
}

// A commit stored loose as well is read from there, so its packed entry
// does not go in; its neighbours do.
TEST(CommitReadAhead, ALooseCopyKeepsTheCommitOut) {
  FixtureRepo repo;
  const std::vector<std::string> line = packedHistory(repo, 30);
  writeLooseObjectAs(repo, line[15], "commit",
                     commitBody(trimmed(repo.git("rev-parse " + line[0] + "^{tree}")), line[17], "forged"));
  Git git(repo.gitDir().string());
  CommitReadAhead ahead(git, refFromHexString(line[0]));
  std::atomic<int64_t> budget{1 << 20};
  readOnThreads(ahead, budget);
  EXPECT_FALSE(git.commitLinks().find(refFromHexString(line[15])));
  EXPECT_TRUE(git.commitLinks().find(refFromHexString(line[14])));
  EXPECT_TRUE(git.commitLinks().find(refFromHexString(line[16])));
}

TEST(CommitReadAhead, ReadsNoMoreThanItsBudget) {
  FixtureRepo repo;
  const std::vector<std::string> line = packedHistory(repo, 1200);
  Git git(repo.gitDir().string());
  CommitReadAhead ahead(git, refFromHexString(line[0]));
  std::atomic<int64_t> budget{100};
  readOnThreads(ahead, budget);
  size_t kept = 0;
  for (const std::string& commit : line) kept += git.commitLinks().find(refFromHexString(commit)) ? 1 : 0;
  // Each thread reads at most the first commit of one more span once the budget is spent.
  EXPECT_GE(kept, 100u);
  EXPECT_LE(kept, 106u);
}

}  // namespace
}  // namespace kelvora::git
