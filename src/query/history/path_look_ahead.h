// The lookups of one path in the root trees down a first-parent chain of
// git's commit-graph, made ahead of the walk that asks for them. A walk on
// the graph reads no commit, so what is left of each step is the lookup in
// the parent's trees; the rows give every parent's root tree at once, so
// the lookups of the steps to come can run on several threads while the
// walk takes them one by one. Batches grow from one lookup as the walk goes
// on, so a run that ends soon wastes little, and a long one (a file
// unchanged for a million commits, or a blame going through thousands of
// versions) is spread over the machine.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "git/graph/changed_paths.h"
#include "git/graph/commit_graph.h"
#include "git/repository/repository.h"
#include "query/paths/path_lookup.h"
#include "query/paths/request_path.h"

namespace kelvora::query {

class PathLookAhead {
 public:
  // Lookups of `path` on `graph`; `keys` the path's changed-path keys (none
  // when the walk asks every row).
  PathLookAhead(git::Git& git, std::shared_ptr<const git::CommitGraph> graph, const RequestPath& path,
                std::vector<git::ChangedPathKey> keys);

  // Whether a walk at `child` looks the path up in its first parent: false
  // when the child's changed-path filter rules the path out.
  bool asks(uint32_t child) const;

  struct Lookup {
    PathInCommit::Status status = PathInCommit::Status::NoTree;
    std::vector<Ref> trail;  // from the row's root tree, as locateBelowRoot fills it
  };

  // The lookup below `row`'s root tree, as locateBelowRoot(git, path, trail,
  // &near) gives it; `near` is the complete trail of the path in a younger
  // commit. The walk asks the rows it looks up in chain order: the rows
  // below `row` that the keys do not rule out come next. A lookup that threw
  // ahead of the walk throws when, and only when, the walk asks for it.
  Lookup take(uint32_t row, const std::vector<Ref>& near);

  bool serves(const std::shared_ptr<const git::CommitGraph>& graph) const { return graph == graph_; }

 private:
  void fill(uint32_t row, const std::vector<Ref>& near);

  git::Git& git_;
  std::shared_ptr<const git::CommitGraph> graph_;
  const RequestPath& path_;
  std::vector<git::ChangedPathKey> keys_;
  size_t batch_ = 1;
  size_t stride_;  // the longest trail: the root tree and one ref a name
  std::vector<uint32_t> rows_;  // the batch's rows, youngest first
  std::vector<Ref> trails_;     // row i's trail from i * stride_, lengths_[i] refs
  std::vector<size_t> lengths_;
  std::vector<PathInCommit::Status> statuses_;
  std::vector<std::exception_ptr> failures_;
  size_t next_ = 0;  // the batch's row the walk takes next
};

// What the walks of one request share: blame walks down version after
// version of one path, and the lookups made ahead run across their bounds.
struct WalkAhead {
  std::unique_ptr<PathLookAhead> rows;
};

}  // namespace kelvora::query
