// The steps of a walk down a first-parent chain of git's commit-graph, and
// the lookups of one path in the parents' root trees, made ahead of the walk
// that takes them. A walk on the graph reads no commit, so what is left of
// each step is the lookup in the parent's trees; the rows give every
// parent's root tree at once, so the lookups of the steps to come can run on
// several threads while the walk takes them one by one. Batches grow from
// one lookup as the walk goes on, so a run that ends soon wastes little, and
// a long one (a file unchanged for a million commits, or a blame going
// through thousands of versions) is spread over the machine. The rows are
// stepped once, here: each step reads a row and a filter at some random
// place of a file of tens of megabytes, which costs a walk more than all
// the rest where the filters rule most steps out.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "git/graph/changed_paths.h"
#include "git/graph/commit_graph.h"
#include "git/repository/commit_reader.h"
#include "git/repository/repository.h"
#include "query/paths/path_lookup.h"
#include "query/paths/request_path.h"

namespace kelvora::query {

class PathLookAhead {
 public:
  // Lookups of `path` on `graph`; `keys` the path's changed-path keys (none
  // when the walk asks every row).
  PathLookAhead(const git::CommitReader& commits, std::shared_ptr<const git::CommitGraph> graph,
                const RequestPath& path, std::vector<git::ChangedPathKey> keys);

  struct Lookup {
    PathInCommit::Status status = PathInCommit::Status::NoTree;
    std::vector<Ref> trail;  // from the row's root tree, as locateBelowRoot fills it
  };
  struct Step {
    std::optional<uint32_t> parent;  // the child's first parent; absent at a root
    // The lookup below the parent's root tree, as locateBelowRoot(git, path,
    // trail, &near) gives it, unless the child's changed-path filter rules
    // the path out.
    std::optional<Lookup> lookup;
  };

  // The step from `child` to its first parent. `near` is the complete trail
  // of the path in a younger commit. A walk asks for its steps in chain
  // order; asked for another child, the look-ahead starts again there. A
  // lookup that threw ahead of the walk throws when, and only when, the walk
  // takes its step.
  Step step(uint32_t child, const std::vector<Ref>& near);

  // The commit of `row` read whole ahead of the walk, if it was: the
  // commits on both sides of each change of the path's entry that a batch
  // met, which a walk reads for its answer (the origin of a run and the
  // commit below it). Each is given once.
  std::optional<git::ReadCommit> takeRead(uint32_t row);
  // A blame reads the content of every version: when `readContents`, the
  // look-ahead reads the new entry at each change too, as a blob (none
  // larger than a view shows), and takeContent gives it once.
  void readContents() { readsContents_ = true; }
  std::optional<std::string> takeContent(const Ref& blob);

  bool serves(const std::shared_ptr<const git::CommitGraph>& graph) const { return graph == graph_; }

 private:
  static constexpr uint32_t kNoRow = UINT32_MAX;
  struct Ahead {
    uint32_t child = 0;
    uint32_t parent = kNoRow;
    uint32_t lookup = kNoRow;  // index of its lookup in the batch, when asked
  };
  void fill(uint32_t child, const std::vector<Ref>& near);
  void lookUp(const std::vector<Ref>& near);
  void readEnds(const std::vector<Ref>& near);

  std::shared_ptr<const git::CommitGraph> graph_;
  const RequestPath path_;  // its own: a blame keeps the look-ahead past the walks that made it
  std::vector<git::ChangedPathKey> keys_;
  size_t batch_ = 1;               // lookups the next batch makes
  size_t changes_ = 0;             // of the entry, that the last batch met
  size_t stride_;                  // the longest trail: the root tree and one ref a name
  std::vector<Ahead> steps_;       // the batch's steps, in chain order
  size_t next_ = 0;                // the step the walk takes next
  std::vector<uint32_t> rows_;     // the rows looked up, youngest first
  std::vector<Ref> trails_;        // row i's trail from i * stride_, lengths_[i] refs
  std::vector<size_t> lengths_;
  std::vector<PathInCommit::Status> statuses_;
  std::vector<std::exception_ptr> failures_;
  git::CommitReader commits_;  // a copy: the look-ahead outlives the walk that made it
  std::unordered_map<uint32_t, git::ReadCommit> reads_;  // by row
  bool readsContents_ = false;
  std::unordered_map<Ref, std::string> blobs_;
};

// What the walks of one request share: blame walks down version after
// version of one path, and the lookups made ahead run across their bounds.
struct WalkAhead {
  std::unique_ptr<PathLookAhead> rows;
  // When set, a walk on a commit-graph whose checks have not ended answers
  // at once and leaves the graph in `unchecked`: the request asks trusted()
  // of each before it gives its answer, so the checks run on beside all of
  // its walks instead of holding up the first.
  bool deferChecks = false;
  // Whether the look-ahead reads the content of each version it meets.
  bool readContents = false;
  std::vector<std::shared_ptr<const git::CommitGraph>> unchecked;
  // The row of the commit the last walk stopped below, where the next walk
  // of a blame starts.
  std::optional<std::pair<Ref, uint32_t>> belowRow;
};

}  // namespace kelvora::query
