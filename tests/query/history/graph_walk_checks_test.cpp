// A walk steps along git's commit-graph while the file is still being
// checked; a file that fails its checksum or is cut short under the
// program gives the answer the objects give, as if there were no graph.
#include <gtest/gtest.h>

#include <filesystem>

#include "git/graph/commit_graph.h"
#include "git/repository/repository.h"
#include "query/history/blame_query.h"
#include "query/history/parent_file.h"
#include "support/commit_graph_bytes.h"
#include "support/fixture_repo.h"

namespace kelvora::query {
namespace {

using kelvora::testing::CommitGraphBytes;
using kelvora::testing::FixtureRepo;
using kelvora::testing::trimmed;

constexpr int kCommits = 1200;
constexpr int kLastChange = 700;  // of kept.txt, which the first commit added

struct GraphWalk : ::testing::Test {
  FixtureRepo repo;
  std::string tip, lastChange;
  ParentFile withoutGraph;

  void SetUp() override {
    std::string stream = "reset refs/heads/master\n";
    for (int n = 0; n < kCommits; ++n) {
      stream += "commit refs/heads/master\ncommitter C <c@example.com> " + std::to_string(1600000000 + n) +
                " +0000\ndata 2\nc\n";
      if (n == 0 || n == kLastChange) stream += std::string("M 100644 inline kept.txt\ndata 2\n") + (n == 0 ? "a" : "b") + "\n";
      stream += "M 100644 inline busy.txt\ndata " + std::to_string(std::to_string(n).size() + 1) + "\n" +
                std::to_string(n) + "\n";
    }
    repo.fastImport(stream);
    tip = trimmed(repo.git("rev-parse master"));
    lastChange = trimmed(repo.git("rev-parse master~" + std::to_string(kCommits - 1 - kLastChange)));
    withoutGraph = version();
    EXPECT_EQ(git::refToHexString(withoutGraph.parentFileCommit), lastChange);
    repo.git("commit-graph write --reachable --changed-paths");
  }
  std::filesystem::path graphFile() const { return repo.gitDir() / "objects/info/commit-graph"; }
  ParentFile version(git::Git& git) {
    Result<ParentFile> reply = findParentFile(git, repo.dir().string(), RepoRef{tip, "kept.txt"});
    EXPECT_FALSE(reply.isError()) << reply.error();
    return reply.isError() ? ParentFile{} : *reply;
  }
  ParentFile version() {
    git::Git fresh(repo.gitDir().string());
    return version(fresh);
  }
};

// The filter of the commit that last changed kept.txt emptied of bits: it
// then rules the path out, and a walk that took it at its word would go on
// to the root.
TEST_F(GraphWalk, AFileWhoseChecksumFailsGivesTheAnswerWithoutAGraph) {
  CommitGraphBytes file(graphFile());
  const uint32_t row = file.rowOf(lastChange);
  const uint64_t ends = file.chunk("BIDX");
  const uint64_t filters = file.chunk("BDAT") + 12;
  const uint32_t begin = row == 0 ? 0 : file.word(ends + (row - 1) * 4);
  ASSERT_LT(begin, file.word(ends + row * 4));
  for (uint32_t at = begin; at < file.word(ends + row * 4); ++at) file.bytes.at(filters + at) = 0;
  CommitGraphBytes resealed = file;
  resealed.reseal();
  resealed.write();
  // What the damage does to a walk on a file that seems sound.
  ASSERT_NE(git::refToHexString(version().parentFileCommit), lastChange);

  file.write();
  git::Git git(repo.gitDir().string());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(version(git), withoutGraph);
  EXPECT_EQ(version(git), withoutGraph);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[Warning] commit-graph: checksum mismatch"), std::string::npos);
  EXPECT_EQ(log.find("[Warning]"), log.rfind("[Warning]")) << log;
}

// Blame answers at once from a graph still being checked, and only gives
// that answer once the checks pass: on the file above, the blame is the
// objects' one, where the same damage resealed misleads it.
TEST_F(GraphWalk, BlameOnAFileWhoseChecksumFailsIsTheBlameWithoutAGraph) {
  auto origin = [&](git::Git& git) {
    Result<FileBlame> blame = blameRanges(git, tip, "kept.txt");
    EXPECT_FALSE(blame.isError()) << blame.error();
    return blame.isError() || blame->ranges.size() != 1 ? std::string()
                                                        : git::refToHexString(blame->ranges[0].sourceTag.overviewRef);
  };
  CommitGraphBytes file(graphFile());
  const uint32_t row = file.rowOf(lastChange);
  const uint64_t ends = file.chunk("BIDX");
  const uint64_t filters = file.chunk("BDAT") + 12;
  const uint32_t begin = row == 0 ? 0 : file.word(ends + (row - 1) * 4);
  for (uint32_t at = begin; at < file.word(ends + row * 4); ++at) file.bytes.at(filters + at) = 0;
  CommitGraphBytes resealed = file;
  resealed.reseal();
  resealed.write();
  {
    git::Git misled(repo.gitDir().string());
    ASSERT_NE(origin(misled), lastChange);
  }
  file.write();
  git::Git git(repo.gitDir().string());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(origin(git), lastChange);
  EXPECT_EQ(origin(git), lastChange);
  ::testing::internal::GetCapturedStdout();
}

// The file cut short while the program holds it open. The graph opened
// before the cut read its pages before it or reads them short: either way
// its rows stay inside the table. Once the file is seen to have changed it
// is no graph, and the answer is the objects'.
TEST_F(GraphWalk, AFileCutShortUnderTheProgramGivesTheAnswerWithoutAGraph) {
  git::Git git(repo.gitDir().string());
  const std::shared_ptr<const git::CommitGraph> held = git.commitGraphCache().get(git.repositoryPath());
  ASSERT_EQ(held->size(), uint32_t{kCommits});
  std::filesystem::permissions(graphFile(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::resize_file(graphFile(), std::filesystem::file_size(graphFile()) / 3);
  const std::vector<git::ChangedPathKey> keys = git::changedPathKeys("kept.txt");
  for (uint32_t row = 0; row < held->size(); ++row) {
    const std::optional<uint32_t> parent = held->firstParentAt(row);
    EXPECT_TRUE(!parent || *parent < held->size());
    held->mayChangePath(row, keys);
  }
  EXPECT_EQ(version(git), withoutGraph);
  EXPECT_EQ(git.commitGraphCache().get(git.repositoryPath())->size(), 0u);
}

}  // namespace
}  // namespace kelvora::query
