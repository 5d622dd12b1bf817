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
PathLookAhead<Chain>::PathLookAhead(const git::CommitReader& commits, Chain chain, const RequestPath& path,
                                    size_t threads)
    : chain_(std::move(chain)), path_(path), threads_(threads), stride_(path.size() + 1), commits_(commits) {}

template <class Chain>
std::optional<git::ReadCommit> PathLookAhead<Chain>::takeRead(const Id& id) {
  auto at = reads_.find(id);
  if (at == reads_.end()) return chain_.takeWhole(id);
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
  const Record& record = records_[at.lookup];
  if (record.failure) std::rethrow_exception(record.failure);
  const auto first = trails_.begin() + static_cast<std::ptrdiff_t>(at.lookup * stride_);
  out.lookup = Lookup{record.status, std::vector<Ref>(first, first + static_cast<std::ptrdiff_t>(record.length))};
  return out;
}

template <class Chain>
void PathLookAhead<Chain>::fill(const Id& child, const std::vector<Ref>& near) {
  const Plan plan = sizeBatch();
  // A batch that throws leaves no step: the walk's next one makes the
  // batch anew instead of taking lookups that never ran.
  struct Undo {
    PathLookAhead& ahead;
    bool done = false;
    ~Undo() {
      if (!done) ahead.steps_.clear();
    }
  } undo{*this};
  const size_t lookups = runBatch(child, near, plan);
  undo.done = true;
  handBack(lookups);
}

template <class Chain>
typename PathLookAhead<Chain>::Plan PathLookAhead<Chain>::sizeBatch() {
  Plan plan;
  plan.lookups = batch_;
  if (endsAtChange_ && batch_ < Chain::kSpreadFrom) {
    plan.lookers = 1;
  } else if (threads_ > 0) {
    plan.lookers = std::clamp<size_t>(batch_ / kLookupsPerThread, 1, threads_);
  } else {
    plan.lookers = parallelThreads(batch_, kLookupsPerThread, kMaxLookupThreads);
  }
  plan.run = std::clamp(batch_ / (plan.lookers * kRunsPerThread), kLookupRun, kMaxLookupRun);
  plan.helpers = chain_.helpers(batch_);
  // Every record is there before any thread starts: the lookups read what
  // the stepping has put in while it goes on.
  steps_.clear();
  next_ = 0;
  records_.clear();
  records_.resize(batch_);
  trails_.resize(batch_ * stride_);
  changes_ = 0;
  held_ = 0;
  firstChange_ = SIZE_MAX;
  return plan;
}

template <class Chain>
size_t PathLookAhead<Chain>::runBatch(const Id& child, const std::vector<Ref>& near, const Plan& plan) {
  RunQueue queue(plan.run);
  // A run's first change is against the run before it: whichever of the
  // two ends second reads there. The batch's first is against the walk's.
  std::vector<std::atomic<uint8_t>> edges(plan.lookups + 1);
  edges[0].store(1);
  // Looks a run up, then reads at the changes it met: those inside it,
  // and those on its edges once the run on the other side is done too.
  auto run = [&](size_t from, size_t to) {
    lookUp(from, to, near);
    for (size_t i = from + 1; i < to; ++i) readAtChange(i, near);
    if (edges[from].fetch_add(1) == 1) readAtChange(from, near);
    if (edges[to].fetch_add(1) == 1) readAtChange(to, near);
  };
  // On one thread each lookup is made as soon as its step is, and a walk
  // that ends at the first change has the stepping stop there.
  if (plan.helpers == 0 && plan.lookers == 1) {
    std::vector<Ref> last = near;
    return stepChain(child, plan.lookups, [&](size_t i) {
      lookUp(i, i + 1, last);
      readAtChange(i, near);
      if (endsAtChange_ && (records_[i].failure || changesAt(i, near))) return false;
      if (entryAt(i) != nullptr) last.assign(trailAt(i), trailAt(i) + static_cast<std::ptrdiff_t>(records_[i].length));
      return true;
    }, [] {});
  }
  // The calling thread steps, the helpers help it, the others look the
  // path up in runs of neighbouring lookups as the steps come.
  std::atomic<bool> stepped{false};
  size_t lookups = 0;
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
    lookups = stepChain(child, plan.lookups, [&](size_t i) {
      queue.put(i + 1);
      return firstChange_.load(std::memory_order_relaxed) == SIZE_MAX;
    }, [&] { queue.flush(); });
  });
  for (size_t i = 0; i < plan.helpers; ++i) roles.addHelp([&] { chain_.help(stepped); });
  for (size_t i = 0; i < plan.lookers; ++i) {
    roles.add([&] {
      for (std::pair<size_t, size_t> next; (next = queue.take()).first < next.second;) run(next.first, next.second);
    });
  }
  roles.run();
  return lookups;
}

template <class Chain>
template <class Put, class Flush>
size_t PathLookAhead<Chain>::stepChain(const Id& child, size_t most, const Put& put, const Flush& flush) {
  size_t lookups = 0;
  // Bounded by kMaxSteps too: the rows of a damaged file may go round,
  // which the walk finds and answers for itself.
  for (Id at = child; lookups < most && steps_.size() < kMaxSteps;) {
    ChainLink<Id> link = chain_.step(at);
    steps_.push_back(Ahead{at, link.parent, link.looksUp ? static_cast<uint32_t>(lookups) : kNoLookup});
    if (link.looksUp) {
      Record& record = records_[lookups];
      record.child = at;
      record.parent = *link.parent;
      record.root = link.tree;
      if (link.status) record.status = *link.status;
      record.failure = link.failure;
      if (!put(lookups++)) break;
    }
    if (link.ends()) break;
    if (steps_.size() % kFlushSteps == 0) flush();
    at = *link.parent;
  }
  return lookups;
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
  for (size_t i = from; i < to && i <= firstChange_.load(std::memory_order_relaxed); ++i) {
    Record& record = records_[i];
    if (record.settled()) continue;
    try {
      trail.assign(1, record.root);
      record.status = locateBelowRoot(commits_.git(), path_, trail, last);
      record.length = std::min(trail.size(), stride_);
      std::copy_n(trail.begin(), record.length, trails_.begin() + static_cast<std::ptrdiff_t>(i * stride_));
      if (record.status == PathInCommit::Status::Found) {
        std::swap(trail, found);
        last = &found;
      }
    } catch (...) {
      // Kept for the walk, which throws it if it comes to this step.
      record.failure = std::current_exception();
      noteChange(i);
    }
  }
}

template <class Chain>
void PathLookAhead<Chain>::readAtChange(size_t i, const std::vector<Ref>& near) {
  if (i >= records_.size() || i > firstChange_.load(std::memory_order_relaxed) || records_[i].failure ||
      (i > 0 && records_[i - 1].failure)) {
    return;
  }
  // A change of the entry from one lookup to the next ends a run there: its
  // origin is the step's child, the commit below it the step's parent, and
  // the new entry is the content of the version below, which a blame reads.
  if (!changesAt(i, near)) return;
  const Ref* here = entryAt(i);
  changes_.fetch_add(1, std::memory_order_relaxed);
  noteChange(i);
  Record& record = records_[i];
  record.atChange = std::make_unique<typename Record::AtChange>();
  typename Record::AtChange& read = *record.atChange;
  // One that fails is read again by the walk, if it needs it, which then fails as it should.
  try {
    read.childRead = commits_.read(chain_.commitOf(record.child));
    read.parentRead = commits_.read(chain_.commitOf(record.parent));
  } catch (const FatalError&) {
  }
  if (!readsContents_ || here == nullptr) return;
  // Contents are held only up to a budget, the rest read when asked for.
  try {
    const std::optional<uint64_t> size = git::declaredObjectSize(commits_.git(), *here);
    if (!size || *size > kMaxShownSize || held_.fetch_add(*size) + *size > kMaxHeldContent) return;
    read.content = git::readBlob(commits_.git(), *here);
  } catch (const FatalError&) {
  }
}

template <class Chain>
void PathLookAhead<Chain>::noteChange(size_t i) {
  if (!endsAtChange_) return;
  for (size_t at = firstChange_.load(); i < at && !firstChange_.compare_exchange_weak(at, i);) {
  }
}

template <class Chain>
bool PathLookAhead<Chain>::changesAt(size_t i, const std::vector<Ref>& near) const {
  const Ref* before = i == 0 ? &near.back() : entryAt(i - 1);
  const Ref* here = entryAt(i);
  return here == nullptr || before == nullptr || *here != *before;
}

template <class Chain>
const Ref* PathLookAhead<Chain>::entryAt(size_t k) const {
  const Record& record = records_[k];
  return record.status == PathInCommit::Status::Found ? &trails_[k * stride_ + record.length - 1] : nullptr;
}

template <class Chain>
void PathLookAhead<Chain>::handBack(size_t lookups) {
  // Past the first change nothing was looked up: the batch ends there.
  if (const size_t end = firstChange_.load(); end < lookups) {
    lookups = end + 1;
    for (size_t k = 0; k < steps_.size(); ++k) {
      if (steps_[k].lookup == end) {
        steps_.resize(k + 1);
        break;
      }
    }
  }
  reads_.clear();
  blobs_.clear();
  for (size_t i = 0; i < lookups; ++i) {
    Record& record = records_[i];
    if (!record.atChange) continue;
    typename Record::AtChange& read = *record.atChange;
    if (read.childRead) reads_.emplace(record.child, std::move(*read.childRead));
    if (read.parentRead) reads_.emplace(record.parent, std::move(*read.parentRead));
    if (read.content) blobs_.emplace(*entryAt(i), std::move(*read.content));
  }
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
