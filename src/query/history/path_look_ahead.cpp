#include "query/history/path_look_ahead.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "git/repository/object_size.h"
#include "git/repository/read_object.h"
#include "query/core/parallel_for.h"
#include "query/core/role_runner.h"
#include "query/core/run_queue.h"
#include "query/core/shown_size.h"
#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

// A lookup costs a tree read or two, some microseconds (tens on a cold
// cache, where each tree's delta chain is rebuilt): a thread pays for
// itself from a few dozen of them. A batch stops growing where the lookups
// past a run's end it may waste stay a few milliseconds of the machine.
constexpr size_t kLookupsPerThread = 32;
constexpr size_t kMaxLookupThreads = 8;
constexpr size_t kMaxBatch = 16384;
// A batch with a change in one lookup out of kDenseChanges or more is
// dense; the batch after a dense one makes at most kDenseBatch lookups.
constexpr size_t kDenseChanges = 16;
constexpr size_t kDenseBatch = 256;
// Steps a batch goes at most: where the filters rule out nearly every step,
// a batch would otherwise hold a whole history's rows.
constexpr size_t kMaxSteps = size_t{1} << 16;
// The contents a batch reads ahead hold at most this much at once.
constexpr uint64_t kMaxHeldContent = uint64_t{64} << 20;
// Lookups a thread takes at a time, as the stepping puts them in: a run
// shares the delta bases of its neighbouring trees, and each run starts
// cold where another thread may be rebuilding the same chains. A batch
// gives each thread a few runs at least, so that the last run's wait stays
// short.
constexpr size_t kLookupRun = 32;
constexpr size_t kMaxLookupRun = 512;
constexpr size_t kRunsPerThread = 4;
// Steps after which the lookups put in meanwhile are handed out, run or not.
constexpr size_t kFlushSteps = 1024;

}  // namespace

template <class Chain>
PathLookAhead<Chain>::PathLookAhead(const git::CommitReader& commits, Chain chain, const RequestPath& path)
    : chain_(std::move(chain)), path_(path), stride_(path.size() + 1), commits_(commits) {}

template <class Chain>
std::optional<git::ReadCommit> PathLookAhead<Chain>::takeRead(const Id& id) {
  auto at = reads_.find(id);
  if (at == reads_.end()) return std::nullopt;
  std::optional<git::ReadCommit> out(std::move(at->second));
  reads_.erase(at);
  return out;
}

template <class Chain>
typename PathLookAhead<Chain>::Step PathLookAhead<Chain>::step(const Id& child, const std::vector<Ref>& near) {
  if (next_ >= steps_.size() || steps_[next_].child != child) fill(child, near);
  const Ahead& at = steps_[next_++];
  Step out;
  if (!at.parent) return out;
  out.parent = at.parent;
  if (at.lookup == kNoLookup) return out;
  if (failures_[at.lookup]) std::rethrow_exception(failures_[at.lookup]);
  const auto first = trails_.begin() + static_cast<std::ptrdiff_t>(at.lookup * stride_);
  out.lookup = Lookup{statuses_[at.lookup], std::vector<Ref>(first, first + lengths_[at.lookup])};
  return out;
}

template <class Chain>
void PathLookAhead<Chain>::fill(const Id& child, const std::vector<Ref>& near) {
  steps_.clear();
  next_ = 0;
  // Sized for the whole batch before any thread starts: the lookups read
  // what the stepping has put in while it goes on.
  const size_t most = batch_;
  roots_.resize(most);
  statuses_.assign(most, PathInCommit::Status::NoTree);
  failures_.assign(most, nullptr);
  // The batch's trails lie in one table, a lookup's at a fixed stride: a
  // few thousand small vectors alive at once would cost more in the
  // allocator than the lookups themselves.
  trails_.resize(most * stride_);
  lengths_.assign(most, 0);
  between_.resize(most);
  childReads_.assign(most, std::nullopt);
  parentReads_.assign(most, std::nullopt);
  contents_.assign(readsContents_ ? most : 0, std::nullopt);
  changes_ = 0;
  held_ = 0;
  // A run's first change is against the run before it: whichever of the
  // two ends second reads there. The batch's first is against the walk's.
  const size_t lookers = parallelThreads(most, kLookupsPerThread, kMaxLookupThreads);
  const size_t runSize = std::clamp(most / (lookers * kRunsPerThread), kLookupRun, kMaxLookupRun);
  std::vector<std::atomic<uint8_t>> edges(most + 1);
  edges[0].store(1);
  RunQueue queue(runSize);
  // Bounded by kMaxSteps too: the rows of a damaged file may go round,
  // which the walk finds and answers for itself.
  auto stepAll = [&] {
    size_t lookups = 0;
    for (Id at = child; lookups < most && steps_.size() < kMaxSteps;) {
      ChainLink<Id> link = chain_.step(at);
      Ahead step{at, link.parent, kNoLookup};
      if (link.looksUp) {
        step.lookup = static_cast<uint32_t>(lookups);
        between_[lookups] = {at, *link.parent};
        roots_[lookups] = link.tree;
        if (link.status) statuses_[lookups] = *link.status;
        failures_[lookups] = link.failure;
        queue.put(++lookups);
      }
      steps_.push_back(step);
      if (link.ends()) break;
      if (steps_.size() % kFlushSteps == 0) queue.flush();
      at = *link.parent;
    }
    return lookups;
  };
  size_t lookups = 0;
  const size_t helpers = chain_.helpers(most);
  // Looks a run up, then reads at the changes it met: those inside it,
  // and those on its edges once the run on the other side is done too.
  auto run = [&](size_t from, size_t to) {
    lookUp(from, to, near);
    for (size_t i = from + 1; i < to; ++i) readAtChange(i, near);
    if (edges[from].fetch_add(1) == 1) readAtChange(from, near);
    if (edges[to].fetch_add(1) == 1) readAtChange(to, near);
  };
  if (helpers == 0 && lookers == 1) {
    lookups = stepAll();
    for (size_t from = 0; from < lookups; from += runSize) run(from, std::min(lookups, from + runSize));
  } else {
    // Thread 0 steps, the helpers help it, the others look the path up in
    // runs of neighbouring lookups as the steps come.
    std::atomic<bool> stepped{false};
    RoleRunner roles;
    roles.add([&] {
      struct Done {
        RunQueue& queue;
        std::atomic<bool>& stepped;
        ~Done() {
          stepped.store(true);
          queue.close();
        }
      } done{queue, stepped};
      lookups = stepAll();
    });
    for (size_t i = 0; i < helpers; ++i) roles.addHelp([&] { chain_.help(stepped); });
    for (size_t i = 0; i < lookers; ++i) {
      roles.add([&] {
        for (std::pair<size_t, size_t> next; (next = queue.take()).first < next.second;) {
          run(next.first, next.second);
        }
      });
    }
    roles.run();
  }
  roots_.resize(lookups);
  keepReads(lookups);
  // A batch that met many changes belongs to a walk that may end at any of
  // them (a blame, once no line is left open): the next stays small enough
  // that what it may waste past the end is a few milliseconds. One that met
  // few goes on doubling, for a long run.
  if (lookups > 0) {
    const bool dense = changes_.load() * kDenseChanges >= lookups;
    batch_ = dense ? std::min(batch_ * 2, kDenseBatch) : std::min(batch_ * 2, kMaxBatch);
  }
}

template <class Chain>
void PathLookAhead<Chain>::lookUp(size_t from, size_t to, const std::vector<Ref>& near) {
  // Neighbouring lookups, youngest first, as a walk would make them: git
  // packs a tree as a delta on a neighbour of its history, so the bases one
  // lookup resolves serve the next from the delta-base cache, where lookups
  // dealt out one by one would have every thread resolve each chain. Any
  // complete trail of the path serves as the near one (equal folder refs
  // hold equal entries below, whichever commit they were met in): a run
  // starts from the walk's, then goes on from its own last one found.
  std::vector<Ref> trail, found;
  trail.reserve(stride_);
  const std::vector<Ref>* last = &near;
  for (size_t i = from; i < to; ++i) {
    // Settled by the step itself: the parent could not be read.
    if (failures_[i] || statuses_[i] == PathInCommit::Status::NoCommit) continue;
    try {
      trail.assign(1, roots_[i]);
      statuses_[i] = locateBelowRoot(commits_.git(), path_, trail, last);
      lengths_[i] = std::min(trail.size(), stride_);
      std::copy_n(trail.begin(), lengths_[i], trails_.begin() + static_cast<std::ptrdiff_t>(i * stride_));
      if (statuses_[i] == PathInCommit::Status::Found) {
        std::swap(trail, found);
        last = &found;
      }
    } catch (...) {
      failures_[i] = std::current_exception();
    }
  }
}

template <class Chain>
void PathLookAhead<Chain>::readAtChange(size_t i, const std::vector<Ref>& near) {
  if (i >= roots_.size() || failures_[i] || (i > 0 && failures_[i - 1])) return;
  // A change of the entry from one lookup to the next ends a run there: its
  // origin is the step's child, the commit below it the step's parent, and
  // the new entry is the content of the version below, which a blame reads.
  const Ref* before = i == 0 ? &near.back() : entryAt(i - 1);
  const Ref* here = entryAt(i);
  if (here != nullptr && before != nullptr && *here == *before) return;
  changes_.fetch_add(1, std::memory_order_relaxed);
  // One that fails is read again by the walk, if it needs it, which then fails as it should.
  try {
    childReads_[i] = commits_.read(chain_.commitOf(between_[i].first));
    parentReads_[i] = commits_.read(chain_.commitOf(between_[i].second));
  } catch (const FatalError&) {
  }
  if (!readsContents_ || here == nullptr) return;
  // Contents are held only up to a budget, the rest read when asked for.
  try {
    const std::optional<uint64_t> size = git::declaredObjectSize(commits_.git(), *here);
    if (!size || *size > kMaxShownSize || held_.fetch_add(*size) + *size > kMaxHeldContent) return;
    contents_[i] = git::readBlob(commits_.git(), *here);
  } catch (const FatalError&) {
  }
}

template <class Chain>
const Ref* PathLookAhead<Chain>::entryAt(size_t k) const {
  return statuses_[k] == PathInCommit::Status::Found ? &trails_[k * stride_ + lengths_[k] - 1] : nullptr;
}

template <class Chain>
void PathLookAhead<Chain>::keepReads(size_t lookups) {
  reads_.clear();
  blobs_.clear();
  for (size_t i = 0; i < lookups; ++i) {
    if (childReads_[i]) reads_.emplace(between_[i].first, std::move(*childReads_[i]));
    if (parentReads_[i]) reads_.emplace(between_[i].second, std::move(*parentReads_[i]));
    if (i < contents_.size() && contents_[i]) blobs_.emplace(*entryAt(i), std::move(*contents_[i]));
  }
}

template <class Chain>
std::optional<std::string> PathLookAhead<Chain>::takeContent(const Ref& blob) {
  auto at = blobs_.find(blob);
  if (at == blobs_.end()) return std::nullopt;
  std::optional<std::string> out(std::move(at->second));
  blobs_.erase(at);
  return out;
}

template class PathLookAhead<GraphChain>;
template class PathLookAhead<LinkChain>;

}  // namespace kelvora::query
