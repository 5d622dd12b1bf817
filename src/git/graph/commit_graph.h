// The commit-graph file that git writes beside the objects
// (objects/info/commit-graph): for every commit it lists, the root tree and
// the position of each parent in the same table. A walk down first parents
// then steps from row to row without inflating commits or searching the pack
// indexes for them, which is most of what such a walk costs.
//
// Layout (all numbers big-endian): "CGPH", version 1, hash version 1 (SHA-1),
// chunk count C, base graph count; C + 1 chunk entries (4-byte id, 8-byte
// offset; the last one only ends the previous chunk); the chunks OIDF (256
// cumulative counts by first byte), OIDL (the commit names, sorted) and CDAT
// (per commit: root tree, first and second parent position, generation and
// time), then the SHA-1 of all the bytes before it. A file that does not
// hold exactly this, or whose checksum does not match (logged), is not used:
// the graph only ever saves work, nothing depends on it.
//
// A split graph, as `git maintenance` and `commit-graph write --split`
// leave it, is a chain of such files (objects/info/commit-graphs/
// commit-graph-chain names them, the base first): each layer's header
// counts the layers below it, its BASE chunk names them, and its rows
// follow theirs, so that a row's parent positions count from the base's
// first row. A chain is served as one graph of all its rows; one whose
// layers do not agree so is not used.
// The optional chunks BIDX (per commit, the cumulative end of its filter)
// and BDAT (a 12-byte header: hash version, hashes per path, bits per entry;
// then the filters) hold the changed-path filters (changed_paths.h); a
// header git never wrote leaves them unread and the rest of the graph
// still serves.
//
// Opening the graph reads and checks only its header, chunk table and
// fan-out; the rows are read as they are asked for (LazyFile). What needs
// every byte (the checksum, each row's first parent, the filters' ends)
// runs on a thread of the graph's own, started when it opens, with another
// reading the file ahead of it: a walk steps along the rows meanwhile, and
// asks trusted() before it answers from them. The graph waits for both
// threads when it goes (they stop early then). Until the verdict the rows
// are only known to lie inside the file: the accessors are memory-safe on
// any bytes, and their answers may be wrong.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "git/graph/changed_paths.h"
#include "git/object/ref.h"
#include "git/io/lazy_file.h"
#include "git/io/stamped_file.h"

namespace kelvora::git {

class CommitGraph {
 public:
  // The graph of a file's content; an empty graph (finding nothing) when the
  // file is missing or its header is anything but that of a single
  // commit-graph.
  static std::shared_ptr<const CommitGraph> parse(std::optional<std::string_view> content);
  // As parse, for the file at `path` read as its rows are asked for (an
  // empty graph when it is missing). Throws FatalError as readFileIfExists.
  static std::shared_ptr<const CommitGraph> open(const std::string& path);
  // The chain of split graphs that the chain file at `chainPath` names (an
  // empty graph when it is missing or a layer is). Throws as open.
  static std::shared_ptr<const CommitGraph> openChain(const std::string& chainPath);
  CommitGraph() = default;
  ~CommitGraph();
  CommitGraph(const CommitGraph&) = delete;
  CommitGraph& operator=(const CommitGraph&) = delete;

  // Whether the whole file passed its checks, waiting for them to end: an
  // answer found on the rows may be given only then. False for an empty
  // graph. A file whose checksum fails logs a warning once. Throws
  // bad_alloc when the checks ran out of memory (the graph is refused).
  bool trusted() const;
  // True once the checks have ended and failed (never waits).
  bool refused() const { return verdict_.load(std::memory_order_acquire) == Verdict::Refused; }

  // The row of `commit`; absent when the graph does not list it.
  std::optional<uint32_t> position(const Ref& commit) const;
  // The commit and root tree of a row (below size(); a zero name otherwise).
  Ref commitAt(uint32_t position) const;
  Ref treeAt(uint32_t position) const;
  // The row of the first parent; absent for a commit without parents (and
  // for a parent that is no row, which only a damaged file holds).
  std::optional<uint32_t> firstParentAt(uint32_t position) const;
  // The number of rows: no first-parent chain of a sound graph is longer, so
  // a walk that gets further has met a cycle that only a damaged file holds.
  uint32_t size() const { return count_; }

  // Whether the file holds changed-path filters.
  bool hasChangedPaths() const { return filtered_; }
  // False when the row's commit certainly left the path of `keys`
  // (changedPathKeys) as its first parent has it; true when it may have
  // changed it, and always when there are no filters or no keys.
  bool mayChangePath(uint32_t position, const std::vector<ChangedPathKey>& keys) const;

 private:
  enum class Verdict : uint8_t { Pending, Trusted, Refused };
  // One file of the graph (one layer of a chain).
  struct Layer {
    std::unique_ptr<LazyFile> bytes;
    uint32_t base = 0;   // rows of the layers below
    uint32_t count = 0;  // rows of its own
    uint64_t fanout = 0;  // offsets of the chunks in bytes
    uint64_t names = 0;
    uint64_t data = 0;
    uint64_t filterEnds = 0;  // BIDX; 0 without filters
    uint64_t filters = 0;     // the first filter in BDAT; 0 without filters
    uint64_t filterBytes = 0;  // of all the filters
    uint32_t hashes = 0;
  };
  // The layer of `bytes` when its header and chunks are sound for a layer
  // above `below` (the names of the layers below, base first); absent otherwise.
  static std::optional<Layer> layerOf(std::unique_ptr<LazyFile> bytes, const std::vector<Ref>& below);
  // The graph of `layers`, its checks started.
  static std::shared_ptr<const CommitGraph> fromLayers(std::vector<Layer> layers);
  static std::shared_ptr<const CommitGraph> fromBytes(std::unique_ptr<LazyFile> bytes);
  // The layer that holds row `position` (below size()).
  const Layer& layerAt(uint32_t position) const {
    size_t i = layers_.size() - 1;
    while (position < layers_[i].base) --i;
    return layers_[i];
  }
  static uint32_t word(const Layer& layer, uint64_t at);
  // The checks that read every byte; sets the verdict.
  void check() const;
  // Reads every page ahead of the walks and the checks, the rows and filters first.
  void loadAhead() const;
  bool checkedWhole() const;
  bool checkedWhole(const Layer& layer) const;

  std::vector<Layer> layers_;
  uint32_t count_ = 0;  // rows of all the layers
  bool filtered_ = false;  // some layer holds filters
  mutable std::atomic<Verdict> verdict_{Verdict::Refused};
  mutable std::exception_ptr failure_;  // set before the verdict, read after it
  std::atomic<bool> stopping_{false};  // the graph is going: its threads may end at once
  std::thread checker_;
  std::thread loader_;
};

// The current commit-graph of one repository, re-read whenever the file
// changes: the single file where there is one, else the chain of split graphs.
class CommitGraphCache {
 public:
  CommitGraphCache();
  // The graph, or an empty one once the file's graph failed its checks.
  std::shared_ptr<const CommitGraph> get(std::string_view gitDir);

 private:
  StampedFile<CommitGraph> file_;
  StampedFile<CommitGraph> chain_;  // read where there is no single file
  std::shared_ptr<const CommitGraph> empty_;
};

}  // namespace kelvora::git
