// commit-graph: any bytes give a graph or no graph, never a fault, before
// and after its checks of the whole file have run. A found row holds the
// name asked for (a damaged file may hide a name, which only sends the walk
// back to reading objects), and every first parent is a row of the table,
// so walks that step along rows stay inside it; asking a row's
// changed-path filter reads inside the file.
#include <string_view>

#include "fuzz_support.h"
#include "git/graph/commit_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvora::git::CommitGraph;
  kelvora::fuzz::allowingFatal([&] {
    auto graph = CommitGraph::parse(kelvora::fuzz::asView(data, size));
    FUZZ_CHECK(graph != nullptr);
    const uint32_t rows = graph->size() < 4096 ? graph->size() : 4096;
    const std::vector<kelvora::git::ChangedPathKey> probe = kelvora::git::changedPathKeys("src/main.c");
    for (uint32_t row = 0; row < rows; ++row) {
      const kelvora::git::Ref name = graph->commitAt(row);
      std::optional<uint32_t> found = graph->position(name);
      if (found) {
        FUZZ_CHECK(*found < graph->size());
        FUZZ_CHECK(graph->commitAt(*found) == name);
      }
      (void)graph->treeAt(row);
      std::optional<uint32_t> parent = graph->firstParentAt(row);
      FUZZ_CHECK(!parent || *parent < graph->size());
      (void)graph->mayChangePath(row, probe);
    }
    // The checks of the whole file run to their end (a graph let go of
    // early stops them).
    (void)graph->trusted();
  });
  return 0;
}
