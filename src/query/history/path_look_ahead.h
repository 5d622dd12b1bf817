// The steps of a walk down a first-parent chain, and the lookups of one
// path in the parents' root trees, made ahead of the walk that takes them
// (the walk itself: ChainWalk, file_history.cpp). On git's commit-graph a
// walk reads no commit, so what is left of each step is the lookup in the
// parent's trees; the rows give every parent's root tree at once, so the
// lookups of the steps to come can run on several threads while the walk
// takes them one by one. Where no graph serves, the chain is the commits
// themselves (read for their links alone, with threads reading ahead in the
// pack), and the lookups spread the same way. Batches grow from one lookup
// as the walk goes on, so a run that ends soon wastes little, and a long
// one (a file unchanged for a million commits, or a blame going through
// thousands of versions) is spread over the machine. The chain is stepped
// once, here: on the graph each step reads a row and a filter at some
// random place of a file of tens of megabytes, which costs a walk more than
// all the rest where the filters rule most steps out.
//
// A batch, in the order fill() takes it: sized (sizeBatch), its roles run
// (runBatch: the stepping, stepChain; the lookups, lookUp; the reads at
// each change, readAtChange), handed back (handBack).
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
#include "query/core/run_queue.h"

namespace kelvora::query {

template <class Chain>
class PathLookAhead {
 public:
  using Id = typename Chain::Id;
  // Lookups of `path` along `chain`, a batch's on at most `threads`
  // threads (0: as many as pay for themselves on this machine).
  PathLookAhead(const git::CommitReader& commits, Chain chain, const RequestPath& path, size_t threads = 0);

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
  // takes its step; a batch that threw as a whole (its stepping) leaves no
  // step behind, and the next one asked for is made anew.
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
  // When a walk ends at the first change (no walk goes on from there), a
  // batch stops stepping once a lookup has found one: what lies past it
  // would be read for nothing.
  void endAtChange() { endsAtChange_ = true; }
  std::optional<std::string> takeContent(const Ref& blob);

  // A walk that shows the first `steps` commits it steps to from `start`
  // (read whole already) has the chain read them whole as it steps, where
  // it can (Chain::readWhole); takeRead gives them.
  void readWhole(const git::ReadCommit& start, size_t steps) { chain_.readWhole(start, steps); }

  const Chain& chain() const { return chain_; }

 private:
  static constexpr uint32_t kNoLookup = UINT32_MAX;
  // A step of the batch, in chain order.
  struct Ahead {
    Id child{};
    std::optional<Id> parent;
    uint32_t lookup = kNoLookup;  // index of its record in the batch, when asked
  };
  // One lookup of the batch. The stepping fills in its step before it
  // hands the lookup out; from then on it belongs to the thread whose run
  // holds it, which looks it up and reads at its change. A change on a
  // run's first lookup is against the run before: its reads belong to
  // whichever of the two runs ends second.
  struct Record {
    Id child{};
    Id parent{};
    Ref root;
    PathInCommit::Status status = PathInCommit::Status::NoTree;
    std::exception_ptr failure;  // the step's (the parent unreadable) or the lookup's
    size_t length = 0;           // of its trail, in trails_ from its index * stride_
    // What was read at a change there; the few changes of a batch alone
    // hold one, which keeps a batch of thousands of records small.
    struct AtChange {
      std::optional<git::ReadCommit> childRead, parentRead;
      std::optional<std::string> content;  // the new entry
    };
    std::unique_ptr<AtChange> atChange;
    // Whether the step alone settled it: the parent could not be read.
    bool settled() const { return failure || status == PathInCommit::Status::NoCommit; }
  };
  // How one batch is spread over threads.
  struct Plan {
    size_t lookups = 0;  // at most
    size_t lookers = 1;  // threads looking up
    size_t run = 0;      // lookups a thread takes at a time
    size_t helpers = 0;  // threads helping the stepping (Chain::help)
  };

  // The walk's steps from `child`, for a batch: sized, stepped, looked up,
  // read at the changes, handed back.
  void fill(const Id& child, const std::vector<Ref>& near);
  Plan sizeBatch();
  // Runs the batch's roles; the lookups made.
  size_t runBatch(const Id& child, const std::vector<Ref>& near, const Plan& plan);
  // Steps the chain from `child`, handing each lookup to `put`, which
  // returns whether the stepping goes on, and calling `flush` every
  // kFlushSteps steps; the lookups handed out.
  template <class Put, class Flush>
  size_t stepChain(const Id& child, size_t most, const Put& put, const Flush& flush);
  // Lookups [from, to), on one thread.
  void lookUp(size_t from, size_t to, const std::vector<Ref>& near);
  // Reads, when lookup i changes the entry from the one before (for the
  // first, the walk's), what the walk reads there.
  void readAtChange(size_t i, const std::vector<Ref>& near);
  // Keeps the batch's reads for takeRead and takeContent, and sizes the next batch.
  void handBack(size_t lookups);
  // Whether lookup i finds another entry than the one before it (for the first, the walk's).
  bool changesAt(size_t i, const std::vector<Ref>& near) const;
  // The entry lookup k found, if it found the path.
  const Ref* entryAt(size_t k) const;
  std::vector<Ref>::const_iterator trailAt(size_t k) const {
    return trails_.begin() + static_cast<std::ptrdiff_t>(k * stride_);
  }

  Chain chain_;
  const RequestPath path_;  // its own: a blame keeps the look-ahead past the walks that made it
  const size_t threads_;
  size_t batch_ = 1;        // lookups the next batch makes
  std::atomic<size_t> changes_{0};  // of the entry, that the last batch met
  size_t stride_;           // the longest trail: the root tree and one ref a name
  std::vector<Ahead> steps_;  // the batch's steps, in chain order
  size_t next_ = 0;           // the step the walk takes next
  std::vector<Record> records_;  // the batch's lookups, youngest first
  // The batch's trails lie in one table, a lookup's at a fixed stride: a
  // few thousand small vectors alive at once would cost more in the
  // allocator than the lookups themselves.
  std::vector<Ref> trails_;
  std::atomic<uint64_t> held_{0};  // bytes in the records' contents
  git::CommitReader commits_;  // a copy: the look-ahead outlives the walk that made it
  std::unordered_map<Id, git::ReadCommit> reads_;
  bool readsContents_ = false;
  bool endsAtChange_ = false;
  // When endsAtChange_, the first lookup of the batch known to end a walk
  // there: a change, or a failure the walk would throw.
  std::atomic<size_t> firstChange_{SIZE_MAX};
  void noteChange(size_t i);
  std::unordered_map<Ref, std::string> blobs_;
};

extern template class PathLookAhead<GraphChain>;
extern template class PathLookAhead<LinkChain>;

// What the walks of one request share: blame walks down version after
// version of one path, and the lookups made ahead run across their bounds.
struct WalkAhead {
  std::unique_ptr<PathLookAhead<GraphChain>> rows;
  // Where no graph serves, the walks step along the commits.
  std::unique_ptr<PathLookAhead<LinkChain>> links;
  // When set, a walk on a commit-graph whose checks have not ended answers
  // at once and leaves the graph in `unchecked`: the request asks trusted()
  // of each before it gives its answer, so the checks run on beside all of
  // its walks instead of holding up the first.
  bool deferChecks = false;
  // Whether the look-ahead reads the content of each version it meets.
  bool readContents = false;
  // Whether the request walks on from the end of each run (a blame): the
  // look-ahead then steps on past a change, for the walks after.
  bool walksOn = false;
  std::vector<std::shared_ptr<const git::CommitGraph>> unchecked;
  // A walk of the request found the repository shallow or without a graph:
  // the walks after it do not look again.
  bool noGraph = false;
  // The row of the commit the last walk stopped below, where the next walk
  // of a blame starts.
  std::optional<std::pair<Ref, uint32_t>> belowRow;
  // The threads a batch's lookups may run on (0: the machine's share).
  size_t threads = 0;

  // The content of `blob` if a look-ahead read it (each is given once).
  std::optional<std::string> takeContent(const Ref& blob) {
    std::optional<std::string> out = rows ? rows->takeContent(blob) : std::nullopt;
    return out || !links ? out : links->takeContent(blob);
  }
};

}  // namespace kelvora::query
