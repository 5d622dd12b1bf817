// The walk down first parents without a commit-graph, whose stepping runs
// ahead of the lookups on other threads: runs ending anywhere in or across
// the look-ahead's batches and runs give the origin and the lookup below that git's log
// and a fresh lookup give, and what the stepping or a lookup meets past the
// run's end (a loop, a missing tree) changes nothing, where inside the run
// it fails the walk as a walk on one thread fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "git/graph/commit_links.h"
#include "git/graph/visited_commits.h"
#include "git/repository/commit_read_ahead.h"
#include "git/repository/missing_object.h"
#include "git/repository/repository.h"
#include "query/history/blame_query.h"
#include "query/history/file_history.h"
#include "query/paths/path_lookup.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/forged_objects.h"

namespace kelvora::query {
namespace {

using kelvora::testing::commitBody;
using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::forgedName;
using kelvora::testing::splitLines;
using kelvora::testing::trimmed;
using kelvora::testing::writeLooseObjectAs;

const std::string kPath = "dir/sub/f.txt";

// `commits` first-parent commits: dir/busy.txt and top.txt changed by every
// one (so the root tree and dir differ at each step, dir/sub does not),
// kept.txt added by the first, dir/sub/f.txt written at each of `changes`.
void importRun(FixtureRepo& repo, int commits, const std::vector<int>& changes) {
  std::string stream = "reset refs/heads/master\n";
  auto inlineFile = [](const std::string& path, const std::string& text) {
    return "M 100644 inline " + path + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
  };
  for (int n = 0; n < commits; ++n) {
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
              " +0000\ndata 3\nc" + std::to_string(n % 10) + "\n";
    if (n == 0) stream += inlineFile("kept.txt", "kept");
    if (std::find(changes.begin(), changes.end(), n) != changes.end()) {
      stream += inlineFile(kPath, "version " + std::to_string(n));
    }
    stream += inlineFile("dir/busy.txt", std::to_string(n)) + inlineFile("top.txt", std::to_string(n * 7));
  }
  repo.fastImport(stream);
  repo.git("repack -adq");  // commits one after another, as the walk reads them ahead
}

std::string hex(const Ref& ref) { return git::refToHexString(ref); }

// Runs of many lengths, each walked from the lookup below the one before
// (as blame walks them): lengths about the ends of the look-ahead's
// batches (doubling from one lookup: 255, 511 and 1023 steps in), its runs
// of 32 lookups, and one across several batches; on the commits and on a
// commit-graph with changed-path filters, with the lookups of a batch on
// pools of 1, 2 and 16 threads and with the walks of a sequence sharing
// their look-ahead or not. Each origin is the commit git's log names, each
// lookup below is the one a fresh lookup makes, trail included (but on the
// filters, which step over trees), and the sample's ends count the rest.
TEST(ObjectWalk, RunsEndingAnywhereInTheBatchesMatchGitAndFreshLookupsOnAnyPool) {
  const std::vector<int> lengths = {1, 17, 255, 256, 257, 258, 272, 273, 300, 511, 512, 767, 768, 1023, 1500, 2};
  const int total = std::accumulate(lengths.begin(), lengths.end(), 0);
  std::vector<int> changes;
  for (int origin = total; int length : lengths) changes.push_back(origin -= length);
  ASSERT_EQ(changes.back(), 0);
  FixtureRepo repo;
  importRun(repo, total, changes);
  const std::vector<std::string> origins =
      splitLines(repo.git("log --first-parent --format=%H master -- " + kPath));
  ASSERT_EQ(origins.size(), lengths.size());

  const RequestPath path = requestPath(kPath);
  for (const bool graph : {false, true}) {
    if (graph) repo.git("commit-graph write --reachable --changed-paths");
    for (const size_t threads : {1u, 2u, 16u}) {
      for (const bool sampled : {false, true}) {
        SCOPED_TRACE(std::string(graph ? "on the graph" : "on the commits") + ", " + std::to_string(threads) +
                     " threads, " + (sampled ? "with the page's sample" : "for blame"));
        git::Git git(repo.gitDir().string());
        const git::CommitReader commits(git);
        WalkAhead shared;
        shared.threads = threads;
        shared.walksOn = true;
        PathInCommit start =
            locatePath(commits, git::refFromHexString(trimmed(repo.git("rev-parse master"))), path);
        for (size_t k = 0; k < lengths.size(); ++k) {
          SCOPED_TRACE("run " + std::to_string(k) + " of " + std::to_string(lengths[k]) + " commits");
          ASSERT_TRUE(start.found());
          RunSample sample;
          sample.newest = 8;
          sample.oldest = 7;
          WalkAhead own;
          own.threads = threads;
          VersionRun run = walkVersionRun(commits, path, start, sampled ? &sample : nullptr, sampled ? &own : &shared);
          EXPECT_EQ(hex(run.origin.read.ref), origins[k]);
          EXPECT_EQ(run.origin.read.info.commitMessage, "c" + std::to_string(changes[k] % 10) + "\n");
          if (!graph) {
            EXPECT_EQ(run.origin.trail, locatePath(commits, run.origin.read.ref, path).trail);
          }
          if (sampled) {
            EXPECT_EQ(sample.entries.size(), std::min<size_t>(lengths[k], 15));
            EXPECT_EQ(sample.leftOut, static_cast<size_t>(std::max(0, lengths[k] - 15)));
            EXPECT_EQ(hex(sample.entries.back().pathCommit), origins[k]);
            EXPECT_EQ(hex(sample.entries.front().pathCommit), hex(start.read.ref));
          }
          if (k + 1 == lengths.size()) {
            EXPECT_FALSE(run.below);
            break;
          }
          ASSERT_TRUE(run.below);
          const PathInCommit fresh = locatePath(commits, run.origin.read.info.commitParents.at(0), path);
          EXPECT_EQ(run.below->status, fresh.status);
          EXPECT_EQ(run.below->asked, fresh.asked);
          EXPECT_EQ(run.below->trail, fresh.trail);
          EXPECT_EQ(run.below->read.info.commitMessage, fresh.read.info.commitMessage);
          start = std::move(*run.below);
        }
        // The walks took the chain asked for: on the graph they never stepped along the commits.
        if (!sampled) {
          EXPECT_EQ(!shared.links, graph);
        }
      }
    }
  }
}

// The error a walk on one thread gives on a line of commits that goes
// round: LineRounds over `line`, then round again from line[loopFrom].
std::string loopErrorOf(const std::vector<std::string>& line, size_t loopFrom) {
  git::LineRounds rounds;
  return fatalMessage([&] {
    for (size_t i = 0;; ++i) {
      const size_t at = i < line.size() ? i : loopFrom + (i - loopFrom) % (line.size() - loopFrom);
      rounds.visit(git::refFromHexString(line[at]));
    }
  });
}

// The run of `path` from `tip`, walked by a fresh reader of the repository.
VersionRun walkFrom(FixtureRepo& repo, const RequestPath& path, const std::string& tip) {
  git::Git git(repo.gitDir().string());
  const git::CommitReader commits(git);
  return walkVersionRun(commits, path, locatePath(commits, git::refFromHexString(tip), path));
}

// What the stepping meets past the run's end is never an answer: here the
// commit below the run's first parent holds no tree the repository has,
// and the one below that is its own parent (the stepping goes round). Inside the
// run the same faults fail the walk as a walk on one thread does: a loop
// found after several batches, named as LineRounds names it, a missing tree
// in the second batch, and a tree that is a blob ending the run there.
TEST(ObjectWalk, FaultsPastTheRunsEndChangeNothingAndInsideItFailTheWalk) {
  const int total = 700;
  auto setUp = [&](FixtureRepo& repo, int change) {
    importRun(repo, total, {0, change});
    return std::vector<std::string>(splitLines(repo.git("rev-list --first-parent master")));
  };
  const RequestPath path = requestPath(kPath);
  const RequestPath kept = requestPath("kept.txt");
  {
    SCOPED_TRACE("past the end");
    FixtureRepo repo;
    const std::vector<std::string> line = setUp(repo, 300);  // line[k]: k commits below the tip
    const std::string below = line[400];
    const std::string deeperTree = trimmed(repo.git("rev-parse " + line[402] + "^{tree}"));
    writeLooseObjectAs(repo, line[401], "commit", commitBody(forgedName('7'), line[402], "no tree"));
    writeLooseObjectAs(repo, line[402], "commit", commitBody(deeperTree, line[402], "own parent"));
    VersionRun run = walkFrom(repo, path, line[0]);
    EXPECT_EQ(hex(run.origin.read.ref), line[399]);
    ASSERT_TRUE(run.below);
    EXPECT_EQ(hex(run.below->asked), below);
    EXPECT_EQ(run.below->status, PathInCommit::Status::Found);
    EXPECT_EQ(run.below->read.info.commitMessage, "c9\n");
  }
  {
    SCOPED_TRACE("a loop inside the run");
    FixtureRepo repo;
    const std::vector<std::string> line = setUp(repo, total);  // f.txt never changes after the root
    const std::string rootTree = trimmed(repo.git("rev-parse " + line.back() + "^{tree}"));
    writeLooseObjectAs(repo, line.back(), "commit", commitBody(rootTree, line[40], "round"));
    EXPECT_EQ(fatalMessage([&] { walkFrom(repo, kept, line[0]); }), loopErrorOf(line, 40));
  }
  {
    SCOPED_TRACE("a missing tree, then a blob for a tree, inside the run");
    FixtureRepo repo;
    const std::vector<std::string> line = setUp(repo, total);
    writeLooseObjectAs(repo, line[450], "commit", commitBody(forgedName('7'), line[451], "no tree"));
    EXPECT_THROW(walkFrom(repo, kept, line[0]), git::MissingObject);

    const std::string blob = trimmed(repo.git("rev-parse " + line[0] + ":kept.txt"));
    writeLooseObjectAs(repo, line[450], "commit", commitBody(blob, line[451], "blob tree"));
    VersionRun run = walkFrom(repo, kept, line[0]);
    EXPECT_EQ(hex(run.origin.read.ref), line[449]);
    ASSERT_TRUE(run.below);
    EXPECT_EQ(run.below->status, PathInCommit::Status::NoTree);
    EXPECT_EQ(run.below->read.info.commitMessage, "blob tree\n");
  }
}

// The read-ahead takes the pack's entries as they come, and a pack
// interleaves the commits of every branch by date: here a side branch's
// commit stored among the first-parent run, a few entries below where the
// walk's read-ahead starts, has its compressed bytes damaged. Reading it
// fails (as a walk of the side branch would), the read-ahead reads past it
// and leaves it out, and the file history and blame of master, which never
// need it, are what git and the same queries on the undamaged pack give.
TEST(ObjectWalk, ADamagedEntryOnlyTheReadAheadMeetsChangesNoAnswer) {
  FixtureRepo repo;
  std::string stream = "reset refs/heads/master\n";
  for (int n = 0; n < 1200; ++n) {
    const std::string time = std::to_string(1600000000 + 2 * n);
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + time + " +0000\ndata 3\nc" +
              std::to_string(n % 10) + "\n";
    if (n == 0 || n == 100) stream += "M 100644 inline kept.txt\ndata 2\nv" + std::to_string(n / 100) + "\n";
    stream += "M 100644 inline busy.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
              std::to_string(n) + "\n";
    if (n % 10 == 5) {  // a side commit a second later: next to this one in the pack
      stream += "commit refs/heads/side\ncommitter C <c@example.com> " + std::to_string(1600000001 + 2 * n) +
                " +0000\ndata 2\ns\n" + (n == 5 ? "from refs/heads/master\n" : "") +
                "M 100644 inline side.txt\ndata " + std::to_string(std::to_string(n).size()) + "\n" +
                std::to_string(n) + "\n";
    }
  }
  repo.fastImport(stream);
  repo.git("repack -adq");
  const std::vector<std::string> line = splitLines(repo.git("rev-list --first-parent master"));
  const std::vector<std::string> logged = splitLines(repo.git("log --first-parent --format=%H master -- kept.txt"));
  ASSERT_EQ(logged.size(), 2u);
  const std::string origin = logged.front();
  const std::string blamed = repo.git("blame --first-parent -l -s master -- kept.txt").substr(0, 40);
  ASSERT_EQ(blamed, origin);
  const std::vector<std::string> run(line.begin(), line.begin() + 1100);  // down to the change at 100
  ASSERT_EQ(run.back(), origin);

  const Ref tip = git::refFromHexString(line.front());
  const Ref blob = git::refFromHexString(trimmed(repo.git("rev-parse master:kept.txt")));
  auto historyOf = [&](git::Git& git) {
    Result<FileHistoryResult> history = fileHistory(git, requestPath("kept.txt"), blob, tip);
    std::vector<std::string> commits;
    if (history.isError()) return std::vector<std::string>{history.error()};
    for (const CommitPath& entry : history->historyPath) commits.push_back(hex(entry.pathCommit));
    return commits;
  };
  auto blameOf = [&](git::Git& git) {
    Result<FileBlame> blame = blameRanges(git, line.front(), "kept.txt");
    if (blame.isError()) return std::vector<std::string>{blame.error()};
    std::vector<std::string> sources;
    for (const BlameRangeSource& range : blame->ranges) sources.push_back(hex(range.sourceTag.overviewRef));
    return sources;
  };
  std::vector<std::string> undamagedHistory, undamagedBlame;
  {
    git::Git git(repo.gitDir().string());
    undamagedHistory = historyOf(git);
    undamagedBlame = blameOf(git);
  }
  EXPECT_EQ(undamagedHistory, run);
  EXPECT_EQ(undamagedBlame, std::vector{origin});

  // The second side commit after master~260 in pack order; the first is
  // read ahead before the damaged one is met.
  const std::vector<std::string> sideOnly = splitLines(repo.git("rev-list side --not master"));
  const std::set<std::string> side(sideOnly.begin(), sideOnly.end());
  std::vector<std::string> sideAfter;  // in pack order
  uint64_t damagedAt = 0;
  bool past = false;
  const std::filesystem::path pack = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(repo.gitDir() / "objects" / "pack")) {
      if (entry.path().extension() == ".pack") return entry.path();
    }
    return std::filesystem::path();
  }();
  std::filesystem::path index = pack;
  index.replace_extension(".idx");
  for (const std::string& entry : splitLines(repo.git("verify-pack -v " + index.string()))) {
    std::istringstream fields(entry);
    std::string name, type;
    uint64_t size = 0, stored = 0, offset = 0;
    if (!(fields >> name >> type >> size >> stored >> offset) || type != "commit") continue;
    past = past || name == line[260];
    if (!past || !side.contains(name) || sideAfter.size() == 2) continue;
    sideAfter.push_back(name);
    damagedAt = offset;
  }
  ASSERT_EQ(sideAfter.size(), 2u);
  const std::string& readAhead = sideAfter[0];
  const std::string& damaged = sideAfter[1];
  {
    std::filesystem::permissions(pack, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::fstream bytes(pack, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekg(static_cast<std::streamoff>(damagedAt));
    uint64_t header = 1;
    for (char c = 0; bytes.get(c) && (static_cast<uint8_t>(c) & 0x80) != 0;) ++header;
    bytes.seekp(static_cast<std::streamoff>(damagedAt + header));
    bytes.write("\xff\xff", 2);  // no zlib header
    ASSERT_TRUE(bytes.good());
  }
  {
    git::Git git(repo.gitDir().string());
    EXPECT_NE(fatalMessage([&] { git::CommitReader(git).read(git::refFromHexString(damaged)); }),
              "<no fatal error>");
  }
  {
    SCOPED_TRACE("the read-ahead from a few entries above");
    git::Git git(repo.gitDir().string());
    git::CommitReadAhead ahead(git, git::refFromHexString(line[255]));
    std::atomic<int64_t> budget{64};
    const std::atomic<bool> stop{false};
    ahead.read(budget, stop);
    EXPECT_TRUE(git.commitLinks().find(git::refFromHexString(readAhead)));
    EXPECT_FALSE(git.commitLinks().find(git::refFromHexString(damaged)));
  }
  git::Git git(repo.gitDir().string());
  EXPECT_EQ(historyOf(git), undamagedHistory);
  EXPECT_EQ(blameOf(git), undamagedBlame);
}

}  // namespace
}  // namespace kelvora::query
