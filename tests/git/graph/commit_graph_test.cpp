// git's commit-graph file (single or a chain of split ones) read back against git rev-parse, and every damaged
// form of it read as no graph at all; its changed-path filters against git
// diff-tree.
#include "git/graph/commit_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "git/io/big_endian.h"
#include "support/commit_graph_bytes.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

using kelvora::testing::CommitGraphBytes;
using kelvora::testing::FixtureRepo;
using kelvora::testing::trimmed;

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Graph : ::testing::Test {
  FixtureRepo repo;
  std::string bytes;
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      repo.write("f", std::to_string(i));
      repo.commit("c" + std::to_string(i));
    }
    repo.git("checkout -q -b side HEAD~2");
    repo.write("g", "side");
    repo.commit("side");
    repo.git("checkout -q master");
    repo.git("merge -q --no-ff -m merge side");
    repo.git("commit-graph write --reachable");
    bytes = fileBytes(repo.gitDir() / "objects/info/commit-graph");
  }
  Ref rev(const std::string& text) { return refFromHex(trimmed(repo.git("rev-parse " + text))); }
  // The row of `commit`: its name, root tree and first parent as git has
  // them (none for a root); absent when the graph does not list it.
  std::optional<uint32_t> expectRowAsGit(const CommitGraph& graph, const std::string& commit) {
    SCOPED_TRACE(commit);
    std::optional<uint32_t> row = graph.position(rev(commit));
    EXPECT_TRUE(row);
    if (!row) return std::nullopt;
    EXPECT_EQ(graph.commitAt(*row), rev(commit));
    EXPECT_EQ(graph.treeAt(*row), rev(commit + "^{tree}"));
    std::optional<uint32_t> parent = graph.firstParentAt(*row);
    if (repo.tryGit("rev-parse -q --verify " + commit + "^1").status != 0) {
      EXPECT_FALSE(parent);
    } else {
      EXPECT_TRUE(parent && graph.commitAt(*parent) == rev(commit + "^1"));
    }
    return row;
  }
};

std::string resealed(std::string bytes) { return kelvora::testing::resealedGraph(std::move(bytes)); }

TEST_F(Graph, RowsGiveTreesAndFirstParentsAsGitDoes) {
  std::shared_ptr<const CommitGraph> graph = CommitGraph::parse(bytes);
  EXPECT_TRUE(graph->trusted());
  for (const std::string commit : {"master", "master^", "master^2", "master~3", "side~1", "master~5"}) {
    expectRowAsGit(*graph, commit);
  }
  EXPECT_FALSE(graph->position(rev("master^{tree}")));
}

// A chain of split graphs, as maintenance leaves it, serves every commit of
// every layer as one graph, its filters too; a chain whose layers no longer
// agree (a layer's base names another file) is no graph.
TEST_F(Graph, AChainOfSplitGraphsIsOneGraphOfAllItsLayers) {
  const std::filesystem::path info = repo.gitDir() / "objects/info";
  std::filesystem::remove(info / "commit-graph");
  repo.git("commit-graph write --reachable --changed-paths --split");
  for (int layer = 0; layer < 2; ++layer) {
    for (int i = 0; i < 3; ++i) {
      repo.write("f", "layer " + std::to_string(layer) + " " + std::to_string(i));
      repo.commit("l" + std::to_string(layer) + "c" + std::to_string(i));
    }
    repo.write("h", std::to_string(layer));
    repo.commit("h" + std::to_string(layer));
    repo.git("commit-graph write --reachable --changed-paths --split=no-merge");
  }
  ASSERT_FALSE(std::filesystem::exists(info / "commit-graph"));
  const std::string chain = fileBytes(info / "commit-graphs/commit-graph-chain");
  ASSERT_EQ(std::count(chain.begin(), chain.end(), '\n'), 3) << chain;

  CommitGraphCache cache;
  std::shared_ptr<const CommitGraph> graph = cache.get(repo.gitDir().string());
  ASSERT_TRUE(graph->trusted());
  EXPECT_TRUE(graph->hasChangedPaths());
  const std::vector<std::string> commits = kelvora::testing::splitLines(repo.git("rev-list --all"));
  EXPECT_EQ(graph->size(), commits.size());
  const std::vector<ChangedPathKey> keys = changedPathKeys("h");
  for (const std::string& commit : commits) {
    std::optional<uint32_t> row = expectRowAsGit(*graph, commit);
    if (row && repo.tryGit("rev-parse -q --verify " + commit + "^1").status == 0 &&
        !repo.git("diff-tree --no-commit-id --name-only " + commit + "^1 " + commit + " -- h").empty()) {
      EXPECT_TRUE(graph->mayChangePath(*row, keys)) << commit;
    }
  }

  // The top layer's header counts one layer below it fewer: the layers disagree.
  const std::string top = trimmed(chain.substr(chain.rfind('\n', chain.size() - 2) + 1));
  const std::filesystem::path topFile = info / "commit-graphs" / ("graph-" + top + ".graph");
  std::string topBytes = fileBytes(topFile);
  topBytes[7] = 1;
  std::filesystem::permissions(topFile, std::filesystem::perms::owner_all);
  std::ofstream(topFile, std::ios::binary | std::ios::trunc) << resealed(topBytes);
  std::ofstream(info / "commit-graphs/commit-graph-chain", std::ios::app).flush();  // the chain itself unchanged
  EXPECT_EQ(CommitGraph::openChain((info / "commit-graphs/commit-graph-chain").string())->size(), 0u);
}

TEST_F(Graph, DamagedFilesAreNoGraph) {
  auto damaged = [&](size_t at, char value) {
    std::string copy = bytes;
    copy.at(at) = value;
    return resealed(copy);  // each form's checksum holds: its layout is what is refused
  };
  const std::vector<std::string> forms = {
      "",
      resealed(bytes.substr(0, bytes.size() / 2)),  // truncated inside a chunk
      damaged(0, 'X'),                    // signature
      damaged(4, 2),                      // version
      damaged(5, 2),                      // hash version
      damaged(7, 1),                      // part of a split chain
      damaged(6, 100),                    // more chunks than the file holds
      damaged(8 + 12 + 4 + 7, char(0xff)),  // a chunk offset past the end
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(CommitGraph::parse(forms[i])->position(rev("master")));
  }
  EXPECT_FALSE(CommitGraph::parse(std::nullopt)->position(rev("master")));
}

// Every path a commit changed against its first parent, and every folder
// above one, may have changed; most others are ruled out, and a path the
// filter rules out is one git's diff leaves alone.
TEST(ChangedPathFilters, HoldWhatEachCommitChanged) {
  FixtureRepo repo;
  const std::vector<std::string> files = {"top.txt", "a/one.txt", "a/b/two.txt", "a/b/c/three.txt",
                                          "d/four.txt", "d/e/five.txt", "Makefile", "z z/six.txt"};
  for (int i = 0; i < 24; ++i) {
    for (size_t f = 0; f < files.size(); ++f) {
      if (i == 0 || (i * 7 + f * 3) % 5 == 0) repo.write(files[f], std::to_string(i) + files[f]);
    }
    repo.commit("c" + std::to_string(i));
  }
  repo.git("commit-graph write --reachable --changed-paths");
  const std::shared_ptr<const CommitGraph> graph =
      CommitGraph::parse(fileBytes(repo.gitDir() / "objects/info/commit-graph"));
  ASSERT_TRUE(graph->hasChangedPaths());
  std::set<std::string> every;
  for (const std::string& file : files) {
    for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
      every.insert(file.substr(0, slash));
    }
    every.insert(file);
  }
  every.insert("absent/path.txt");
  int ruledOut = 0, unchanged = 0;
  for (int back = 0; back < 23; ++back) {
    const std::string commit = trimmed(repo.git("rev-parse HEAD~" + std::to_string(back)));
    std::set<std::string> changed;
    std::istringstream lines(repo.git("diff-tree -r -t --name-only --no-commit-id " + commit + "^ " + commit));
    for (std::string line; std::getline(lines, line);) changed.insert(line);
    std::optional<uint32_t> row = graph->position(refFromHex(commit));
    ASSERT_TRUE(row);
    for (const std::string& path : every) {
      SCOPED_TRACE(commit + " " + path);
      const bool may = graph->mayChangePath(*row, changedPathKeys(path));
      if (changed.count(path)) {
        EXPECT_TRUE(may);
      } else {
        ++unchanged;
        ruledOut += may ? 0 : 1;
      }
    }
  }
  EXPECT_GT(ruledOut, unchanged * 3 / 4);
}

TEST(ChangedPathFilters, AnEmptyFilterAndAWideByteSayMaybe) {
  const ChangedPathKey key = *changedPathKey("a/b");
  EXPECT_TRUE(filterMayHold("", 7, key));
  EXPECT_TRUE(filterMayHold(std::string(8, char(0xff)), 7, key));
  EXPECT_FALSE(filterMayHold(std::string(8, '\0'), 7, key));
  EXPECT_FALSE(changedPathKey("caf\xc3\xa9"));
  EXPECT_TRUE(changedPathKeys("src/caf\xc3\xa9/a").empty());
  const std::vector<ChangedPathKey> keys = changedPathKeys("a/b/c.txt");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].h0, changedPathKey("a/b/c.txt")->h0);
  EXPECT_EQ(keys[1].h1, changedPathKey("a/b")->h1);
  EXPECT_EQ(keys[2].h0, changedPathKey("a")->h0);
  // murmur3's published values for the 32-bit hash.
  EXPECT_EQ(murmur3(0, ""), 0u);
  EXPECT_EQ(murmur3(1, ""), 0x514e28b7u);
  EXPECT_EQ(murmur3(0x9747b28c, "Hello, world!"), 0x24884cbau);
}

// Every byte after the header, flipped in turn (a stride keeps it short): the
// checksum at the end finds each, and the graph is not trusted, so no answer
// rests on a damaged filter that skips a commit that changed the path. Until
// the verdict every row stays readable inside the file.
TEST_F(Graph, AFileWhoseChecksumFailsIsNotTrusted) {
  repo.git("commit-graph write --reachable --changed-paths");
  const std::string sound = fileBytes(repo.gitDir() / "objects/info/commit-graph");
  ASSERT_TRUE(CommitGraph::parse(sound)->trusted());
  const std::vector<ChangedPathKey> keys = changedPathKeys("f");
  for (size_t at = 8; at < sound.size(); at += 7) {
    std::string damaged = sound;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    std::shared_ptr<const CommitGraph> graph = CommitGraph::parse(damaged);
    for (uint32_t row = 0; row < graph->size(); ++row) {
      std::optional<uint32_t> parent = graph->firstParentAt(row);
      EXPECT_TRUE(!parent || *parent < graph->size()) << at;
      graph->mayChangePath(row, keys);
    }
    EXPECT_FALSE(graph->trusted()) << at;
  }
}

// Damage that only a look at every row finds, in a file whose checksum
// holds: the graph opens and its rows stay inside the table (a parent that
// is no row is none, a filter is cut to the filters' bytes), but it is not
// trusted.
TEST_F(Graph, AResealedFileWhoseRowsLeadOutsideIsNotTrusted) {
  repo.git("commit-graph write --reachable --changed-paths");
  const CommitGraphBytes sound(repo.gitDir() / "objects/info/commit-graph");
  const uint32_t row = sound.rowOf(trimmed(repo.git("rev-parse master~2")));
  const uint64_t lastEnd = sound.chunk("BIDX") + uint64_t{sound.rows() - 1} * 4;
  struct Case {
    const char* what;
    uint64_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"a first parent past the table", sound.firstParentAt(row), sound.rows()},
      {"a filter ending past the filters", lastEnd, 0x7fffffff},
      {"a filter ending before it begins", lastEnd, 0},
  };
  const std::vector<ChangedPathKey> keys = changedPathKeys("f");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommitGraphBytes damaged = sound;
    damaged.setWord(c.at, c.value);
    damaged.reseal();
    std::shared_ptr<const CommitGraph> graph = CommitGraph::parse(damaged.bytes);
    ASSERT_TRUE(graph->position(rev("master")));
    for (uint32_t r = 0; r < graph->size(); ++r) {
      std::optional<uint32_t> parent = graph->firstParentAt(r);
      EXPECT_TRUE(!parent || *parent < graph->size());
      graph->mayChangePath(r, keys);
    }
    EXPECT_FALSE(graph->trusted());
  }
}

// The repository's cache gives a graph at once and checks it meanwhile;
// once the file failed (its warning logged once), the cache gives the empty
// graph until the file changes.
TEST_F(Graph, TheCacheServesNoGraphOnceTheFileFailed) {
  CommitGraphBytes file(repo.gitDir() / "objects/info/commit-graph");
  file.bytes.at(file.chunk("CDAT")) ^= 1;  // a root tree's first byte
  file.write();
  CommitGraphCache cache;
  ::testing::internal::CaptureStdout();
  // The file's graph while its check runs, or no graph once it has failed:
  // either way its verdict, once the check has ended, refuses it.
  std::shared_ptr<const CommitGraph> first = cache.get(repo.gitDir().string());
  EXPECT_FALSE(first->trusted());
  std::shared_ptr<const CommitGraph> again = cache.get(repo.gitDir().string());
  EXPECT_FALSE(again->position(rev("master")));
  EXPECT_FALSE(cache.get(repo.gitDir().string())->trusted());
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("[Warning] commit-graph: checksum mismatch"), log.rfind("[Warning]")) << log;
  EXPECT_NE(log.find("[Warning]"), std::string::npos);

  repo.git("commit-graph write --reachable");
  EXPECT_TRUE(cache.get(repo.gitDir().string())->trusted());
}

TEST_F(Graph, DamagedFiltersLeaveTheRestOfTheGraph) {
  repo.git("commit-graph write --reachable --changed-paths");
  const std::string withFilters = fileBytes(repo.gitDir() / "objects/info/commit-graph");
  ASSERT_TRUE(CommitGraph::parse(withFilters)->hasChangedPaths());
  const size_t header = withFilters.find("BDAT");  // in the chunk table, before any chunk
  ASSERT_NE(header, std::string::npos);
  // The BDAT chunk's offset, then its hash version set to one git never wrote.
  const uint64_t start = readBigEndian64(std::string_view(withFilters).substr(header + 4, 8));
  std::string damaged = withFilters;
  damaged.at(start + 3) = 9;
  std::shared_ptr<const CommitGraph> graph = CommitGraph::parse(resealed(damaged));
  EXPECT_TRUE(graph->trusted());
  EXPECT_FALSE(graph->hasChangedPaths());
  std::optional<uint32_t> row = graph->position(rev("master"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(graph->mayChangePath(*row, changedPathKeys("f")));
  EXPECT_EQ(graph->treeAt(*row), rev("master^{tree}"));
}

}  // namespace
}  // namespace kelvora::git
