#include "query/history/path_look_ahead.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "git/repository/object_size.h"
#include "git/repository/read_object.h"
#include "query/core/parallel_for.h"
#include "query/core/shown_size.h"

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

}  // namespace

PathLookAhead::PathLookAhead(const git::CommitReader& commits, std::shared_ptr<const git::CommitGraph> graph,
                             const RequestPath& path, std::vector<git::ChangedPathKey> keys)
    : graph_(std::move(graph)), path_(path), keys_(std::move(keys)), stride_(path.size() + 1), commits_(commits) {}

std::optional<git::ReadCommit> PathLookAhead::takeRead(uint32_t row) {
  auto at = reads_.find(row);
  if (at == reads_.end()) return std::nullopt;
  std::optional<git::ReadCommit> out(std::move(at->second));
  reads_.erase(at);
  return out;
}

PathLookAhead::Step PathLookAhead::step(uint32_t child, const std::vector<Ref>& near) {
  if (next_ >= steps_.size() || steps_[next_].child != child) fill(child, near);
  const Ahead& at = steps_[next_++];
  Step out;
  if (at.parent == kNoRow) return out;
  out.parent = at.parent;
  if (at.lookup == kNoRow) return out;
  if (failures_[at.lookup]) std::rethrow_exception(failures_[at.lookup]);
  const auto first = trails_.begin() + static_cast<std::ptrdiff_t>(at.lookup * stride_);
  out.lookup = Lookup{statuses_[at.lookup], std::vector<Ref>(first, first + lengths_[at.lookup])};
  return out;
}

void PathLookAhead::fill(uint32_t child, const std::vector<Ref>& near) {
  const git::CommitGraph& graph = *graph_;
  steps_.clear();
  rows_.clear();
  next_ = 0;
  // Bounded by kMaxSteps too: the rows of a damaged file may go round,
  // which the walk finds and answers for itself.
  for (uint32_t at = child; rows_.size() < batch_ && steps_.size() < kMaxSteps;) {
    const std::optional<uint32_t> parent = graph.firstParentAt(at);
    Ahead step{at, parent.value_or(kNoRow), kNoRow};
    if (parent && (keys_.empty() || graph.mayChangePath(at, keys_))) {
      step.lookup = static_cast<uint32_t>(rows_.size());
      rows_.push_back(*parent);
    }
    steps_.push_back(step);
    if (!parent) break;
    at = *parent;
  }
  lookUp(near);
  readEnds(near);
  // A batch that met many changes belongs to a walk that may end at any of
  // them (a blame, once no line is left open): the next stays small enough
  // that what it may waste past the end is a few milliseconds. One that met
  // few goes on doubling, for a long run.
  if (!rows_.empty()) {
    const bool dense = changes_ * kDenseChanges >= rows_.size();
    batch_ = dense ? std::min(batch_ * 2, kDenseBatch) : std::min(batch_ * 2, kMaxBatch);
  }
}

void PathLookAhead::lookUp(const std::vector<Ref>& near) {
  const git::CommitGraph& graph = *graph_;
  // The batch's trails lie in one table, a row's at a fixed stride: a few
  // thousand small vectors alive at once would cost more in the allocator
  // than the lookups themselves.
  trails_.resize(rows_.size() * stride_);
  lengths_.assign(rows_.size(), 0);
  statuses_.assign(rows_.size(), PathInCommit::Status::NoTree);
  failures_.assign(rows_.size(), nullptr);
  // Each thread takes a run of neighbouring rows, youngest first, as a walk
  // would: git packs a tree as a delta on a neighbour of its history, so the
  // bases one lookup resolves serve the next from the delta-base cache, where
  // rows dealt out one by one would have every thread resolve each chain.
  // Any complete trail of the path serves as the near one (equal folder refs
  // hold equal entries below, whichever commit they were met in): a run
  // starts from the walk's, then goes on from its own last one found.
  const size_t threads = parallelThreads(rows_.size(), kLookupsPerThread, kMaxLookupThreads);
  const size_t share = (rows_.size() + threads - 1) / threads;
  parallelFor(threads, 1, threads, [&](size_t, size_t part) {
    std::vector<Ref> trail, found;
    trail.reserve(stride_);
    const std::vector<Ref>* last = &near;
    for (size_t i = part * share; i < std::min(rows_.size(), (part + 1) * share); ++i) {
      try {
        trail.assign(1, graph.treeAt(rows_[i]));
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
  });
}

void PathLookAhead::readEnds(const std::vector<Ref>& near) {
  reads_.clear();
  blobs_.clear();
  // A change of the entry from one lookup to the next ends a run there: its
  // origin is the step's child, the commit below it the step's parent, and
  // the new entry is the content of the version below, which a blame reads.
  std::vector<uint32_t> ends;
  std::vector<Ref> contents;
  const Ref* entry = &near.back();
  for (const Ahead& at : steps_) {
    if (at.lookup == kNoRow || failures_[at.lookup]) continue;
    const bool found = statuses_[at.lookup] == PathInCommit::Status::Found;
    const Ref* here = found ? &trails_[at.lookup * stride_ + lengths_[at.lookup] - 1] : nullptr;
    if (here == nullptr || entry == nullptr || *here != *entry) {
      ends.push_back(at.child);
      ends.push_back(at.parent);
      if (here != nullptr) contents.push_back(*here);
    }
    entry = here;
  }
  changes_ = contents.size();
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  if (ends.size() < 2) return;  // the walk reads the few it needs itself
  std::vector<std::optional<git::ReadCommit>> reads(ends.size());
  std::vector<std::optional<std::string>> blobs(readsContents_ ? contents.size() : 0);
  // Contents are held only up to a budget, the rest read when asked for.
  std::atomic<uint64_t> held{0};
  parallelFor(ends.size() + blobs.size(), kLookupsPerThread, kMaxLookupThreads, [&](size_t, size_t i) {
    // One that fails is read again by the walk, if it needs it, which then fails as it should.
    try {
      if (i < ends.size()) {
        reads[i] = commits_.read(graph_->commitAt(ends[i]));
        return;
      }
      const Ref& blob = contents[i - ends.size()];
      const std::optional<uint64_t> size = git::declaredObjectSize(commits_.git(), blob);
      if (!size || *size > kMaxShownSize || held.fetch_add(*size) + *size > kMaxHeldContent) return;
      blobs[i - ends.size()] = git::readBlob(commits_.git(), blob);
    } catch (...) {
    }
  });
  for (size_t i = 0; i < ends.size(); ++i) {
    if (reads[i]) reads_.emplace(ends[i], std::move(*reads[i]));
  }
  for (size_t i = 0; i < blobs.size(); ++i) {
    if (blobs[i]) blobs_.emplace(contents[i], std::move(*blobs[i]));
  }
}

std::optional<std::string> PathLookAhead::takeContent(const Ref& blob) {
  auto at = blobs_.find(blob);
  if (at == blobs_.end()) return std::nullopt;
  std::optional<std::string> out(std::move(at->second));
  blobs_.erase(at);
  return out;
}

}  // namespace kelvora::query
