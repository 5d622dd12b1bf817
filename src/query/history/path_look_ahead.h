// The steps of a walk down a first-parent chain, and the lookups of one
// path in the parents' root trees, made ahead of the walk that takes them.
// On git's commit-graph a walk reads no commit, so what is left of each step
// is the lookup in the parent's trees; the rows give every parent's root
// tree at once, so the lookups of the steps to come can run on several
// threads while the walk takes them one by one. Where no graph serves, a
// blame steps along the commits themselves (read for their links alone,
// with threads reading ahead in the pack), and the lookups spread the same
// way. Batches grow from one lookup as the walk goes on, so a run that ends
// soon wastes little, and a long one (a file unchanged for a million
// commits, or a blame going through thousands of versions) is spread over
// the machine. The chain is stepped once, here: on the graph each step
// reads a row and a filter at some random place of a file of tens of
// megabytes, which costs a walk more than all the rest where the filters
// rule most steps out.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/repository/repository.h"
#include "query/paths/path_lookup.h"
#include "query/paths/request_path.h"
#include "query/history/step_chains.h"

namespace kelvora::query {

template <class Chain>
class PathLookAhead {
 public:
  using Id = typename Chain::Id;
  // Lookups of `path` along `chain`.
  PathLookAhead(const git::CommitReader& commits, Chain chain, const RequestPath& path);

  struct Lookup {
    PathInCommit::Status status = PathInCommit::Status::NoTree;
    std::vector<Ref> trail;  // from the parent's root tree, as locateBelowRoot fills it
  };
  struct Step {
    std::optional<Id> parent;  // the child's first parent; absent at a root
    // The lookup below the parent's root tree, as locateBelowRoot(git, path,
    // trail, &near) gives it (NoCommit when the parent cannot be read),
    // unless the child's changed-path filter rules the path out.
    std::optional<Lookup> lookup;
  };

  // The step from `child` to its first parent. `near` is the complete trail
  // of the path in a younger commit. A walk asks for its steps in chain
  // order; asked for another child, the look-ahead starts again there. A
  // lookup that threw ahead of the walk throws when, and only when, the walk
  // takes its step.
  Step step(const Id& child, const std::vector<Ref>& near);

  // The commit `id` read whole ahead of the walk, if it was: the commits on
  // both sides of each change of the path's entry that a batch met, which a
  // walk reads for its answer (the origin of a run and the commit below it).
  // Each is given once.
  std::optional<git::ReadCommit> takeRead(const Id& id);
  // A blame reads the content of every version: when `readContents`, the
  // look-ahead reads the new entry at each change too, as a blob (none
  // larger than a view shows), and takeContent gives it once.
  void readContents() { readsContents_ = true; }
  std::optional<std::string> takeContent(const Ref& blob);

  const Chain& chain() const { return chain_; }

 private:
  static constexpr uint32_t kNoLookup = UINT32_MAX;
  struct Ahead {
    Id child{};
    std::optional<Id> parent;
    uint32_t lookup = kNoLookup;  // index of its lookup in the batch, when asked
  };
  void fill(const Id& child, const std::vector<Ref>& near);
  // Lookups [from, to), on one thread.
  void lookUp(size_t from, size_t to, const std::vector<Ref>& near);
  // Reads, when lookup i changes the entry from the one before (for the
  // first, the walk's), what the walk reads there; on the thread that
  // looked it up, or that looked the one before up.
  void readAtChange(size_t i, const std::vector<Ref>& near);
  // The entry lookup k found, if it found the path.
  const Ref* entryAt(size_t k) const;
  // Keeps the batch's reads for takeRead and takeContent.
  void keepReads(size_t lookups);

  Chain chain_;
  const RequestPath path_;  // its own: a blame keeps the look-ahead past the walks that made it
  size_t batch_ = 1;        // lookups the next batch makes
  std::atomic<size_t> changes_{0};  // of the entry, that the last batch met
  size_t stride_;           // the longest trail: the root tree and one ref a name
  std::vector<Ahead> steps_;  // the batch's steps, in chain order
  size_t next_ = 0;           // the step the walk takes next
  std::vector<Ref> roots_;    // the root tree of each lookup, youngest first
  std::vector<Ref> trails_;   // lookup i's trail from i * stride_, lengths_[i] refs
  std::vector<size_t> lengths_;
  std::vector<PathInCommit::Status> statuses_;
  std::vector<std::exception_ptr> failures_;
  std::vector<std::pair<Id, Id>> between_;  // the child and the parent of each lookup's step
  std::vector<std::optional<git::ReadCommit>> childReads_, parentReads_;  // at each change
  std::vector<std::optional<std::string>> contents_;                     // the new entry at each change
  std::atomic<uint64_t> held_{0};                                        // bytes in contents_
  git::CommitReader commits_;  // a copy: the look-ahead outlives the walk that made it
  std::unordered_map<Id, git::ReadCommit> reads_;
  bool readsContents_ = false;
  std::unordered_map<Ref, std::string> blobs_;
};

extern template class PathLookAhead<GraphChain>;
extern template class PathLookAhead<LinkChain>;

// What the walks of one request share: blame walks down version after
// version of one path, and the lookups made ahead run across their bounds.
struct WalkAhead {
  std::unique_ptr<PathLookAhead<GraphChain>> rows;
  // Where no graph serves, a blame's walks step along the commits.
  std::unique_ptr<PathLookAhead<LinkChain>> links;
  // When set, a walk on a commit-graph whose checks have not ended answers
  // at once and leaves the graph in `unchecked`: the request asks trusted()
  // of each before it gives its answer, so the checks run on beside all of
  // its walks instead of holding up the first.
  bool deferChecks = false;
  // Whether the look-ahead reads the content of each version it meets.
  bool readContents = false;
  std::vector<std::shared_ptr<const git::CommitGraph>> unchecked;
  // A walk of the request found the repository shallow or without a graph:
  // the walks after it do not look again.
  bool noGraph = false;
  // The row of the commit the last walk stopped below, where the next walk
  // of a blame starts.
  std::optional<std::pair<Ref, uint32_t>> belowRow;

  // The content of `blob` if a look-ahead read it (each is given once).
  std::optional<std::string> takeContent(const Ref& blob) {
    std::optional<std::string> out = rows ? rows->takeContent(blob) : std::nullopt;
    return out || !links ? out : links->takeContent(blob);
  }
};

}  // namespace kelvora::query
