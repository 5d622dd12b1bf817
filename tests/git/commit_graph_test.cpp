// git's commit-graph file read back against git rev-parse, and every damaged
// form of it read as no graph at all.
#include "git/commit_graph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::trimmed;

// A file that cannot be opened gives an empty string here rather than an error, the same bytes as
// an empty file.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Graph : ::testing::Test {
  FixtureRepo repo;
  std::string bytes;
  // Master is c0 to c4 and then the merge; side leaves it at c2 with one commit of its own. So
  // master^2 is the side commit, while master~3 and side~1 are both c2.
  void SetUp() override {
    for (int i = 0; i < 5; ++i) {
      repo.write("f", std::to_string(i));
      repo.commit("c" + std::to_string(i));
    }
    repo.git("checkout -q -b side HEAD~2");
    // Side adds a new file and leaves "f" alone, so the merge below has no conflict to stop it.
    repo.write("g", "side");
    repo.commit("side");
    repo.git("checkout -q master");
    repo.git("merge -q --no-ff -m merge side");
    repo.git("commit-graph write --reachable");
    bytes = fileBytes(repo.gitDir() / "objects/info/commit-graph");
  }
  Ref rev(const std::string& text) { return refFromHex(trimmed(repo.git("rev-parse " + text))); }
};

TEST_F(Graph, RowsGiveTreesAndFirstParentsAsGitDoes) {
  std::shared_ptr<const CommitGraph> graph = CommitGraph::parse(bytes);
  for (const std::string commit : {"master", "master^", "master^2", "master~3", "side~1"}) {
    SCOPED_TRACE(commit);
    std::optional<uint32_t> row = graph->position(rev(commit));
    ASSERT_TRUE(row);
    EXPECT_EQ(graph->commitAt(*row), rev(commit));
    EXPECT_EQ(graph->treeAt(*row), rev(commit + "^{tree}"));
    // The parent comes back as a row, not a name, so it takes another commitAt to compare it with
    // git's.
    std::optional<uint32_t> parent = graph->firstParentAt(*row);
    ASSERT_TRUE(parent);
    EXPECT_EQ(graph->commitAt(*parent), rev(commit + "^1"));
  }
  // Five first-parent steps from the merge lead to c0, which has no parent.
  std::optional<uint32_t> root = graph->position(rev("master~5"));
  ASSERT_TRUE(root);
  EXPECT_FALSE(graph->firstParentAt(*root));
  // A tree's name is a valid object name but no commit, so it has no row.
  EXPECT_FALSE(graph->position(rev("master^{tree}")));
}

TEST_F(Graph, DamagedFilesAreNoGraph) {
  // Changes one byte of a copy, so each form carries a single fault and "bytes" stays whole for
  // the next.
  auto damaged = [&](size_t at, char value) {
    std::string copy = bytes;
    copy.at(at) = value;
    return copy;
  };
  const std::vector<std::string> forms = {
      "",
      bytes.substr(0, bytes.size() / 2),  // truncated inside a chunk
      damaged(0, 'X'),                    // signature
      damaged(4, 2),                      // version
      damaged(5, 2),                      // hash version
      damaged(7, 1),                      // part of a split chain
      damaged(6, 100),                    // more chunks than the file holds
      damaged(8 + 12 + 4 + 7, char(0xff)),  // a chunk offset past the end
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(i);
    // The result of parse is used without a null check: a refused file must still give a graph
    // object, one that finds nothing.
    EXPECT_FALSE(CommitGraph::parse(forms[i])->position(rev("master")));
  }
  EXPECT_FALSE(CommitGraph::parse(std::nullopt)->position(rev("master")));
}

}  // namespace
}  // namespace kelvora::git
