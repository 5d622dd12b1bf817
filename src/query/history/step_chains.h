// What a walk down first parents steps along (through PathLookAhead), one
// parent at a time: the rows of git's commit-graph, which give each
// parent's root tree at once, or, where no graph serves, the commits
// themselves, read for their tree and first parent alone. Each step says
// whether the path is to be looked up in the parent's tree, and which tree
// that is; the walk asks the same of either chain and never which it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "git/graph/changed_paths.h"
#include "git/graph/commit_graph.h"
#include "git/graph/visited_commits.h"
#include "git/object/ref.h"
#include "git/repository/commit_read_ahead.h"
#include "git/repository/commit_reader.h"
#include "query/paths/path_lookup.h"

namespace kelvora::query {

// One step from a commit of a chain to its first parent.
template <class Id>
struct ChainLink {
  std::optional<Id> parent;  // absent at a root
  // Whether the path is looked up in the parent (a changed-path filter may
  // rule that out), and from which root tree.
  bool looksUp = false;
  Ref tree;
  // Instead of a tree: NoCommit when the parent cannot be read, or what
  // reading it threw. Either ends the chain at the parent.
  std::optional<PathInCommit::Status> status;
  std::exception_ptr failure;
  bool ends() const { return !parent || status || failure; }
};

// The rows of git's commit-graph; the path's changed-path keys (none when
// every row is to be asked).
class GraphChain {
 public:
  using Id = uint32_t;
  GraphChain(std::shared_ptr<const git::CommitGraph> graph, std::vector<git::ChangedPathKey> keys)
      : graph_(std::move(graph)), keys_(std::move(keys)) {}

  ChainLink<Id> step(Id at) const;
  Ref commitOf(Id row) const { return graph_->commitAt(row); }
  // Whether a commit read whole agrees with its row: its tree and first parent.
  bool agrees(Id row, const git::ReadCommit& read) const;
  // The rows of a damaged file may go round: a walk that takes more steps
  // than there are rows has met that, and walks by the commits instead.
  void pass(Id /*row*/, git::LineRounds& /*rounds*/) const {}
  size_t most() const { return graph_->size(); }
  // The rows hold no commit to keep.
  void readWhole(const git::ReadCommit& /*start*/, size_t /*steps*/) {}
  std::optional<git::ReadCommit> takeWhole(Id /*row*/) { return std::nullopt; }
  // A walk that ends at its first change spreads its lookups over threads
  // as soon as there are enough to pay for them: the stepping reads a row,
  // much less than a lookup.
  static constexpr size_t kSpreadFrom = 0;
  // No thread helps the stepping: the rows are read in place.
  size_t helpers(size_t /*count*/) { return 0; }
  void help(const std::atomic<bool>& /*stepped*/) {}
  const std::shared_ptr<const git::CommitGraph>& graph() const { return graph_; }

 private:
  std::shared_ptr<const git::CommitGraph> graph_;
  std::vector<git::ChangedPathKey> keys_;
};

// The commits' own first parents (CommitReader::readFirstParentLinks), for
// the walks of a blame where no graph serves.
class LinkChain {
 public:
  using Id = Ref;
  explicit LinkChain(const git::CommitReader& commits) : commits_(commits) {}

  ChainLink<Id> step(const Ref& at);
  Ref commitOf(const Ref& commit) const { return commit; }
  // The commits are their own word.
  bool agrees(const Ref& /*commit*/, const git::ReadCommit& /*read*/) const { return true; }
  // A walk passes each commit it steps to through its loop watch, which
  // names the commit that is its own ancestor.
  void pass(const Ref& commit, git::LineRounds& rounds) const { rounds.visit(commit); }
  size_t most() const { return SIZE_MAX; }
  // A walk shows the first commits it steps to: the next `steps` parents
  // are read whole in place of their links alone, kept until takeWhole
  // gives each; `start`, read whole already, is where the walk starts.
  void readWhole(const git::ReadCommit& start, size_t steps);
  std::optional<git::ReadCommit> takeWhole(const Ref& commit);
  // A step reads a commit, about what a lookup costs: for a walk that ends
  // at its first change, below a batch of several hundred lookups, threads
  // looking up beside the stepping would wait for it more than they help,
  // each starting on cold delta chains, and would look past the change.
  static constexpr size_t kSpreadFrom = 512;
  // Each step reads the next commit before it knows the one after, so the
  // stepping cannot be spread; but a pack stores a history's commits one
  // after another, so threads beside it read the commits it meets next
  // (git::CommitReadAhead), for batches large enough to pay for them: the
  // number of such helpers for a batch of `count` steps, each to run help
  // until the stepping has ended.
  size_t helpers(size_t count);
  // A FatalError from it is nothing read ahead (RoleRunner::addHelp).
  void help(const std::atomic<bool>& stepped) { readAhead_->reader.read(readAhead_->budget, stepped); }

 private:
  static constexpr size_t kReadAheadFrom = 256;
  static constexpr size_t kReadAheadThreads = 3;

  git::CommitReader commits_;  // a copy: the look-ahead outlives the walk that made it
  // The commit stepped to last and its first parent, read then.
  struct Last {
    Ref commit;
    std::optional<Ref> parent;
  };
  static Last lastOf(const Ref& commit, const git::ReadCommit& read);
  std::optional<Last> last_;
  size_t wholeSteps_ = 0;
  std::unordered_map<Ref, git::ReadCommit> whole_;
  struct ReadAhead {
    git::CommitReadAhead reader;
    std::atomic<int64_t> budget{0};  // of the batch being stepped
  };
  std::unique_ptr<ReadAhead> readAhead_;
  bool noReadAhead_ = false;  // making the read-ahead failed: none is tried again
};

}  // namespace kelvora::query
