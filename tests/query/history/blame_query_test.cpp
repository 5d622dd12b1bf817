// Blame against git blame --first-parent --minimal --porcelain on histories
// whose lines are all distinct, so that every minimal diff keeps the same
// lines and the attribution has one right answer; and the reply assembly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "git/repository/repository.h"
#include "query/history/blame_info.h"
#include "query/history/blame_query.h"
#include "query/history/parent_file.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/shallow_clone.h"

namespace kelvora::query {
namespace {

using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;

// (commit, 1-based line in that commit) for every line of the blamed file.
using Attribution = std::vector<std::pair<std::string, int>>;

std::string gitIn(const std::filesystem::path& dir, const std::string& args) {
  return testing::runCommand("git -C " + shellQuote(dir.string()) + " " + args).out;
}

Attribution gitBlame(const std::filesystem::path& dir, const std::string& rev, const std::string& path) {
  static const std::regex header("^([0-9a-f]{40}) ([0-9]+) ([0-9]+)( [0-9]+)?$");
  Attribution out;
  std::istringstream in(gitIn(dir, "blame --first-parent --minimal --porcelain " + rev + " -- " + shellQuote(path)));
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, header)) out.emplace_back(match[1], std::stoi(match[2]));
  }
  return out;
}

Attribution ours(git::Git& git, const std::string& rev, const std::string& path) {
  Result<FileBlame> blame = blameRanges(git, rev, path);
  if (blame.isError()) return {{blame.error(), 0}};
  Attribution out(blame->lines.size());
  for (const BlameRangeSource& range : blame->ranges) {
    for (std::int32_t k = 0; k < range.sourceSize; ++k) {
      out.at(static_cast<size_t>(range.sourceLineIndex + k)) = {git::refToHexString(range.sourceTag.overviewRef),
                                                               range.sourceOriginalIndex + k + 1};
    }
  }
  return out;
}

// A file edited by inserts, deletions and replacements of distinct lines.
class Edits {
 public:
  explicit Edits(unsigned seed) : rng_(seed) {
    for (int i = 0; i < 12; ++i) lines_.push_back(fresh());
  }
  std::string text() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\n";
    return out;
  }
  void edit() {
    for (int n = std::uniform_int_distribution<int>(1, 3)(rng_); n > 0; --n) {
      const size_t at = std::uniform_int_distribution<size_t>(0, lines_.size())(rng_);
      const int kind = std::uniform_int_distribution<int>(0, 2)(rng_);
      if (kind == 0 || lines_.size() < 3 || at == lines_.size()) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), fresh());
      } else if (kind == 1) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        lines_[at] = fresh();
      }
    }
  }
  void carriageReturnOnFirstLine() { lines_.front() += "\r"; }
  void append(const std::string& line) { lines_.push_back(line); }

 private:
  std::string fresh() { return "line " + std::to_string(next_++) + " of the file"; }
  std::mt19937 rng_;
  std::vector<std::string> lines_;
  int next_ = 0;
};

struct Blame : ::testing::Test {
  FixtureRepo repo;
  std::vector<std::string> firstParents;  // newest first
  std::unique_ptr<git::Git> git;

  // 40 commits on master touching f.txt (some only g.txt), a side branch
  // edited and merged, and the content of an older commit brought back.
  void SetUp() override {
    Edits f(7);
    repo.write("dir/f.txt", f.text());
    repo.write("g.txt", "g\n");
    repo.commit("root");
    std::string saved;
    for (int n = 1; n < 40; ++n) {
      if (n % 5 == 0) {
        repo.write("g.txt", "g" + std::to_string(n) + "\n");
      } else if (n == 30) {
        repo.write("dir/f.txt", saved);  // back to the content of commit 27
      } else {
        f.edit();
        if (n == 12) f.carriageReturnOnFirstLine();
        repo.write("dir/f.txt", f.text());
      }
      if (n == 27) saved = f.text();
      repo.commit("c" + std::to_string(n));
      if (n == 20) {
        repo.git("checkout -q -b side");
        f.append("from the side");
        repo.write("dir/f.txt", f.text());
        repo.commit("side");
        repo.git("checkout -q master");
        repo.git("merge -q --no-ff -m merge side");
      }
    }
    repo.git("tag -a -m release v1 HEAD~3");
    firstParents = testing::splitLines(repo.git("rev-list --first-parent HEAD"));
    git = std::make_unique<git::Git>(repo.gitDir().string());
  }
};

TEST_F(Blame, AttributesEveryLineAsGitBlameFirstParent) {
  std::set<std::string> commits;
  for (const auto& line : ours(*git, firstParents[0], "dir/f.txt")) commits.insert(line.first);
  EXPECT_GT(commits.size(), 8u);  // a blame worth comparing
  for (size_t i = 0; i < firstParents.size(); i += 3) {
    SCOPED_TRACE(firstParents[i]);
    EXPECT_EQ(ours(*git, firstParents[i], "dir/f.txt"), gitBlame(repo.dir(), firstParents[i], "dir/f.txt"));
  }
  EXPECT_EQ(ours(*git, firstParents[0], "g.txt"), gitBlame(repo.dir(), firstParents[0], "g.txt"));
}

// With git's commit-graph the walk steps through its rows (and over the
// commits its changed-path filters rule out); the answers stay git's, and a
// damaged graph is passed over.
TEST_F(Blame, CommitGraphGivesTheSameAttribution) {
  for (const std::string graph : {"--reachable", "--reachable --changed-paths"}) {
    repo.git("commit-graph write " + graph);
    git::Git withGraph(repo.gitDir().string());
    for (size_t i = 0; i < firstParents.size(); i += 5) {
      EXPECT_EQ(ours(withGraph, firstParents[i], "dir/f.txt"), gitBlame(repo.dir(), firstParents[i], "dir/f.txt"))
          << graph;
    }
  }
  const std::filesystem::path file = repo.gitDir() / "objects/info/commit-graph";
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  git::Git fresh(repo.gitDir().string());
  EXPECT_EQ(ours(fresh, firstParents[0], "dir/f.txt"), gitBlame(repo.dir(), firstParents[0], "dir/f.txt"));
}

// A damaged graph whose rows go round (each commit its own first parent)
// would keep a walk going for ever; the walk notices and reads objects.
TEST_F(Blame, CommitGraphRowsThatGoRoundEndTheGraphWalk) {
  // git itself trusts the graph, so its answers come first.
  const Attribution expected = gitBlame(repo.dir(), firstParents[0], "dir/f.txt");
  const std::string gOrigin = trimmed(repo.git("log --first-parent -1 --format=%H " + firstParents[0] + " -- g.txt"));
  repo.git("commit-graph write --reachable");
  const std::filesystem::path file = repo.gitDir() / "objects/info/commit-graph";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = (value << 8) | uint8_t(bytes[at + k]);
    return value;
  };
  size_t data = 0, rows = 0;
  for (size_t i = 0; i < uint8_t(bytes[6]); ++i) {
    const size_t entry = 8 + 12 * i;  // id, then a 64-bit offset whose low word is at +8
    if (bytes.compare(entry, 4, "CDAT") == 0) data = word(entry + 8);
    if (bytes.compare(entry, 4, "OIDF") == 0) rows = word(word(entry + 8) + 255 * 4);
  }
  ASSERT_NE(data, 0u);
  for (size_t row = 0; row < rows; ++row) {
    for (size_t k = 0; k < 4; ++k) bytes[data + row * 36 + 20 + k] = char((row >> (24 - 8 * k)) & 0xff);
  }
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
  git::Git damaged(repo.gitDir().string());
  EXPECT_EQ(ours(damaged, firstParents[0], "dir/f.txt"), expected);
  Result<ParentFile> reply = findParentFile(damaged, repo.dir().string(), RepoRef{firstParents[0], "g.txt"});
  ASSERT_FALSE(reply.isError()) << reply.error();
  EXPECT_EQ(git::refToHexString(reply->parentFileCommit), gOrigin);
}

TEST_F(Blame, AnAnnotatedTagIdBlamesItsCommit) {
  const std::string tag = trimmed(repo.git("rev-parse v1"));
  ASSERT_EQ(ours(*git, tag, "dir/f.txt"), gitBlame(repo.dir(), "v1", "dir/f.txt"));
}

TEST_F(Blame, ReplyJoinsRangesAndBoundsTheirTimes) {
  Result<BlameInfo> info = blameFile(*git, firstParents[0], "dir//f.txt");
  ASSERT_FALSE(info.isError()) << info.error();
  EXPECT_EQ(info->blameData, repo.git("show HEAD:dir/f.txt"));
  EXPECT_EQ(info->blameFilename, "dir//f.txt");
  std::int32_t next = 0;
  for (size_t i = 0; i < info->blameRanges.size(); ++i) {
    const BlameRangeSource& range = info->blameRanges[i];
    EXPECT_EQ(range.sourceLineIndex, next);
    next += range.sourceSize;
    if (i > 0) {
      EXPECT_NE(range.sourceTag, info->blameRanges[i - 1].sourceTag);
    }
    EXPECT_LE(info->blameEarliest, range.sourceTag.overviewTimestamp);
    EXPECT_GE(info->blameLatest, range.sourceTag.overviewTimestamp);
  }
  EXPECT_EQ(static_cast<size_t>(next), std::count(info->blameData.begin(), info->blameData.end(), '\n'));
}

// A shallow clone's history ends at its boundary commits, for blame and for
// the file history alike, as git sees it in the clone.
TEST_F(Blame, ShallowCloneEndsAtItsBoundary) {
  const testing::ShallowClone shallowClone(repo, 3);
  const std::filesystem::path& clone = shallowClone.dir();
  git::Git shallow(shallowClone.gitDir().string());
  EXPECT_EQ(ours(shallow, firstParents[0], "dir/f.txt"), gitBlame(clone, "HEAD", "dir/f.txt"));
  std::vector<std::string> chain;
  std::string at = firstParents[0];
  for (;;) {
    Result<ParentFile> reply = findParentFile(shallow, clone.string(), RepoRef{at, "dir/f.txt"});
    ASSERT_FALSE(reply.isError()) << reply.error();
    chain.push_back(git::refToHexString(reply->parentFileCommit));
    if (reply->parentFileParents.empty()) break;
    at = git::refToHexString(reply->parentFileParents.front().overviewRef);
  }
  const std::vector<std::string> log = testing::splitLines(gitIn(clone, "log --first-parent --format=%H HEAD -- dir/f.txt"));
  EXPECT_EQ(chain, log);
  EXPECT_LE(chain.size(), 3u);  // the boundary ends it, not a missing parent
}

TEST_F(Blame, Refusals) {
  const std::string head = firstParents[0];
  repo.write("bin", std::string(8191, 'x') + '\0');
  repo.write("late", std::string(8192, 'x') + '\0');
  repo.write("empty", "");
  const std::string top = repo.commit("files");
  const std::string blob = trimmed(repo.git("rev-parse HEAD:g.txt"));
  struct Case {
    std::string commit, path, error;
  };
  const std::vector<Case> cases = {
      {top, "bin", "Can't perform blame on a binary file"},
      {top, "dir", "Can't find file content"},
      {top, "", "Can't find file () in commit(" + top + ")"},
      {top, "dir/none", "Can't find file (/dir/none) in commit(" + top + ")"},
      {blob, "g.txt", "Can't find commit (" + blob + ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(blameFile(*git, c.commit, c.path).error(), c.error);
  EXPECT_FALSE(blameFile(*git, top, "late").isError());
  Result<BlameInfo> empty = blameFile(*git, top, "empty");
  EXPECT_EQ(empty->blameData, "");
  EXPECT_TRUE(empty->blameRanges.empty());
  EXPECT_EQ(empty->blameEarliest, 2147483647);
  EXPECT_EQ(empty->blameLatest, -2147483648LL);
  EXPECT_EQ(fatalMessage([&] { blameFile(*git, "__WORKING_DIR__", "g.txt"); }),
            "not a valid hex ref: \"__WORKING_DIR__\"");
}

// A long history, the file edited in one commit out of three: the walks
// look ahead in batches that outgrow one version's run, on several threads,
// and read the commits around each change ahead too; the answers stay git's
// at every depth, with a graph and without.
TEST(LongBlame, LookingAheadAcrossVersionsGivesGitsAttribution) {
  FixtureRepo repo;
  Edits f(11);
  std::string stream = "reset refs/heads/master\n";
  for (int n = 0; n < 900; ++n) {
    if (n > 0 && n % 3 == 0) f.edit();
    const std::string text = f.text();
    const std::string other = std::to_string(n) + "\n";
    const std::string message = "c" + other;
    stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message +
              (n % 3 == 0 ? "M 100644 inline dir/f.txt\ndata " + std::to_string(text.size()) + "\n" + text : "") +
              "M 100644 inline other.txt\ndata " + std::to_string(other.size()) + "\n" + other;
  }
  repo.fastImport(stream);
  const std::vector<std::string> tips = {"master", "master~1", "master~400"};
  std::vector<Attribution> expected;
  for (const std::string& tip : tips) expected.push_back(gitBlame(repo.dir(), tip, "dir/f.txt"));
  // Without a graph first: the walks step along the commits, with threads
  // reading them ahead once the batches are large enough.
  for (const std::string graph : {"", "--reachable", "--reachable --changed-paths"}) {
    SCOPED_TRACE(graph);
    if (!graph.empty()) repo.git("commit-graph write " + graph);
    git::Git withGraph(repo.gitDir().string());
    for (size_t i = 0; i < tips.size(); ++i) {
      EXPECT_EQ(ours(withGraph, trimmed(repo.git("rev-parse " + tips[i])), "dir/f.txt"), expected[i]) << tips[i];
    }
  }
}

TEST(BlameInfoAssembly, SortsJoinsAndBounds) {
  auto tag = [](int n, std::int64_t time) {
    CommitOverview overview;
    overview.overviewRef.bytes[0] = static_cast<std::uint8_t>(n);
    overview.overviewTimestamp = time;
    return overview;
  };
  const CommitOverview a = tag(1, 100), b = tag(2, 100), late = tag(3, 4102444800);  // 2100
  const std::vector<std::string_view> lines = {"x", "y", "z", "w", "v"};
  BlameInfo info = buildBlameInfo(lines, {{3, 1, 0, a}, {0, 2, 5, a}, {2, 1, 9, a}, {4, 1, 0, b}}, "p");
  EXPECT_EQ(info.blameRanges, (std::vector<BlameRangeSource>{{0, 4, 5, a}, {4, 1, 0, b}}));
  EXPECT_EQ(info.blameData, "x\ny\nz\nw\nv\n");
  EXPECT_EQ(buildBlameInfo(lines, {{0, 1, 0, a}, {1, 1, 0, b}, {2, 1, 1, a}}, "p").blameRanges.size(), 3u);
  BlameInfo times = buildBlameInfo(lines, {{0, 1, 0, late}, {1, 1, 0, a}}, "p");
  EXPECT_EQ(times.blameEarliest, 100);
  EXPECT_EQ(times.blameLatest, 4102444800);
}

}  // namespace
}  // namespace kelvora::query
